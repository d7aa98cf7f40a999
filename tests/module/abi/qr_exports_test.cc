// The QR exports through the shared library as POS programs load it. The application choice
// goes through the chooser a host registers; here it is played by a scripted display.
#include <time.h>

#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "tests/module/qr/qr_payloads.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScriptedDisplay;
using testing_support::TempHome;
using testing_support::WriteFile;

std::string TodayLog(const TempHome& home) {
  time_t now = time(nullptr);
  tm t;
  localtime_r(&now, &t);
  char name[32];
  strftime(name, sizeof name, "kalo_LOG.%Y%m%d", &t);
  return ReadFile(home.path() + "/KaloLog/" + name);
}

// The host's chooser: asks the scripted display and answers with its choice.
int KALO_CALL AskScreen(void* user, const char* title, const char* const* labels, int count) {
  auto* screen = static_cast<ScriptedDisplay*>(user);
  cardelm::ListRequest request;
  request.title = title;
  for (int i = 0; i < count; ++i) request.labels.emplace_back(labels[i]);
  const cardelm::ListAnswer answer = screen->AskList(request);
  return answer.outcome == cardelm::DisplayOutcome::kDone ? answer.index : -1;
}

class QrExportsTest : public ::testing::Test {
 protected:
  QrExportsTest() { WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_SEQ_NUM=9999\n"); }
  ~QrExportsTest() override { KaloQrSetAppChooser(nullptr, nullptr); }

  int CardInfo(const char* text, int amount = 50000) {
    out_.assign(1600, '#');
    return KaloQrCardInfo(text, "1234567890", amount, out_.data());
  }

  TempHome home_;
  std::string out_;
};

static_assert(KALO_ERR_QR_NO_APP == -190 && KALO_ERR_QR_CANCELLED == -191 &&
              KALO_ERR_QR_APP_DATA == -192);

TEST_F(QrExportsTest, Recognition) {
  EXPECT_EQ(KaloQrIsCmp(qr_payloads::kUpi), 1);
  EXPECT_EQ(KaloQrIsCmp("hQVDUFY"), 1);  // recognised even when nothing follows
  EXPECT_EQ(KaloQrIsCmp("hQVDUF"), 0);
  EXPECT_EQ(KaloQrIsCmp("4111111111111111=2512"), 0);
  EXPECT_EQ(KaloQrIsCmp(""), 0);
  EXPECT_EQ(KaloQrIsCmp(nullptr), 0);
  const std::string log = TodayLog(home_);
  EXPECT_NE(log.find("KaloQrIsCmp OK"), std::string::npos);
  EXPECT_NE(log.find("KaloQrIsCmp Fail"), std::string::npos);
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << log;
  EXPECT_NE(log.find("KaloQrIsCmp [qrData : 411111"), std::string::npos) << log;
}

TEST_F(QrExportsTest, OneApplicationAndTheSequenceNumber) {
  ASSERT_EQ(CardInfo(qr_payloads::kBc), 1581);
  EXPECT_EQ(out_.substr(0, 3), "00M");
  EXPECT_EQ(out_.substr(3, 33), "9410123456789016=2712201000000000");
  EXPECT_EQ(out_[1581], '#');
  // 9999 wraps to 0001.
  EXPECT_NE(ReadFile(home_.Config()).find("IC_SEQ_NUM=0001"), std::string::npos);
}

TEST_F(QrExportsTest, ApplicationChoiceThroughTheHostsChooser) {
  ScriptedDisplay screen(std::chrono::milliseconds(300));
  KaloQrSetAppChooser(AskScreen, &screen);
  screen.QueueList({cardelm::DisplayOutcome::kDone, 1});
  ASSERT_EQ(CardInfo(qr_payloads::kTwo), 1581);
  EXPECT_EQ(out_[2], 'M');
  screen.QueueList({cardelm::DisplayOutcome::kDone, 0});
  ASSERT_EQ(CardInfo(qr_payloads::kTwo), 1581);
  EXPECT_EQ(out_[2], 'C');
  screen.QueueList({cardelm::DisplayOutcome::kCancelled, -1});
  EXPECT_EQ(CardInfo(qr_payloads::kTwo), KALO_ERR_QR_CANCELLED);
  // One application is taken at once: nobody is asked.
  const size_t asked = screen.events().size();
  ASSERT_EQ(CardInfo(qr_payloads::kUpi), 1581);
  EXPECT_EQ(screen.events().size(), asked);
}

TEST_F(QrExportsTest, HeadlessRefusesTheChoice) {
  EXPECT_EQ(CardInfo(qr_payloads::kTwo), KALO_ERR_QR_CANCELLED);
  EXPECT_NE(TodayLog(home_).find("[Display] list refused (no screen)"), std::string::npos);
}

TEST_F(QrExportsTest, FailuresAndTheLog) {
  EXPECT_EQ(CardInfo("hQVDUFY"), KALO_ERR_QR_NO_APP);
  EXPECT_EQ(CardInfo(qr_payloads::kAnnex), KALO_ERR_QR_NO_APP);
  EXPECT_EQ(CardInfo(qr_payloads::kBcNo37), KALO_ERR_QR_APP_DATA);
  EXPECT_EQ(CardInfo(qr_payloads::kDup), KALO_ERR_QR_APP_DATA);
  EXPECT_EQ(CardInfo(nullptr), KALO_ERR_QR_NO_APP);
  EXPECT_EQ(KaloQrCardInfo(qr_payloads::kUpi, nullptr, 1, nullptr), KALO_ERR_QR_NO_APP);
  ASSERT_EQ(CardInfo(qr_payloads::kUpi), 1581);
  const std::string log = TodayLog(home_);
  EXPECT_NE(log.find("KaloQrCardInfo [qrData : hQVDUF"), std::string::npos);
  EXPECT_NE(log.find("trmlId : 1234567890, amount : 50000]"), std::string::npos);
  for (const char* secret : {"6212345678901232", "9410123456789016", "=3012", "=2712"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
