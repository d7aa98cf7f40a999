/*
 * Wraps IPv4 TCP sockets: connecting with a time limit, listening and accepting, sending a whole
 * buffer, and reading exact byte counts. StreamReader keeps bytes read ahead in ahead_ and serves
 * them before it calls recv again. Each wait goes through PollOne, and sends and receives use
 * MSG_DONTWAIT, so only poll ever blocks. Fd holds a descriptor and closes it when reset to
 * another.
 */
#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform::net {
namespace {

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// poll() on one descriptor, restarted after signals with the time that is left.
int PollOne(int fd, short events, int timeout_ms, short* revents) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p{fd, events, 0};
    // A negative timeout goes to poll as -1, a wait without end. Otherwise the wait is what
    // remains of the deadline fixed before the loop, so a restart after EINTR does not begin the
    // full timeout again.
    int left = timeout_ms < 0
                   ? -1
                   : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - Clock::now())
                                          .count());
    if (left < -1) left = 0;
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    // revents is written only when poll reported the descriptor.
    if (r > 0 && revents != nullptr) *revents = p.revents;
    return r;
  }
}

bool MakeAddress(const std::string& host, int port, sockaddr_in* addr) {
  *addr = sockaddr_in{};
  addr->sin_family = AF_INET;
  addr->sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton accepts only a dotted IPv4 address, so host names are not resolved. A port outside
  // 0..65535 makes this false, even though htons has already been applied to it.
  return port >= 0 && port <= 65535 && inet_pton(AF_INET, host.c_str(), &addr->sin_addr) == 1;
}

}  // namespace

void Fd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

Wait WaitReadable(int fd, int timeout_ms) {
  short revents = 0;
  int r = PollOne(fd, POLLIN, timeout_ms, &revents);
  // POLLNVAL means the descriptor is not open, so it counts as a failure, not as readiness.
  if (r < 0 || (r > 0 && (revents & POLLNVAL))) return Wait::kFailed;
  return r == 0 ? Wait::kTimeout : Wait::kReady;
}

ConnectError ConnectTcp(const std::string& host, int port, int timeout_ms, ConnectUntil until,
                        Fd* out) {
  sockaddr_in addr;
  if (!MakeAddress(host, port, &addr)) return ConnectError::kAddress;
  Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return ConnectError::kSocket;
  int r = connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // A non-blocking connect normally answers EINPROGRESS, and the poll below waits for it to
  // complete.
  if (r != 0 && errno != EINPROGRESS) return ConnectError::kRefused;
  // With kReadable the connection counts as made only once the peer sends bytes or hangs up;
  // otherwise it counts once the socket is writable.
  short events = until == ConnectUntil::kReadable ? POLLIN : POLLOUT;
  short revents = 0;
  int w = PollOne(s.get(), events, timeout_ms, &revents);
  if (w < 0) return ConnectError::kWaitFailed;
  if (w == 0) return ConnectError::kTimeout;
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR holds the outcome of the background connect; a nonzero value means it failed even
  // though poll woke.
  if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    return ConnectError::kRefused;
  }
  // A hang-up without data: the peer took the connection and dropped it at once.
  if (until == ConnectUntil::kReadable && !(revents & POLLIN)) return ConnectError::kRefused;
  *out = std::move(s);
  return ConnectError::kNone;
}

long SendAll(int fd, const void* data, size_t n, int timeout_ms) {
  if (fd < 0) return -1;
  const char* p = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < n) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A full send buffer
    // returns EAGAIN, and each such stall then waits up to timeout_ms again.
    ssize_t r = send(fd, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      short revents = 0;
      if (PollOne(fd, POLLOUT, timeout_ms, &revents) > 0 && (revents & POLLOUT)) continue;
    }
    // A zero return, any other error, or a poll that timed out or failed ends the loop.
    break;
  }
  // A partial send returns the count sent so far; for example, 60 of 100 bytes followed by a
  // timeout gives 60. -1 means nothing went out.
  if (sent == 0 && n > 0) return -1;
  return static_cast<long>(sent);
}

RecvStatus RecvExact(int fd, void* buf, size_t n, int timeout_ms, int max_attempts, int pause_ms,
                     size_t* got) {
  StreamReader direct(0);
  return direct.Exact(fd, buf, n, timeout_ms, max_attempts, pause_ms, got);
}

long StreamReader::ReadOnce(int fd, char* out, size_t want) {
  // Only called with the buffer empty.
  const bool direct = want >= ahead_.capacity();
  ssize_t r =
      recv(fd, direct ? out : ahead_.space(), direct ? want : ahead_.capacity(), MSG_DONTWAIT);
  // An orderly close (recv returns 0) is reported like an error. No data yet, or an interrupted
  // call, gives 0 so that the caller waits again.
  if (r == 0) return -1;
  if (r < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
  if (direct) return r;
  ahead_.Filled(static_cast<size_t>(r));
  return static_cast<long>(ahead_.Take(out, want));
}

RecvStatus StreamReader::Exact(int fd, void* buf, size_t n, int timeout_ms, int max_attempts,
                               int pause_ms, size_t* got) {
  char* p = static_cast<char*>(buf);
  size_t have = ahead_.Take(p, n);
  if (got != nullptr) *got = have;
  if (have == n) return RecvStatus::kOk;
  // With nothing buffered the first bytes get the whole wait; after buffered ones, the rest
  // is more bytes of the same message.
  Wait w = WaitReadable(fd, have == 0 ? timeout_ms : pause_ms);
  if (w == Wait::kFailed) return RecvStatus::kWaitFailed;
  // When some bytes are already buffered, a timeout still leads to one read attempt.
  if (w == Wait::kTimeout && have == 0) return RecvStatus::kTimeout;
  int attempts = 0;
  for (;;) {
    long r = ReadOnce(fd, p + have, n - have);
    if (r < 0) return RecvStatus::kClosed;
    have += static_cast<size_t>(r);
    if (got != nullptr) *got = have;
    ++attempts;
    if (have == n) return RecvStatus::kOk;
    // Attempts count reads, so max_attempts 2 allows three reads before this answer.
    if (attempts > max_attempts) return RecvStatus::kTooManyAttempts;
    // The pause between attempts ends early when more bytes arrive.
    if (WaitReadable(fd, pause_ms) == Wait::kFailed) return RecvStatus::kWaitFailed;
  }
}

long StreamReader::Read(int fd, void* buf, size_t max) {
  char* p = static_cast<char*>(buf);
  if (max == 0) return 0;
  size_t have = ahead_.Take(p, max);
  // Buffered bytes are returned on their own, without a recv, so the result may be shorter than
  // max.
  if (have > 0) return static_cast<long>(have);
  return ReadOnce(fd, p, max);
}

bool ListenTcp(const std::string& bind_address, int port, Fd* out) {
  sockaddr_in addr;
  if (!MakeAddress(bind_address, port, &addr)) {
    // errno is set here so that every false return carries a reason, as the failed system calls
    // below leave theirs.
    errno = EINVAL;
    return false;
  }
  Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return false;
  // Before bind, so that a restart finds the port free while old connections linger.
  int one = 1;
  if (setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return false;
  if (bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  // Non-blocking, so an accept after a client gave up returns EAGAIN instead of blocking.
  if (!SetNonBlocking(s.get())) return false;
  if (listen(s.get(), SOMAXCONN) != 0) return false;
  *out = std::move(s);
  return true;
}

int LocalPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  // sin_port is in network byte order.
  return ntohs(addr.sin_port);
}

int AcceptWithTimeout(int listen_fd, int timeout_ms, Fd* out) {
  Wait w = WaitReadable(listen_fd, timeout_ms);
  if (w == Wait::kFailed) return -1;
  if (w == Wait::kTimeout) return 0;
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // The client may have given up between the wake-up and the accept.
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
               ? 0
               : -1;
  }
  // reset closes whatever descriptor out held before.
  out->reset(fd);
  return 1;
}

bool SetKeepAlive(int fd) {
  int one = 1;
  return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) == 0;
}

bool SetNoDelay(int fd) {
  int one = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

}  // namespace platform::net
