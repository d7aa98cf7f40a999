// The number entry window: buttons and keys, masking, the maximum, the separator mark,
// confirm and cancel, the entry timeout and the wait flag of the number race.
#include "terminal/app/ui/key_in_new_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <future>
#include <thread>

#include "gtest/gtest.h"
#include "platform/text.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "tests/terminal/app/ui/ui_test_util.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;

// A tick of 20 ms stands in for the 1000 ms second, so a 5 s timeout passes in about 120 ms.
constexpr int kTickMs = 20;

class KeyInNewDlgTest : public ::testing::Test {
 protected:
  // SetTickMs is static and shared by every dialog, so the destructor puts 1000 back for the tests
  // that follow.
  KeyInNewDlgTest() { KeyInNewDlg::SetTickMs(kTickMs); }
  ~KeyInNewDlgTest() override { KeyInNewDlg::SetTickMs(1000); }

  static NumberEntryRequest Request(int max, int mode, int timeout_s = 30) {
    return {KO("포인트카드"), KO("정보를 입력해주세요"), max, mode, timeout_s};
  }
  static QString Shown(KeyInNewDlg& dlg) { return Child<QLabel>(&dlg, "display")->text(); }
  static void Press(KeyInNewDlg& dlg, const char* name) {
    QTest::mouseClick(Child<QPushButton>(&dlg, name), Qt::LeftButton);
  }
  // The number race's wait flag: showing a dialog sets it to 1, and clearing it from outside
  // closes the window.
  std::atomic<int> wait_{0};
};

TEST_F(KeyInNewDlgTest, ModeZeroShowsFourDigitsThenStarsAndKeepsAll) {
  KeyInNewDlg dlg(Request(24, 0), wait_);
  dlg.show();
  EXPECT_EQ(wait_.load(), 1);  // open: the race can now end it
  EXPECT_EQ(Child<QLabel>(&dlg, "title")->text(), QStringLiteral("포인트카드"));
  EXPECT_EQ(Child<QLabel>(&dlg, "prompt")->text(), QStringLiteral("정보를 입력해주세요"));
  for (const char* b : {"digit1", "digit2", "digit3", "digit4", "digit5", "digit6", "digit7",
                        "digit8", "digit9", "digit0"}) {
    Press(dlg, b);
  }
  // Mode 0 shows the first four digits and then stars, while the value keeps all ten.
  EXPECT_EQ(Shown(dlg), QStringLiteral("1234******"));
  EXPECT_EQ(dlg.line().value(), "1234567890");
  EXPECT_TRUE(testing_ui::SaveShot(&dlg, "key_in_new_dlg"));
  Press(dlg, "confirmButton");
  EXPECT_EQ(dlg.result_code(), kEntryConfirmed);
  EXPECT_EQ(dlg.TakeValue(), "1234567890");
}

TEST_F(KeyInNewDlgTest, MaximumDeleteAndClearFromButtonsAndKeys) {
  KeyInNewDlg dlg(Request(18, 2), wait_);
  dlg.show();
  // Nineteen keys go into a maximum of 18, so the last key is dropped.
  QTest::keyClicks(&dlg, "1234567890123456789");  // one too many
  EXPECT_EQ(Shown(dlg), QStringLiteral("123456789012345678"));
  Press(dlg, "deleteOne");
  QTest::keyClick(&dlg, Qt::Key_5);
  // deleteOne removed the final 8, and Key_5 took its place: 12345678901234567 plus 5.
  EXPECT_EQ(dlg.line().value(), "123456789012345675");
  QTest::keyClick(&dlg, Qt::Key_Backspace);
  // Keys carrying the keypad modifier count as digits.
  QTest::keyClick(&dlg, Qt::Key_7, Qt::KeypadModifier);  // number pad
  EXPECT_EQ(dlg.line().value(), "123456789012345677");
  // With Ctrl held the digit is not typed.
  QTest::keyClick(&dlg, Qt::Key_1, Qt::ControlModifier);  // Ctrl: ignored
  Press(dlg, "clearAll");
  EXPECT_EQ(Shown(dlg), QString());
  EXPECT_EQ(dlg.line().value(), "");
}

TEST_F(KeyInNewDlgTest, SeparatorFromAShiftedKeyAtSeventeen) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool buttons;  // the sixteen digits from the window's buttons instead of keys
    bool separator;
    std::string last;
  } cases[] = {
      {Qt::Key_Exclam, Qt::ShiftModifier, false, true, "!"},
      {Qt::Key_1, Qt::ShiftModifier, false, true, "!"},
      {Qt::Key_Equal, Qt::NoModifier, false, false, "="},
      {Qt::Key_8, Qt::ShiftModifier, false, false, ""},  // Shift with 8 gives nothing
      {Qt::Key_AsciiTilde, Qt::ShiftModifier, false, true, "~"},
  };
  for (const Case& c : cases) {
    KeyInNewDlg dlg(Request(24, 0), wait_);
    dlg.show();
    // Sixteen digits make the case's key the seventeenth character, the only place where the
    // separator mark is set.
    QTest::keyClicks(&dlg, "1234567890123456");
    QTest::keyClick(&dlg, c.key, c.mods);
    EXPECT_EQ(dlg.separator(), c.separator) << c.last;
    EXPECT_EQ(dlg.line().value(), "1234567890123456" + c.last);
    if (!c.last.empty()) {
      // A typed non-digit is always shown as a star.
      EXPECT_EQ(Shown(dlg).right(1), QStringLiteral("*"));
    }
  }
}

TEST_F(KeyInNewDlgTest, WaysOfClosingAndTheirResults) {
  struct Case {
    const char* what;
    std::function<void(KeyInNewDlg*, std::atomic<int>*)> act;
    int result;
  } cases[] = {
      {"confirm with nothing typed",
       [](KeyInNewDlg* d, std::atomic<int>*) {
         QTest::mouseClick(Child<QPushButton>(d, "confirmButton"), Qt::LeftButton);
       },
       kEntryConfirmed},
      {"Enter", [](KeyInNewDlg* d, std::atomic<int>*) { QTest::keyClick(d, Qt::Key_Return); },
       kEntryConfirmed},
      {"cancel",
       [](KeyInNewDlg* d, std::atomic<int>*) {
         QTest::mouseClick(Child<QPushButton>(d, "cancelButton"), Qt::LeftButton);
       },
       kEntryCancelled},
      {"Esc", [](KeyInNewDlg* d, std::atomic<int>*) { QTest::keyClick(d, Qt::Key_Escape); },
       kEntryCancelled},
      {"window closed", [](KeyInNewDlg* d, std::atomic<int>*) { d->close(); }, kEntryCancelled},
      {"race won elsewhere", [](KeyInNewDlg*, std::atomic<int>* w) { w->store(0); },
       kEntryCancelled},
  };
  for (const Case& c : cases) {
    KeyInNewDlg dlg(Request(18, 2), wait_);
    std::atomic<int>* wait = &wait_;
    // A zero-delay single shot runs the action once the event loop of exec has started, so the
    // window is open and wait_ is 1 when it acts; the race case then clears it.
    QTimer::singleShot(0, &dlg, [&dlg, &c, wait] { c.act(&dlg, wait); });
    dlg.exec();
    EXPECT_EQ(dlg.result_code(), c.result) << c.what;
    // Every way of closing ends within the first counted second.
    EXPECT_LE(dlg.seconds_counted(), 1) << c.what;
  }
}

TEST_F(KeyInNewDlgTest, TimesOutOnTheTickAfterTheEntryTimeout) {
  KeyInNewDlg dlg(Request(18, 2, /*timeout_s=*/5), wait_);
  dlg.exec();
  EXPECT_EQ(dlg.result_code(), kEntryCancelled);
  // With a 5 s timeout the window closes on the sixth tick, one tick after the timeout.
  EXPECT_EQ(dlg.seconds_counted(), 6);
  EXPECT_EQ(wait_.load(), 1);  // closing leaves the race's flag to the race
}

TEST_F(KeyInNewDlgTest, OperatorInterfaceAsksFromAnotherThreadAndTheRaceEndsIt) {
  MainWindow window;
  QtOperatorUi ui(&window);
  std::atomic<int> wait{0};
  // AskNumber blocks its own thread until the window is closed, and returns the code and the text.
  auto typed = std::async(std::launch::async, [&] { return ui.AskNumber(Request(24, 0), wait); });
  // The keys are typed into the window of that name once it is open.
  testing_ui::WhenOpen<KeyInNewDlg>("KeyInNewDlg", [](KeyInNewDlg* d) {
    QTest::keyClicks(d, "0101234567");
    QTest::keyClick(d, Qt::Key_Enter);
  });
  // The future is polled with a zero wait instead of get(), which would block this thread.
  ASSERT_TRUE(testing_ui::SpinUntil(
      [&] { return typed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EntryResult r = typed.get();
  EXPECT_EQ(r.code, kEntryConfirmed);
  EXPECT_EQ(r.text, "0101234567");

  // Another source wins: the race clears the flag and the window closes within a tick.
  auto lost = std::async(std::launch::async, [&] { return ui.AskNumber(Request(18, 2), wait); });
  // Waiting for the flag to read 1 makes sure the window is open before the flag is cleared.
  ASSERT_TRUE(testing_ui::SpinUntil([&] { return wait.load() == 1; }));
  wait.store(0);
  ASSERT_TRUE(testing_ui::SpinUntil(
      [&] { return lost.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EntryResult l = lost.get();
  EXPECT_EQ(l.code, kEntryCancelled);
  // A lost race returns empty text as well as the cancel code.
  EXPECT_EQ(l.text, "");
}

}  // namespace
}  // namespace ordovan::ui
