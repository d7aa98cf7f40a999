// A manual sale end to end through the windows of the real terminal program: the main
// window's "신용 승인" runs the merchant, reader and integrity checks against the simulated
// reader, the credit window sends the sale through the dispatcher and the real handler, the
// simulated reader and sign pad on pseudo-terminals and the simulated VAN host on loopback
// TCP; the receipt shows with the customer's signature, the history shows the sale, and
// its receipt is shown again and saved as a picture. No card number in the clear anywhere.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/control/control_socket.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/devices/test_cards.h"
#include "sim/van/van_host_sim.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/receipt_dlg.h"
#include "terminal/app/ui/self_tran_dlgs.h"
#include "terminal/app/ui/tran_history.h"
#include "terminal/app/ui/windowed_app.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/service_config.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;
using testing_ui::SaveShot;
using testing_ui::WhenOpen;

int FreePort() {
  platform::net::Fd s;
  EXPECT_TRUE(platform::net::ListenTcp("127.0.0.1", 0, &s));
  return platform::net::LocalPort(s.get());
}

TEST(ManualSaleItest, SignedSaleThroughTheWindowsShowsInTheHistoryAndPrintsItsReceipt) {
  testing_support::TempHome home;
  testing_support::ScopedEnv control_env(platform::control::kEndpointEnv, home.File("ctl"));
  sim::VanHostSim host;
  ASSERT_TRUE(host.Start(sim::VanSimOptions{})) << host.error();
  sim::DeviceSim devices;
  ASSERT_TRUE(devices.Start());
  testing_support::WriteFile(
      home.Config(),
      "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=5\nSIGN_TIMEOUT=5\nKALO_IP=127.0.0.1\nKALO_PORT=" +
          std::to_string(host.port()) +
          "\nREADER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n"
          "[VIRTUAL_POS]\nAUTO_RUN=N\nNO_CVM=50000\n"
          "[VIRTUAL_TRAN_INFO]\nTAX_USE=Y\nTAX_PER=10\n");
  ASSERT_TRUE(testing_support::WriteMerchantInfo(home.Config()));
  ASSERT_TRUE(devices.WriteConfig(home.Config(), 11, 0, 13, true));

  NimMessageBox::SetNextAnswer(-1);
  MainWindow window;
  QtOperatorUi ui(&window);
  const int port = FreePort();
  Terminal terminal(ui, {.port_override = port,
                         .say = nullptr,
                         .warn = nullptr,
                         .reader_checks = true,
                         .settings_question = false,
                         .readers = nullptr});
  WindowedShell shell(terminal, window, ui);
  window.show();
  terminal.Begin(false);
  SaveShot(&window, "ordovan_main_easy_payment");

  // The card goes into the reader once the sale asks for it.
  std::atomic<bool> done{false};
  std::thread card([&] {
    const bool waiting = devices.trace().WaitFor(
        [](const sim::TraceEntry& e) {
          return e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
                 e.bytes.substr(4, 2) == "S2";
        },
        20000, 0);
    if (waiting && !done) devices.reader(1).Insert(*sim::FindTestCard("visa"));
  });

  QString receipt_text;
  bool receipt_signed = false;
  bool card_opened = false;
  WhenOpen<SelfTran_Card>("SelfTran_Card", [&](SelfTran_Card* dlg) {
    card_opened = true;
    EXPECT_EQ(Child<QComboBox>(dlg, "specialCombo")->itemText(0), QStringLiteral("  : 일반"));
    Child<QLineEdit>(dlg, "amountEdit")->setText(QStringLiteral("55000"));
    EXPECT_EQ(Child<QLineEdit>(dlg, "vatEdit")->text(), QStringLiteral("5000"));
    WhenOpen<ReceiptDlg>(
        "ReceiptDlg",
        [&](ReceiptDlg* r) {
          receipt_text = r->text();
          receipt_signed = !r->signature().isNull();
          SaveShot(r, "receipt_manual_sale_e2e");
          r->accept();
        },
        60000);
    QTest::mouseClick(Child<QPushButton>(dlg, "requestButton"), Qt::LeftButton);
  });
  QTest::mouseClick(Child<QPushButton>(&window, "creditButton"), Qt::LeftButton);
  done = true;
  devices.reader(1).Remove();
  card.join();
  ASSERT_TRUE(card_opened) << "the credit window did not open";
  ASSERT_FALSE(receipt_text.isEmpty()) << "no receipt after the sale";
  EXPECT_TRUE(receipt_signed) << "the pad's signature is on the receipt";
  EXPECT_TRUE(receipt_text.contains(QStringLiteral("55,000")));
  auto ledger = host.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].amount, 55000);
  EXPECT_TRUE(receipt_text.contains(QString::fromStdString(ledger[0].approval_number)));
  // The opening ran the reader's integrity check as a manual run.
  const std::string integrity =
      testing_support::ReadDailyFiles(home.path(), "/Integrity/integrity.%Y%m%d");
  EXPECT_NE(integrity.find("SM"), std::string::npos) << integrity;

  // The history shows it; its receipt is read again from the file and saved as a picture.
  const QString png = QString::fromStdString(home.File("slip.png"));
  bool history_opened = false;
  WhenOpen<TranHistory>("TranHistory", [&](TranHistory* history) {
    history_opened = true;
    ASSERT_EQ(history->row_count(), 1);
    EXPECT_EQ(history->list()->item(0, 5)->text(),
              QString::fromStdString(ledger[0].approval_number));
    EXPECT_TRUE(history->list()->item(0, 9)->text().startsWith(QStringLiteral("411111")));
    SaveShot(history, "TranHistory_manual_sale_e2e");
    history->list()->selectRow(0);
    WhenOpen<ReceiptDlg>("ReceiptDlg", [&](ReceiptDlg* r) {
      EXPECT_EQ(r->text(), receipt_text);
      EXPECT_FALSE(r->signature().isNull());
      EXPECT_TRUE(r->SaveAsPicture(png));
      r->accept();
    });
    QTest::mouseClick(Child<QPushButton>(history, "receiptButton"), Qt::LeftButton);
    history->accept();
  });
  QTest::mouseClick(Child<QPushButton>(&window, "historyButton"), Qt::LeftButton);
  EXPECT_TRUE(history_opened);
  EXPECT_FALSE(QImage(png, "PNG").isNull());

  ui.CancelWaits();
  terminal.Finish();
  devices.Stop();
  host.Stop();
  std::vector<std::string> pans;
  for (const sim::TestCard& c : sim::TestCards()) pans.push_back(c.pan);
  EXPECT_EQ(testing_support::ClearTextFindings(home.path(), pans), "");
  EXPECT_EQ(testing_support::ClearTextFindings(ORDO_SHOTS_DIR, pans), "");
}

}  // namespace
}  // namespace ordovan::ui
