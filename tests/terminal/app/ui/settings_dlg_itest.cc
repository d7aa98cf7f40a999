// The settings window on the real terminal composition: its four tabs (each with a picture),
// saving each kind of control so that the file and the module see it, the server port's
// refusal, the hidden gate to the advanced settings, the integrity history, the merchant
// boxes, the easy payment tab's opening and key download against the simulators, and the
// window as the main window opens it (second click, the control command, no server start
// while it is open, the checks again after a reader's port changed).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "gtest/gtest.h"
#include "platform/control/control_socket.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/settings_dlg.h"
#include "terminal/app/ui/windowed_app.h"
#include "terminal/setup/autostart.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"
#include "tests/terminal/app/ui/windowed_terminal_rig.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/readers/fake_readers.h"

namespace ordovan::ui {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
using testing_ui::Child;

// Watchdog whose presence a test sets through `present`; Start and Stop only count their calls,
// and Start reports success on each call because the incremented counter is above zero.
class FakeWatchdog : public Watchdog {
 public:
  bool ProgramPresent() override { return present; }
  bool Start() override { return ++starts > 0; }
  void Stop() override { ++stops; }
  bool present = false;
  int starts = 0, stops = 0;
};

// The operator interface records messages in CP949, so each one is converted to UTF-8 before it is
// compared with the UTF-8 literals in these tests.
std::string Utf8(const std::string& cp949) { return platform::Cp949ToUtf8(cp949); }

// The window on its own, its messages read back from the operator interface (which answers
// every question with its default at once).
class SettingDlgTest : public ::testing::Test {
 protected:
  // The file is written before the Terminal is built so that Begin reads these values. The general
  // tab's first checks rest on them: SIGN_PORT=K shows as the kiosk entry, READER_PORT=3 as COM3,
  // NO_CVM=50000 and SERVER_PORT=19011 as themselves.
  SettingDlgTest() {
    WriteFile(home_.Config(),
              "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=K\nSIGN_BAUDRATE=0\nREADER_PORT=3\n"
              "READER_BAUDRATE=115200\n[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\nSERVER_PORT=19011\n"
              "NO_CVM=50000\nWATCH_DOG=N\n[VIRTUAL_TRAN_INFO]\nBIZ_NUM=1018123456\n"
              "TID=1234567890\nBIZ_NAME=KALO MART\nBIZ_TEL=0212345678\n");
    // The FakeReaders are passed in, so every reader status and integrity call lands in readers_
    // instead of reaching a device.
    terminal_ = std::make_unique<Terminal>(ui_, Terminal::Options{.port_override = 0,
                                                                  .say = nullptr,
                                                                  .warn = nullptr,
                                                                  .reader_checks = true,
                                                                  .settings_question = false,
                                                                  .readers = &readers_});
    terminal_->Begin(false);
  }
  // terminal_ is declared after ui_ and readers_, so it is destroyed before the objects it was
  // given; Finish runs first of all, while every member is still alive.
  ~SettingDlgTest() override { terminal_->Finish(); }

  // Builds the context the main window would build, then swaps in the fake autostart, watchdog and
  // gate prompt. `adjust` may change the context before the dialog is constructed from it. The
  // dialog is shown so that visibility checks and tab switches behave as on screen.
  std::unique_ptr<SettingDlg> Open(std::function<void(SettingsContext&)> adjust = nullptr) {
    SettingsContext ctx = MakeSettingsContext(*terminal_, ui_);
    ctx.autostart = &autostart_;
    ctx.watchdog = &watchdog_;
    ctx.dev_dir = "/nonexistent";  // COM1 to COM50
    // The gate prompt hands back gate_entry_ and returns -4 when it is empty and 1 otherwise, so a
    // test picks the outcome by setting gate_entry_ before clicking.
    ctx.ask_gate_code = [this](std::string* digits) {
      *digits = gate_entry_;
      return gate_entry_.empty() ? -4 : 1;
    };
    if (adjust) adjust(ctx);
    auto dlg = std::make_unique<SettingDlg>(std::move(ctx));
    dlg->show();
    return dlg;
  }
  // Reads the config file on disk, not the module. An absent key comes back as "<missing>", so the
  // tests can tell it apart from a key stored empty ("").
  std::string File(const char* section, const char* key) {
    return platform::GetProfileString(home_.Config(), section, key, "<missing>", 1024);
  }
  // Returns the newest recorded message as UTF-8, or an empty string if none has been recorded
  // yet.
  std::string LastMessage() const {
    return ui_.messages().empty() ? std::string() : Utf8(ui_.messages().back());
  }
  // Qt emits activated only for user choices, not for setCurrentIndex, so it is emitted here by
  // hand to reach the dialog's save handler. The ASSERT names the list on failure and returns only
  // from this helper, not from the test.
  void Choose(QWidget* dlg, const char* list, const QString& entry) {
    auto* box = Child<QComboBox>(dlg, list);
    const int index = box->findText(entry);
    ASSERT_GE(index, 0) << list;
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }

  testing_support::TempHome home_;
  testing_support::TempDir config_home_;
  // Autostart writes under its own temporary directory, so enabling it in a test leaves the real
  // user's autostart entries alone.
  XdgAutostart autostart_{config_home_.path()};
  FakeWatchdog watchdog_;
  FakeOperatorUi ui_;
  FakeReaders readers_;
  std::unique_ptr<Terminal> terminal_;
  // Empty until a test sets it, which makes the gate prompt return -4.
  std::string gate_entry_;
};

TEST_F(SettingDlgTest, TheGeneralTabSavesEachKindOfControl) {
  auto dlg = Open();
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("KALO 가상단말기 설정"));
  QTabWidget* tabs = dlg->tabs();
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral(" 일반설정 "));
  EXPECT_EQ(tabs->tabText(3), QStringLiteral(" 간편결제 "));
  // What the tab shows of the stored values.
  EXPECT_EQ(Child<QComboBox>(dlg.get(), "signPortList")->currentText(), QStringLiteral("키오스크"));
  EXPECT_EQ(Child<QComboBox>(dlg.get(), "readerPortList")->currentText(), QStringLiteral("COM3"));
  EXPECT_EQ(Child<QComboBox>(dlg.get(), "noCvmList")->currentText(), QStringLiteral("50000"));
  EXPECT_EQ(Child<QLineEdit>(dlg.get(), "serverPortEdit")->text(), QStringLiteral("19011"));
  EXPECT_EQ(Child<QLineEdit>(dlg.get(), "posIdEdit")->text(), QStringLiteral("KALORNDPOS1"));
  EXPECT_TRUE(testing_ui::SaveShot(dlg.get(), "settings_general"));

  // Each control saves as soon as it changes; AUTO_RUN goes from N to Y without the window being
  // closed.
  Child<QCheckBox>(dlg.get(), "autoRunBox")->click();
  EXPECT_EQ(File("VIRTUAL_POS", "AUTO_RUN"), "Y");
  Choose(dlg.get(), "signPortList", QStringLiteral("없음"));
  EXPECT_EQ(File("CONFIG", "SIGN_PORT"), "0");
  // The sign pad port does not count as a reader change, but the second reader's port and baud
  // rate below do.
  EXPECT_FALSE(dlg->readers_changed());
  Choose(dlg.get(), "readerPort2List", QStringLiteral("COM7"));
  Choose(dlg.get(), "readerBaud2List", QStringLiteral("57600"));
  // Read through the module, not the file, to show the running module sees the new port as well.
  EXPECT_EQ(terminal_->module().GetFlag("CONFIG", "READER_PORT2", 16), "7");
  EXPECT_EQ(File("CONFIG", "READER_BAUDRATE2"), "57600");
  EXPECT_TRUE(dlg->readers_changed());
  Choose(dlg.get(), "noCvmList", QStringLiteral("무서명특약"));
  // This entry has no number of its own and is stored as 999999999.
  EXPECT_EQ(File("VIRTUAL_POS", "NO_CVM"), "999999999");
  Child<QCheckBox>(dlg.get(), "logBox")->click();
  EXPECT_EQ(File("CONFIG", "LOG"), "N");
  // With logging off (LOG goes from Y to N), the log folder box is disabled.
  EXPECT_FALSE(Child<QLineEdit>(dlg.get(), "logFolderEdit")->isEnabled());
  Child<QCheckBox>(dlg.get(), "autostartBox")->click();
  EXPECT_TRUE(autostart_.Enabled());
  // The watchdog box without the watchdog program.
  auto* watchdog = Child<QCheckBox>(dlg.get(), "watchdogBox");
  // watchdog_.present is false, so the box refuses the check and unticks itself with a message.
  watchdog->click();
  EXPECT_FALSE(watchdog->isChecked());
  EXPECT_EQ(LastMessage(), "가상단말기 자동재시작 파일이 없습니다.");

  // The server port: a leading "0" empties the box; a port the server could never open keeps
  // the window open; a right one is saved on "닫기".
  auto* port = Child<QLineEdit>(dlg.get(), "serverPortEdit");
  // The box refuses a leading "0", so typing "0" into it empty leaves it empty.
  port->clear();
  QTest::keyClicks(port, "0");
  EXPECT_EQ(port->text(), QString());
  QTest::mouseClick(Child<QPushButton>(dlg.get(), "closeButton"), Qt::LeftButton);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(LastMessage(), "서버 포트를 입력해 주세요.");
  // 70000 is above the highest TCP port, 65535, so the window stays open and the file keeps 19011.
  QTest::keyClicks(port, "70000");
  QTest::mouseClick(Child<QPushButton>(dlg.get(), "closeButton"), Qt::LeftButton);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(File("VIRTUAL_POS", "SERVER_PORT"), "19011");
  port->clear();
  QTest::keyClicks(port, "19100");
  auto* path = Child<QLineEdit>(dlg.get(), "signPathEdit");
  path->clear();
  QTest::keyClicks(path, "/srv/sign/KALO.BMP");
  // Closing succeeds with the valid port. The signature path is refused with a message, but that
  // does not stop the port from being written.
  QTest::mouseClick(Child<QPushButton>(dlg.get(), "closeButton"), Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_EQ(File("VIRTUAL_POS", "SERVER_PORT"), "19100");
  EXPECT_EQ(File("VIRTUAL_POS", "SIGN_PATH"), "<missing>");
  EXPECT_EQ(LastMessage(), "전자서명 저장 경로가 잘못되어 저장되지 않았습니다.");
}

TEST_F(SettingDlgTest, SecurityTabChecksTheReadersAndGuardsTheAdvancedSettings) {
  auto dlg = Open();
  dlg->tabs()->setCurrentIndex(0);
  // Switching the main reader to COM4 marks the readers changed, which the integrity check below
  // clears again.
  Choose(dlg.get(), "readerPortList", QStringLiteral("COM4"));
  ASSERT_TRUE(dlg->readers_changed());
  dlg->tabs()->setCurrentIndex(1);  // shown: a silent status query fills the identity
  EXPECT_EQ(Child<QLineEdit>(dlg.get(), "nameEdit")->text(), QStringLiteral("KSIM-IC100"));
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_TRUE(testing_ui::SaveShot(dlg.get(), "settings_security"));

  // The fake reports a failed integrity check, so the click must show the failure and leave the
  // main reader unpassed in the store.
  readers_.readers[ReaderKind::kMain].integrity = {kIntegrityFailed};
  QTest::mouseClick(Child<QPushButton>(dlg.get(), "icIntegrityButton"), Qt::LeftButton);
  EXPECT_EQ(LastMessage(), "무결성 검사 실패");
  EXPECT_FALSE(terminal_->devices().reader_store().passed(ReaderKind::kMain));
  // The check ran on the new port: no second run after closing.
  EXPECT_FALSE(dlg->readers_changed());
  readers_.readers[ReaderKind::kMain].integrity = {1};
  QTest::mouseClick(Child<QPushButton>(dlg.get(), "icIntegrityButton"), Qt::LeftButton);
  EXPECT_EQ(LastMessage(), "무결성 검사 성공");
  EXPECT_TRUE(terminal_->devices().reader_store().passed(ReaderKind::kMain));

  // The history of today: the failed check red on yellow.
  bool history_seen = false;
  // The handler is registered before the click that opens the history. It ends by accepting the
  // window, and history_seen shows that it ran before that click returned.
  testing_ui::WhenOpen<IntegrityHistory>("IntegrityHistory", [&](IntegrityHistory* h) {
    auto* list = Child<QTableWidget>(h, "historyList");
    // Today's history holds at least the failed and the passed check made just above.
    EXPECT_GE(list->rowCount(), 2);
    bool red = false;
    // `red` keeps the colours of the last failed row found.
    for (int r = 0; r < list->rowCount(); ++r) {
      if (list->item(r, 2)->text() == QStringLiteral("실패")) {
        red = list->item(r, 2)->foreground().color() == QColor(180, 0, 0) &&
              list->item(r, 2)->background().color() == QColor(250, 250, 210);
      }
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(Child<QLabel>(h, "emptyText")->isVisible());
    EXPECT_TRUE(testing_ui::SaveShot(h, "integrity_history"));
    // Tomorrow has nothing yet.
    QTest::mouseClick(Child<QPushButton>(h, "nextButton"), Qt::LeftButton);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_TRUE(Child<QLabel>(h, "emptyText")->isVisible());
    EXPECT_TRUE(testing_ui::SaveShot(h, "integrity_history_empty"));
    history_seen = true;
    h->accept();
  });
  QTest::mouseClick(Child<QPushButton>(dlg.get(), "icHistoryButton"), Qt::LeftButton);
  EXPECT_TRUE(history_seen);

  // The hidden gate: six clicks do nothing, the seventh asks; a wrong code opens nothing and
  // the next try needs seven clicks again.
  auto* version = Child<QLabel>(dlg.get(), "versionLabel");
  int advanced = 0;
  // A wrong code after the seventh click opens nothing. The click count starts again, so six more
  // clicks with the right code must still open nothing.
  gate_entry_ = "1234";
  for (int i = 0; i < 7; ++i) QTest::mouseClick(version, Qt::LeftButton);
  gate_entry_ = "4917";
  for (int i = 0; i < 6; ++i) QTest::mouseClick(version, Qt::LeftButton);
  // The handler is registered only after the six clicks, so `advanced` counts only an opening
  // caused by the seventh.
  testing_ui::WhenOpen<ReaderKeyDownDlg>("ReaderKeyDownDlg", [&](ReaderKeyDownDlg* a) {
    ++advanced;
    EXPECT_EQ(a->windowTitle(), QStringLiteral("KALO 가상단말기 고급 설정"));
    // The advanced window shows COM4, the port chosen on the general tab at the start of this
    // test.
    EXPECT_EQ(Child<QComboBox>(a, "port1List")->currentText(), QStringLiteral("COM4"));
    EXPECT_EQ(Child<QComboBox>(a, "baud1List")->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(Child<QComboBox>(a, "port2List")->currentText(), QStringLiteral("없음"));
    EXPECT_TRUE(testing_ui::SaveShot(a, "reader_key_down"));
    // Enter does nothing; a short business number is refused; Escape closes.
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_TRUE(a->isVisible());
    QTest::keyClicks(Child<QLineEdit>(a, "bizNumEdit"), "123");
    QTest::mouseClick(Child<QPushButton>(a, "openingButton"), Qt::LeftButton);
    EXPECT_EQ(LastMessage(), "사업자번호 10자리를 정확히 입력해 주세요.");
    QTest::keyClick(a, Qt::Key_Escape);
  });
  EXPECT_EQ(advanced, 0);
  QTest::mouseClick(version, Qt::LeftButton);
  EXPECT_EQ(advanced, 1);
}

TEST_F(SettingDlgTest, TheRfTabNeedsItsPortsBeforeUse) {
  auto dlg = Open();
  // With no RF ports in the file, ticking the box is refused, the box stays clear and
  // RF_CREDIT_USE stays N.
  dlg->tabs()->setCurrentIndex(2);
  auto* use = Child<QCheckBox>(dlg.get(), "rfUseBox");
  EXPECT_FALSE(use->isChecked());
  EXPECT_FALSE(Child<QPushButton>(dlg.get(), "rfIntegrityButton")->isEnabled());
  use->click();
  EXPECT_FALSE(use->isChecked());
  EXPECT_EQ(LastMessage(), "RF리더기 포트 설정 후 사용하시기 바랍니다.");
  EXPECT_EQ(File("VIRTUAL_POS", "RF_CREDIT_USE"), "N");

  // With its ports: in use, and the reader asked for its identity at once.
  platform::WriteProfileStrings(home_.Config(), "VIRTUAL_POS",
                                {{"RF_READER_PORT", "5"}, {"RF_READER_BAUDRATE", "115200"}});
  use->click();
  EXPECT_TRUE(use->isChecked());
  EXPECT_EQ(File("VIRTUAL_POS", "RF_CREDIT_USE"), "Y");
  EXPECT_TRUE(Child<QPushButton>(dlg.get(), "rfIntegrityButton")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(dlg.get(), "rfNameEdit")->text(), QStringLiteral("KSIM-IC100"));
  // An RF baud change reaches the module at once and counts as a reader change.
  Choose(dlg.get(), "rfBaudList", QStringLiteral("38400"));
  EXPECT_EQ(terminal_->module().GetFlag("VIRTUAL_POS", "RF_READER_BAUDRATE", 16), "38400");
  EXPECT_TRUE(dlg->readers_changed());
  QTest::mouseClick(Child<QPushButton>(dlg.get(), "rfIntegrityButton"), Qt::LeftButton);
  EXPECT_EQ(LastMessage(), "RF 무결성 검사 성공");
  EXPECT_TRUE(testing_ui::SaveShot(dlg.get(), "settings_rf"));
}

TEST_F(SettingDlgTest, TheMerchantBoxes) {
  auto dlg = Open();
  dlg->tabs()->setCurrentIndex(3);
  auto* biz = Child<QLineEdit>(dlg.get(), "bizNumEdit");
  auto* button = Child<QPushButton>(dlg.get(), "bizNumButton");
  EXPECT_EQ(biz->text(), QStringLiteral("1018123456"));
  EXPECT_EQ(Child<QLineEdit>(dlg.get(), "bizNameEdit")->text(), QStringLiteral("KALO MART"));
  // Without the records' windows their buttons stay disabled.
  EXPECT_FALSE(Child<QPushButton>(dlg.get(), "creditButton")->isEnabled());
  EXPECT_TRUE(testing_ui::SaveShot(dlg.get(), "settings_self_tran"));

  // The first click makes the number editable and turns the button into the save button. Opening
  // and TID stay disabled while the number is being edited.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(biz->isReadOnly());
  EXPECT_EQ(button->text(), QStringLiteral("저장"));
  EXPECT_FALSE(Child<QPushButton>(dlg.get(), "openingButton")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(dlg.get(), "tidButton")->isEnabled());
  // Nine characters: the question, whose countdown restores the stored number.
  biz->setText(QStringLiteral("101812345"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(LastMessage(), "사업자번호 입력에 오류가 있습니다.\r\n수정을 계속 하시겠습니까?");
  EXPECT_TRUE(biz->isReadOnly());
  EXPECT_EQ(biz->text(), QStringLiteral("1018123456"));
  EXPECT_TRUE(Child<QPushButton>(dlg.get(), "openingButton")->isEnabled());
  // Giving up leaves the merchant details in the file untouched.
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_NAME"), "KALO MART");
  // "예" keeps editing.
  QTest::mouseClick(button, Qt::LeftButton);
  biz->setText(QStringLiteral("10181234"));
  // The queued "yes" answers the next question only, so the short number stays in editing mode.
  ui_.QueueAnswer(MessageAnswer::kYes);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(biz->isReadOnly());
  // A new number: written with the four details emptied.
  biz->setText(QStringLiteral("2208765432"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(biz->isReadOnly());
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_NUM"), "2208765432");
  // A new number stores the details as empty values, not as absent keys, so these reads give ""
  // and not "<missing>".
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_NAME"), "");
  EXPECT_EQ(File("VIRTUAL_TRAN_INFO", "BIZ_TEL"), "");
  EXPECT_EQ(Child<QLineEdit>(dlg.get(), "bizNameEdit")->text(), QString());
}

// The easy payment tab's actions through the dispatcher, the real module, the device
// simulator's readers and the VAN host simulator.
class SettingActionsTest : public ::testing::Test {
 protected:
  // Both simulators start before the config is written, because the file needs the VAN simulator's
  // port. The RF reader sits on port 13 at 38400 baud. WriteConfig adds the device simulator's own
  // settings to the same file. readers is nullptr, so reader calls go to the device simulator.
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(van_.Start({})) << van_.error();
    WriteFile(home_.Config(),
              "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n"
              "KALO_IP=127.0.0.1\nKALO_PORT=" +
                  std::to_string(van_.port()) +
                  "\n[VIRTUAL_TRAN_INFO]\nBIZ_NUM=1018123456\nTID=1234567890\n"
                  "[VIRTUAL_POS]\nRF_CREDIT_USE=Y\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 0, 13, true));
    terminal_ = std::make_unique<Terminal>(ui_, Terminal::Options{.port_override = 0,
                                                                  .say = nullptr,
                                                                  .warn = nullptr,
                                                                  .reader_checks = true,
                                                                  .settings_question = false,
                                                                  .readers = nullptr});
    terminal_->Begin(false);
  }
  // The terminal is finished first, while the VAN simulator is still running.
  void TearDown() override {
    terminal_->Finish();
    van_.Stop();
  }
  // Lists each host request as its code plus "+" if approved or "-" if refused, each followed by a
  // space; for example an approved opening and a refused K2 give "DN+ K2- ".
  std::string LedgerCodes() const {
    std::string codes;
    for (const sim::LedgerEntry& e : van_.Ledger()) codes += e.code + (e.approved ? "+ " : "- ");
    return codes;
  }
  std::string LastMessage() const {
    return ui_.messages().empty() ? std::string() : Utf8(ui_.messages().back());
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  sim::VanHostSim van_;
  FakeOperatorUi ui_;
  XdgAutostart autostart_{home_.File("xdg")};
  FakeWatchdog watchdog_;
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(SettingActionsTest, OpeningAndKeyDownloadFromTheEasyPaymentTab) {
  SettingsContext ctx = MakeSettingsContext(*terminal_, ui_);
  ctx.autostart = &autostart_;
  ctx.watchdog = &watchdog_;
  SettingDlg dlg(std::move(ctx));
  dlg.show();
  dlg.tabs()->setCurrentIndex(3);
  van_.ResetLedger();
  // Only messages added after this point are checked, so anything recorded while the terminal
  // started is skipped.
  const size_t before = ui_.messages().size();
  QTest::mouseClick(Child<QPushButton>(&dlg, "openingButton"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(&dlg, "keyDownButton"), Qt::LeftButton);
  // The opening sends DN; the key download then sends K2, K4 and AQ, in that order, and the host
  // approves all four.
  EXPECT_EQ(LedgerCodes(), "DN+ K2+ K4+ AQ+ ");
  const std::vector<std::string> all = ui_.messages();
  // The count is converted to a signed type before it is added to the iterator.
  std::vector<std::string> shown(all.begin() + static_cast<long>(before), all.end());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(Utf8(shown[0]), "개시거래 성공");
  EXPECT_EQ(Utf8(shown[1]), "기본 IC리더기 상호인증(키다운로드) 성공");
  EXPECT_EQ(sim_.reader(1).key_generation(), 1);
  // The opening's merchant details are on the tab.
  EXPECT_FALSE(Child<QLineEdit>(&dlg, "bizNameEdit")->text().isEmpty());
  EXPECT_TRUE(Child<QPushButton>(&dlg, "openingButton")->isEnabled());

  // The RF reader's keys and the post-paid SAM, through the program's port swap.
  van_.ResetLedger();
  QTest::mouseClick(Child<QPushButton>(&dlg, "rfKeyDownButton"), Qt::LeftButton);
  EXPECT_EQ(LedgerCodes(), "K2+ K4+ DQ+ ");
  EXPECT_EQ(LastMessage(), "상호인증(키다운로드) 및 후불SAM 등록 성공");
  EXPECT_EQ(sim_.rf_reader().key_generation(), 1);
  // After the RF key download, the module's SIGN_PORT holds the RF reader's port, 13.
  EXPECT_EQ(terminal_->module().GetFlag("CONFIG", "SIGN_PORT", 16), "13");

  // The maintenance buttons on the simulated readers.
  dlg.tabs()->setCurrentIndex(1);
  EXPECT_FALSE(Child<QLineEdit>(&dlg, "nameEdit")->text().isEmpty());
  QTest::mouseClick(Child<QPushButton>(&dlg, "icIntegrityButton"), Qt::LeftButton);
  EXPECT_EQ(LastMessage(), "무결성 검사 성공");
  dlg.tabs()->setCurrentIndex(2);
  QTest::mouseClick(Child<QPushButton>(&dlg, "rfIntegrityButton"), Qt::LeftButton);
  EXPECT_EQ(LastMessage(), "RF 무결성 검사 성공");
  EXPECT_TRUE(terminal_->devices().reader_store().passed(ReaderKind::kRf));
}

// The window as the main window opens it.
class SettingsFromMainWindowTest : public WindowedTerminalTest {
 protected:
  SettingsFromMainWindowTest() {
    // The hook runs on each context the shell builds, so every settings window opened from the
    // main window gets these fakes. Begin comes after the hook is installed for that reason.
    shell_.SetSettingsContextHook([this](SettingsContext& ctx) {
      ctx.autostart = &autostart_;
      ctx.watchdog = &watchdog_;
      ctx.dev_dir = "/nonexistent";
    });
    Begin();
  }
  // Counts only visible settings windows, so one that has been closed but not yet deleted is not
  // counted.
  int OpenSettingWindows() const {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && qobject_cast<SettingDlg*>(w) != nullptr) ++n;
    }
    return n;
  }

  testing_support::TempDir config_home_;
  XdgAutostart autostart_{config_home_.path()};
  FakeWatchdog watchdog_;
};

TEST_F(SettingsFromMainWindowTest, OneWindowNoServerStartAndTheChecksAgainAfterAPortChange) {
  int opened = 0;
  testing_ui::WhenOpen<SettingDlg>("SettingDlg", [&](SettingDlg* dlg) {
    ++opened;
    // A second click, the tray's entry and the control command bring this one forward.
    QTest::mouseClick(Child<QPushButton>(&window_, "settingsButton"), Qt::LeftButton);
    shell_.OnSettings();
    terminal_.server_control().HandleCommand(kCommandOperate, kOperateSettings);
    // The wait lets queued open requests run before the windows are counted.
    QTest::qWait(50);
    EXPECT_EQ(OpenSettingWindows(), 1);
    // No server start while the settings are open, whoever asks.
    terminal_.server_control().HandleCommand(kCommandOperate, kOperateStartServer);
    EXPECT_FALSE(terminal_.server().running());
    EXPECT_TRUE(testing_ui::SaveShot(dlg, "settings_dialog"));
    // A reader's port changes: the start-up checks run again after the window closes.
    readers_.calls.clear();
    ASSERT_TRUE(dlg->saver().Save("CONFIG", "READER_BAUDRATE", "115200"));
    ASSERT_TRUE(dlg->saver().Save("CONFIG", "READER_PORT", "3"));
    ASSERT_TRUE(dlg->saver().Save("VIRTUAL_POS", "SERVER_PORT", "19222"));
    // Rejecting the window, not accepting it, still makes the terminal read the saved settings
    // again and rerun the reader checks.
    dlg->reject();
  });
  // The control command opens it as the button does.
  terminal_.server_control().HandleCommand(kCommandOperate, kOperateSettings);
  // SpinUntil keeps processing events until both hold, and fails the test if they never do.
  ASSERT_TRUE(
      testing_ui::SpinUntil([&] { return opened == 1 && shell_.settings_window() == nullptr; }));
  EXPECT_FALSE(terminal_.server_control().settings_open());
  EXPECT_EQ(terminal_.settings().server_port, 19222);  // the settings read again
  EXPECT_EQ(Child<QLabel>(&window_, "portValue")->text(), QStringLiteral("19222"));
  // The fake readers recorded an integrity call for the main reader after the window closed.
  EXPECT_NE(std::find(readers_.calls.begin(), readers_.calls.end(), "integrity 1"),
            readers_.calls.end());
  EXPECT_TRUE(terminal_.devices().reader_store().passed(ReaderKind::kMain));
}

}  // namespace
}  // namespace ordovan::ui
