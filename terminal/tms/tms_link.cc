#include "terminal/tms/tms_link.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace ordovan {
namespace {

namespace net = platform::net;
namespace wire = tms::wire;
using Clock = std::chrono::steady_clock;

// Every wait is cut into steps of this length, so a stop request is seen within one.
constexpr int kStopStepMs = 100;

}  // namespace

int TmsLink::Open(const std::string& host, int port) {
  Close();
  char line[160];
  std::snprintf(line, sizeof line, "Try Connect_Socket [IP : %s | PORT : %d]", host.c_str(), port);
  Log(line, 0);
  if (stop_requested()) return tms_result::kStopped;
  net::Fd fd;
  if (net::ConnectTcp(host, port, timeouts_.connect_ms, net::ConnectUntil::kConnected, &fd) !=
      net::ConnectError::kNone) {
    Log("Proc_TmsOpen Connect Error", tms_result::kConnectError);
    return tms_result::kConnectError;
  }
  fd_ = std::move(fd);
  net::SetNoDelay(fd_.get());
  std::string enq;
  int r = Receive(wire::kRunLength, timeouts_.enq_ms, &enq);
  if (r == tms_result::kStopped) {
    Close();
    return r;
  }
  if (r < 0) {
    Log("Proc_TmsOpen Recv ENQ Msg Error", tms_result::kEnqRecvError);
    Close();
    return tms_result::kEnqRecvError;
  }
  if (enq != wire::Run(wire::kEnq)) {
    Log("Proc_TmsOpen ENQ Error", tms_result::kEnqError);
    Close();
    return tms_result::kEnqError;
  }
  return 1;
}

void TmsLink::Close() {
  if (!fd_.valid()) return;
  char line[64];
  std::snprintf(line, sizeof line, "Proc_TmsClose - [socketCd=(%d)]", fd_.get());
  Log(line, 0);
  fd_.reset();
  ahead_.clear();
}

int TmsLink::Send(const std::string& bytes) {
  if (!fd_.valid()) {
    Log("Proc_TmsSend Error [Socket Class NULL]", tms_result::kNoConnection);
    return tms_result::kNoConnection;
  }
  long sent = net::SendAll(fd_.get(), bytes.data(), bytes.size(), timeouts_.answer_ms);
  if (sent != static_cast<long>(bytes.size())) return tms_result::kSendFailed;
  return static_cast<int>(sent);
}

int TmsLink::Receive(size_t n, int timeout_ms, std::string* out) {
  out->clear();
  return ReceiveMore(n, timeout_ms, out);
}

int TmsLink::ReceiveMore(size_t n, int timeout_ms, std::string* out) {
  return ReceiveSome(n, n, timeout_ms, out);
}

int TmsLink::ReceiveSome(size_t least, size_t most, int timeout_ms, std::string* out) {
  if (!fd_.valid()) {
    Log("Proc_TmsRecv Error [Socket Class NULL]", tms_result::kNoConnection);
    return tms_result::kNoConnection;
  }
  // What an earlier receive read ahead comes first.
  const size_t base = out->size();
  size_t have = std::min(most, ahead_.size());
  out->append(ahead_, 0, have);
  ahead_.erase(0, have);
  if (have >= least) return static_cast<int>(have);
  // The bytes go straight to their place behind what `out` holds; it keeps what arrived.
  out->resize(base + most);
  auto done = [&](int result) {
    out->resize(base + have);
    return result;
  };
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The wait comes before every read: a receive mostly begins right after a request went
  // out, before its answer is there, and a read then would cost a call for nothing.
  int reads = 0;  // those that brought bytes
  for (;;) {
    if (stop_requested()) return done(tms_result::kStopped);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const net::Wait w = net::WaitReadable(fd_.get(), std::clamp<int>(left.count(), 0, kStopStepMs));
    if (w == net::Wait::kFailed) return done(tms_result::kWaitFailed);
    if (w == net::Wait::kTimeout) {
      if (left.count() <= 0) return done(tms_result::kTimeout);
      continue;
    }
    ssize_t r = recv(fd_.get(), out->data() + base + have, most - have, MSG_DONTWAIT);
    if (r > 0) {
      have += static_cast<size_t>(r);
      ++reads;
    }
    if (have >= least) return done(static_cast<int>(have));
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return done(tms_result::kReadFailed);
    if (reads > kTmsMaxReads) return done(tms_result::kTooManyReads);
  }
}

void TmsLink::SendControl(char c) {
  const std::string run = wire::Run(c);
  if (Send(run) == static_cast<int>(run.size())) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Send(run);
}

int TmsLink::ReceiveAnswer(const std::string& request, const char* code, wire::Parsed* out) {
  int refused = tms_result::kResendsSpent;
  return ReceiveAnswer(
      request, code, [](const wire::Parsed&) { return true; }, out, &refused);
}

int TmsLink::Acknowledge() {
  SendControl(wire::kAck);
  std::string eot;
  int r = Receive(wire::kRunLength, timeouts_.eot_ms, &eot);
  if (r == tms_result::kStopped) return r;
  if (r < 0 || eot != wire::Run(wire::kEot)) return tms_result::kNoEot;
  return 1;
}

void TmsLink::Finish() {
  if (fd_.valid()) {
    SendControl(wire::kDle);
    // The pause lets the server read the DLE run before the connection goes; a server that
    // closes at once ends it early, so a finished exchange costs no fixed wait.
    shutdown(fd_.get(), SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts_.pause_ms);
    char buf[256];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 ||
          net::WaitReadable(fd_.get(), static_cast<int>(left.count())) != net::Wait::kReady)
        break;
      if (recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT) <= 0) break;
    }
  }
  Close();
}

void TmsLink::Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void TmsLink::Drain() {
  ahead_.clear();
  char buf[4096];
  while (net::WaitReadable(fd_.get(), 50) == net::Wait::kReady) {
    ssize_t r = recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (r <= 0) break;
  }
}

}  // namespace ordovan
