// A point earn and a cash IC purchase through the whole chain: POS client library ->
// terminal program (headless, as it ships) -> security module -> simulated reader and sign
// pad on pseudo-terminals -> VAN host simulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// resize pads with blanks or cuts, so the result is always exactly width bytes;
// Pad("621000**********", 20) adds four blanks.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Y0 for a pay service that takes the number the POS program read itself.
std::string PointEarnRequest(const std::string& number) {
  // Fields are 2+10+2+3+9+6+12+6+342+200+1+1+20+64, so the frame is 678 bytes. The amount field
  // 000005000 is the 5000 the host must record, and the number fills the last 64-byte field,
  // blank-padded.
  return "Y0" + std::string("1234567890") + "00" + "KKO" + "000005000" + Pad("", 6) + Pad("", 12) +
         Pad("", 6) + Pad("", 342) + Pad("", 200) + "I" + " " + Pad("", 20) + Pad(number, 64);
}

// The frame is 61 bytes. The first 9-digit field is the 15000 the host records. A sale leaves the
// approval number blank; a cancel passes the approval to undo in the 8-byte field.
std::string CashIcRequest(const std::string& code, const std::string& approval_number = "") {
  return code + "1234567890" + "000015000" + "000001364" + "000000000" + Pad("", 13) +
         Pad(approval_number, 8) + " ";
}

class PointCashIcE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Order matters: the host and devices must be running before their ports can be written into
    // the configuration, and the terminal starts only once that configuration exists.
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    ASSERT_TRUE(devices_.Start());
    port_ = testing_support::FreeTcpPort();
    ASSERT_TRUE(testing_support::WriteServiceConfig(home_, devices_, port_, host_.port()));
    StartTerminal();
  }
  void TearDown() override {
    // Stops in the reverse order of SetUp, so the terminal goes before the simulators it talks to.
    terminal_.Stop();
    devices_.Stop();
    host_.Stop();
  }

  void StartTerminal() {
    ASSERT_TRUE(terminal_.Start(home_.path(), port_))
        << "the terminal program did not start serving";
  }
  std::string Send(const std::string& message) {
    char response[ORDOLINK_RESPONSE_SIZE] = {0};
    // A non-positive return becomes "ERRn", so a failed exchange shows its code in the assertion
    // output and fails the size checks.
    int n = OrdovanS("127.0.0.1", port_, message.c_str(), response);
    return n > 0 ? std::string(response, static_cast<size_t>(n)) : "ERR" + std::to_string(n);
  }
  std::string LogText(const char* pattern) {
    return testing_support::ReadDailyFiles(home_.path(), pattern);
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  sim::DeviceSim devices_{{false, true, ""}};
  int port_ = 0;
  testing_support::OrdovanChild terminal_;
};

TEST_F(PointCashIcE2eTest, PointEarnThroughTheLink) {
  std::string earn = Send(PointEarnRequest("6210000000000007"));
  ASSERT_EQ(earn.size(), 1058u) << earn;
  EXPECT_EQ(earn.substr(0, 2), "YA");
  EXPECT_EQ(earn.substr(12, 4), "0000");
  EXPECT_EQ(earn.substr(16, 2), "04");
  // Only the first six digits survive in the response; the rest are starred and the field is
  // blank-padded to 20.
  EXPECT_EQ(earn.substr(18, 20), Pad("621000**********", 20));
  auto open = host_.OpenApprovals();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].code, "yk");
  EXPECT_EQ(open[0].amount, 5000);
  EXPECT_EQ(open[0].delivery, "ACK");
  // The 12-byte field is four zeros followed by the host's approval number.
  EXPECT_EQ(earn.substr(48, 12), "0000" + open[0].approval_number);
  // Neither daily log may hold the full card number in clear.
  for (const char* log : {"/KaloLog/kalo_vp_LOG.%Y%m%d", "/KaloLog/kalo_LOG.%Y%m%d"}) {
    EXPECT_EQ(LogText(log).find("6210000000000007"), std::string::npos) << log;
  }
}

TEST_F(PointCashIcE2eTest, CashIcPurchaseThroughTheLinkThenItsCancel) {
  // The PIN and card must be in place before the request, since the sale reads them from the
  // simulated pad and reader 1.
  devices_.pad().SetPin("1234");
  devices_.reader(1).Insert(*sim::FindTestCard("cash-one"));
  std::string sale = Send(CashIcRequest("H0"));
  ASSERT_EQ(sale.size(), 199u) << sale;
  EXPECT_EQ(sale.substr(0, 2), "HA");
  EXPECT_EQ(sale[12], 'O');
  auto open = host_.OpenApprovals();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].code, "I1");
  EXPECT_EQ(open[0].amount, 15000);
  EXPECT_EQ(open[0].delivery, "ACK");
  EXPECT_EQ(sale.substr(60, 13), "00000" + open[0].approval_number);

  // The cancel names the sale's approval; the host then has no open approval left.
  std::string cancel = Send(CashIcRequest("H1", open[0].approval_number));
  ASSERT_EQ(cancel.size(), 199u) << cancel;
  EXPECT_EQ(cancel.substr(0, 2), "HB");
  EXPECT_EQ(cancel[12], 'O');
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_EQ(LogText("/KaloLog/kalo_vp_LOG.%Y%m%d").find("9410000000000001"), std::string::npos);
}

}  // namespace
