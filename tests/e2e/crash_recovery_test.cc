// No approval left standing when the terminal program dies while it delivers one: a terminal
// program with a stand-in credit handler obtains a real approval from the VAN host simulator,
// is killed with SIGKILL before (or after) the POS side confirmed it, and the terminal program
// as it ships is started on the same home. The host's ledger tells what happened.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "include/ordolink.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "platform/text.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/link_wire.h"
#include "tests/support/temp_home.h"

namespace {

namespace net = platform::net;

int FreePort() {
  net::Fd fd;
  net::ListenTcp("127.0.0.1", 0, &fd);
  return net::LocalPort(fd.get());
}

std::string Frame(const std::string& message) { return "\x02\x1c\x1c\x1c\x1c" + message + "\x03"; }

class CrashRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    port_ = FreePort();
    testing_support::WriteFile(
        home_.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=Y\nKALO_IP=127.0.0.1\nKALO_PORT=" + std::to_string(host_.port()) +
            "\n[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\nSERVER_PORT=" + std::to_string(port_) + "\n");
  }
  void TearDown() override {
    Stop(SIGTERM);
    host_.Stop();
    // Neither program wrote the test card into a file of its home.
    for (const std::string& line : host_.LogLines()) {
      EXPECT_EQ(line.find("9410123412341234"), std::string::npos);
    }
    EXPECT_EQ(testing_support::ReadFile(home_.File("reversed")).find("9410123412341234"),
              std::string::npos);
  }

  // `program` serving on the test's port, its output in `out_name` of the home.
  void Start(const char* program, const std::string& out_name) {
    std::string control = home_.File("control.sock");
    std::string out = home_.File(out_name);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("ORDOVAN_CONTROL", control.c_str(), 1);
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, 1);
      std::string port = std::to_string(port_);
      if (std::string(program) == "ordovan") {
        execl("./ordovan", "ordovan", "--home", home_.path().c_str(), "--headless", "--serve",
              "--port", port.c_str(), static_cast<char*>(nullptr));
      } else {
        execl("./ordovan_crash_probe", "ordovan_crash_probe", "--home", home_.path().c_str(),
              "--port", port.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      net::Fd probe;
      if (net::ConnectTcp("127.0.0.1", port_, 100, net::ConnectUntil::kReadable, &probe) ==
          net::ConnectError::kNone) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << program << " did not start serving";
  }
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    pid_ = -1;
  }

  // An S0 by hand: the response, then the EOT run when `confirm` (with the ACK run back).
  std::string Sale(bool confirm) {
    net::Fd fd;
    EXPECT_EQ(net::ConnectTcp("127.0.0.1", port_, 2000, net::ConnectUntil::kConnected, &fd),
              net::ConnectError::kNone);
    std::string buf(5, '\0');
    size_t got = 0;
    net::RecvExact(fd.get(), buf.data(), 5, 2000, 200, 10, &got);
    EXPECT_EQ(buf, ordovan::link::ControlRun(ordovan::link::kEnq));
    std::string frame = Frame("S01234567890");
    std::string wire = ordovan::link::LengthField(frame.size()) + frame;
    net::SendAll(fd.get(), wire.data(), wire.size());
    std::string length(4, '\0');
    net::RecvExact(fd.get(), length.data(), 4, 10000, 2000, 10, &got);
    std::string body(static_cast<size_t>(std::max(0, ordovan::link::ParseLengthField(length))),
                     '\0');
    net::RecvExact(fd.get(), body.data(), body.size(), 2000, 200, 10, &got);
    if (confirm) {
      std::string eot = ordovan::link::ControlRun(ordovan::link::kEot);
      net::SendAll(fd.get(), eot.data(), eot.size());
      net::RecvExact(fd.get(), buf.data(), 5, 2000, 200, 10, &got);
      EXPECT_EQ(buf, ordovan::link::ControlRun(ordovan::link::kAck));
    }
    // The connection stays open: the program is killed while it still serves it.
    held_ = std::move(fd);
    return body;
  }
  std::string Mark() {
    return platform::GetProfileString(home_.File("reversed"), "VIRTUAL_POS", "RRD", "", 8);
  }
  std::string ActivityLogs() {
    std::string all, dir = home_.File("KaloLog");
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') all += testing_support::ReadFile(dir + "/" + e->d_name);
      }
      closedir(d);
    }
    return all;
  }
  bool AwaitOutput(const std::string& name, const std::string& text) {
    std::string out;
    for (int i = 0; i < 500; ++i) {
      out = testing_support::ReadFile(home_.File(name));
      if (out.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "not in " << name << ": " << text << "\n" << out;
    return false;
  }
  // The host writes its ledger once an exchange has ended on its side, which may be a moment
  // after the terminal has its answer.
  std::vector<sim::LedgerEntry> LedgerOf(size_t n) {
    for (int i = 0; i < 250 && host_.Ledger().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return host_.Ledger();
  }
  int Cancels() {
    int n = 0;
    for (const sim::LedgerEntry& e : host_.Ledger()) n += e.cancel ? 1 : 0;
    return n;
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  int port_ = 0;
  pid_t pid_ = -1;
  net::Fd held_;
};

TEST_F(CrashRecoveryTest, UnconfirmedApprovalIsCancelledAtTheNextStart) {
  Start("probe", "probe.out");
  std::string sa = Sale(/*confirm=*/false);
  ASSERT_EQ(sa.size(), 248u) << sa;
  ASSERT_EQ(sa.substr(12, 4), "0000");
  const std::string number = sa.substr(48, 8);
  Stop(SIGKILL);
  held_.reset();
  ASSERT_EQ(LedgerOf(1).size(), 1u);
  ASSERT_EQ(host_.OpenApprovals().size(), 1u) << "the killed program left the approval standing";
  EXPECT_EQ(Mark(), "0");

  Start("ordovan", "ordovan.out");
  // The program cancels before it serves: by now the host has the cancel.
  std::vector<sim::LedgerEntry> ledger = LedgerOf(2);
  EXPECT_TRUE(host_.OpenApprovals().empty());
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_TRUE(ledger[0].cancelled);
  EXPECT_TRUE(ledger[1].cancel);
  EXPECT_EQ(ledger[1].cancels, number);
  EXPECT_EQ(Mark(), "");
  const std::string log = ActivityLogs();
  EXPECT_NE(log.find("[1   ] [Unconfirmed Approval Cancel End]"), std::string::npos) << log;
  // The operator is told (the headless interface prints the notice, from a thread of its own
  // while the server already serves).
  EXPECT_TRUE(AwaitOutput("ordovan.out",
                          "message: 프로그램이 거래 중에 종료되어 POS에 전달되지 않은 승인을 "
                          "취소하였습니다. / 승인번호 : " +
                              number));

  // A restart after a clean end finds nothing more to cancel.
  Stop(SIGTERM);
  Start("ordovan", "ordovan2.out");
  EXPECT_EQ(Cancels(), 1);
}

TEST_F(CrashRecoveryTest, ConfirmedApprovalStaysAndQ0StillFindsIt) {
  Start("probe", "probe.out");
  std::string sa = Sale(/*confirm=*/true);
  ASSERT_EQ(sa.substr(12, 4), "0000") << sa;
  const std::string number = sa.substr(48, 12);
  // Killed once the POS side has the answer (the ACK run came back).
  Stop(SIGKILL);
  held_.reset();
  EXPECT_EQ(Mark(), "1");

  Start("ordovan", "ordovan.out");
  EXPECT_EQ(LedgerOf(1).size(), 1u);
  EXPECT_EQ(host_.OpenApprovals().size(), 1u);
  EXPECT_EQ(Cancels(), 0);
  EXPECT_EQ(ActivityLogs().find("Unconfirmed Approval Cancel"), std::string::npos);

  const std::string q0 = "Q01234567890000050000" + number + " " + sa.substr(38, 6);
  char response[ORDOLINK_RESPONSE_SIZE] = {0};
  int n = OrdovanS("127.0.0.1", port_, q0.c_str(), response);
  ASSERT_EQ(n, 102) << response;
  EXPECT_EQ(std::string(response, 16), "QA12345678900000");
  EXPECT_EQ(LedgerOf(2).size(), 2u);
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_EQ(Cancels(), 1);
  EXPECT_EQ(OrdovanS("127.0.0.1", port_, q0.c_str(), response), -61);
}

}  // namespace
