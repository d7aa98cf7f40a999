// A credit sale through the whole chain: POS client library -> terminal program (headless,
// as it ships) -> security module -> simulated reader and sign pad on pseudo-terminals ->
// VAN host simulator, then its cancel. And the device keys a killed terminal program left
// rewritten, put back at its next start.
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
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/service_config.h"
#include "tests/support/temp_home.h"

namespace {

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string CreditRequest(const std::string& code, long amount, const std::string& number = "",
                          const std::string& date = "") {
  char amount_text[16];
  std::snprintf(amount_text, sizeof amount_text, "%09ld", amount);
  return code + "1234567890" + "00" + amount_text + "000000909" + "000000000" + Pad(number, 12) +
         Pad(date, 6) + Pad("", 6) + "  " + Pad("", 12) + Pad("", 8) + Pad("", 6) + Pad("", 7) +
         Pad("", 13) + Pad("", 40) + Pad("", 1024) + Pad("", 30);
}

class CreditSaleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    ASSERT_TRUE(devices_.Start());
    port_ = testing_support::FreeTcpPort();
    ASSERT_TRUE(testing_support::WriteServiceConfig(home_, devices_, port_, host_.port(),
                                                    "NO_CVM=50000\n"));
  }
  void TearDown() override {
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
    int n = OrdovanS("127.0.0.1", port_, message.c_str(), response);
    return n > 0 ? std::string(response, static_cast<size_t>(n)) : "ERR" + std::to_string(n);
  }
  std::string ActivityLogText() { return testing_support::RecentActivityLog(home_.path()); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
    return n;
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  sim::DeviceSim devices_{{false, true, ""}};
  int port_ = 0;
  testing_support::OrdovanChild terminal_;
};

TEST_F(CreditSaleE2eTest, SaleWithSignatureThenItsCancel) {
  StartTerminal();
  devices_.reader(1).Insert(*sim::FindTestCard("visa"));
  std::string sale = Send(CreditRequest("S0", 60000));
  ASSERT_EQ(sale.size(), 248u) << sale;
  EXPECT_EQ(sale.substr(0, 2), "SA");
  EXPECT_EQ(sale.substr(12, 4), "0000");
  EXPECT_EQ(sale.substr(16, 2), "03");
  EXPECT_EQ(devices_.pad().signature_starts(), 1);
  auto open = host_.OpenApprovals();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].delivery, "ACK");
  EXPECT_EQ(sale.substr(48, 8), open[0].approval_number);

  std::string cancel = Send(CreditRequest("S1", 60000, sale.substr(48, 8), sale.substr(38, 6)));
  ASSERT_EQ(cancel.size(), 248u) << cancel;
  EXPECT_EQ(cancel.substr(0, 2), "SB");
  EXPECT_EQ(cancel.substr(12, 4), "0000");
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_EQ(ActivityLogText().find("4111111111111111"), std::string::npos);
}

TEST_F(CreditSaleE2eTest, DeviceKeysLeftRewrittenByAKilledProgramAreRestoredAtItsStart) {
  // What a terminal program killed during an RF call leaves: the RF port in SIGN_PORT and the
  // original in its record.
  platform::WriteProfileString(home_.Config(), "CONFIG", "SIGN_PORT", "77");
  platform::WriteProfileString(home_.Config(), "CONFIG", "SIGN_BAUDRATE", "115200");
  testing_support::WriteFile(home_.File("saved_device_keys"),
                             "[SAVED_DEVICE_KEYS]\nCONFIG.SIGN_PORT=v13\n"
                             "CONFIG.SIGN_BAUDRATE=v38400\n");
  StartTerminal();
  EXPECT_EQ(platform::GetProfileString(home_.Config(), "CONFIG", "SIGN_PORT", "", 32), "13");
  EXPECT_EQ(platform::GetProfileString(home_.Config(), "CONFIG", "SIGN_BAUDRATE", "", 32), "38400");
  EXPECT_NE(ActivityLogText().find("Device keys restored after an interrupted call"),
            std::string::npos);
  // And the sale that follows signs on the pad of the restored port.
  devices_.reader(1).Insert(*sim::FindTestCard("visa"));
  std::string sale = Send(CreditRequest("S0", 60000));
  ASSERT_EQ(sale.size(), 248u) << sale;
  EXPECT_EQ(sale.substr(12, 4), "0000");
  EXPECT_EQ(devices_.pad().signature_starts(), 1);

  // Started again without anything left over: nothing to restore, no new line.
  terminal_.Stop();
  const size_t lines = Count(ActivityLogText(), "Device keys restored");
  StartTerminal();
  EXPECT_EQ(Count(ActivityLogText(), "Device keys restored"), lines);
}

}  // namespace
