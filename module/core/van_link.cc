/*
 * Carries a request to the VAN host over TCP and brings back the decrypted answer. SendAndReceive
 * connects (with one retry), sends two pieces and reads a six-digit length and then that many
 * ciphertext bytes; VerifiedExchange then answers NAK or ACK and waits for the closing EOT, while
 * DirectExchange only decrypts. The process-wide busy flag is set once a connection stands.
 * SendAndReceive clears it itself on failure, but on success leaves it set and the socket open, so
 * each caller must close and clear. Every piece on the wire is logged only through
 * VanPieceLogCopy, which stars out content.
 */
#include "module/core/van_link.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"

namespace cardelm {
namespace {

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// snprintf cuts the result to 127 characters, so a very long host name is logged shortened.
std::string Format(const char* fmt, const std::string& s, int n) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, s.c_str(), n);
  return buf;
}

std::string FormatInt(const char* fmt, int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, n);
  return buf;
}

// A row: what stands of a piece. With `sized` the piece starts with a six-digit length that
// counts every byte after it, followed by exactly `after`; with `controls` every byte must be
// a control byte. A piece that does not have its form is logged as its count only (a card
// number, too, starts with digits).
struct VanPieceRow {
  VanPiece piece;
  bool sized;
  std::string_view after;
  bool controls;
};

// The length prefix of the request pieces and of the answer, as decimal digits.
constexpr size_t kLengthDigits = 6;

// clang-format off
constexpr VanPieceRow kVanPieceRows[] = {
    {VanPiece::kKeyPiece,     true,  "2", false},  // length and key form; the RSA block starred
    {VanPiece::kBodyPiece,    true,  "",  false},  // length; the ciphertext starred
    {VanPiece::kAnswerLength, false, "",  false},  // six digits, when they are
    {VanPiece::kAnswerBody,   false, "",  false},  // the ciphertext starred
    {VanPiece::kControl,      false, "",  true},   // ACK, NAK, EOT as they are
};
// clang-format on

bool Digits(std::string_view bytes) {
  for (char c : bytes) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ControlBytes(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x20) return false;
  }
  return true;
}

std::string CountOnly(size_t count) { return "[" + std::to_string(count) + " bytes]"; }

void LogTraffic(int kind, VanPiece piece, std::string_view bytes) {
  ModuleLog& log = Log();
  if (!log.on()) return;
  std::string copy = VanPieceLogCopy(piece, bytes);
  log.Write(kind, 0, copy, static_cast<int>(copy.size()), 0);
  Wipe(&copy);
}

int LinkError(const char* text, int code) {
  Log().Error(text, code);
  return code;
}

}  // namespace

// Unknown pieces, and pieces that break their row's form, come back as a byte count only. For a
// sized row the digits must equal the bytes after them and be followed by `after`. Example with
// the key piece: "0000042ABC" has length 4, the rest "2ABC" is 4 bytes and starts with "2", so the
// result is "0000042***". The answer body row is not sized, so nothing of it is shown.
std::string VanPieceLogCopy(VanPiece piece, std::string_view bytes) {
  const VanPieceRow* row = nullptr;
  for (const VanPieceRow& r : kVanPieceRows) {
    if (r.piece == piece) row = &r;
  }
  if (row == nullptr) return CountOnly(bytes.size());
  if (row->controls) return ControlBytes(bytes) ? std::string(bytes) : CountOnly(bytes.size());
  if (piece == VanPiece::kAnswerLength) {
    return bytes.size() == kLengthDigits && Digits(bytes) ? std::string(bytes)
                                                          : CountOnly(bytes.size());
  }
  size_t shown = 0;
  if (row->sized) {
    const std::string_view length = bytes.substr(0, kLengthDigits);
    // The size check comes first, so the subtraction in the next condition cannot wrap on a piece
    // shorter than six bytes.
    if (length.size() != kLengthDigits || !Digits(length) ||
        std::stoul(std::string(length)) != bytes.size() - kLengthDigits ||
        bytes.substr(kLengthDigits, row->after.size()) != row->after) {
      return CountOnly(bytes.size());
    }
    shown = kLengthDigits + row->after.size();
  }
  std::string copy(bytes.substr(0, shown));
  copy.append(bytes.size() - shown, '*');
  return copy;
}

// Read fresh on each call, so a change to the context applies to the next connect or read.
VanLinkTimings CurrentVanLinkTimings() { return Context().van_link; }

// A function-local static: one flag for every link in the process, 1 while a connection is in use
// and 0 otherwise.
std::atomic<int>& VanBusyFlag() {
  static std::atomic<int> busy{0};
  return busy;
}

// Any earlier socket is closed first, so a failed connect leaves the object without one. Returns
// the new descriptor, or the logged error code.
int SocketCommCls::Connect(const std::string& host, int port, int recv_timeout_s) {
  (void)recv_timeout_s;  // every read below waits with poll() for its own stated time
  using platform::net::ConnectError;
  const VanLinkTimings t = CurrentVanLinkTimings();
  Close();
  platform::net::Fd fd;
  ConnectError e = platform::net::ConnectTcp(host, port, t.connect_ms,
                                             platform::net::ConnectUntil::kConnected, &fd);
  // errno is taken before any logging can overwrite it.
  int err = errno;
  switch (e) {
    case ConnectError::kNone:
      break;
    case ConnectError::kSocket:
    case ConnectError::kNonBlocking:
      return LinkError(FormatInt("Create_Socket Error [errno=(%d)]", err).c_str(),
                       kErrSocketCreate);
    case ConnectError::kWaitFailed:
      return LinkError(FormatInt("Connect_Socket Error - select [errno=(%d)]", err).c_str(),
                       kErrConnectWait);
    case ConnectError::kTimeout:
      // After a timeout the caller is held back a little longer before the failure is reported.
      SleepMs(t.connect_grace_ms);
      [[fallthrough]];
    case ConnectError::kRefused:
    case ConnectError::kAddress:
      return LinkError(FormatInt("Connect_Socket Error - FD_ISSET [errno=(%d)]", err).c_str(),
                       kErrConnectIncomplete);
  }
  // The request goes out as two pieces back to back; with Nagle's rule the second would wait
  // for the host's acknowledgement of the first.
  platform::net::SetNoDelay(fd.get());
  fd_ = std::move(fd);
  Log().Text(FormatInt("Connect_Socket - [socketCd=(%d)]", fd_.get()));
  return fd_.get();
}

int SocketCommCls::Send(std::string_view bytes) {
  long sent = platform::net::SendAll(fd_.get(), bytes.data(), bytes.size());
  // A partial send counts as a failure; the bytes that did go out are not taken back.
  if (sent != static_cast<long>(bytes.size())) return LinkError("Send_Socket Error", kErrSendShort);
  return static_cast<int>(sent);
}

int SocketCommCls::Receive(size_t count, int timeout_s, SecureBytes* out) {
  return ReceiveMs(count, timeout_s * 1000, out);
}

// Appends to `out` and trims it to what actually arrived, so on failure `out` keeps any partial
// bytes. Returns `count` only when all of them came.
int SocketCommCls::ReceiveMs(size_t count, int timeout_ms, SecureBytes* out) {
  using platform::net::RecvStatus;
  const VanLinkTimings t = CurrentVanLinkTimings();
  size_t start = out->size();
  out->resize(start + count);
  size_t got = 0;
  RecvStatus s = reader_.Exact(fd_.get(), out->data() + start, count, timeout_ms, t.stall_attempts,
                               t.stall_pause_ms, &got);
  out->resize(start + got);
  switch (s) {
    case RecvStatus::kOk:
      return static_cast<int>(count);
    case RecvStatus::kWaitFailed:
      return LinkError("Recv_Socket Error", kErrRecvWait);
    case RecvStatus::kTimeout:
      return LinkError("Recv_Socket Error", kErrRecvTimeout);
    case RecvStatus::kClosed:
      return LinkError("Recv_Socket Error", kErrRecvClosed);
    case RecvStatus::kTooManyAttempts:
      break;
  }
  // The reader gave up after too many empty reads in a row.
  return LinkError("Recv_Socket Error", kErrRecvStalled);
}

// Reads up to `max` bytes in chunks of at most 8. It stops at the first chunk that contains
// `stop`, on a read error, on a failed wait, or after stall_attempts + 1 rounds, where successful
// reads also count. Fails only when nothing at all arrived.
int SocketCommCls::ReceiveUpTo(size_t max, int timeout_ms, char stop, std::string* out) {
  using platform::net::Wait;
  const VanLinkTimings t = CurrentVanLinkTimings();
  // Bytes already held in the reader would not make the socket readable, so the first wait is
  // skipped when there are any.
  if (reader_.buffered() == 0) {
    Wait w = platform::net::WaitReadable(fd_.get(), timeout_ms);
    if (w == Wait::kFailed) return LinkError("Recv_Socket Error", kErrRecvWait);
    if (w == Wait::kTimeout) return LinkError("Recv_Socket Error", kErrRecvTimeout);
  }
  out->clear();
  char buf[8];
  for (int attempts = 0; out->size() < max && attempts <= t.stall_attempts; ++attempts) {
    long r = reader_.Read(fd_.get(), buf, std::min(sizeof buf, max - out->size()));
    if (r > 0) {
      out->append(buf, static_cast<size_t>(r));
      if (out->find(stop) != std::string::npos) break;
      continue;
    }
    if (r < 0) break;
    // An empty read pauses for up to stall_pause_ms before the next try.
    if (platform::net::WaitReadable(fd_.get(), t.stall_pause_ms) == Wait::kFailed) break;
  }
  if (out->empty()) return LinkError("Recv_Socket Error", kErrRecvClosed);
  return static_cast<int>(out->size());
}

void SocketCommCls::Close() {
  // The reader's buffer is cleared even when there is no socket, so leftover bytes never reach the
  // next connection.
  reader_.Clear();
  if (!fd_.valid()) return;
  Log().Text(FormatInt("Close_Socket - [socketCd=(%d)]", fd_.get()));
  fd_.reset();
}

// Example: "000512" gives 512. "000000", any non-digit, or more than kVanBufferSize gives -1.
int ParseResponseLength(std::string_view header) {
  if (header.size() != 6) return -1;
  long n = 0;
  for (char c : header) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // A host may announce any length; more than our buffers hold is refused like a lost body.
  if (n <= 0 || n > static_cast<long>(kVanBufferSize)) return -1;
  return static_cast<int>(n);
}

// Returns the first rule broken, 1 to 6, or 0. Example: "0004", STX, 'A', ETX, CR is 8 bytes,
// which is 4 + 4, with STX at 4, ETX second to last and CR last, so the result is 0.
int ResponseShapeFault(std::string_view p) {
  if (p.size() < 4) return 1;
  size_t l = 0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] < '0' || p[i] > '9') return 2;
    l = l * 10 + static_cast<size_t>(p[i] - '0');
  }
  if (p.size() != l + 4) return 3;
  if (p.size() < 7 || p[4] != kStx) return 4;
  if (p[p.size() - 2] != kEtx) return 5;
  if (p[p.size() - 1] != kCr) return 6;
  return 0;
}

// Only a failed decryption empties `plain`. On a shape fault the decrypted text stays in it.
// Returns the plaintext size.
int OpenResponse(std::string_view cipher, std::string_view key, bool verify, SecureBytes* plain) {
  plain->clear();
  if (DecryptResponse(key, cipher, plain) < 0) {
    plain->clear();
    return kErrDecrypt;
  }
  if (verify && ResponseShapeFault(View(*plain)) != 0) return kErrShape;
  return static_cast<int>(plain->size());
}

namespace {

// Steps shared by both exchanges: busy pause, connect with fallback, both pieces, the
// response. Leaves the ciphertext in `cipher`. Returns 0 or a code; `fail_text` is logged with
// any code from -43 on.
int SendAndReceive(SocketCommCls& sock, const ExchangeArgs& a, int response_ms,
                   const char* fail_text, SecureBytes* cipher) {
  const VanLinkTimings t = CurrentVanLinkTimings();
  // Pauses once when another exchange is marked busy. It does not wait for the flag to clear.
  if (VanBusyFlag().load() != 0) {
    Log().Line("COMM IS BUSY...SLEEP AND GO");
    SleepMs(t.busy_pause_ms);
  }
  Log().Line(Format("Try Connect_Socket [IP : %s | PORT : %d]", a.primary.ip, a.primary.port));
  if (sock.Connect(a.primary.ip, a.primary.port, 10) <= 0) {
    // The retry goes to the secondary host only when both its address and its port are set;
    // otherwise it tries the primary again.
    const VanHost& retry =
        (!a.secondary.ip.empty() && a.secondary.port > 0) ? a.secondary : a.primary;
    Log().Line(Format("Retry Connect_Socket [IP : %s | PORT : %d]", retry.ip, retry.port));
    if (sock.Connect(retry.ip, retry.port, 10) <= 0) {
      Log().Error(fail_text, kErrNoHost);
      return kErrNoHost;
    }
  }
  // Set only after a connection stands, so a connect failure never leaves the flag set.
  VanBusyFlag().store(1);
  int code = 0;
  if (sock.Send(a.piece1) < 0) {
    code = kErrPiece1;
  } else {
    LogTraffic(kLogSocketSend, VanPiece::kKeyPiece, a.piece1);
    if (sock.Send(a.piece2) < 0) {
      code = kErrPiece2;
    } else {
      LogTraffic(kLogSocketSend, VanPiece::kBodyPiece, a.piece2);
    }
  }
  if (code == 0) {
    SecureBytes header;
    if (sock.ReceiveMs(6, response_ms, &header) < 0) {
      code = kErrLengthHeader;
    } else {
      LogTraffic(kLogSocketRecv, VanPiece::kAnswerLength, View(header));
      int n = ParseResponseLength(View(header));
      // `cipher` receives the appended body, so callers pass it in empty.
      if (n < 0 || sock.ReceiveMs(static_cast<size_t>(n), response_ms, cipher) < 0) {
        code = kErrResponseBody;
      } else {
        LogTraffic(kLogSocketRecv, VanPiece::kAnswerBody, View(*cipher));
      }
    }
  }
  if (code != 0) {
    sock.Close();
    Log().Error(fail_text, code);
    VanBusyFlag().store(0);
  }
  return code;
}

}  // namespace

// Returns the plaintext size. When the answer does not decrypt, or fails the shape check with
// `verify`, the host gets a NAK, whose send result is not checked. When the closing read fails or
// lacks EOT, the code is returned, but `plain` still holds the answer the keeper already received.
int VerifiedExchange(const ExchangeArgs& a, SecureBytes* plain) {
  plain->clear();
  const VanLinkTimings t = CurrentVanLinkTimings();
  SocketCommCls sock;
  SecureBytes cipher;
  int code = SendAndReceive(sock, a, t.response_ms, "Com_Kalovan Error", &cipher);
  if (code != 0) return code;
  auto fail = [&](int c) {
    sock.Close();
    Log().Error("Com_Kalovan Error", c);
    VanBusyFlag().store(0);
    return c;
  };
  int opened = OpenResponse(View(cipher), a.key, a.verify, plain);
  if (opened < 0) {
    const char nak = kNak;
    sock.Send(std::string_view(&nak, 1));
    LogTraffic(kLogSocketSend, VanPiece::kControl, std::string_view(&nak, 1));
    if (opened == kErrDecrypt) plain->clear();
    return fail(opened);
  }
  // From the ACK on the host counts the exchange as done; a process killed after it and before
  // its caller hears of the answer would leave an approval nobody knows of. The caller's
  // keeper has it first.
  if (a.keep_answer != nullptr && *a.keep_answer) (*a.keep_answer)(View(*plain));
  const char ack = kAck;
  if (sock.Send(std::string_view(&ack, 1)) < 0) return fail(kErrAck);
  LogTraffic(kLogSocketSend, VanPiece::kControl, std::string_view(&ack, 1));
  std::string closing;
  // At most three bytes are read, and reading stops at the chunk holding EOT.
  int got = sock.ReceiveUpTo(3, t.closing_ms, kEot, &closing);
  if (got > 0) LogTraffic(kLogSocketRecv, VanPiece::kControl, closing);
  // The link is released before the closing bytes are judged, so every path below leaves it closed
  // and not busy.
  sock.Close();
  VanBusyFlag().store(0);
  if (got <= 0) {
    Log().Error("Com_Kalovan Error", kErrNoClosingAnswer);
    return kErrNoClosingAnswer;
  }
  if (closing.find(kEot) == std::string::npos) {
    Log().Error("Com_Kalovan Error", kErrClosingWithoutEot);
    return kErrClosingWithoutEot;
  }
  return opened;
}

// The timeout is held to 1..60 seconds. The answer is decrypted without the shape check, and no
// ACK, NAK or closing read follows. Returns the plaintext size or the logged code.
int DirectExchange(const ExchangeArgs& a, int timeout_s, SecureBytes* plain) {
  plain->clear();
  if (timeout_s < 1) timeout_s = 1;
  if (timeout_s > 60) timeout_s = 60;
  SocketCommCls sock;
  SecureBytes cipher;
  int code = SendAndReceive(sock, a, timeout_s * 1000, "Com_Kalovan2 Error", &cipher);
  if (code != 0) return code;
  int opened = OpenResponse(View(cipher), a.key, false, plain);
  sock.Close();
  VanBusyFlag().store(0);
  if (opened < 0) {
    Log().Error("Com_Kalovan2 Error", opened);
    return opened;
  }
  return opened;
}

}  // namespace cardelm
