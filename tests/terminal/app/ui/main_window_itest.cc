// The main window and tray around the real terminal composition: start and stop, the
// settings question, the exit question and its refusal during a transaction, hide and show.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <memory>

#include "gtest/gtest.h"
#include "include/ordolink.h"
#include "platform/control/control_socket.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/settings_dlg.h"
#include "terminal/app/ui/windowed_app.h"
#include "terminal/service/readers/reader_checks.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"
#include "tests/terminal/app/ui/windowed_terminal_rig.h"
#include "tests/terminal/service/held_transaction.h"
#include "tests/terminal/service/readers/fake_readers.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;

// Listening on port 0 lets the system choose an unused loopback port, which is read back so each
// test gets its own port. EXPECT is used rather than ASSERT because gtest's ASSERT macros can only
// be used in functions that return void.
int FreePort() {
  platform::net::Fd s;
  EXPECT_TRUE(platform::net::ListenTcp("127.0.0.1", 0, &s));
  return platform::net::LocalPort(s.get());
}

class MainWindowTest : public WindowedTerminalTest {
 protected:
  // SetPort runs before Begin. The first test checks that the port label shows port_. The control
  // endpoint must open, because the tray test later posts its quit command through it.
  MainWindowTest() : WindowedTerminalTest(FreePort()) {
    EXPECT_EQ(terminal_.OpenControl(), Terminal::Control::kOpened);
    window_.SetPort(port_);
    Begin();
  }
  void Click(const char* name) {
    QTest::mouseClick(Child<QPushButton>(&window_, name), Qt::LeftButton);
  }
  QString Status(int line) { return window_.status_text(line); }
};

// The start button toggles its text between start and stop. While serving, the window says it is
// waiting, and a real client call over loopback gets status 1.
TEST_F(MainWindowTest, StartStopAndTheSettingsQuestion) {
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("KALO 가상단말기"));
  EXPECT_EQ(Child<QLabel>(&window_, "portValue")->text(), QString::number(port_));
  EXPECT_EQ(Status(1), QStringLiteral("서버를 시작해 주세요."));
  auto* start = Child<QPushButton>(&window_, "startButton");
  EXPECT_EQ(start->text(), QStringLiteral("서버 시작"));

  Click("startButton");
  ASSERT_TRUE(terminal_.server().running());
  EXPECT_EQ(start->text(), QStringLiteral("서버 중지"));
  EXPECT_EQ(Status(1), QStringLiteral("서버 대기중"));
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port_), 1);
  EXPECT_TRUE(testing_ui::SaveShot(&window_, "ordovan_main"));

  // Settings while serving: "no" keeps it serving, "yes" stops it first and opens them.
  int opened = 0;
  // A queued answer of 0 ("no") makes the question return at once. The server keeps running and no
  // settings window is created.
  NimMessageBox::SetNextAnswer(0);
  Click("settingsButton");
  EXPECT_TRUE(terminal_.server().running());
  EXPECT_EQ(shell_.settings_window(), nullptr);
  NimMessageBox::SetNextAnswer(1);
  // The watcher fires when a SettingDlg with that object name opens. It checks that the "yes" path
  // has already stopped the server before the dialog shows, then rejects the dialog so the click
  // can return.
  testing_ui::WhenOpen<SettingDlg>("SettingDlg", [&](SettingDlg* dlg) {
    ++opened;
    EXPECT_FALSE(terminal_.server().running());
    dlg->reject();
  });
  Click("settingsButton");
  // Join waits for the server thread to end, so the check after it cannot race the stop.
  terminal_.server().Join();
  EXPECT_FALSE(terminal_.server().running());
  EXPECT_EQ(opened, 1);
  // The button text may change after the click returns, so the check is repeated until it holds.
  ASSERT_TRUE(testing_ui::SpinUntil([&] { return start->text() == QStringLiteral("서버 시작"); }));
}

TEST_F(MainWindowTest, ExitIsRefusedDuringATransactionAndAskedOtherwise) {
  // The spy counts quitRequested emissions. The count must stay 0 through the refused exits and
  // reach 1 after the confirmed one.
  QSignalSpy quit(&shell_, &WindowedShell::quitRequested);
  Click("startButton");
  HeldTransaction held;
  // The held handler replaces the S group handler, so the sale stays inside the server until
  // Release is called.
  terminal_.dispatcher().SetHandler(HandlerGroup::kS, held.handler());
  char response[ORDOLINK_RESPONSE_SIZE] = {};
  // OrdovanS blocks until the handler is released, so it runs on its own thread; launch::async
  // forces a new thread.
  auto pos = std::async(std::launch::async,
                        [&] { return OrdovanS("127.0.0.1", port_, "S01234567890", response); });
  // A null shared_ptr with a deleter acts as a scope guard. It is declared after pos, so it is
  // destroyed first. On an early ASSERT return it releases the handler before the future's
  // destructor waits for the blocked call.
  std::shared_ptr<void> release(nullptr, [&](void*) { held.Release(); });
  // The controls are disabled only once the request is inside the handler, so the test waits for
  // entry first.
  ASSERT_TRUE(held.AwaitEntered());
  auto* controls = Child<QWidget>(&window_, "controlGroup");
  ASSERT_TRUE(testing_ui::SpinUntil([&] { return !controls->isEnabled(); }));
  EXPECT_TRUE(testing_ui::SaveShot(&window_, "ordovan_main_in_transaction"));

  // The frame's close during a transaction: no question, nothing ends.
  NimMessageBox::SetNextAnswer(1);
  // During the transaction OnExit returns false without asking. The queued "yes" is left unused
  // and closing the frame emits no quit.
  EXPECT_FALSE(shell_.OnExit("OnBnClickedButtonExit"));
  window_.close();
  EXPECT_EQ(quit.count(), 0);
  held.Release();
  // Release lets the sale return; get() waits for the thread and checks the value OrdovanS
  // returned.
  EXPECT_EQ(pos.get(), 16);
  ASSERT_TRUE(testing_ui::SpinUntil([&] { return controls->isEnabled(); }));

  // The queued "yes" was never used; the question now comes, "no" keeps the program.
  NimMessageBox::SetNextAnswer(0);
  // Now the question is asked, and the queued "no" keeps the program.
  EXPECT_FALSE(shell_.OnExit("OnBnClickedButtonExit"));
  EXPECT_FALSE(terminal_.quit_requested());
  testing_ui::WhenOpen<NimMessageBox>("CNimMessageBox", [](NimMessageBox* b) {
    EXPECT_EQ(Child<QLabel>(b, "message")->text(), QStringLiteral("\n\n정말로 종료하시겠습니까?"));
    QTest::mouseClick(Child<QPushButton>(b, "leftButton"), Qt::LeftButton);
  });
  // With -1 queued the box actually shows. The watcher checks its text and clicks the left button,
  // which counts as "yes": quit is emitted once and requested.
  NimMessageBox::SetNextAnswer(-1);
  Click("exitButton");
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(terminal_.quit_requested());
}

TEST_F(MainWindowTest, TrayMenuHidesShowsAndOpensTheAboutBox) {
  QMenu* menu = window_.tray_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), QStringLiteral("TRAY_MENU"));
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  EXPECT_EQ(items,
            (QStringList{QStringLiteral("화면 열기"), QStringLiteral("화면 숨기기"),
                         QStringLiteral("설정"), QStringLiteral("정보"), QStringLiteral("종료")}));
  menu->findChild<QAction*>(QStringLiteral("trayHide"))->trigger();
  EXPECT_TRUE(window_.hidden_to_tray());
  // Hiding and opening through the tray toggle hidden_to_tray; the window's minimise button hides
  // to the tray as well.
  menu->findChild<QAction*>(QStringLiteral("trayOpen"))->trigger();
  EXPECT_FALSE(window_.hidden_to_tray());
  EXPECT_TRUE(window_.isVisible());
  Click("minimiseButton");
  EXPECT_TRUE(window_.hidden_to_tray());

  bool still_open_after_keys = false;
  // Escape and Return go to the about box first. still_open_after_keys records that neither closed
  // it, and only the OK button ends it.
  testing_ui::WhenOpen<AboutDlg>("AboutDlg", [&](AboutDlg* about) {
    QTest::keyClick(about, Qt::Key_Escape);
    QTest::keyClick(about, Qt::Key_Return);
    still_open_after_keys = about->isVisible();
    EXPECT_TRUE(testing_ui::SaveShot(about, "about_dlg"));
    QTest::mouseClick(Child<QPushButton>(about, "okButton"), Qt::LeftButton);
  });
  menu->findChild<QAction*>(QStringLiteral("trayAbout"))->trigger();
  EXPECT_TRUE(still_open_after_keys);

  // The quit command needs no question.
  ASSERT_TRUE(platform::control::PostCommand(home_.File("ctl"), {kCommandOperate, kOperateQuit}));
  ASSERT_TRUE(testing_ui::SpinUntil([&] {
    terminal_.HandleControlReadable();
    return terminal_.quit_requested();
  }));
}

// A main reader that answers its status but fails its integrity self-test.
class FailingReader : public Readers, public ReaderOperations {
 public:
  // Status fills the fixed reader identity and reports success, so only the integrity step fails.
  int Status(ReaderStatus* status) override {
    *status = {.hw = " ",
               .status1 = " ",
               .status2 = " ",
               .name = "KSIM-IC100",
               .version = "1203",
               .module_id = "KSIMM00001"};
    return 1;
  }
  int SetTime() override { return 1; }
  // checks counts each integrity run, so the test can tell start-up checks from start-button
  // checks.
  int Integrity() override {
    ++checks;
    return kIntegrityFailed;
  }
  int Init() override { return 1; }
  // The same object answers for every reader kind.
  ReaderOperations& Of(ReaderKind) override { return *this; }
  int SettingDevice(const std::string&, const std::string&) override { return -1; }
  int CardExhaustSetTime(int, int, int, const std::string&, const std::string&,
                         std::string*) override {
    return -1;
  }
  int SecondReaderCard(const std::string&, int, std::string*) override { return -1; }
  int checks = 0;
};

TEST(MainWindowStartupTest, ReaderChecksShowInTheStatusLinesAndHoldTheStartButton) {
  testing_support::TempHome home;
  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\n"
                             "[VIRTUAL_POS]\nAUTO_RUN=N\n");
  // The control endpoint variable points at a file in the temporary home for as long as
  // control_env lives.
  testing_support::ScopedEnv control_env(platform::control::kEndpointEnv, home.File("ctl"));
  FailingReader reader;
  MainWindow window;
  QtOperatorUi ui(&window);
  const int port = FreePort();
  Terminal terminal(ui, {.port_override = port,
                         .say = nullptr,
                         .warn = nullptr,
                         .reader_checks = true,
                         .readers = &reader});
  WindowedShell shell(terminal, window, ui);
  window.SetPort(port);
  window.show();
  terminal.Begin(false);
  EXPECT_EQ(reader.checks, 1);
  EXPECT_EQ(window.status_text(1), QStringLiteral("서버를 시작해 주세요."));
  EXPECT_EQ(window.status_text(2), QStringLiteral("메인 리더기 무결성 검사 실패"));
  EXPECT_TRUE(testing_ui::SaveShot(&window, "ordovan_main_reader_checks"));

  // "서버 시작": the reader is checked again, then the operator is asked; "아니요" keeps
  // the server stopped.
  testing_ui::WhenOpen<NimMessageBox>("CNimMessageBox", [](NimMessageBox* b) {
    EXPECT_EQ(Child<QLabel>(b, "message")->text(),
              QStringLiteral("\n무결성 검사를 실패하여 시작할 수 없습니다.\n\n무결성 검사를 "
                             "시도하시겠습니까?"));
    EXPECT_TRUE(testing_ui::SaveShot(b, "message_box_integrity_question"));
    QTest::mouseClick(Child<QPushButton>(b, "rightButton"), Qt::LeftButton);
  });
  QTest::mouseClick(Child<QPushButton>(&window, "startButton"), Qt::LeftButton);
  EXPECT_FALSE(terminal.server().running());
  EXPECT_EQ(reader.checks, 2);
  EXPECT_EQ(Child<QPushButton>(&window, "startButton")->text(), QStringLiteral("서버 시작"));
  // Pending operator waits are cancelled before Finish ends the terminal.
  ui.CancelWaits();
  terminal.Finish();
}

}  // namespace
}  // namespace ordovan::ui
