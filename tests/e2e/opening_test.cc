// Terminal opening through the whole chain: POS client library -> terminal program ->
// security module -> VAN host simulator -> back, with the merchant information stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "include/ordolink.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "platform/text.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/temp_home.h"

namespace {

int FreePort() {
  platform::net::Fd fd;
  platform::net::ListenTcp("127.0.0.1", 0, &fd);
  return platform::net::LocalPort(fd.get());
}

class OpeningE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    port_ = FreePort();
  }
  void TearDown() override {
    StopTerminal();
    host_.Stop();
  }

  void WriteConfig(bool explicit_host) {
    std::string ini = "[CONFIG]\nTYPE=TEST\nLOG=Y\n";
    if (explicit_host) {
      ini += "KALO_IP=127.0.0.1\nKALO_PORT=" + std::to_string(host_.port()) + "\n";
    }
    ini += "[VIRTUAL_POS]\nLOG=Y\nSERVER_PORT=" + std::to_string(port_) + "\n";
    testing_support::WriteFile(home_.Config(), ini);
  }

  // The terminal program as it ships, headless, with its control channel in the test's home
  // so it never meets another terminal program on this machine.
  void StartTerminal() {
    std::string control = home_.File("control.sock");
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("ORDOVAN_CONTROL", control.c_str(), 1);
      std::string port = std::to_string(port_);
      execl("./ordovan", "ordovan", "--home", home_.path().c_str(), "--headless", "--serve",
            "--port", port.c_str(), "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 250; ++i) {
      platform::net::Fd probe;
      if (platform::net::ConnectTcp("127.0.0.1", port_, 100, platform::net::ConnectUntil::kReadable,
                                    &probe) == platform::net::ConnectError::kNone) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the terminal program did not start serving";
  }
  void StopTerminal() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string Send(const std::string& message) {
    char response[ORDOLINK_RESPONSE_SIZE] = {0};
    int n = OrdovanS("127.0.0.1", port_, message.c_str(), response);
    return n > 0 ? std::string(response, static_cast<size_t>(n)) : "ERR" + std::to_string(n);
  }
  std::string Info(const char* key) {
    return platform::GetProfileString(home_.Config(), "VIRTUAL_TRAN_INFO", key, "", 256);
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(OpeningE2eTest, OpeningStoresTheMerchantInformationTheHostReturned) {
  WriteConfig(true);
  StartTerminal();
  std::string r = Send("DN12345678901018123456");
  ASSERT_EQ(r.size(), 112u) << r;
  EXPECT_EQ(r.substr(2, 10), "1234567890");
  EXPECT_EQ(r.substr(12, 4), "0000");
  EXPECT_EQ(r.substr(16, 10), "1018123456");
  const std::string name = platform::Utf8ToCp949("칼로상회");
  EXPECT_EQ(r.substr(26, name.size()), name);
  EXPECT_EQ(Info("TID"), "1234567890");
  EXPECT_EQ(Info("BIZ_NUM"), "1018123456");
  EXPECT_EQ(Info("BIZ_NAME"), name);
  EXPECT_EQ(Info("BIZ_MAN"), platform::Utf8ToCp949("홍길동"));
  EXPECT_EQ(Info("BIZ_TEL"), "02-1234-5678");
  EXPECT_EQ(Info("BIZ_ADDR"), platform::Utf8ToCp949("서울특별시 중구 세종대로 110"));
  // The module wrote its own opening record for the terminal.
  EXPECT_FALSE(
      platform::GetProfileString(home_.Config(), "POS_1234567890", "INFO", "", 100).empty());
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].code, "DN");
  EXPECT_EQ(ledger[0].delivery, "ACK");

  // The DK exchange of the opened terminal.
  std::string dk = Send("DK1234567890" + std::string("12345678AB1234CD1234567890ABCDEFGHIJKL"));
  ASSERT_EQ(dk.size(), 90u) << dk;
  EXPECT_EQ(dk.substr(12, 4), "0000");
}

TEST_F(OpeningE2eTest, DeclinedOpeningStoresNothing) {
  WriteConfig(true);
  testing_support::WriteFile(home_.Config(), testing_support::ReadFile(home_.Config()) +
                                                 "[VIRTUAL_TRAN_INFO]\nBIZ_NAME=OLD\n");
  host_.DeclineTerminal("1234567890");
  StartTerminal();
  std::string r = Send("DN12345678901018123456");
  ASSERT_EQ(r.size(), 112u) << r;
  EXPECT_NE(r.substr(12, 4), "0000");
  EXPECT_EQ(Info("BIZ_NAME"), "OLD");
  EXPECT_EQ(Info("TID"), "");
}

TEST_F(OpeningE2eTest, ExchangeOfAnUnopenedTerminalIsRefusedBeforeSending) {
  WriteConfig(false);  // the built-in host: the opening record is required
  StartTerminal();
  // Letters, not a run of digits: after the module's time-based serial ending in "4" a run
  // of '1' reads as the test card 4111… in the module log, which the home's search refuses.
  std::string r = Send("DK1234567890" + std::string(38, 'B'));
  EXPECT_EQ(r, "ERR-40");  // the client library hands the error response over as -40
  EXPECT_EQ(host_.exchanges(), 0);
}

TEST_F(OpeningE2eTest, UnreachableHostGivesAnErrorResponseAndStoresNothing) {
  WriteConfig(true);
  host_.InjectFault(sim::VanFault::kRefuse, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  StartTerminal();
  std::string r = Send("DN12345678901018123456");
  EXPECT_EQ(r, "ERR-35");
  EXPECT_EQ(Info("TID"), "");
}

}  // namespace
