#ifndef LINK_REQUEST_LOG_COPY_H_
#define LINK_REQUEST_LOG_COPY_H_

// Log copies of what the POS program sends: a request message may carry a card number, a
// point card number, a PIN block, a cash receipt identity or a payment code at fixed places,
// and both ends of the link write the request to their logs. The copies keep the first six
// characters of such a field and star every further non-blank one.

#include <string>
#include <string_view>

namespace ordolink::wire {

// The request message with its secret fields starred (by the transaction code's letter: S
// card data 153-1176, Y card data 614-677, C identity 192-209, Z QR or barcode 19-78).
std::string RequestMessageLogCopy(std::string_view message);

// The same for a whole request frame (its message field); anything that is not a frame is
// copied with the message rules applied to all of it.
std::string RequestFrameLogCopy(std::string_view frame);

}  // namespace ordolink::wire

#endif  // LINK_REQUEST_LOG_COPY_H_
