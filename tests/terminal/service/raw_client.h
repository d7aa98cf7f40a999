#ifndef TESTS_TERMINAL_SERVICE_RAW_CLIENT_H_
#define TESTS_TERMINAL_SERVICE_RAW_CLIENT_H_

#include <string>

#include "gtest/gtest.h"
#include "platform/net/tcp.h"
#include "terminal/service/link_wire.h"

namespace ordovan {

// A POS side that speaks the local link by hand, so a test can break the procedure anywhere.
class RawClient {
 public:
  explicit RawClient(int port) {
    EXPECT_EQ(platform::net::ConnectTcp("127.0.0.1", port, 2000,
                                        platform::net::ConnectUntil::kConnected, &fd_),
              platform::net::ConnectError::kNone);
  }
  void Send(const std::string& s) { platform::net::SendAll(fd_.get(), s.data(), s.size()); }
  // Up to n bytes, whatever arrives within the wait.
  std::string Recv(size_t n, int timeout_ms = 2000) {
    std::string out(n, '\0');
    size_t got = 0;
    platform::net::RecvExact(fd_.get(), out.data(), n, timeout_ms, 200, 10, &got);
    out.resize(got);
    return out;
  }
  // The response as the server sends it: length field and body.
  std::string RecvWire(int timeout_ms = 2000) {
    std::string length = Recv(4, timeout_ms);
    if (length.size() != 4) return length;
    return length + Recv(static_cast<size_t>(link::ParseLengthField(length)), timeout_ms);
  }
  void Close() { fd_.reset(); }
  int fd() const { return fd_.get(); }

 private:
  platform::net::Fd fd_;
};

// The length field and the body.
inline std::string Wire(const std::string& body) { return link::LengthField(body.size()) + body; }

// A request frame with the ports left to the configuration.
inline std::string RequestFrame(const std::string& message) {
  return "\x02\x1c\x1c\x1c\x1c" + message + "\x03";
}

}  // namespace ordovan

#endif  // TESTS_TERMINAL_SERVICE_RAW_CLIENT_H_
