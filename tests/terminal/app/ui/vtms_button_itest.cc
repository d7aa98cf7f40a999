// The settings' "V-TMS 실행" as the main window opens the settings: without a TMS host it
// says so and connects nowhere; with one it runs the start-up's update against the simulated
// TMS over loopback, shows the download in the update window, hands over to the real helper
// and ends the program as the start-up does.
#include <signal.h>
#include <sys/stat.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "gtest/gtest.h"
#include "platform/control/control_socket.h"
#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "sim/tms/tms_sim.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/settings_dlg.h"
#include "terminal/app/ui/tms_update_dialog.h"
#include "terminal/app/ui/windowed_app.h"
#include "terminal/setup/autostart.h"
#include "terminal/setup/deploy.h"
#include "terminal/tms/tms_update.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"
#include "tests/terminal/app/ui/windowed_terminal_rig.h"
#include "tests/terminal/service/readers/fake_readers.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;

class VTmsButtonTest : public WindowedTerminalTest {
 protected:
  VTmsButtonTest() {
    shell_.SetSettingsContextHook([this](SettingsContext& ctx) { ctx.autostart = &autostart_; });
    Begin();
  }
  // Opens the settings from the main window and clicks "V-TMS 실행"; with `message`, answers
  // the message that follows (its text there). Closes the settings unless the update did.
  void ClickVTms(std::string* message = nullptr, const char* shot = nullptr) {
    testing_ui::WhenOpen<SettingDlg>("SettingDlg", [this, message, shot](SettingDlg* dlg) {
      if (message != nullptr) {
        message->clear();
        testing_ui::WhenOpen<NimMessageBox>(
            "CNimMessageBox",
            [message, shot](NimMessageBox* box) {
              *message = Child<QLabel>(box, "message")->text().trimmed().toStdString();
              EXPECT_TRUE(testing_ui::SaveShot(box, shot));
              box->reject();
            },
            20000);
      }
      auto* button = Child<QPushButton>(dlg, "vtmsButton");
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(button->isEnabled());
      button->click();
      if (shell_.settings_window() != nullptr) dlg->reject();
    });
    shell_.OnSettings();
    ASSERT_TRUE(testing_ui::SpinUntil([&] { return shell_.settings_window() == nullptr; }));
  }

  testing_support::TempDir config_home_;
  XdgAutostart autostart_{config_home_.path()};
  sim::TmsSim tms_;
};

TEST_F(VTmsButtonTest, WithoutATmsHostItSaysSoAndConnectsNowhere) {
  sim::TmsSimOptions options;
  options.files = {{.name = "ordovan", .data = "program"}};
  ASSERT_TRUE(tms_.Start(options));
  QSignalSpy quit(&shell_, &WindowedShell::quitRequested);
  std::string message;
  ClickVTms(&message, "vtms_no_tms_host");
  EXPECT_EQ(message, kTmsNotConfiguredText);
  EXPECT_EQ(tms_.connections(), 0);
  EXPECT_EQ(quit.count(), 0);
  EXPECT_FALSE(terminal_.quit_requested());
  const std::string log = testing_support::RecentActivityLog(home_.path());
  EXPECT_NE(log.find("TMS host not configured: no release check"), std::string::npos);

  // A host that does not answer: the operator hears of it; the program goes on.
  ASSERT_TRUE(platform::WriteProfileStrings(
      home_.Config(), "VIRTUAL_POS",
      {{"TMS_IP", "127.0.0.1"}, {"TMS_PORT", std::to_string(testing_support::FreeTcpPort())}}));
  ClickVTms(&message, "vtms_no_answer");
  EXPECT_EQ(message, kTmsNoAnswerText);
  EXPECT_EQ(quit.count(), 0);
}

TEST_F(VTmsButtonTest, ANewReleaseDownloadsInTheUpdateWindowAndTheProgramEndsForIt) {
  // The release: the stand-in program. The helper from the build lies in the program home,
  // where the start-up's deployment puts it.
  const std::string bin = platform::ExecutableDir();
  const std::string probe = testing_support::ReadFile(platform::JoinPath(bin, "tms_probe"));
  ASSERT_FALSE(probe.empty());
  testing_support::WriteFile(home_.File(kUpdateHelperName),
                             testing_support::ReadFile(platform::JoinPath(bin, kUpdateHelperName)));
  ASSERT_EQ(chmod(home_.File(kUpdateHelperName).c_str(), 0755), 0);
  sim::TmsSimOptions options;
  options.release = "122D";
  options.files = {{.name = "ordovan", .data = probe, .mode = 0755}};
  options.block_size = 4000;
  options.block_delay_ms = 60;  // the window shows a few blocks
  ASSERT_TRUE(tms_.Start(options));
  ASSERT_TRUE(platform::WriteProfileStrings(
      home_.Config(), "VIRTUAL_POS",
      {{"TMS_IP", "127.0.0.1"}, {"TMS_PORT", std::to_string(tms_.port())}}));

  QSignalSpy quit(&shell_, &WindowedShell::quitRequested);
  bool shown = false;
  testing_ui::WhenOpen<TmsUpdateDialog>(
      "TmsUpdateDialog",
      [&shown](TmsUpdateDialog* dialog) {
        // The window closes itself at the download's end: never touched after that.
        QPointer<TmsUpdateDialog> open(dialog);
        auto* counter = Child<QLabel>(dialog, "counter");
        ASSERT_NE(counter, nullptr);
        ASSERT_TRUE(testing_ui::SpinUntil(
            [&] { return open.isNull() || counter->text().section('/', 0, 0).toInt() >= 2; }));
        ASSERT_FALSE(open.isNull());
        EXPECT_TRUE(testing_ui::SaveShot(dialog, "vtms_update_window"));
        shown = true;
      },
      10000);
  ClickVTms();
  EXPECT_TRUE(shown);
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(terminal_.quit_requested());

  // The helper took over and waits for this program to end; the test ends it instead.
  const std::string log = testing_support::RecentActivityLog(home_.path());
  EXPECT_NE(log.find("Click V-TMS Button"), std::string::npos);
  EXPECT_NE(log.find("Program ends for the TMS update"), std::string::npos);
  const size_t at = log.find("TMS hand-over [PID=");
  ASSERT_NE(at, std::string::npos) << log;
  const pid_t helper = static_cast<pid_t>(std::atol(log.c_str() + at + 19));
  ASSERT_GT(helper, 0);
  platform::SignalProcess(helper, SIGKILL);
  platform::WaitProcessEnd(helper, 2000);
  // The whole release came down and was staged; the download's file is gone.
  EXPECT_FALSE(platform::FileExists(home_.File(kTmsTempFileName)));
  const std::vector<std::string> requests = tms_.Requests();
  EXPECT_EQ(requests.front(), "P0");
  EXPECT_NE(std::find(requests.begin(), requests.end(), "ACK"), requests.end());
}

}  // namespace
}  // namespace ordovan::ui
