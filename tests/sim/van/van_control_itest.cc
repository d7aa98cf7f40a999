// The VAN host simulator's control port as a script or an integrator meets it.
#include <string>

#include "gtest/gtest.h"
#include "platform/net/tcp.h"
#include "sim/van/van_host_sim.h"

namespace sim {
namespace {

namespace net = platform::net;

class VanControlPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VanSimOptions options;
    options.control_port = 0;
    ASSERT_TRUE(host_.Start(options)) << host_.error();
  }

  net::Fd Connect() {
    net::Fd c;
    EXPECT_EQ(
        net::ConnectTcp("127.0.0.1", host_.control_port(), 2000, net::ConnectUntil::kConnected, &c),
        net::ConnectError::kNone);
    return c;
  }

  void Send(int fd, const std::string& text) { net::SendAll(fd, text.data(), text.size()); }

  // Everything the host sends until `until` ends the text, the peer closes or 2 s pass.
  // `*closed` tells whether the host closed the connection.
  std::string Read(int fd, const std::string& until, bool* closed) {
    std::string in;
    *closed = false;
    while (until.empty() || in.size() < until.size() ||
           in.compare(in.size() - until.size(), until.size(), until) != 0) {
      if (net::WaitReadable(fd, 2000) != net::Wait::kReady) break;
      char c;
      size_t got = 0;
      net::RecvStatus s = net::RecvExact(fd, &c, 1, 100, 10, 1, &got);
      if (s == net::RecvStatus::kClosed) {
        *closed = true;
        break;
      }
      if (got == 1) in += c;
    }
    return in;
  }

  VanHostSim host_;
};

TEST_F(VanControlPortTest, QuitClosesThatConnectionAndTheHostGoesOn) {
  net::Fd first = Connect();
  bool closed = false;
  // Commands ahead of quit are answered; the ones after it in the same packet are not.
  Send(first.get(), "decline all\r\nstatus\nquit\nstatus\n");
  std::string replies = Read(first.get(), "", &closed);
  EXPECT_TRUE(closed) << "quit left the connection open";
  EXPECT_EQ(replies, "OK\nport " + std::to_string(host_.port()) + " exchanges 0\nOK\n");

  // The host goes on: the next connection is served.
  net::Fd second = Connect();
  Send(second.get(), "bogus\n");
  EXPECT_EQ(Read(second.get(), "\n", &closed), "ERR unknown command\n");
  EXPECT_FALSE(closed);
}

}  // namespace
}  // namespace sim
