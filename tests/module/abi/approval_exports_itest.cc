// The approval exports through the shared library, against kalo-vansim started as a process
// and steered over its control port, as an integrator would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "include/cardelm.h"
#include "platform/net/tcp.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/temp_home.h"

namespace {

// Each test gets its own simulator child process and a temporary home whose configuration names
// the simulator's VAN port on loopback; Control() uses the control port.
class ApprovalExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string port_file = home_.File("vansim.port");
    // The child replaces itself with the simulator binary from the working directory, and port 0
    // lets the simulator choose both ports and report them in the port file. If exec fails, _exit
    // keeps the child from going on into the rest of the test run.
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      execl("./kalo-vansim", "kalo-vansim", "--port", "0", "--control-port", "0", "--port-file",
            port_file.c_str(), "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Polls up to 250 times at 20 ms, about 5 seconds, for the simulator to write its ports.
    for (int i = 0; i < 250 && testing_support::ReadFile(port_file).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string ports = testing_support::ReadFile(port_file);
    ASSERT_FALSE(ports.empty()) << "kalo-vansim did not start";
    // The port file holds the VAN port, a space, then the control port: "40001 40002" gives 40001
    // here, since atoi stops at the space, and 40002 on the next line.
    van_port_ = std::atoi(ports.c_str());
    control_port_ = std::atoi(ports.substr(ports.find(' ') + 1).c_str());
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nKALO_IP=127.0.0.1\n"
                               "KALO_PORT=" +
                                   std::to_string(van_port_) + "\n");
  }
  void TearDown() override {
    // Reaps the child after SIGTERM so it does not outlive the test; pid_ is not positive when no
    // child was started.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // One control command; the reply up to its last line.
  std::string Control(const std::string& line) {
    // A fresh connection for each command. If the connection fails, the returned text matches no
    // expected reply, so the caller's expectation fails.
    platform::net::Fd fd;
    if (platform::net::ConnectTcp("127.0.0.1", control_port_, 2000,
                                  platform::net::ConnectUntil::kConnected,
                                  &fd) != platform::net::ConnectError::kNone) {
      return "no control";
    }
    std::string cmd = line + "\n";
    platform::net::SendAll(fd.get(), cmd.data(), cmd.size());
    std::string reply;
    char buf[512];
    // Reads until the reply carries OK, END or ERR. A 2-second silence or a closed connection also
    // ends the loop, and the partial reply is returned.
    while (reply.find("OK\n") == std::string::npos && reply.find("END\n") == std::string::npos &&
           reply.find("ERR") == std::string::npos) {
      if (platform::net::WaitReadable(fd.get(), 2000) != platform::net::Wait::kReady) break;
      ssize_t r = recv(fd.get(), buf, sizeof buf, 0);
      if (r <= 0) break;
      reply.append(buf, static_cast<size_t>(r));
    }
    return reply;
  }

  testing_support::TempHome home_;
  pid_t pid_ = -1;
  int van_port_ = 0;
  int control_port_ = 0;
};

TEST_F(ApprovalExportsTest, ApprovalAndTheAutomaticCancelOfALostEot) {
  const std::string request = van_test::CreditRequest();
  std::vector<char> response(8192, '\0');
  int n = Cardelm(request.c_str(), static_cast<int>(request.size()), response.data());
  ASSERT_GT(n, 0);
  // Byte 35 of the answer carries the result: 'O' here, and 'X' once a decline rule is set below.
  // The byte just past the n returned must be a NUL.
  EXPECT_EQ(response[35], 'O');
  EXPECT_EQ(response[static_cast<size_t>(n)], '\0');

  EXPECT_EQ(Control("fault no-eot 1"), "OK\n");
  // Filled with 'Z' so that any byte the failing call wrote would show at position 0.
  std::fill(response.begin(), response.end(), 'Z');
  EXPECT_EQ(Cardelm(request.c_str(), static_cast<int>(request.size()), response.data()), -40);
  EXPECT_EQ(response[0], 'Z') << "a cancelled approval hands nothing back";
  std::string ledger = Control("ledger");
  // cancel-of names the second approval, the one whose EOT was lost. The open list still holds
  // only the first one, delivered with ACK, and the ledger never holds the full card number.
  EXPECT_NE(ledger.find("cancel-of=70000002"), std::string::npos) << ledger;
  EXPECT_EQ(Control("open"),
            "1 NA tid=1234567890 card=941012********** amount=50000 approved "
            "no=70000001 delivery=ACK\nEND\n");
  EXPECT_EQ(ledger.find("9410123412341234"), std::string::npos);

  EXPECT_EQ(Control("decline amount-over 10000"), "OK\n");
  n = Cardelm(request.c_str(), static_cast<int>(request.size()), response.data());
  ASSERT_GT(n, 0);
  EXPECT_EQ(response[35], 'X');
}

TEST_F(ApprovalExportsTest, HostGivenByTheCaller) {
  const std::string request = van_test::CreditRequest();
  std::vector<char> response(8192, '\0');
  EXPECT_GT(CardelmHost("127.0.0.1", van_port_, request.c_str(), static_cast<int>(request.size()),
                        response.data()),
            0);
  // Waits 200 ms so the control command is in force before the next call, which then returns -43.
  EXPECT_EQ(Control("fault refuse 0"), "OK\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CardelmHost("127.0.0.1", van_port_, request.c_str(), static_cast<int>(request.size()),
                        response.data()),
            -43);
}

// No simulator is started here: each export rejects its arguments with its own negative code.
TEST(ApprovalExportsRefusals, EachWithItsCodeAndNothingSent) {
  testing_support::TempHome home;
  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nKALO_IP=127.0.0.1\n"
                             "KALO_PORT=1\n");
  std::vector<char> out(8192, '\0');
  std::string wl = van_test::CreditRequest("WL");
  EXPECT_EQ(Cardelm(wl.c_str(), static_cast<int>(wl.size()), out.data()), -92);
  EXPECT_EQ(Cardelm(wl.c_str(), static_cast<int>(wl.size()) - 1, out.data()), -14);
  char code[5] = {0};
  EXPECT_EQ(FNAISCRDVAN("Q", "0004ABCD", out.data(), code, 5), -1);
  EXPECT_STREQ(code, "0303");
  EXPECT_EQ(KaloInquiry(7, "1234567890", "", "", "", "", out.data()), -172);
  std::string answer(200, ' ');
  answer[35] = 'X';
  std::string request = van_test::CreditRequest();
  EXPECT_EQ(KaloReversal(request.c_str(), answer.c_str(), "AUTH", out.data()), -134);
  EXPECT_EQ(KaloCPos("00", 2, out.data()), -30);
  EXPECT_EQ(KaloIcPos(nullptr, 0, nullptr, nullptr, nullptr, nullptr, out.data()), -13);
  KaloMessageSetMsg("nothing shown");
  KaloMessageClose();
}

}  // namespace
