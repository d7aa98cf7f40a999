#ifndef PLATFORM_NET_TCP_H_
#define PLATFORM_NET_TCP_H_

#include <cstddef>
#include <string>

#include "platform/read_ahead.h"

namespace platform::net {

// An owned socket (or any descriptor). -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Result of waiting on a descriptor.
enum class Wait { kReady, kTimeout, kFailed };

// Waits until `fd` is readable (or reports an error or hang-up) for at most `timeout_ms`.
Wait WaitReadable(int fd, int timeout_ms);

// How a connect is judged complete. Some protocols have the server speak first; for them a
// connection only counts once the greeting is there to read.
enum class ConnectUntil { kConnected, kReadable };

enum class ConnectError { kNone, kSocket, kNonBlocking, kWaitFailed, kTimeout, kRefused, kAddress };

// Connects a non-blocking TCP/IPv4 socket to `host`:`port` (dotted address) and waits at
// most `timeout_ms`. On success `out` holds the socket (still non-blocking).
ConnectError ConnectTcp(const std::string& host, int port, int timeout_ms, ConnectUntil until,
                        Fd* out);

// Sends all `n` bytes, waiting at most `timeout_ms` for room whenever the socket is full.
// Never raises SIGPIPE. Returns the number of bytes sent (n when complete), -1 when nothing
// could be sent.
long SendAll(int fd, const void* data, size_t n, int timeout_ms = 5000);

enum class RecvStatus { kOk, kWaitFailed, kTimeout, kClosed, kTooManyAttempts };

// Receives exactly `n` bytes: waits at most `timeout_ms` for the first bytes, then reads
// in attempts; a read that finds nothing yet is an empty attempt, and between attempts it
// waits up to `pause_ms` for more (returning early as soon as bytes arrive). More than
// `max_attempts` attempts fail. `*got` holds the bytes received either way.
RecvStatus RecvExact(int fd, void* buf, size_t n, int timeout_ms, int max_attempts, int pause_ms,
                     size_t* got = nullptr);

// Receives from one stream socket through a buffer. A wait and one read take whatever has
// arrived, up to the buffer's size, and each receive is served from there: a length field and
// the frame behind it, sent together, cost one wait and one read instead of two of each. Bytes
// read past a receive stay for the next receive through the same reader (read the socket only
// through it). The buffer is wiped as bytes leave it and when the reader goes: frames carry
// card data.
class StreamReader {
 public:
  // Capacity 0 reads straight into each receive's buffer, as RecvExact does.
  explicit StreamReader(size_t capacity = 4096) : ahead_(capacity) {}

  // RecvExact through the buffer: the bytes already read come first, and a receive they
  // answer whole neither waits nor reads. Waits, attempts and outcomes as RecvExact's.
  RecvStatus Exact(int fd, void* buf, size_t n, int timeout_ms, int max_attempts, int pause_ms,
                   size_t* got = nullptr);
  // Up to `max` bytes without waiting: the buffered ones, else those one read finds. 0 when
  // nothing is there yet, -1 when the peer closed or the read failed.
  long Read(int fd, void* buf, size_t max);
  // Bytes read and not yet received.
  size_t buffered() const { return ahead_.size(); }
  // Wipes and drops the buffered bytes.
  void Clear() { ahead_.Clear(); }

 private:
  // One read into the empty buffer (or straight into `out` when at least a buffer's worth is
  // still wanted); copies what `out` wants. >0 bytes given to `out`, 0 none yet, -1 closed.
  long ReadOnce(int fd, char* out, size_t want);

  ReadAhead ahead_;
};

// Opens a non-blocking listening TCP/IPv4 socket on `bind_address`:`port` with
// SO_REUSEADDR and the largest backlog. Port 0 picks a free port (see LocalPort).
// False on failure (errno tells why).
bool ListenTcp(const std::string& bind_address, int port, Fd* out);

// The local port a socket is bound to, or -1.
int LocalPort(int fd);

// Waits at most `timeout_ms` for a connection on the listening socket and accepts it
// (non-blocking, close-on-exec). 1 accepted, 0 nothing arrived, -1 failure.
int AcceptWithTimeout(int listen_fd, int timeout_ms, Fd* out);

// Sets SO_KEEPALIVE. False on failure.
bool SetKeepAlive(int fd);

// Sets TCP_NODELAY: every send leaves at once instead of waiting, while an earlier small
// send is unacknowledged, for the peer's acknowledgement (one round trip, or the peer's
// delayed-ACK timer). The bytes and their order stay the same. False on failure.
bool SetNoDelay(int fd);

}  // namespace platform::net

#endif  // PLATFORM_NET_TCP_H_
