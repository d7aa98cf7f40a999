// The checks before a manual window opens, through the main window's buttons of the real
// terminal program against the simulated IC reader and the contactless reader inside the
// simulated sign pad, each on its own pseudo-terminal: a reader that fails its integrity run
// is named in the operator's box with why, a refusal keeps the window shut, and each run is
// in the integrity log as a manual one.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/control/control_socket.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/self_tran_dlgs.h"
#include "terminal/app/ui/windowed_app.h"
#include "terminal/records/manual_gate.h"
#include "tests/support/service_config.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;
using testing_ui::SaveShot;
using testing_ui::WhenOpen;

// The result letters of the manual runs ("M" at offset 10) in today's integrity log.
std::string ManualRuns(const testing_support::TempHome& home, const char* log) {
  const std::string pattern = std::string("/Integrity/") + log + ".%Y%m%d";
  const std::string text = testing_support::ReadDailyFiles(home.path(), pattern.c_str());
  std::string runs;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end - at > 10 && text[at + 10] == 'M') runs += text[at + 9];
    at = end + 1;
  }
  return runs;
}

TEST(ManualOpeningItest, AReaderThatFailsItsIntegrityRunIsNamedAndARefusalKeepsTheWindowShut) {
  struct Case {
    const char* what;
    bool ic_ok, rf_ok;
    const char* button;  // "creditButton" or "cashButton"
    // The reader lines of the box (empty: no box), and whether the refusal follows them.
    std::vector<std::string> named;
    bool opens;
    std::vector<QString> special_cards;  // credit only
    const char* shot;                    // picture of the box, or nullptr
    std::string ic_runs, rf_runs;        // results of the manual runs in the integrity logs
  };
  const std::vector<Case> cases = {
      {"IC reader fails: the cash window stays shut",
       false,
       true,
       "cashButton",
       {"메인 리더기 무결성 검사 실패"},
       false,
       {},
       "manual_refusal_ic_reader",
       "F",
       ""},
      {"the sign pad's RF reader fails: credit on the IC reader alone",
       true,
       false,
       "creditButton",
       {"RF 무결성 검사 실패"},
       true,
       {QStringLiteral("  : 일반")},
       "manual_notice_rf_reader",
       "S",
       "F"},
      {"both fail: the credit window stays shut",
       false,
       false,
       "creditButton",
       {"메인 리더기 무결성 검사 실패", "RF 무결성 검사 실패"},
       false,
       {},
       "manual_refusal_both_readers",
       "F",
       "F"},
      {"both pass: no box, both kinds of card",
       true,
       true,
       "creditButton",
       {},
       true,
       {QStringLiteral("  : 일반"), QStringLiteral("R : 후불RF카드")},
       nullptr,
       "S",
       "S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempHome home;
    testing_support::ScopedEnv control_env(platform::control::kEndpointEnv, home.File("ctl"));
    sim::DeviceSim devices;
    ASSERT_TRUE(devices.Start());
    testing_support::WriteFile(
        home.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n"
        "[VIRTUAL_POS]\nAUTO_RUN=N\nRF_CREDIT_USE=Y\nRF_READER_PORT=13\nRF_READER_BAUDRATE="
        "38400\n");
    ASSERT_TRUE(testing_support::WriteMerchantInfo(home.Config()));
    ASSERT_TRUE(devices.WriteConfig(home.Config(), 11, 0, 13, true));

    NimMessageBox::SetNextAnswer(-1);
    MainWindow window;
    QtOperatorUi ui(&window);
    Terminal terminal(ui, {.port_override = 0,
                           .say = nullptr,
                           .warn = nullptr,
                           .reader_checks = true,
                           .settings_question = false,
                           .readers = nullptr});
    WindowedShell shell(terminal, window, ui);
    window.show();
    terminal.Begin(false);
    // The readers change after the start-up checks passed: the opening must find out itself.
    devices.reader(1).SetIntegrityOk(c.ic_ok);
    devices.rf_reader().SetIntegrityOk(c.rf_ok);

    QString box_text;
    bool window_opened = false;
    std::vector<QString> special_cards;
    // The watchers of a case that saw nothing outlive it; they must not act on the next one.
    auto alive = std::make_shared<bool>(true);
    WhenOpen<NimMessageBox>(
        "CNimMessageBox",
        [&, alive](NimMessageBox* box) {
          if (!*alive) return;
          box_text = Child<QLabel>(box, "message")->text();
          if (c.shot != nullptr) SaveShot(box, c.shot);
          box->reject();
        },
        20000);
    const char* window_name =
        std::string(c.button) == "cashButton" ? "SelfTran_Cash" : "SelfTran_Card";
    WhenOpen<QDialog>(
        window_name,
        [&, alive](QDialog* dlg) {
          if (!*alive) return;
          window_opened = true;
          if (auto* combo = Child<QComboBox>(dlg, "specialCombo")) {
            for (int i = 0; i < combo->count(); ++i) special_cards.push_back(combo->itemText(i));
          }
          dlg->reject();
        },
        20000);
    QTest::mouseClick(Child<QPushButton>(&window, c.button), Qt::LeftButton);
    *alive = false;

    EXPECT_EQ(window_opened, c.opens);
    if (c.named.empty()) {
      EXPECT_TRUE(box_text.isEmpty()) << box_text.toStdString();
    } else {
      for (const std::string& line : c.named) {
        EXPECT_TRUE(box_text.contains(QString::fromStdString(line))) << box_text.toStdString();
      }
      // The refusal is the one the windows have always shown, below the named readers.
      const QString refusal = QString::fromUtf8(manual_text::kIntegrityFailed).split("\r\n")[0];
      EXPECT_EQ(box_text.contains(refusal), !c.opens) << box_text.toStdString();
    }
    if (std::string(c.button) == "creditButton" && c.opens) {
      EXPECT_EQ(special_cards, c.special_cards);
    }
    // Each reader's run is in its integrity log as a manual one, with its result.
    EXPECT_EQ(ManualRuns(home, "integrity"), c.ic_runs);
    EXPECT_EQ(ManualRuns(home, "integrity_rf"), c.rf_runs);

    ui.CancelWaits();
    terminal.Finish();
    devices.Stop();
  }
}

}  // namespace
}  // namespace ordovan::ui
