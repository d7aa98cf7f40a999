// KaloIcCashReaderCardInfo and KaloCheckIcCardIssuer through the shared library, against the
// device simulator on pseudo-terminals and the VAN host simulator on loopback TCP. The
// module's own display is headless here: PINs go to the simulated pad.
#include <cstdio>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "platform/ascii.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/temp_home.h"

namespace {

namespace ascii = platform::ascii;

class CashIcExportsItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(van_.Start({}));
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=3\nSIGN_BAUDRATE=38400\n"
                               "KALO_IP=127.0.0.1\nKALO_PORT=" +
                                   std::to_string(van_.port()) + "\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  void TearDown() override { van_.Stop(); }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  sim::VanHostSim van_;
};

TEST_F(CashIcExportsItest, CashCardWithPreInquiry) {
  sim_.reader(2).Insert(*sim::FindTestCard("cash-one"));  // the second reader has the card
  char out[200];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(KaloIcCashReaderCardInfo(0, "1234567890", out), 184);
  EXPECT_EQ(std::string(out, 2), "00");
  EXPECT_EQ(out[183], 'Y');
  EXPECT_EQ(out[184], '#');  // nothing written past the record
  ASSERT_EQ(van_.Ledger().size(), 1u);
  EXPECT_EQ(van_.Ledger()[0].code, "I5");

  // With several accounts and no screen to choose on, the reading ends as a cancel.
  sim_.reader().Insert(*sim::FindTestCard("cash-multi"));
  EXPECT_EQ(KaloIcCashReaderCardInfo(0, "", out), KALO_ERR_CASH_CANCELLED);
}

TEST_F(CashIcExportsItest, EventReportCrossingTheResetIsPassedOver) {
  // A reader that was waiting for card events reports the card just as the reading resets
  // it: the report arrives after the port is open and before the S7 answer.
  sim_.reader().SetHandler("T1", [this](const sim::IcRequest&) {
    sim_.device("reader")->Answer(sim::IcReaderSim::Answer("U1", '0', '1', {"00", "01"}));
  });
  sim_.reader().Insert(*sim::FindTestCard("cash-one"));
  char out[200];
  ASSERT_EQ(KaloIcCashReaderCardInfo(0, "", out), 184);
  EXPECT_EQ(std::string(out, 2), "00");
}

std::string Secured(const std::string& code, char result, const std::string& tail) {
  std::string body = std::string(1, ascii::kStx) + code + "1234567890" + "        " + "093015" +
                     "SP" + "00" + result + tail + ascii::kEtx + ascii::kCr;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(body.size()));
  return digits + body;
}

TEST_F(CashIcExportsItest, IssuerCheckAndTheCancelOfARefusedApproval) {
  const std::string fs(1, ascii::kFs), gs(1, ascii::kGs);
  const std::string auth = "AUTHINFO0123456789ABCDEF01234567";
  const std::string request =
      Secured("IA", ' ',
              "4111111111111111=2912" + fs + std::string(146, '0') + gs + std::string(200, '1') +
                  gs + auth + std::string(16, ' ') + "0000");
  const std::string response =
      Secured("IB", 'O', "70000001" + fs + "91AB" + fs + "72" + fs + "86" + fs + "00" + gs + "T1");
  const int length = static_cast<int>(request.size());

  EXPECT_EQ(KaloCheckIcCardIssuer(request.c_str(), length, auth.c_str(), response.c_str()), 1);
  EXPECT_EQ(van_.exchanges(), 0);
  bool sent_u6 = false;
  for (const sim::TraceEntry& e : sim_.trace().Entries()) {
    sent_u6 = sent_u6 || (e.device == "reader" && e.dir == '<' && e.bytes.find("U6") == 4);
  }
  EXPECT_TRUE(sent_u6);

  // The card refuses: the approval is taken back with the host.
  sim_.reader(2).SetNextResult("01");
  EXPECT_EQ(KaloCheckIcCardIssuerIdx(2, request.c_str(), length, auth.c_str(), response.c_str()),
            KALO_ERR_ISSUER_CANCELLED);
  ASSERT_FALSE(van_.Ledger().empty());
  EXPECT_EQ(van_.Ledger().back().code, "IY");

  EXPECT_EQ(KaloCheckIcCardIssuer(request.c_str(), length, "", response.c_str()),
            KALO_ERR_ISSUER_NO_AUTH);
}

}  // namespace
