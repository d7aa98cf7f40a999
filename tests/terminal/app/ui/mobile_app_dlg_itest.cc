// The app card window and the headless operator interface against the simulated barcode
// scanner on a real pseudo-terminal: scans, the scanner's faults, the keypad, closing.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>

#include "gtest/gtest.h"
#include "platform/ini/ini_file.h"
#include "sim/devices/barcode_scanner_sim.h"
#include "terminal/app/barcode_scanner.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/app/ui/mobile_app_dlg.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;
// 21 digits is the length the dialog accepts as a scan.
const std::string kCode = "123456789012345678901";

// Each tick is 50 ms, and a simulated scanner is started on a pseudo-terminal for every test.
class MobileAppDlgTest : public ::testing::Test {
 protected:
  MobileAppDlgTest() {
    MobileAppDlg::SetTickMs(50);
    EXPECT_TRUE(scanner_.Start());
  }
  ~MobileAppDlgTest() override { MobileAppDlg::SetTickMs(1000); }

  // The request is port path, baud rate and timeout in seconds, in that order.
  AppCardRequest Request(int timeout_s = 30) { return {scanner_.path(), 9600, timeout_s}; }

  sim::BarcodeScannerSim scanner_;
  // This flag is shared between the caller and the dialog. Every dialog leaves it at 0 when it
  // closes, and storing 0 while a dialog is open cancels it.
  std::atomic<int> wait_{0};
};

// The cases are: exactly 21 digits is accepted; 20 digits plus a space is the wrong length; a
// letter fails the digit check; 10 bytes followed by silence is a short read; a scan split with a
// 300 ms gap is still joined; and an unplugged cable is a port error.
TEST_F(MobileAppDlgTest, ScannerAnswersAndFaults) {
  struct Case {
    const char* what;
    std::function<void(sim::BarcodeScannerSim&)> scan;
    int result;
    std::string text;
  } cases[] = {
      {"21 digits", [](sim::BarcodeScannerSim& s) { s.Scan(kCode); }, kEntryScanned, kCode},
      {"20 digits and a space",
       [](sim::BarcodeScannerSim& s) { s.Scan(kCode.substr(0, 20) + " "); }, kEntryWrongLength, ""},
      {"a letter among 21", [](sim::BarcodeScannerSim& s) { s.Scan("12345678901234567890A"); },
       kEntryNotDigits, ""},
      {"10 bytes and nothing more", [](sim::BarcodeScannerSim& s) { s.ScanInParts(kCode, 10, -1); },
       kEntryShortRead, ""},
      {"a scan torn in two", [](sim::BarcodeScannerSim& s) { s.ScanInParts(kCode, 5, 300); },
       kEntryScanned, kCode},
      {"cable pulled", [](sim::BarcodeScannerSim& s) { s.Unplug(); }, kEntryPortError, ""},
  };
  for (const Case& c : cases) {
    MobileAppDlg dlg(Request(), wait_);
    ASSERT_TRUE(dlg.scanner_running()) << c.what;
    QTest::keyClicks(&dlg, "99");  // typed first: a scan replaces it
    auto start = std::chrono::steady_clock::now();
    c.scan(scanner_);
    // exec() blocks until the dialog closes itself.
    dlg.exec();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(dlg.result_code(), c.result) << c.what;
    // Only a scan replaces what was typed; every fault keeps "99".
    EXPECT_EQ(dlg.TakeValue(), c.result == kEntryScanned ? c.text : "99") << c.what;
    EXPECT_EQ(wait_.load(), 0) << c.what;  // closing clears the flag
    EXPECT_FALSE(dlg.scanner_running()) << c.what;
    if (c.result == kEntryShortRead) {
      // Three further tries about 100 ms apart, the last two waiting out a whole read.
      EXPECT_GE(took, std::chrono::milliseconds(1200)) << c.what;
    }
  }
}

// The digit button and typed digits both append. Key_Equal adds '*', and keys with Shift or Ctrl
// add nothing. The cursor stays at the end, deleteOne removes the last character, and Return
// confirms.
TEST_F(MobileAppDlgTest, KeypadAloneWithoutAPortAndItsKeys) {
  MobileAppDlg dlg({"", 0, 30}, wait_);  // BARCODE_PORT "0": keypad only
  EXPECT_FALSE(dlg.scanner_running());
  dlg.show();
  QTest::mouseClick(Child<QPushButton>(&dlg, "digit1"), Qt::LeftButton);
  QTest::keyClicks(&dlg, "23");
  QTest::keyClick(&dlg, Qt::Key_Equal);
  QTest::keyClick(&dlg, Qt::Key_Exclam, Qt::ShiftModifier);  // Shift: ignored here
  QTest::keyClick(&dlg, Qt::Key_4, Qt::ControlModifier);     // Ctrl: ignored
  auto* entry = Child<QLineEdit>(&dlg, "entry");
  EXPECT_EQ(entry->text(), QStringLiteral("123*"));
  EXPECT_EQ(entry->cursorPosition(), 4);
  QTest::mouseClick(Child<QPushButton>(&dlg, "deleteOne"), Qt::LeftButton);
  EXPECT_EQ(entry->text(), QStringLiteral("123"));
  EXPECT_TRUE(testing_ui::SaveShot(&dlg, "mobile_app_dlg"));
  QTest::keyClick(&dlg, Qt::Key_Return);
  EXPECT_EQ(dlg.result_code(), kEntryConfirmed);
  EXPECT_EQ(dlg.TakeValue(), "123");
}

// A 2-second timeout and a flag cleared at 30 ms both end the dialog as cancelled. A new dialog
// then reads a scan, which shows the port was released.
TEST_F(MobileAppDlgTest, TimeoutAndClearedFlagCloseWithTheScannerStopped) {
  {
    MobileAppDlg dlg(Request(/*timeout_s=*/2), wait_);
    dlg.exec();
    EXPECT_EQ(dlg.result_code(), kEntryCancelled);
  }
  {
    MobileAppDlg dlg(Request(), wait_);
    QTimer::singleShot(30, [this] { wait_.store(0); });  // stop-process command
    dlg.exec();
    EXPECT_EQ(dlg.result_code(), kEntryCancelled);
  }
  // The port was given back: a new window opens it again and reads a scan.
  MobileAppDlg again(Request(), wait_);
  ASSERT_TRUE(again.scanner_running());
  scanner_.Scan(kCode);
  again.exec();
  EXPECT_EQ(again.result_code(), kEntryScanned);
}

// A sink collects the lines the headless interface writes, and none of them may contain the
// scanned code.
TEST_F(MobileAppDlgTest, HeadlessInterfaceReadsTheScannerWithoutAScreen) {
  std::vector<std::string> lines;
  HeadlessOperatorUi ui([&](const std::string& l) { lines.push_back(l); });
  scanner_.ScanInParts(kCode, 0, 100);
  std::atomic<int> wait{0};
  EntryResult r = ui.AskAppCard(Request(5), wait);
  EXPECT_EQ(r.code, kEntryScanned);
  EXPECT_EQ(r.text, kCode);
  EXPECT_EQ(wait.load(), 0);
  for (const std::string& l : lines) EXPECT_EQ(l.find(kCode), std::string::npos) << l;

  // An empty port path gives a cancelled entry.
  EntryResult none = ui.AskAppCard({"", 0, 5}, wait);
  EXPECT_EQ(none.code, kEntryCancelled);
  // Nobody can type without a screen: said as such, so the number race goes on without it.
  EntryResult typed = ui.AskNumber({"t", "p", 18, 2, 30}, wait);
  EXPECT_EQ(typed.code, kEntryNoScreen);
}

TEST_F(MobileAppDlgTest, ScannerPortComesFromTheConfiguration) {
  testing_support::TempHome home;
  // A SIGN_TIMEOUT of "3" comes out as a 5-second timeout, the same way EntryTimeoutSeconds turns
  // "4" into 5.
  ASSERT_TRUE(scanner_.WriteConfig(home.Config(), 7, true));
  platform::WriteProfileString(home.Config(), "CONFIG", "SIGN_TIMEOUT", "3");
  AppCardRequest r = AppCardRequestFromConfig(home.Config());
  EXPECT_EQ(r.port_path, scanner_.path());
  EXPECT_EQ(r.baud, 9600);
  EXPECT_EQ(r.timeout_s, 5);
  // A BARCODE_PORT of "0" gives an empty path, which means keypad only.
  platform::WriteProfileString(home.Config(), "VIRTUAL_POS", "BARCODE_PORT", "0");
  EXPECT_EQ(AppCardRequestFromConfig(home.Config()).port_path, "");
  // An empty value, "0", non-digits and "99" all give 30 seconds, while "4" gives 5 and "12" is
  // kept as 12.
  for (auto [text, seconds] : std::vector<std::pair<std::string, int>>{
           {"", 30}, {"0", 30}, {"abc", 30}, {"4", 5}, {"12", 12}, {"99", 30}}) {
    EXPECT_EQ(EntryTimeoutSeconds(text), seconds) << text;
  }
}

}  // namespace
}  // namespace ordovan::ui
