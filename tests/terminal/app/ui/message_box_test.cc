// The operator's message box: button sets, Enter/Esc, countdown, growth for long texts,
// right-click copy, the next-answer hook, and the operator interface that shows it from
// another thread.
#include "terminal/app/ui/message_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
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
using testing_ui::SaveShot;

class MessageBoxTest : public ::testing::Test {
 protected:
  // The tick is cut to 40 ms so that each countdown second passes quickly; the 2- and 3-second
  // countdowns below end in about a tenth of a second.
  MessageBoxTest() { NimMessageBox::SetTickMs(40); }
  // The 1000 ms tick is restored, and the next-answer hook is set back to -1, so that an answer no
  // test used does not carry over to the next test.
  ~MessageBoxTest() override {
    NimMessageBox::SetTickMs(1000);
    NimMessageBox::SetNextAnswer(-1);
  }
};

// Sets 0 and 9 both show only the close button, so a set outside 1 to 3 falls back to close-only.
// Focus goes to the left button when it is shown and to the right button otherwise.
TEST_F(MessageBoxTest, ButtonSetsShowTheirButtonsAndFocus) {
  struct Case {
    int set;
    const char* left;  // nullptr: hidden
    const char* right;
  } cases[] = {{1, "예", "아니요"},
               {2, "설정", "닫기"},
               {3, "다시시도", "닫기"},
               {0, nullptr, "닫기"},
               {9, nullptr, "닫기"}};
  for (const Case& c : cases) {
    NimMessageBox box(c.set, QStringLiteral("확인해 주세요"), 5);
    box.show();
    auto* left = Child<QPushButton>(&box, "leftButton");
    auto* right = Child<QPushButton>(&box, "rightButton");
    EXPECT_EQ(right->text(), QString::fromUtf8(c.right)) << c.set;
    if (c.left == nullptr) {
      EXPECT_TRUE(left->isHidden()) << c.set;
      EXPECT_EQ(box.focusWidget(), right) << c.set;
    } else {
      EXPECT_EQ(left->text(), QString::fromUtf8(c.left)) << c.set;
      EXPECT_EQ(box.focusWidget(), left) << c.set;
    }
    // The title and the countdown line are the same for every set; with a countdown of 5, the line
    // reads "5초".
    EXPECT_EQ(Child<QLabel>(&box, "title")->text(), QStringLiteral("  KALO 가상단말기"));
    EXPECT_EQ(Child<QLabel>(&box, "countdown")->text(), QStringLiteral("5초 후 창이 사라집니다"));
    // Set 9 looks the same as set 0, so it gets no screenshot of its own.
    if (c.set == 1) {
      EXPECT_TRUE(SaveShot(&box, "message_box_yes_no"));
    } else if (c.set == 0) {
      EXPECT_TRUE(SaveShot(&box, "message_box_close"));
    } else if (c.set == 2) {
      EXPECT_TRUE(SaveShot(&box, "message_box_settings_close"));
    } else if (c.set == 3) {
      EXPECT_TRUE(SaveShot(&box, "message_box_retry_close"));
    }
  }
}

// Enter answers 1 whether the set has yes/no or only close. Esc and the right button answer 0, the
// left button answers 1, and a countdown that runs out answers 0 and is the only case that reports
// by_countdown.
TEST_F(MessageBoxTest, KeysButtonsAndCountdownGiveTheCallersAnswers) {
  struct Case {
    const char* what;
    int set;
    std::function<void(NimMessageBox*)> act;
    int result;
    bool by_countdown;
  } cases[] = {
      {"Enter with only close", 0, [](NimMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, 1,
       false},
      {"Enter on yes/no", 1, [](NimMessageBox* b) { QTest::keyClick(b, Qt::Key_Enter); }, 1, false},
      {"Esc", 1, [](NimMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, 0, false},
      {"left button", 2,
       [](NimMessageBox* b) {
         QTest::mouseClick(Child<QPushButton>(b, "leftButton"), Qt::LeftButton);
       },
       1, false},
      {"right button", 3,
       [](NimMessageBox* b) {
         QTest::mouseClick(Child<QPushButton>(b, "rightButton"), Qt::LeftButton);
       },
       0, false},
      {"countdown", 1, [](NimMessageBox*) {}, 0, true},
  };
  for (const Case& c : cases) {
    // The action is registered before Show because Show does not return until the box has closed.
    testing_ui::WhenOpen<NimMessageBox>("CNimMessageBox", c.act);
    // The flag starts true so that the key and button cases show that Show sets it to false, not
    // that it leaves it alone.
    bool by_countdown = true;
    int result = NimMessageBox::Show(c.set, QStringLiteral("질문"), 2, nullptr, &by_countdown);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(by_countdown, c.by_countdown) << c.what;
  }
}

TEST_F(MessageBoxTest, CountdownShowsEachSecondAndClosesOnTheLastTick) {
  NimMessageBox box(1, QStringLiteral("세 번"), 3);
  auto* countdown = Child<QLabel>(&box, "countdown");
  // The first text is read before show(), so "3초" is recorded even if a tick comes early.
  QStringList seen{countdown->text()};
  box.show();
  // Sample the line between ticks until the box closes.
  while (box.isVisible()) {
    // Polling every 5 ms is well under the 40 ms tick, so no second's text is missed.
    QTest::qWait(5);
    if (seen.last() != countdown->text()) seen << countdown->text();
  }
  // The box closes on the tick that shows 0, and it answers 0 by countdown.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("3초 후 창이 사라집니다"),
                               QStringLiteral("2초 후 창이 사라집니다"),
                               QStringLiteral("1초 후 창이 사라집니다"),
                               QStringLiteral("0초 후 창이 사라집니다")}));
  EXPECT_EQ(box.result_code(), 0);
  EXPECT_TRUE(box.closed_by_countdown());
}

// Shorter texts are pushed down with leading newlines: a text with no break gets two, a text with
// one break gets one, and a text with three breaks gets none.
TEST_F(MessageBoxTest, LineBreaksPlaceTheTextAndLongTextsGrowTheBox) {
  NimMessageBox none(0, QStringLiteral("한 줄"), 5);
  NimMessageBox three(0, QStringLiteral("a\nb\nc\nd"), 5);
  // "\r\n" counts as a single break and is shown as "\n".
  NimMessageBox two(0, QStringLiteral("a\r\nb"), 5);
  EXPECT_EQ(Child<QLabel>(&none, "message")->text(), QStringLiteral("\n\n한 줄"));
  EXPECT_EQ(Child<QLabel>(&two, "message")->text(), QStringLiteral("\na\nb"));
  EXPECT_EQ(Child<QLabel>(&three, "message")->text(), QStringLiteral("a\nb\nc\nd"));

  // With nine lines the box is 60 taller and sits 30 higher, so its centre stays where it was: 30
  // + 30 = 60. The message, the buttons and the countdown all move down by 60.
  NimMessageBox eight(1, QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"), 5);
  EXPECT_EQ(eight.height() - none.height(), 60);
  EXPECT_EQ(none.y() - eight.y(), 30);
  EXPECT_EQ(
      Child<QWidget>(&eight, "message")->height() - Child<QWidget>(&none, "message")->height(), 60);
  EXPECT_EQ(Child<QWidget>(&eight, "leftButton")->y() - Child<QWidget>(&none, "leftButton")->y(),
            60);
  EXPECT_EQ(Child<QWidget>(&eight, "countdown")->y() - Child<QWidget>(&none, "countdown")->y(), 60);
  eight.show();
  EXPECT_TRUE(SaveShot(&eight, "message_box_long"));
}

// The copied text is the caller's text unchanged, "\r\n" included. The countdown line shows the
// copy notice until the next tick puts back "29초".
TEST_F(MessageBoxTest, RightClickCopiesTheCallersTextUntilTheNextTick) {
  const QString text = QStringLiteral("오류 -102\r\nIC리더기 연결을 확인해 주세요");
  NimMessageBox box(0, text, 30);
  box.show();
  // The clipboard is seeded first so the check shows that a copy really took place.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(20, 60));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
  auto* countdown = Child<QLabel>(&box, "countdown");
  EXPECT_EQ(countdown->text(), QStringLiteral("클립보드에 복사되었습니다."));
  EXPECT_TRUE(testing_ui::SpinUntil(
      [&] { return countdown->text() == QStringLiteral("29초 후 창이 사라집니다"); }, 2000));
  // Copying does not close the box.
  EXPECT_TRUE(box.isVisible());
}

// SetNextAnswer(1) makes Show return 1 without opening a window. The hook is used once, so the
// second Show opens a box that Esc answers with 0.
TEST_F(MessageBoxTest, NextAnswerHookAnswersWithoutAWindow) {
  NimMessageBox::SetNextAnswer(1);
  EXPECT_EQ(NimMessageBox::Show(1, QStringLiteral("?"), 10), 1);
  // Used once: the next box opens again.
  testing_ui::WhenOpen<NimMessageBox>("CNimMessageBox",
                                      [](NimMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); });
  EXPECT_EQ(NimMessageBox::Show(1, QStringLiteral("?"), 10), 0);
}

// ShowMessage is called from a worker thread while SpinUntil runs on the test thread. The left
// button answers kYes, kSettings or kRetry, and the right button answers kNo or kClose. When the
// 1-second countdown ends, the call returns its fourth argument, kSettings.
TEST_F(MessageBoxTest, OperatorInterfaceShowsTheBoxForTheServerThread) {
  MainWindow window;
  QtOperatorUi ui(&window);
  struct Case {
    MessageButtons buttons;
    const char* press;  // nullptr: let the countdown end
    MessageAnswer answer;
  } cases[] = {{MessageButtons::kYesNo, "leftButton", MessageAnswer::kYes},
               {MessageButtons::kYesNo, "rightButton", MessageAnswer::kNo},
               {MessageButtons::kSettingsClose, "leftButton", MessageAnswer::kSettings},
               {MessageButtons::kRetryClose, "leftButton", MessageAnswer::kRetry},
               {MessageButtons::kOk, "rightButton", MessageAnswer::kClose},
               {MessageButtons::kYesNo, nullptr, MessageAnswer::kSettings}};
  for (const Case& c : cases) {
    auto answer = std::async(std::launch::async, [&] {
      return ui.ShowMessage(KO("서버 스레드에서"), c.buttons, 1, MessageAnswer::kSettings);
    });
    if (c.press != nullptr) {
      const char* press = c.press;
      testing_ui::WhenOpen<NimMessageBox>("CNimMessageBox", [press](NimMessageBox* b) {
        QTest::mouseClick(Child<QPushButton>(b, press), Qt::LeftButton);
      });
    }
    // ASSERT stops the case here if no answer ever comes, so get() is never reached and cannot
    // block.
    ASSERT_TRUE(testing_ui::SpinUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), c.answer);
  }

  // At shutdown a caller still waiting is let go with the default answer.
  auto late = std::async(std::launch::async, [&] {
    return ui.ShowMessage(KO("늦은 질문"), MessageButtons::kYesNo, 30, MessageAnswer::kNo);
  });
  // The sleep gives the worker time to post its request before the wait is cancelled.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ui.CancelWaits();
  // The cancelled caller gets the default it passed in, kNo.
  EXPECT_EQ(late.get(), MessageAnswer::kNo);
  QTest::qWait(50);  // the posted box never opens once cancelled
  EXPECT_EQ(testing_ui::OpenWindow<NimMessageBox>("CNimMessageBox"), nullptr);
}

}  // namespace
}  // namespace ordovan::ui
