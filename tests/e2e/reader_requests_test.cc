// Reader maintenance and customer input through the whole chain: the ordolink command-line
// client -> the terminal program (headless, as it ships) -> security module -> simulated
// reader and sign pad on pseudo-terminals. A reader status (I3), an integrity check (I2)
// and a number the customer types on the pad (P1).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "platform/net/tcp.h"
#include "platform/paths.h"
#include "sim/devices/device_sim.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/service_config.h"
#include "tests/support/temp_home.h"

namespace {

constexpr char kTid[] = "1234567890";

class ReaderRequestsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devices_.Start());
    port_ = testing_support::FreeTcpPort();
    ASSERT_TRUE(testing_support::WriteServiceConfig(home_, devices_, port_));
    StartTerminal();
  }
  void TearDown() override {
    terminal_.Stop();
    devices_.Stop();
  }

  void StartTerminal() {
    ASSERT_TRUE(terminal_.Start(home_.path(), port_))
        << "the terminal program did not start serving";
  }
  // The frame the ordolink client printed ("" when it printed none).
  std::string Ordolink(const std::string& message) {
    const std::string command = platform::JoinPath(platform::ExecutableDir(), "ordolink") +
                                " --port " + std::to_string(port_) + " request '" + message + "'";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    const std::string tag = "response: ";
    size_t at = out.find(tag);
    if (at == std::string::npos) return "";
    size_t end = out.find('\n', at);
    return out.substr(at + tag.size(), end - at - tag.size());
  }
  std::string IntegrityLogText() {
    return testing_support::ReadDailyFiles(home_.path(), "/Integrity/integrity.%Y%m%d");
  }

  testing_support::TempHome home_;
  sim::DeviceSim devices_{{false, true, ""}};
  int port_ = 0;
  testing_support::OrdovanChild terminal_;
};

TEST_F(ReaderRequestsE2eTest, ReaderStatusAndIntegrityFromThePosProgram) {
  std::string status = Ordolink("I3" + std::string(kTid) + "1");
  ASSERT_EQ(status.size(), 80u) << status;
  EXPECT_EQ(status.substr(0, 16), "ID" + std::string(kTid) + "0000");
  EXPECT_EQ(status.substr(19, 10), "KSIM-IC100");
  EXPECT_EQ(status.substr(35, 4), "1203");

  devices_.reader(1).SetIntegrityOk(false);
  std::string integrity = Ordolink("I2" + std::string(kTid) + "1");
  ASSERT_EQ(integrity.size(), 80u) << integrity;
  EXPECT_EQ(integrity.substr(0, 16), "IC" + std::string(kTid) + "1047");
  // The terminal program's integrity log has the start-up's automatic check, then this run,
  // a manual failure of the self-test.
  const std::string log = IntegrityLogText();
  ASSERT_EQ(log.size(), 2 * 45u) << log;
  EXPECT_EQ(log.substr(9, 2), "SA") << log;
  EXPECT_EQ(log.substr(45 + 9, 2), "FM") << log;
}

TEST_F(ReaderRequestsE2eTest, NumberTypedOnThePad) {
  devices_.pad().SetNumber("4021");
  std::string frame = Ordolink("P1" + std::string(kTid) + "06");
  ASSERT_EQ(frame.size(), 2064u) << frame;
  EXPECT_EQ(frame.substr(0, 16), "PB" + std::string(kTid) + "0000");
  EXPECT_EQ(frame.substr(16, 6), "4021  ");
  EXPECT_EQ(devices_.pad().last_entry().max_length, 6);
}

}  // namespace
