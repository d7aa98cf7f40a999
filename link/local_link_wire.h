#ifndef LINK_LOCAL_LINK_WIRE_H_
#define LINK_LOCAL_LINK_WIRE_H_

// The local link between a POS program (through the client library) and the terminal
// program, described once for both ends: its control bytes, sizes, waits, frames and
// result codes.
//
//   server                       client
//   ENQ x5              ---->
//                       <----    "%04d" length, STX f0 FS f1 ... FS f6 ETX
//   (dispatch)
//   "%04d" length, body ---->    (or "%04d" "XX%04d" for an error)
//                       <----    EOT x5
//   ACK x5              ---->
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace ordolink::wire {

// Control bytes.
using platform::ascii::kAck;
using platform::ascii::kEnq;
using platform::ascii::kEot;
using platform::ascii::kEtx;
using platform::ascii::kFs;
using platform::ascii::kNak;
using platform::ascii::kStx;

// A control byte always travels as a run of five; a run counts when its first byte is
// followed by at least two more of the same.
inline constexpr size_t kRunLength = 5;
inline constexpr size_t kRunMatch = 3;

// Sizes. A wire message (length field and frame, or length field and response) and the
// response buffer of either end hold kMaxMessage bytes.
inline constexpr size_t kMaxMessage = 4096;
inline constexpr size_t kLengthDigits = 4;
inline constexpr size_t kPortFieldMax = 16;
inline constexpr size_t kRequestMessageMax = 2048;
inline constexpr size_t kClientFieldMax = 4095;

// The request frame's fields, in order.
enum Field : int {
  kSignPort = 0,  // sign pad port, or "K" for the on-screen prompts
  kSignBaud = 1,
  kReaderPort = 2,
  kReaderBaud = 3,
  kMessage = 4,
  kClientPath = 5,  // the client library's path
  kClientInfo = 6,  // its information
  kFieldCount = 7,
};

// An error response: "XX" and the magnitude of a negative result as four digits (more when
// it does not fit).
inline constexpr char kErrorMark[] = "XX";
inline constexpr size_t kErrorMarkSize = sizeof kErrorMark - 1;
inline constexpr size_t kErrorResponseSize = kErrorMarkSize + 4;
// A control answer (SETPORT, STATUS) carries its result code as four digits here.
inline constexpr size_t kAnswerResultOffset = 12;
inline constexpr size_t kAnswerResultDigits = 4;
inline constexpr char kAnswerOk[] = "0000";

// Waits of the server end, in milliseconds.
struct ServerWaits {
  int length_ms = 10000;  // the length field after the ENQ run
  int frame_ms = 5000;    // the frame after its length
  int eot_ms = 3000;      // each of the two waits for the EOT run
  int read_attempts = 100;
  int read_pause_ms = 1;
};
inline constexpr ServerWaits kServerWaits{};

// Waits of the client end, in milliseconds.
struct ClientWaits {
  int connect_ms = 2000;
  int enq_ms = 2000;
  int length_poll_ms = 2000;  // the terminal program may work for minutes: polled
  int length_polls = 90;
  int body_ms = 10000;
  int ack_ms = 2000;
  int ack_retry_ms = 1000;
  int read_attempts = 200;
  int read_pause_ms = 10;
};
inline constexpr ClientWaits kClientWaits{};

// Result codes of the frame and the dispatcher (sent back as error responses).
inline constexpr int kErrNoStx = -11;
inline constexpr int kErrNoEtx = -12;
inline constexpr int kErrUnknownCode = -13;
inline constexpr int kErrRequestShort = -14;
inline constexpr int kErrSubCode = -15;
inline constexpr int kErrNegativeAmount = -16;

// Receive codes of the server end.
inline constexpr int kErrNoClient = -1;
inline constexpr int kErrServerRecvWait = -22;
inline constexpr int kErrServerRecvTimeout = -23;
inline constexpr int kErrServerRecvClosed = -24;
inline constexpr int kErrServerRecvStalled = -25;

// Result codes of the client end.
inline constexpr int kErrSocketNonBlocking = -1002;
inline constexpr int kErrSocketWait = -1003;
inline constexpr int kErrSocketTimeout = -1004;
inline constexpr int kErrClientRecvWait = -1005;
inline constexpr int kErrClientRecvTimeout = -1006;
inline constexpr int kErrClientRecvClosed = -1007;
inline constexpr int kErrClientRecvStalled = -1008;
inline constexpr int kErrSendShort = -1009;
inline constexpr int kErrConnect = -1010;
inline constexpr int kErrRecvEnq = -1011;
inline constexpr int kErrEnq = -1012;
inline constexpr int kErrSendMsg = -1013;
inline constexpr int kErrRecvLength = -1014;
inline constexpr int kErrLength = -1015;
inline constexpr int kErrLengthValue = -1016;
inline constexpr int kErrRecvMsg = -1017;
inline constexpr int kErrErrorMsg = -1018;
inline constexpr int kErrSendEot = -1019;
inline constexpr int kErrRecvAck = -1020;
inline constexpr int kErrFrameTooLong = -1030;
inline constexpr int kErrSetPortRefused = -1031;
inline constexpr int kErrSetPortLink = -1032;
inline constexpr int kErrGetSign = -1040;

// The layout pinned: a length field spells every size either end accepts, an error
// response fits the smallest body, the run is long enough to be recognised, and every slot
// of a request fits one wire message.
static_assert(kMaxMessage <= 9999, "a body length must fit four digits");
static_assert(kLengthDigits == sizeof "0000" - 1);
static_assert(kErrorResponseSize == sizeof "XX0000" - 1);
static_assert(kRunMatch <= kRunLength);
static_assert(kAnswerResultDigits == sizeof kAnswerOk - 1);
static_assert(kLengthDigits + 2 + 4 * kPortFieldMax + 4 + kRequestMessageMax < kMaxMessage,
              "a request with full port fields and message fits one wire message");
static_assert(kClientFieldMax == kMaxMessage - 1);
static_assert(kClientInfo + 1 == kFieldCount, "seven fields, the client's two last");
static_assert(kAnswerResultOffset + kAnswerResultDigits == 16,
              "a control answer is two code letters, ten blanks and its four-digit result");
static_assert(kServerWaits.length_ms < kClientWaits.length_poll_ms * kClientWaits.length_polls,
              "the client waits for an answer longer than the server waits for a request");
static_assert(kClientWaits.enq_ms > 0 && kServerWaits.eot_ms > 0);

// Five `c`.
std::string ControlRun(char c);
// True when the first `c` in `bytes` is followed by at least two more.
bool IsControlRun(std::string_view bytes, char c);

// "%04d" of a body length.
std::string LengthField(size_t n);
// A length field as the server reads it: leading blanks, an optional sign and the leading
// digits; anything else counts as 0.
int ParseLengthField(std::string_view four);
// A length field as the client reads it: all four digits, else 0.
int ParseLengthDigits(std::string_view four);

// "XX" and the magnitude of `code` as at least four digits (-13 -> XX0013).
std::string ErrorResponse(int code);
enum class ErrorAnswer { kNone, kCode, kMalformed };
// Reads a response body: kNone when it is no error response; kCode with the negative code
// in `*code`; kMalformed when "XX" is not followed by four digits.
ErrorAnswer ReadErrorResponse(std::string_view body, int* code);

// STX, the fields separated by FS, ETX.
std::string BuildFrame(std::initializer_list<std::string_view> fields);
// The length field and the frame, or "" when the two would not fit one wire message.
std::string BuildWire(std::string_view frame);

// The fields of a frame as sent, up to the first ETX; fields after the seventh are not
// kept. `count` is how many of `field` were seen.
struct FrameFields {
  std::string_view field[kFieldCount];
  int count = 0;
};
// 0, kErrNoStx (empty or no STX first) or kErrNoEtx (last byte not ETX).
int SplitFrame(std::string_view frame, FrameFields* out);

}  // namespace ordolink::wire

#endif  // LINK_LOCAL_LINK_WIRE_H_
