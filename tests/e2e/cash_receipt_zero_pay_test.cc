// A cash receipt whose identity the customer types on the simulated sign pad, and a zero-pay
// QR payment, each through the whole chain: POS client library -> terminal program
// (headless, as it ships) -> security module -> simulated pad and reader on
// pseudo-terminals -> VAN host simulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "include/ordolink.h"
#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/service_config.h"
#include "tests/support/temp_home.h"

namespace {

// resize pads short strings with spaces and cuts longer ones to `width`.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// C0, income deduction, identity typed on the pad (source "Y").
std::string CashReceiptRequest() {
  // Fixed-width fields; the 33000 amount is what the host's ledger is expected to show.
  return "C0" + std::string("1234567890") + "00" + "000033000" + "000003000" + "000000000" +
         Pad("", 12) + Pad("", 6) + " " + Pad("", 67) + "Y" + Pad("", 12) + Pad("", 8) +
         Pad("", 6) + Pad("", 8) + Pad("", 30) + Pad("", 18);
}

// Z0 with the QR code the POS program's scanner read.
std::string ZeroPayRequest() {
  // The 12000 amount is what the host's ledger is expected to show.
  return "Z0" + std::string("1234567890") + "004711" + "Q" +
         Pad("1-20261213-0001-KALO-9876543210", 60) + Pad("MERCHANT", 50) + "000012000" +
         "000000000" + "000000000" + Pad("", 6) + Pad("", 13) + " " + Pad("", 113);
}

class CashReceiptZeroPayE2eTest : public ::testing::Test {
 protected:
  // The host and devices start first because the config written next needs their ports; the
  // terminal program starts last, on the config.
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    ASSERT_TRUE(devices_.Start());
    port_ = testing_support::FreeTcpPort();
    ASSERT_TRUE(testing_support::WriteServiceConfig(home_, devices_, port_, host_.port()));
    StartTerminal();
  }
  // Stops in the reverse order of SetUp.
  void TearDown() override {
    terminal_.Stop();
    devices_.Stop();
    host_.Stop();
  }

  void StartTerminal() {
    ASSERT_TRUE(terminal_.Start(home_.path(), port_))
        << "the terminal program did not start serving";
  }
  // A failure comes back as "ERR" plus the code, so it shows in the assertion message.
  std::string Send(const std::string& message) {
    char response[ORDOLINK_RESPONSE_SIZE] = {0};
    int n = OrdovanS("127.0.0.1", port_, message.c_str(), response);
    // Uses the returned length rather than strlen, so the result is exactly the answer bytes.
    return n > 0 ? std::string(response, static_cast<size_t>(n)) : "ERR" + std::to_string(n);
  }
  std::string ActivityLogText() { return testing_support::RecentActivityLog(home_.path()); }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  sim::DeviceSim devices_{{false, true, ""}};
  int port_ = 0;
  testing_support::OrdovanChild terminal_;
};

TEST_F(CashReceiptZeroPayE2eTest, CashReceiptWithTheIdentityTypedOnThePad) {
  // Set before the request so the pad has the number to enter when the terminal program asks for
  // it.
  devices_.pad().SetNumber("01055556666");
  std::string receipt = Send(CashReceiptRequest());
  ASSERT_EQ(receipt.size(), 188u) << receipt;
  EXPECT_EQ(receipt.substr(0, 2), "CA");
  EXPECT_EQ(receipt.substr(12, 4), "0000");
  EXPECT_EQ(receipt.substr(16, 2), "01");
  // The response shows the typed number masked.
  EXPECT_EQ(receipt.substr(18, 11), "010****6666");
  EXPECT_EQ(devices_.pad().last_entry().command, 0xA3);
  auto open = host_.OpenApprovals();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].code, "bq");
  EXPECT_EQ(open[0].amount, 33000);
  EXPECT_EQ(open[0].delivery, "ACK");
  // The receipt field is nine characters: a leading "0" before the host's approval number.
  EXPECT_EQ(receipt.substr(48, 9), "0" + open[0].approval_number);
  // The typed number does not reach the activity log in full.
  EXPECT_EQ(ActivityLogText().find("01055556666"), std::string::npos);
}

TEST_F(CashReceiptZeroPayE2eTest, ZeroPayQrPayment) {
  std::string paid = Send(ZeroPayRequest());
  ASSERT_EQ(paid.size(), 290u) << paid;
  EXPECT_EQ(paid.substr(0, 2), "ZA");
  EXPECT_EQ(paid.substr(12, 3), "O00");
  auto open = host_.OpenApprovals();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].code, "i1");
  EXPECT_EQ(open[0].amount, 12000);
  EXPECT_EQ(open[0].delivery, "ACK");
  // A 13-character field holding five zeros before the host's approval number.
  EXPECT_EQ(paid.substr(57, 13), "00000" + open[0].approval_number);
}

}  // namespace
