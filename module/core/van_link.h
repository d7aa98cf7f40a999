#ifndef MODULE_CORE_VAN_LINK_H_
#define MODULE_CORE_VAN_LINK_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"
#include "platform/ascii.h"
#include "platform/net/tcp.h"

namespace cardelm {

// Result codes of the VAN link. Every exchange opens its own connection and closes it again.
inline constexpr int kErrSocketStart = -1;
inline constexpr int kErrConnectIncomplete = -21;
inline constexpr int kErrRecvWait = -22;
inline constexpr int kErrRecvTimeout = -23;
inline constexpr int kErrRecvClosed = -24;
inline constexpr int kErrRecvStalled = -25;
inline constexpr int kErrSendShort = -26;
inline constexpr int kErrSocketCreate = -27;
inline constexpr int kErrConnectWait = -28;
inline constexpr int kErrNoClosingAnswer = -40;
inline constexpr int kErrClosingWithoutEot = -41;
inline constexpr int kErrNoHost = -43;
inline constexpr int kErrPiece1 = -44;
inline constexpr int kErrPiece2 = -45;
inline constexpr int kErrLengthHeader = -46;
inline constexpr int kErrResponseBody = -47;
inline constexpr int kErrDecrypt = -48;
inline constexpr int kErrShape = -49;
inline constexpr int kErrAck = -50;

// The control characters of the VAN messages, under the names the module has always used.
using platform::ascii::kAck;
using platform::ascii::kCr;
using platform::ascii::kEot;
using platform::ascii::kEtx;
using platform::ascii::kFs;
using platform::ascii::kGs;
using platform::ascii::kNak;
using platform::ascii::kStx;

// Every buffer of the exchange is this size; a host announcing more is refused.
inline constexpr size_t kVanBufferSize = 8192;

// The waits of the link. The defaults are the product's; tests shorten them so a fault that
// needs a timeout to show costs a fraction of a second.
struct VanLinkTimings {
  int connect_ms = 5000;       // wait for the connect to complete
  int connect_grace_ms = 500;  // extra sleep after a connect wait timed out
  int busy_pause_ms = 200;     // one pause when another exchange is running
  int response_ms = 20000;     // length header and body of the verified exchange
  int closing_ms = 3000;       // the host's closing answer after our ACK
  int stall_pause_ms = 10;     // pause between reads that found nothing
  int stall_attempts = 100;    // reads that may find nothing before giving up
};
// The waits of the current module context (tests shorten them with a context override).
VanLinkTimings CurrentVanLinkTimings();

// Module-wide: 1 while an exchange runs between its connect and its end. Not a lock: a
// second exchange pauses once and goes on over its own connection.
std::atomic<int>& VanBusyFlag();

// One client socket to the VAN host. Every failure is logged with its code.
class SocketCommCls {
 public:
  SocketCommCls() = default;
  ~SocketCommCls() { Close(); }
  SocketCommCls(const SocketCommCls&) = delete;
  SocketCommCls& operator=(const SocketCommCls&) = delete;

  // The socket handle (> 0), or -21, -27 or -28.
  int Connect(const std::string& host, int port, int recv_timeout_s);
  // The length sent, or -26.
  int Send(std::string_view bytes);
  // Appends exactly `count` bytes to `out` and returns count, or -22 to -25.
  int Receive(size_t count, int timeout_s, SecureBytes* out);
  int ReceiveMs(size_t count, int timeout_ms, SecureBytes* out);
  // Up to `max` bytes: waits `timeout_ms` for the first, then takes what follows until
  // `max` bytes, `stop` is among them, or the peer goes quiet or closes. The count, or
  // -22/-23/-24 when nothing came.
  int ReceiveUpTo(size_t max, int timeout_ms, char stop, std::string* out);
  void Close();
  int handle() const { return fd_.get(); }

 private:
  platform::net::Fd fd_;
  // An answer's length field and its body mostly arrive together and are read at once.
  platform::net::StreamReader reader_{6 + kVanBufferSize};
};

struct VanHost {
  std::string ip;
  int port = 0;
};

struct ExchangeArgs {
  VanHost primary;
  VanHost secondary;        // used when ip is not empty and port > 0
  std::string_view piece1;  // "%06d" + "2" + RSA block
  std::string_view piece2;  // "%06d" + SEED ciphertext
  std::string_view key;     // the 16-byte exchange key
  bool verify = true;
  // Handed the opened answer before the ACK goes out (verified exchanges only): a caller that
  // must not lose an approval keeps it durably while the host still waits for our ACK.
  const std::function<void(std::string_view answer)>* keep_answer = nullptr;
};

// What the module log may show of the bytes on the VAN socket. Requests leave encrypted and
// answers arrive encrypted, but a host or a broken link can send anything, so every copy goes
// through one table (van_link.cc) by piece: how many leading bytes may stand, and only when
// they have the form the piece promises (length digits, control bytes); the rest is starred.
// Bytes that do not have that form are logged as their count only.
enum class VanPiece {
  kKeyPiece,      // sent: "%06d" + "2" + RSA block
  kBodyPiece,     // sent: "%06d" + SEED ciphertext
  kAnswerLength,  // received: the six-digit length header
  kAnswerBody,    // received: the ciphertext
  kControl,       // sent ACK/NAK, received closing (EOT)
};
std::string VanPieceLogCopy(VanPiece piece, std::string_view bytes);

// The exchange with acknowledgement: connect (falling back to the secondary host), send both
// pieces, read the response, decrypt it, check its shape when asked, ACK or NAK, and wait for
// the host's EOT. Gives the plaintext length with the plaintext in `plain`, or a code. On
// -40/-41 `plain` still holds the response the host sent (the caller decides about a cancel).
int VerifiedExchange(const ExchangeArgs& args, SecureBytes* plain);

// No acknowledgement, no shape test; `timeout_s` (1..60) applies to the response.
int DirectExchange(const ExchangeArgs& args, int timeout_s, SecureBytes* plain);

// Response handling, shared by both exchanges and exposed for the fuzzer:
// the six-digit length header -> N (0 < N <= kVanBufferSize) or -1;
int ParseResponseLength(std::string_view header);
// decryption and, when `verify`, the shape test -> plaintext length, kErrDecrypt or kErrShape.
int OpenResponse(std::string_view cipher, std::string_view key, bool verify, SecureBytes* plain);
// 0 when the text has the shape "LLLL" STX ... ETX CR with L + 4 bytes in all, else the
// number (1..6) of the first test that failed.
int ResponseShapeFault(std::string_view plain);

}  // namespace cardelm

#endif  // MODULE_CORE_VAN_LINK_H_
