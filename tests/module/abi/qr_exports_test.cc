// The QR exports through the shared library as POS programs load it. The customer's choice
// among several applications is tested against the module's core with a scripted display;
// here the headless display refuses it.
#include <time.h>

#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "tests/module/qr/qr_payloads.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

// Joins the daily log files under KaloLog, named by the date pattern.
std::string TodayLog(const TempHome& home) {
  return testing_support::ReadDailyFiles(home.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
}

class QrExportsTest : public ::testing::Test {
 protected:
  // Written before each test. IC_SEQ_NUM=9999 sets up the wrap, and DISPLAY_MODE=HEADLESS makes
  // any choice among applications refused.
  QrExportsTest() {
    WriteFile(home_.Config(),
              "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_SEQ_NUM=9999\n"
              "DISPLAY_MODE=HEADLESS\n");
  }

  int CardInfo(const char* text, int amount = 50000) {
    // Filled with '#' so that bytes the export does not write stay visible; the export returns the
    // count it wrote.
    out_.assign(1600, '#');
    return KaloQrCardInfo(text, "1234567890", amount, out_.data());
  }

  TempHome home_;
  std::string out_;
};

// Pins the code values the tests compare against.
static_assert(KALO_ERR_QR_NO_APP == -190 && KALO_ERR_QR_CANCELLED == -191 &&
              KALO_ERR_QR_APP_DATA == -192);

TEST_F(QrExportsTest, Recognition) {
  EXPECT_EQ(KaloQrIsCmp(qr_payloads::kUpi), 1);
  EXPECT_EQ(KaloQrIsCmp("hQVDUFY"), 1);  // recognised even when nothing follows
  // One character short of the recognised start is refused, as are card-style text, empty text and
  // null.
  EXPECT_EQ(KaloQrIsCmp("hQVDUF"), 0);
  EXPECT_EQ(KaloQrIsCmp("4111111111111111=2512"), 0);
  EXPECT_EQ(KaloQrIsCmp(""), 0);
  EXPECT_EQ(KaloQrIsCmp(nullptr), 0);
  const std::string log = TodayLog(home_);
  EXPECT_NE(log.find("KaloQrIsCmp OK"), std::string::npos);
  EXPECT_NE(log.find("KaloQrIsCmp Fail"), std::string::npos);
  // The whole number never reaches the log; only its first six digits appear, in the call's line.
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << log;
  EXPECT_NE(log.find("KaloQrIsCmp [qrData : 411111"), std::string::npos) << log;
}

TEST_F(QrExportsTest, OneApplicationAndTheSequenceNumber) {
  ASSERT_EQ(CardInfo(qr_payloads::kBc), 1581);
  EXPECT_EQ(out_.substr(0, 3), "00M");
  EXPECT_EQ(out_.substr(3, 33), "9410123456789016=2712201000000000");
  // Index 1581, right after the 1581 returned characters, is still '#', so nothing is written past
  // them.
  EXPECT_EQ(out_[1581], '#');
  // 9999 wraps to 0001.
  EXPECT_NE(ReadFile(home_.Config()).find("IC_SEQ_NUM=0001"), std::string::npos);
}

TEST_F(QrExportsTest, HeadlessRefusesTheChoice) {
  // Two applications need the customer's choice. The headless display refuses it, so the call ends
  // as cancelled.
  EXPECT_EQ(CardInfo(qr_payloads::kTwo), KALO_ERR_QR_CANCELLED);
  EXPECT_NE(TodayLog(home_).find("[Display] list refused (no screen)"), std::string::npos);
}

TEST_F(QrExportsTest, FailuresAndTheLog) {
  EXPECT_EQ(CardInfo("hQVDUFY"), KALO_ERR_QR_NO_APP);
  EXPECT_EQ(CardInfo(qr_payloads::kAnnex), KALO_ERR_QR_NO_APP);
  EXPECT_EQ(CardInfo(qr_payloads::kBcNo37), KALO_ERR_QR_APP_DATA);
  EXPECT_EQ(CardInfo(qr_payloads::kDup), KALO_ERR_QR_APP_DATA);
  EXPECT_EQ(CardInfo(nullptr), KALO_ERR_QR_NO_APP);
  // A null terminal ID and a null output give the no-application code.
  EXPECT_EQ(KaloQrCardInfo(qr_payloads::kUpi, nullptr, 1, nullptr), KALO_ERR_QR_NO_APP);
  // A good payload still works after the failures.
  ASSERT_EQ(CardInfo(qr_payloads::kUpi), 1581);
  const std::string log = TodayLog(home_);
  EXPECT_NE(log.find("KaloQrCardInfo [qrData : hQVDUF"), std::string::npos);
  EXPECT_NE(log.find("trmlId : 1234567890, amount : 50000]"), std::string::npos);
  // None of the listed values taken from the payloads appears in the log.
  for (const char* secret : {"6212345678901232", "9410123456789016", "=3012", "=2712"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
