// The cashier's own transaction windows, the history and the receipt, offscreen, against a
// scripted server path: a sale, a refusal, a cancel, the record files they leave, the rows of
// every status, the receipt of every kind with and without a signature, and its picture.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "ledger/record_store.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/app/ui/key_in_new_dlg.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/app/ui/receipt_dlg.h"
#include "terminal/app/ui/self_tran_dlgs.h"
#include "terminal/app/ui/tran_history.h"
#include "terminal/records/history_rows.h"
#include "terminal/records/manual_transaction.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/sign_bitmap.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/fixed_text.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;
using testing_ui::SaveShot;
using testing_ui::WhenOpen;
using Kind = ManualOutcome::Kind;
using F = RecordField;

// kTid is both the configured terminal id and the id in every frame. kPan and kIdentity are the
// clear values that the destructor searches for in every file written.
constexpr char kTid[] = "1234567890";
constexpr char kPan[] = "9410123412341234";
constexpr char kIdentity[] = "01012345678";

// A response frame as the credit (248) or cash (188) handler answers.
std::string Frame(const std::string& code, const std::string& result, const std::string& card,
                  bool credit, const std::string& number = "30012345") {
  // The frame is 248 characters for credit and 188 for cash. It puts the code at 0, the terminal
  // id at 2, the result at 12, "03" at 16, the card or identity at 18, the date-time at 38 and the
  // approval number at 48. Credit adds two names at 60 and 78 and four 32-wide message lines from
  // 113. Cash has its four lines from 60. The refusal test reads the line at 113 back as the
  // outcome's message.
  fixed::FixedText f(credit ? 248 : 188);
  f.Put(0, code).Put(2, kTid).Put(12, result).Put(16, "03").Put(18, card);
  f.Put(38, "2403311530").Put(48, number);
  if (credit) {
    f.Put(60, platform::Ko("테스트카드")).Put(78, platform::Ko("테스트매입"));
    f.Put(113, "APPROVED").Put(145, "THANK YOU").Put(177, "").Put(209, "");
  } else {
    f.Put(60, "CASH RECEIPT OK").Put(92, "").Put(124, "").Put(156, "");
  }
  return f.str();
}

// Sign data as the pad's signature would give it: a stroke and a box, through the module.
std::string SignData() {
  // The bitmap gets a two-pixel-wide diagonal of 60 steps and the outline of a rectangle spanning
  // rows 10 to 40 and columns 70 to 119. KaloGetSignFromData turns the bitmap file into sign text.
  // A non-positive count gives an empty string, which callers reject with ASSERT_FALSE(empty).
  testing_support::SignBitmap bmp;
  for (int i = 0; i < 60; ++i) bmp.Ink(2 + i, 5 + i), bmp.Ink(2 + i, 6 + i);
  for (int c = 70; c < 120; ++c) bmp.Ink(10, c), bmp.Ink(40, c);
  for (int r = 10; r < 41; ++r) bmp.Ink(r, 70), bmp.Ink(r, 119);
  const std::string f = bmp.File();
  char text[KALO_SIGN_TEXT_MAX];
  const int n = KaloGetSignFromData(f.data(), static_cast<int>(f.size()), text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

class ManualWindowsTest : public ::testing::Test {
 protected:
  // The clock is fixed at 2024-03-31 15:30, so every record lands in the day file that the tests
  // read as "20240331". The flags give a 10% tax and the merchant lines that the receipts print.
  ManualWindowsTest() {
    testing_support::WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\n");
    clock_.SetLocal(2024, 3, 31, 15, 30);
    config_.flags["VIRTUAL_TRAN_INFO/TAX_USE"] = "Y";
    config_.flags["VIRTUAL_TRAN_INFO/TAX_PER"] = "10";
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_NUM"] = "1018112345";
    config_.flags["VIRTUAL_TRAN_INFO/TID"] = kTid;
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_NAME"] = platform::Ko("한국상점");
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_MAN"] = platform::Ko("홍길동");
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_TEL"] = "02-123-4567";
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_ADDR"] = platform::Ko("서울시 중구 세종대로 1");
    context_.manual = &manual_;
    context_.config = &config_;
    context_.sign_writer = CardelmSignBmpWriter();
    // Answer 0 makes each message box return at once, so a window that reports an outcome never
    // blocks the test.
    NimMessageBox::SetNextAnswer(0);  // message boxes answer at once; outcomes are checked
  }
  // The answer is reset to -1 so later tests see real boxes. Then the home and the picture
  // directory are searched for the clear card number and identity.
  ~ManualWindowsTest() override {
    NimMessageBox::SetNextAnswer(-1);
    // No card number or identity in the clear in the records, the receipts' pictures or
    // anything else the windows wrote.
    EXPECT_EQ(testing_support::ClearTextFindings(home_.path(), {kPan, kIdentity}), "");
    EXPECT_EQ(testing_support::ClearTextFindings(ORDO_SHOTS_DIR, {kPan, kIdentity}), "");
  }
  MerchantInfo Merchant() { return LoadMerchantInfo(config_); }
  void Click(QWidget* w, const char* name) {
    auto* b = Child<QPushButton>(w, name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Closes the receipt that an approval opens, keeping its picture and its text.
  void OnReceipt(const char* shot) {
    receipt_text_.clear();
    WhenOpen<ReceiptDlg>("ReceiptDlg", [this, shot](ReceiptDlg* r) {
      receipt_text_ = r->text();
      receipt_signed_ = !r->signature().isNull();
      if (shot != nullptr) SaveShot(r, shot);
      r->accept();
    });
  }

  testing_support::TempHome home_;
  platform::ManualClock clock_;
  // The fault file system under the record store lets one test make a record write's sync fail.
  testing_support::FaultFileSystem fs_;
  RecordStore store_{home_.path(), clock_, &fs_};
  FakeModule config_;
  std::atomic<int> own_ui_{0};
  std::vector<std::string> sent_;
  std::string answer_;
  std::string sign_;
  // manual_ is declared after config_, store_, own_ui_, sent_, answer_ and sign_, so everything it
  // references is constructed first. The send lambda records each message and answers with
  // answer_, returning its length. sign_ stands for the pad's signature.
  ManualTransaction manual_{config_, store_,
                            [this](const std::string& message, std::string* response) {
                              sent_.push_back(message);
                              *response = answer_;
                              return static_cast<int>(answer_.size());
                            },
                            &own_ui_, [this] { return sign_; }};
  ManualContext context_;
  QString receipt_text_;
  bool receipt_signed_ = false;
};

TEST_F(ManualWindowsTest, CreditWindowSplitsRefusesThenSellsAndShowsTheSignedReceipt) {
  SelfTran_Card card(context_, Merchant(), {"  : 일반", "R : 후불RF카드"});
  card.show();
  auto* amount = Child<QLineEdit>(&card, "amountEdit");
  // 10000 plus 1000 gives 11000. At 10% tax the VAT is 11000 × 10 / 110 = 1000. The service charge
  // stays 0 because no service flag is set.
  Click(&card, "plus10000Button");
  Click(&card, "plus1000Button");
  EXPECT_EQ(amount->text(), QStringLiteral("11000"));
  EXPECT_EQ(Child<QLineEdit>(&card, "vatEdit")->text(), QStringLiteral("1000"));
  EXPECT_EQ(Child<QLineEdit>(&card, "serviceEdit")->text(), QStringLiteral("0"));
  auto* installment = Child<QComboBox>(&card, "installmentCombo");
  // The installment list has 100 entries. Choosing index 3, "03 개월", puts "03" at offset 12 of the
  // sent message.
  EXPECT_EQ(installment->count(), 100);
  EXPECT_EQ(installment->itemText(3), QStringLiteral("03 개월"));
  installment->setCurrentIndex(3);
  Child<QComboBox>(&card, "specialCombo")->setCurrentIndex(1);
  SaveShot(&card, "SelfTran_Card");

  // The host refuses: its lines, no record, the window stays for another try.
  answer_ = Frame("SA", "8001", "411111**********", true);
  Click(&card, "requestButton");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].substr(12, 2), "03");
  EXPECT_EQ(sent_[0][66], 'R');
  EXPECT_EQ(card.last_outcome().kind, Kind::kRefused);
  EXPECT_EQ(card.last_outcome().message.substr(0, 8), "APPROVED");
  EXPECT_TRUE(card.isVisible());
  EXPECT_TRUE(store_.ReadDay(kTid, "20240331").empty());

  // Then approved (with the number in the clear in the frame): the receipt, signed, masked.
  answer_ = Frame("SA", "0000", kPan, true);
  sign_ = SignData();
  ASSERT_FALSE(sign_.empty());
  OnReceipt("receipt_credit_approval_signed");
  Click(&card, "requestButton");
  EXPECT_EQ(card.last_outcome().kind, Kind::kApproved);
  EXPECT_EQ(card.result(), QDialog::Accepted);
  EXPECT_TRUE(receipt_signed_);
  EXPECT_TRUE(receipt_text_.contains(QStringLiteral("941012**********")))
      << receipt_text_.toStdString();
  EXPECT_FALSE(receipt_text_.contains(QString::fromLatin1(kPan)));
  EXPECT_TRUE(receipt_text_.contains(QStringLiteral("서    명 : ")));
  std::vector<Record> day = store_.ReadDay(kTid, "20240331");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0][F::kInstallment], "03");
}

TEST_F(ManualWindowsTest, AFailedRecordWriteIsToldAndTheReceiptStillShows) {
  // The sync of the record file fails. The sale is still approved, the outcome's record result is
  // not OK, and its message becomes the not-written text. The receipt still opens.
  fs_.FailPath(testing_support::FaultFileSystem::Op::kSync, "KaloSelfTran");
  SelfTran_Card card(context_, Merchant(), {"  : 일반"});
  card.show();
  Child<QLineEdit>(&card, "amountEdit")->setText(QStringLiteral("5000"));
  answer_ = Frame("SA", "0000", "411111**********", true);
  OnReceipt(nullptr);
  Click(&card, "requestButton");
  EXPECT_EQ(card.last_outcome().kind, Kind::kApproved);
  EXPECT_NE(card.last_outcome().record_result, record_result::kOk);
  EXPECT_EQ(card.last_outcome().message, platform::Ko(manual_text::kRecordNotWritten));
  EXPECT_FALSE(receipt_text_.isEmpty()) << "the cashier still gets the slip";
}

TEST_F(ManualWindowsTest, CashWindowTypesIdentityAndASale) {
  SelfTran_Cash cash(context_, Merchant());
  cash.show();
  // The default type shows a fixed identity and disables the box. Index 2 enables an empty box.
  // "123" is refused as invalid with the identity message, and nothing is sent.
  auto* type = Child<QComboBox>(&cash, "typeCombo");
  auto* identity = Child<QLineEdit>(&cash, "identityEdit");
  EXPECT_EQ(type->currentText(), QStringLiteral("자진발급"));
  EXPECT_EQ(identity->text(), QStringLiteral("01000001234"));
  EXPECT_FALSE(identity->isEnabled());
  type->setCurrentIndex(2);  // 지출증빙
  EXPECT_TRUE(identity->isEnabled());
  EXPECT_TRUE(identity->text().isEmpty());
  identity->setText(QStringLiteral("123"));
  Child<QLineEdit>(&cash, "amountEdit")->setText(QStringLiteral("22000"));
  Click(&cash, "requestButton");
  EXPECT_EQ(cash.last_outcome().kind, Kind::kInvalid);
  EXPECT_EQ(cash.last_outcome().message, platform::Ko(manual_text::kIdentity));
  EXPECT_TRUE(sent_.empty());

  type->setCurrentIndex(1);  // 소득공제
  identity->setText(QString::fromLatin1(kIdentity));
  SaveShot(&cash, "SelfTran_Cash");
  // With type index 1 the request carries "00" at offset 12. The receipt names the type but never
  // shows the identity.
  answer_ = Frame("CA", "0000", kIdentity, false, "C0000001");
  OnReceipt("receipt_cash_approval");
  Click(&cash, "requestButton");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].substr(12, 2), "00");
  EXPECT_EQ(cash.last_outcome().kind, Kind::kApproved);
  EXPECT_TRUE(receipt_text_.contains(QStringLiteral("현금영수증(소득공제)")));
  EXPECT_FALSE(receipt_text_.contains(QString::fromLatin1(kIdentity)));
}

// "화면키" on the real on-screen keypad, which gives up after the entry time-out every other
// keypad and pad wait takes from SIGN_TIMEOUT (5-30 s): timed out, the box stays empty and the
// request is refused for the identity with nothing sent; typed and confirmed, the identity
// goes into the box and the receipt request carries it.
TEST_F(ManualWindowsTest, ScreenKeyTakesTheIdentityOrTimesOutAfterTheSettingsTimeOut) {
  MainWindow window;
  QtOperatorUi ui(&window);
  std::vector<int> timeouts;
  std::vector<int> codes;
  // The hook records each request's time-out and result code, passing a wait flag of 1 to the real
  // keypad.
  context_.ask_number = [&](const NumberEntryRequest& request) {
    timeouts.push_back(request.timeout_s);
    std::atomic<int> wait{1};
    EntryResult r = ui.AskNumber(request, wait);
    codes.push_back(r.code);
    return r;
  };
  // The tick is static, so a 5 ms tick lets each time-out end in milliseconds. It is set back to
  // 1000 at the end of the test.
  KeyInNewDlg::SetTickMs(5);
  struct Case {
    const char* sign_timeout;
    int seconds;
  };
  // SIGN_TIMEOUT is held between 5 and 30 seconds: "7" stays 7, "2" rises to 5, "99" falls to 30,
  // and an empty value gives 30. In every case the keypad times out as cancelled, the box stays
  // empty and the request is refused.
  for (Case c : {Case{"7", 7}, Case{"2", 5}, Case{"99", 30}, Case{"", 30}}) {
    SCOPED_TRACE(c.sign_timeout);
    config_.flags["CONFIG/SIGN_TIMEOUT"] = c.sign_timeout;
    SelfTran_Cash cash(context_, Merchant());
    cash.show();
    Child<QComboBox>(&cash, "typeCombo")->setCurrentIndex(1);  // 소득공제
    Child<QLineEdit>(&cash, "amountEdit")->setText(QStringLiteral("22000"));
    Click(&cash, "keypadButton");  // nobody types: the keypad times out
    ASSERT_FALSE(timeouts.empty());
    EXPECT_EQ(timeouts.back(), c.seconds);
    EXPECT_EQ(codes.back(), kEntryCancelled);
    EXPECT_TRUE(Child<QLineEdit>(&cash, "identityEdit")->text().isEmpty());
    Click(&cash, "requestButton");
    EXPECT_EQ(cash.last_outcome().kind, Kind::kInvalid);
    EXPECT_EQ(cash.last_outcome().message, platform::Ko(manual_text::kIdentity));
    EXPECT_TRUE(sent_.empty());
  }

  config_.flags["CONFIG/SIGN_TIMEOUT"] = "20";
  SelfTran_Cash cash(context_, Merchant());
  cash.show();
  Child<QComboBox>(&cash, "typeCombo")->setCurrentIndex(1);
  Child<QLineEdit>(&cash, "amountEdit")->setText(QStringLiteral("22000"));
  WhenOpen<KeyInNewDlg>("KeyInNewDlg", [](KeyInNewDlg* keypad) {
    SaveShot(keypad, "KeyInNewDlg_manual_cash");
    QTest::keyClicks(keypad, kIdentity);
    QTest::keyClick(keypad, Qt::Key_Enter);
  });
  Click(&cash, "keypadButton");
  EXPECT_EQ(timeouts.back(), 20);
  EXPECT_EQ(codes.back(), kEntryConfirmed);
  EXPECT_EQ(Child<QLineEdit>(&cash, "identityEdit")->text(), QString::fromLatin1(kIdentity));
  answer_ = Frame("CA", "0000", kIdentity, false, "C0000002");
  OnReceipt(nullptr);
  Click(&cash, "requestButton");
  EXPECT_EQ(cash.last_outcome().kind, Kind::kApproved);
  ASSERT_EQ(sent_.size(), 1u);
  // The typed identity is sent at offset 192 in an 18-wide field: 11 digits and 7 spaces.
  EXPECT_EQ(sent_[0].substr(192, 18), std::string(kIdentity) + std::string(18 - 11, ' '));
  KeyInNewDlg::SetTickMs(1000);
}

TEST_F(ManualWindowsTest, CancelWindowCancelsOnceAndAsksForTheIdentityAgain) {
  answer_ = Frame("SA", "0000", "411111**********", true);
  sign_ = SignData();
  // Two approvals are made directly through ManualTransaction, so the day file holds the credit at
  // record 0 and the cash receipt at record 1.
  ASSERT_EQ(manual_.Credit({kTid, "00", "11000", ' '}).kind, Kind::kApproved);
  answer_ = Frame("CA", "0000", kIdentity, false, "C0000001");
  ASSERT_EQ(manual_.Cash({kTid, platform::Ko("소득공제"), "22000", kIdentity}).kind,
            Kind::kApproved);
  const std::string file = store_.FileFor(kTid, "20240331");

  Record credit = store_.ReadRecord(file, 0);
  {
    SelfTran_Cancel cancel(context_, credit, file);
    cancel.show();
    EXPECT_EQ(cancel.windowTitle(), QStringLiteral("신용 승인취소"));
    EXPECT_EQ(Child<QLineEdit>(&cancel, "cardNumberEdit")->text(),
              QStringLiteral("411111**********"));
    SaveShot(&cancel, "SelfTran_Cancel");
    // Enter does not end it.
    QTest::keyClick(&cancel, Qt::Key_Return);
    EXPECT_TRUE(cancel.isVisible());
    answer_ = Frame("SC", "0000", "411111**********", true, "30012399");
    OnReceipt("receipt_credit_cancel_signed");
    Click(&cancel, "requestButton");
    EXPECT_TRUE(cancel.cancelled());
    // A credit cancel's message starts with "S1", and the receipt shows the amount negative.
    EXPECT_EQ(sent_.back().substr(0, 2), "S1");
    EXPECT_TRUE(receipt_signed_);
    EXPECT_TRUE(receipt_text_.contains(QStringLiteral("- 11,000")));
  }
  EXPECT_EQ(store_.ReadRecord(file, 0).status, '1');
  // Cancelled already: the window does not open and nothing is sent.
  const size_t sent = sent_.size();
  // A record that is already cancelled makes exec return Rejected at once, with nothing sent.
  SelfTran_Cancel again(context_, store_.ReadRecord(file, 0), file);
  EXPECT_EQ(again.exec(), QDialog::Rejected);
  EXPECT_EQ(sent_.size(), sent);

  SelfTran_Cancel cash(context_, store_.ReadRecord(file, 1), file);
  cash.show();
  EXPECT_EQ(cash.windowTitle(), QStringLiteral("현금영수증 승인취소"));
  auto* identity = Child<QLineEdit>(&cash, "identityEdit");
  // The cash cancel does not reuse the stored identity. An empty box is refused with the
  // cancel-identity message and the window stays until the number is typed again; then "C1" goes
  // out.
  EXPECT_TRUE(identity->isEnabled());
  EXPECT_TRUE(identity->text().isEmpty()) << "the number is typed again";
  Click(&cash, "requestButton");
  EXPECT_EQ(cash.last_outcome().message, platform::Ko(manual_text::kCancelIdentity));
  EXPECT_TRUE(cash.isVisible());
  identity->setText(QString::fromLatin1(kIdentity));
  answer_ = Frame("CC", "0000", kIdentity, false, "C0000002");
  OnReceipt("receipt_cash_cancel");
  Click(&cash, "requestButton");
  EXPECT_TRUE(cash.cancelled());
  EXPECT_EQ(sent_.back().substr(0, 2), "C1");
  EXPECT_TRUE(receipt_text_.contains(QStringLiteral("현금영수증 취소")));
}

TEST_F(ManualWindowsTest, SettingsWindowHoldsRatesAndSavesOnClose) {
  // The service rate starts at "0" and unused. Choosing "use" fills 10, and the up button makes it
  // 11. Typing 150 into the tax rate leaves 99.
  config_.flags["VIRTUAL_TRAN_INFO/SERVICE_USE"] = "N";
  config_.flags["VIRTUAL_TRAN_INFO/SERVICE_PER"] = "0";
  SelfTranSetting settings(config_);
  settings.show();
  auto* tax_rate = Child<QLineEdit>(&settings, "taxRate");
  auto* service_rate = Child<QLineEdit>(&settings, "serviceRate");
  EXPECT_EQ(tax_rate->text(), QStringLiteral("10"));
  EXPECT_TRUE(Child<QRadioButton>(&settings, "taxUse")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>(&settings, "serviceUnused")->isChecked());
  QTest::mouseClick(Child<QRadioButton>(&settings, "serviceUse"), Qt::LeftButton);
  EXPECT_EQ(service_rate->text(), QStringLiteral("10"));
  Click(&settings, "serviceUp");
  EXPECT_EQ(service_rate->text(), QStringLiteral("11"));
  tax_rate->clear();
  QTest::keyClicks(tax_rate, QStringLiteral("150"));
  EXPECT_EQ(tax_rate->text(), QStringLiteral("99"));
  SaveShot(&settings, "SelfTranSetting");

  // An empty service rate keeps the window open, yet the tax rate of 99 is already in the
  // configuration. With 5 the window closes accepted and saves Y and 5.
  service_rate->clear();
  Click(&settings, "closeButton");
  EXPECT_TRUE(settings.isVisible()) << "an empty rate keeps the window open";
  EXPECT_EQ(config_.flags["VIRTUAL_TRAN_INFO/TAX_PER"], "99");
  service_rate->setText(QStringLiteral("5"));
  Click(&settings, "closeButton");
  EXPECT_EQ(settings.result(), QDialog::Accepted);
  EXPECT_EQ(config_.flags["VIRTUAL_TRAN_INFO/SERVICE_USE"], "Y");
  EXPECT_EQ(config_.flags["VIRTUAL_TRAN_INFO/SERVICE_PER"], "5");
}

TEST_F(ManualWindowsTest, HistoryShowsEveryStatusTotalsCancelsAndCalendar) {
  // A day with an approval, a cancelled approval and its cancel, a cash receipt and its
  // cancel, and a line that is no record.
  sign_ = SignData();
  // The day ends up as: 0, an approval of 11000; 1, a 55000 approval on 02 installments; 2, the
  // cancel of 1; 3, an unsigned self-issued cash receipt; 4, its cancel; 5, a line of '!' of
  // record size.
  answer_ = Frame("SA", "0000", "411111**********", true, "30000001");
  ASSERT_EQ(manual_.Credit({kTid, "00", "11000", ' '}).kind, Kind::kApproved);
  answer_ = Frame("SA", "0000", "540000**********", true, "30000002");
  ASSERT_EQ(manual_.Credit({kTid, "02", "55000", ' '}).kind, Kind::kApproved);
  const std::string file = store_.FileFor(kTid, "20240331");
  answer_ = Frame("SC", "0000", "540000**********", true, "30000003");
  ASSERT_EQ(manual_.Cancel(store_.ReadRecord(file, 1), file).kind, Kind::kApproved);
  sign_.clear();
  answer_ = Frame("CA", "0000", kIdentity, false, "C0000001");
  ASSERT_EQ(manual_.Cash({kTid, platform::Ko("자진발급"), "3000", ""}).kind, Kind::kApproved);
  answer_ = Frame("CC", "0000", kIdentity, false, "C0000002");
  ASSERT_EQ(manual_.Cancel(store_.ReadRecord(file, 3), file).kind, Kind::kApproved);
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << std::string(kRecordLineSize - 2, '!') << "\r\n";
  }

  TranHistory history(context_, store_, kTid);
  history.show();
  QTableWidget* list = history.list();
  // Six rows, including the unparsable line. Totals: approvals 11000 + 55000 = 66,000, one cancel
  // of 55,000, net 11,000. The cancelled approval gets its mark and background, and the cancel row
  // gets the red text.
  ASSERT_EQ(history.row_count(), 6);
  EXPECT_FALSE(Child<QLabel>(&history, "emptyNotice")->isVisible());
  EXPECT_EQ(Child<QPushButton>(&history, "dateButton")->text(), QStringLiteral("2024년 3월 31일"));
  EXPECT_EQ(list->item(1, 2)->text(), QStringLiteral("신용승인"));
  EXPECT_EQ(list->item(1, 10)->text(), QStringLiteral("취소"));
  EXPECT_EQ(list->item(1, 2)->background().color(), QColor(250, 250, 210));
  EXPECT_EQ(list->item(2, 2)->text(), QStringLiteral("신용취소"));
  EXPECT_EQ(list->item(2, 2)->foreground().color(), QColor(180, 0, 0));
  EXPECT_EQ(list->item(5, 0)->text(), QStringLiteral("5"));
  EXPECT_TRUE(list->item(5, 2)->text().isEmpty()) << "a line that is no record keeps its row";
  const QString totals = Child<QLabel>(&history, "totalsLine")->text();
  EXPECT_TRUE(
      totals.contains(QStringLiteral("신용 승인 2건 66,000원, 취소 1건 55,000원, 합계 "
                                     "11,000원")))
      << totals.toStdString();
  SaveShot(&history, "TranHistory");

  // The first row's cancel goes through the cancel window and the day is shown again.
  list->selectRow(0);
  answer_ = Frame("SC", "0000", "411111**********", true, "30000004");
  WhenOpen<SelfTran_Cancel>("SelfTran_Cancel", [this](SelfTran_Cancel* c) {
    OnReceipt(nullptr);
    Click(c, "requestButton");
  });
  // CancelSelected opens the cancel window. Its watcher arms the receipt and clicks request, then
  // the day is reloaded with a seventh row. A second cancel of the same row sends nothing.
  history.CancelSelected();
  ASSERT_EQ(history.row_count(), 7);
  EXPECT_EQ(list->item(0, 10)->text(), QStringLiteral("취소"));
  // A cancelled row is not offered again: nothing goes out.
  const size_t sent = sent_.size();
  list->selectRow(0);
  history.CancelSelected();
  EXPECT_EQ(sent_.size(), sent);

  // Receipt of a row, again read from the file.
  list->selectRow(0);
  OnReceipt(nullptr);
  history.ReceiptOfSelected();
  EXPECT_TRUE(receipt_text_.contains(QStringLiteral("신용승인")));

  // Another day, empty; and back through the calendar.
  Click(&history, "nextDayButton");
  EXPECT_EQ(history.date(), "20240401");
  EXPECT_EQ(history.row_count(), 0);
  EXPECT_TRUE(Child<QLabel>(&history, "emptyNotice")->isVisible());
  WhenOpen<CalendarDlg>("CalendarDlg", [this](CalendarDlg* calendar) {
    EXPECT_EQ(Child<QLabel>(calendar, "monthTitle")->text(), QStringLiteral("2024년 4월"));
    Click(calendar, "prevMonthButton");
    EXPECT_EQ(Child<QLabel>(calendar, "monthTitle")->text(), QStringLiteral("2024년 3월"));
    QTest::mouseClick(Child<QPushButton>(calendar, "day31"), Qt::LeftButton);
    SaveShot(calendar, "CalendarDlg");
    Click(calendar, "okButton");
  });
  Click(&history, "dateButton");
  EXPECT_EQ(history.date(), "20240331");
  EXPECT_EQ(history.row_count(), 7);
}

// The receipt of a record holding the number in the clear (an old or foreign file).
Record RecordOf(char kind, bool signed_record) {
  // The record holds the number in the clear. Kinds '0' and '1' get type "2" and kPan; other kinds
  // get type "1" and kIdentity. Sign data is added only when signed_record is set.
  Record r;
  r.index = 0;
  r.status = '0';
  r[F::kKind] = std::string(1, kind);
  r[F::kType] = kind <= '1' ? "2" : "1";
  r[F::kDateTime] = "2403311530";
  r[F::kTerminalId] = kTid;
  r[F::kInstallment] = "00";
  r[F::kAmount] = "000011000";
  r[F::kServiceCharge] = "000000000";
  r[F::kVat] = "000001000";
  r[F::kApprovalDate] = "240331";
  r[F::kApprovalNumber] = "30012345";
  r[F::kCardNumber] = kind <= '1' ? kPan : kIdentity;
  r[F::kIssuer] = platform::Ko("테스트카드");
  r[F::kMessage1] = "APPROVED";
  r[F::kBusinessNumber] = "1018112345";
  r[F::kMerchantName] = platform::Ko("한국상점");
  r[F::kRepresentative] = platform::Ko("홍길동");
  r[F::kTelephone] = "02-123-4567";
  r[F::kAddress] = platform::Ko("서울시 중구 세종대로 1");
  if (signed_record) r[F::kSignData] = SignData();
  return r;
}

TEST_F(ManualWindowsTest, ReceiptOfEveryKindMaskedWithItsSignatureAndAsAPicture) {
  struct Case {
    const char* shot;
    char kind;
    bool signed_record;
    SignBmpWriter writer;
    bool picture;  // a signature picture is shown
  };
  // A writer that always fails with -96 means no signature picture, yet the signed record still
  // keeps the picture's area visible.
  const SignBmpWriter failing = [](const std::string&, const std::string&) { return -96; };
  const std::vector<Case> cases = {
      {"receipt_credit_approval", '0', false, CardelmSignBmpWriter(), false},
      {"receipt_credit_cancel", '1', false, CardelmSignBmpWriter(), false},
      {"receipt_credit_approval_signature_failed", '0', true, failing, false},
      {"receipt_cash_approval_unsigned", '2', false, CardelmSignBmpWriter(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    ReceiptDlg receipt(RecordOf(c.kind, c.signed_record), c.writer);
    receipt.show();
    ASSERT_TRUE(receipt.shown());
    EXPECT_EQ(receipt.signature().isNull(), !c.picture);
    auto* picture = Child<QLabel>(&receipt, "signaturePicture");
    // A signed record keeps its (white) area even when the picture could not be made.
    EXPECT_EQ(picture->isVisible(), c.signed_record);
    const QString text = Child<QPlainTextEdit>(&receipt, "receiptText")->toPlainText();
    EXPECT_FALSE(text.contains(QString::fromLatin1(kPan)));
    EXPECT_FALSE(text.contains(QString::fromLatin1(kIdentity)));
    SaveShot(&receipt, c.shot);
  }

  // The picture of a signed receipt: a PNG with the text and the signature's ink.
  ReceiptDlg signed_receipt(RecordOf('0', true), CardelmSignBmpWriter());
  ASSERT_FALSE(signed_receipt.signature().isNull());
  // The signature image is 128 by 64.
  EXPECT_EQ(signed_receipt.signature().size(), QSize(128, 64));
  const QString png = QString::fromStdString(home_.File("receipt.png"));
  ASSERT_TRUE(signed_receipt.SaveAsPicture(png));
  QImage saved(png, "PNG");
  ASSERT_FALSE(saved.isNull());
  // Rendering the same text without a signature gives the size to compare against. Equal size but
  // different pixels shows the ink was drawn.
  const QImage unsigned_picture = RenderReceipt(signed_receipt.text(), QImage(), true);
  EXPECT_EQ(saved.size(), unsigned_picture.size());
  EXPECT_NE(saved.convertToFormat(QImage::Format_RGB32),
            unsigned_picture.convertToFormat(QImage::Format_RGB32))
      << "the signature's ink is on the picture";
  saved.save(QStringLiteral(ORDO_SHOTS_DIR "/receipt_picture_signed.png"));

  // The history row and the cancel window of such a record mask it too.
  EXPECT_EQ(ToHistoryRow(RecordOf('0', false), 0)[HistoryColumn::kCardNumber], "941012**********");
  EXPECT_EQ(ToHistoryRow(RecordOf('2', false), 0)[HistoryColumn::kCardNumber], "010****5678");
  SelfTran_Cancel cancel(context_, RecordOf('0', false), "");
  EXPECT_EQ(Child<QLineEdit>(&cancel, "cardNumberEdit")->text(),
            QStringLiteral("941012**********"));

  // No receipt for a line that is no record: the window does not open.
  ReceiptDlg none(Record(), CardelmSignBmpWriter());
  EXPECT_FALSE(none.shown());
  EXPECT_EQ(none.exec(), QDialog::Rejected);
}

}  // namespace
}  // namespace ordovan::ui
