// The terminal program as a service (headless, as it ships) checks its readers at start and
// passes the same integrity gate as the windowed program before it serves: a reader that
// passes is on record and serves the sales with what the check learned; a configured reader
// that fails holds the server, with the gate's log lines and its question to the operator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/service_config.h"
#include "tests/support/temp_home.h"

namespace {

class ServiceReaderChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devices_.Start());
    port_ = testing_support::FreeTcpPort();
    ASSERT_TRUE(testing_support::WriteServiceConfig(home_, devices_, port_));
  }
  void TearDown() override {
    terminal_.Stop();
    devices_.Stop();
  }
  std::string IntegrityLogText() {
    return testing_support::ReadDailyFiles(home_.path(), "/Integrity/integrity.%Y%m%d");
  }
  // Waits (up to `ms`) for `text` in the activity log.
  bool ActivityHas(const std::string& text, int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
      if (testing_support::RecentActivityLog(home_.path()).find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  testing_support::TempHome home_;
  sim::DeviceSim devices_{{false, true, ""}};
  int port_ = 0;
  testing_support::OrdovanChild terminal_;
};

TEST_F(ServiceReaderChecksTest, AReaderThatPassesIsCheckedBeforeTheServiceServes) {
  ASSERT_TRUE(terminal_.Start(home_.path(), port_));
  // Status, clock and integrity at start: an automatic success with the reader's identity.
  const std::string log = IntegrityLogText();
  ASSERT_EQ(log.size(), 45u) << log;
  EXPECT_EQ(log.substr(9, 2), "SA");
  EXPECT_EQ(log.substr(11, 10), "KSIM-IC100");
  EXPECT_EQ(devices_.reader(1).clock().size(), 14u) << "the start-up sets the reader's clock";
}

TEST_F(ServiceReaderChecksTest, AConfiguredReaderThatFailsHoldsTheServer) {
  devices_.reader(1).SetIntegrityOk(false);
  EXPECT_FALSE(terminal_.Start(home_.path(), port_)) << "served with a failing reader";
  // The gate asked (10 s, nobody answers a service: "no") and kept the server stopped.
  EXPECT_TRUE(ActivityHas("Show Integrity Msg", 5000));
  EXPECT_TRUE(ActivityHas("Integrity No Selected", 15000));
  platform::net::Fd probe;
  EXPECT_NE(platform::net::ConnectTcp("127.0.0.1", port_, 200,
                                      platform::net::ConnectUntil::kReadable, &probe),
            platform::net::ConnectError::kNone);
  // The start-up's check and the gate's own are on record as failures of the self-test.
  const std::string log = IntegrityLogText();
  ASSERT_GE(log.size(), 2 * 45u) << log;
  EXPECT_EQ(log.substr(9, 2), "FA");
  EXPECT_EQ(log.substr(45 + 9, 2), "FA");
}

}  // namespace
