#ifndef LINK_REQUEST_LOG_COPY_H_
#define LINK_REQUEST_LOG_COPY_H_

// Log copies of what crosses the local link. A request may carry a card number, track 2, a
// PIN block, a cash receipt identity, a point card number or a payment code; a response may
// carry the number the customer typed. Both ends write every request and response to their
// logs, and a log is read by whoever services the PC, so every copy goes through the one
// table of log masks (request_log_copy.cc): per transaction or response code the places
// that may stand in the clear, everything else non-blank starred; in the clear places too,
// what looks like a card number or stripe data is starred (platform/digit_runs.h). A
// message whose code has no row, or a frame whose message cannot be found, is logged as its
// length and code only.

#include <string>
#include <string_view>

namespace ordolink::wire {

enum class LogSide { kRequest, kResponse };

// The one masking function of the link: `message` (a request message, or a response body)
// as its code's row of the mask table lets it be shown.
std::string MessageLogCopy(LogSide side, std::string_view message);

// "[<n> bytes, code <cc>]": what a log keeps of something it may not show. The code is
// the first two characters when both are letters or digits, else "??".
std::string LengthAndCode(size_t length, std::string_view code);

// A request message as the POS program hands it over.
inline std::string RequestMessageLogCopy(std::string_view message) {
  return MessageLogCopy(LogSide::kRequest, message);
}

// A request frame as it arrived, whole, cut or malformed: the port fields and the client's
// fields as they stand, the message through its mask, nothing after the first ETX but the
// count of those bytes. A frame whose message cannot be found (no STX, fewer than five
// fields, a port field longer than a port field can be) is kept as its length only.
std::string RequestFrameLogCopy(std::string_view frame);

// A response as it goes on the wire: the four length digits, then the body through its mask.
std::string ResponseWireLogCopy(std::string_view wire);

}  // namespace ordolink::wire

#endif  // LINK_REQUEST_LOG_COPY_H_
