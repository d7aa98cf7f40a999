/*
 * Tests the headless operator interface, which prints each notice through a line callback and
 * scales message countdowns by a factor. A queued answer ends a message at once. Otherwise the
 * default answer comes when the scaled countdown runs out, or when another thread cancels the
 * countdowns. Status lines, the controls flag and the server button are recorded in a history the
 * fake exposes.
 */
#include "terminal/app/headless_operator_ui.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/text.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

using Clock = std::chrono::steady_clock;

TEST(HeadlessOperatorUiTest, MessageBoxAnswers) {
  std::vector<std::string> printed;
  // The second argument scales countdowns, so 0.01 turns the 10 s below into about 100 ms.
  FakeOperatorUi ui([&](const std::string& line) { printed.push_back(line); }, 0.01);
  // A queued answer comes at once, whatever the countdown.
  ui.QueueAnswer(MessageAnswer::kNo);
  auto start = Clock::now();
  EXPECT_EQ(ui.ShowMessage(KO("정말로 종료하시겠습니까?"), MessageButtons::kYesNo, 10,
                           MessageAnswer::kYes),
            MessageAnswer::kNo);
  // Staying under 50 ms shows that the queued answer skipped the countdown entirely.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  // Otherwise the default, once the (scaled) countdown has run out: 10 s * 0.01.
  start = Clock::now();
  EXPECT_EQ(ui.ShowMessage(KO("서버 실행에 실패하였습니다.\r\n서버 정보를 설정해 주시기 바랍니다."),
                           MessageButtons::kOk, 10, MessageAnswer::kOk),
            MessageAnswer::kOk);
  // The bound is 90 ms rather than 100, which leaves slack around the scaled 100 ms wait.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  // Both notices are kept, the one answered from the queue included; the printed line below shows
  // "\r\n" as " / ".
  EXPECT_EQ(ui.messages().size(), 2u);
  // Printed in UTF-8, one line per notice.
  EXPECT_NE(std::find(printed.begin(), printed.end(),
                      "message: 서버 실행에 실패하였습니다. / 서버 정보를 설정해 주시기 "
                      "바랍니다. (10 s)"),
            printed.end());
  // The answer is printed after its notice, so it is the last line here.
  EXPECT_EQ(printed.back(), "message answered: ok");
}

TEST(HeadlessOperatorUiTest, ShutdownEndsACountdown) {
  // The factor is 1.0, so this is a real 30 s countdown; only CancelCountdowns from the other
  // thread can bring it under 5 s, and the default answer is still returned.
  HeadlessOperatorUi ui(nullptr, 1.0);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui.CancelCountdowns();
  });
  auto start = Clock::now();
  EXPECT_EQ(ui.ShowMessage("notice", MessageButtons::kClose, 30, MessageAnswer::kClose),
            MessageAnswer::kClose);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  later.join();
}

TEST(HeadlessOperatorUiTest, StatusLinesAndControls) {
  FakeOperatorUi ui(nullptr, 0);
  ui.ShowStatus(1, KO("서버 대기중"), status_style::kAlert);
  ui.ShowStatus(2, KO("거래 실패"), status_style::kFailed);
  // The expected history has no status3 entry, so a third line is not recorded.
  ui.ShowStatus(3, "ignored", status_style::kBusy);
  ui.SetControlsEnabled(false);
  ui.SetServerRunning(true);
  EXPECT_EQ(ui.status(1), KO("서버 대기중"));
  EXPECT_EQ(ui.status_style(2), status_style::kFailed);
  EXPECT_FALSE(ui.controls_enabled());
  EXPECT_TRUE(ui.server_running());
  // SetServerRunning(true) appears in the history as the label of the server button.
  EXPECT_EQ(ui.history(), (std::vector<std::string>{"status1: 서버 대기중", "status2: 거래 실패",
                                                    "controls: disabled", "button: 서버 중지"}));
}

}  // namespace
}  // namespace ordovan
