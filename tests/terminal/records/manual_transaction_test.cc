// The manual transactions' messages byte for byte, the amount split and the rate clamp, the
// checks before anything is sent, and the records they write, against a scripted dispatcher.
#include "terminal/records/manual_transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/record_store.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/records/manual_messages.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/fixed_text.h"

namespace ordovan {
namespace {

using fixed::At;
using fixed::ExpectLayout;
using fixed::FixedText;
using fixed::L;
using fixed::Sp;
using Kind = ManualOutcome::Kind;
using F = RecordField;

// Ten characters, which fill the terminal ID slot at offsets 2 to 11 of every message built here;
// the nine-character "123456789" below is rejected for that reason.
constexpr char kTid[] = "1234567890";
// A full card number that no file may hold: TearDown searches the whole test home for it, so any
// record written unmasked fails the test.
constexpr char kPan[] = "9410123412341234";

// A credit approval is 1207 bytes, and each amount is a zero-padded nine-digit field. Here 11000
// becomes "000011000" at offset 14, 0 goes to 23 and 1000 goes to 32.
TEST(ManualMessagesTest, CreditApprovalAndCancelByteForByte) {
  std::string s0 = BuildCreditApprovalMessage(kTid, "03", 11000, 0, 1000, 'R');
  ASSERT_EQ(s0.size(), 1207u);
  // The installment code sits at 12, right after the ID. Offset 66 holds the one-character WCC and
  // everything after it is spaces.
  ExpectLayout(s0, {{0, "S0"},
                    {2, kTid},
                    {12, "03"},
                    {14, "000011000"},
                    {23, "000000000"},
                    {32, "000001000"},
                    {41, Sp(25)},
                    {66, "R"},
                    {67, Sp(1140)}});
  // A WCC other than 'R' is not copied into offset 66: 'x' comes out as a space.
  EXPECT_EQ(BuildCreditApprovalMessage(kTid, "00", 5, 0, 0, 'x')[66], ' ');

  // The cancel is built only from a stored record, so these fields are the ones it reads. The
  // fields keep their record order, with service charge at 23 and VAT at 32.
  Record r;
  r.index = 4;
  r.status = '0';
  r[F::kKind] = "0";
  r[F::kTerminalId] = kTid;
  r[F::kInstallment] = "00";
  r[F::kAmount] = "000011000";
  r[F::kServiceCharge] = "000001000";
  r[F::kVat] = "000000909";
  r[F::kApprovalNumber] = "12345678";
  r[F::kApprovalDate] = "240331";
  r[F::kWcc] = "R";
  std::string s1 = BuildCreditCancelMessage(r);
  ASSERT_EQ(s1.size(), 1207u);
  // The approval number is left-aligned in 12 columns at 41 and the six-character approval date
  // sits at 53. Seven spaces then lead up to the WCC at 66.
  ExpectLayout(s1, {{0, "S1"},
                    {2, kTid},
                    {12, "00"},
                    {14, "000011000"},
                    {23, "000001000"},
                    {32, "000000909"},
                    {41, L("12345678", 12)},
                    {53, "240331"},
                    {59, Sp(7)},
                    {66, "R"},
                    {67, Sp(1140)}});
  // The cancel drops an "I" WCC to a space, the same way the approval drops 'x'.
  r[F::kWcc] = "I";
  EXPECT_EQ(BuildCreditCancelMessage(r)[66], ' ');
}

// A cash approval is 210 bytes. The expense-proof type is written as "01" at 12, a fixed 'I' goes
// at 127, and the typed identity is left-aligned in 18 columns at 192.
TEST(ManualMessagesTest, CashApprovalAndCancelByteForByte) {
  std::string c0 =
      BuildCashApprovalMessage(kTid, ReceiptType::kExpenseProof, 11000, 0, 1000, "1234567890");
  ASSERT_EQ(c0.size(), 210u);
  ExpectLayout(c0, {{0, "C0"},
                    {2, kTid},
                    {12, "01"},
                    {14, "000011000"},
                    {23, "000000000"},
                    {32, "000001000"},
                    {41, Sp(86)},
                    {127, "I"},
                    {128, Sp(64)},
                    {192, L("1234567890", 18)}});
  // Self-issued: the fixed number, whatever the box held.
  std::string self = BuildCashApprovalMessage(kTid, ReceiptType::kSelfIssued, 500, 0, 0, "999");
  // The self-issued type is written as "02".
  EXPECT_EQ(self.substr(12, 2), "02");
  EXPECT_EQ(self.substr(192), L("01000001234", 18));

  // The cash cancel takes the receipt type code and the identity as arguments rather than from the
  // record. It also puts a fixed "1" at 59, after the original approval number and date.
  Record r;
  r[F::kTerminalId] = kTid;
  r[F::kAmount] = "000011000";
  r[F::kServiceCharge] = "000000000";
  r[F::kVat] = "000001000";
  r[F::kApprovalNumber] = "87654321";
  r[F::kApprovalDate] = "240330";
  std::string c1 = BuildCashCancelMessage(r, "00", "01012345678");
  ASSERT_EQ(c1.size(), 210u);
  ExpectLayout(c1, {{0, "C1"},
                    {2, kTid},
                    {12, "00"},
                    {14, "000011000"},
                    {23, "000000000"},
                    {32, "000001000"},
                    {41, L("87654321", 12)},
                    {53, "240330"},
                    {59, "1"},
                    {60, Sp(67)},
                    {127, "I"},
                    {128, Sp(64)},
                    {192, L("01012345678", 18)}});
  // Type "02" with an empty identity falls back to the same fixed self-issued number that the
  // approval uses.
  EXPECT_EQ(BuildCashCancelMessage(r, "02", "").substr(192), L("01000001234", 18));
}

// Every share is truncated, and the service charge is taken before VAT. For example, 11000 at 10%
// gives service 11000*10/110 = 1000, then VAT (11000-1000)*10/110 = 909.09, which becomes 909. A
// tax setting that is off zeroes the VAT whatever the rate is.
TEST(ManualMessagesTest, SplitAndRates) {
  struct Case {
    long long amount;
    TaxSettings tax;
    long long service, vat;
  };
  // The last case gives 999999999*99/199 = 497487436 for service and (999999999-497487436)*99/199
  // = 249993687 for VAT. Both are floors, and the amounts stay within long long.
  const std::vector<Case> cases = {
      {11000, {true, 10, false, 0}, 0, 1000},
      {11000, {true, 10, true, 10}, 1000, 909},
      {1, {true, 10, false, 0}, 0, 0},
      {10, {true, 10, false, 0}, 0, 0},
      {11, {true, 10, false, 0}, 0, 1},
      {11000, {false, 10, true, 0}, 0, 0},
      {1000, {true, 10, false, 0}, 0, 90},
      {999999999, {true, 99, true, 99}, 497487436, 249993687},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    AmountSplit s = SplitAmount(c.amount, c.tax);
    EXPECT_EQ(s.service, c.service);
    EXPECT_EQ(s.vat, c.vat);
  }
  // ClampRate reads the leading digits, turns text without digits or with a minus sign into 0, and
  // caps any value at 99, including one too long to fit an int.
  const std::vector<std::pair<const char*, int>> rates = {
      {"10", 10},  {"0", 0},      {"99", 99},
      {"100", 99}, {"-5", 0},     {"abc", 0},
      {"", 0},     {"12abc", 12}, {"99999999999999999999", 99}};
  for (const auto& [text, rate] : rates) EXPECT_EQ(ClampRate(text), rate) << text;

  // The TAX_USE flag still counts as on with trailing spaces, and the unparsable rate loads as 0.
  // Loading also writes SERVICE_USE "N" and SERVICE_PER "0" back into the config.
  FakeModule config;
  config.flags["VIRTUAL_TRAN_INFO/TAX_USE"] = "Y  ";
  config.flags["VIRTUAL_TRAN_INFO/TAX_PER"] = "abc";
  TaxSettings t = LoadTaxSettings(config);
  EXPECT_TRUE(t.tax_use);
  EXPECT_EQ(t.tax_per, 0);
  EXPECT_EQ(SplitAmount(11000, t).vat, 0);
  EXPECT_EQ(config.flags["VIRTUAL_TRAN_INFO/SERVICE_USE"], "N");
  EXPECT_EQ(config.flags["VIRTUAL_TRAN_INFO/SERVICE_PER"], "0");
}

// A response frame as the credit (248) or cash (188) handler answers.
std::string Frame(const std::string& code, const std::string& result, const std::string& card,
                  bool credit, const std::string& number = "30012345") {
  // Response frames are 248 bytes for credit and 188 for cash. The code sits at 0, the ID at 2,
  // the four-character result at 12 ("0000" approves, any other value shown here refuses), the
  // card at 18, the date-time at 38 and the approval number at 48.
  FixedText f(credit ? 248 : 188);
  f.Put(0, code).Put(2, kTid).Put(12, result).Put(16, "03").Put(18, card);
  f.Put(38, "2403311530").Put(48, number);
  // Credit frames carry issuer and acquirer names and four message lines, each 32 wide. Cash
  // frames carry their four lines from offset 60.
  if (credit) {
    f.Put(60, platform::Ko("테스트카드")).Put(78, platform::Ko("테스트매입"));
    f.Put(113, "LINE ONE").Put(145, "LINE TWO").Put(177, "LINE THREE").Put(209, "LINE FOUR");
  } else {
    f.Put(60, "CASH ONE").Put(92, "CASH TWO").Put(124, "CASH THREE").Put(156, "CASH FOUR");
  }
  return f.str();
}

class ManualTransactionTest : public ::testing::Test {
 protected:
  // The fixed clock supplies the record date-time "2403311530" and the day of the store file. The
  // business name is longer than the 20 bytes a record keeps.
  ManualTransactionTest() {
    clock_.SetLocal(2024, 3, 31, 15, 30);
    config_.flags["VIRTUAL_TRAN_INFO/TAX_USE"] = "Y";
    config_.flags["VIRTUAL_TRAN_INFO/TAX_PER"] = "10";
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_NUM"] = "1018112345";
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_NAME"] =
        platform::Ko("한국상점주식회사의아주긴이름입니다");
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_MAN"] = platform::Ko("홍길동");
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_TEL"] = "02-123-4567";
    config_.flags["VIRTUAL_TRAN_INFO/BIZ_ADDR"] = platform::Ko("서울시 중구");
  }
  // Runs after every test, so each scenario must leave the full card number nowhere under the home
  // directory.
  void TearDown() override {
    EXPECT_EQ(testing_support::ClearTextFindings(home_.path(), {kPan}), "");
  }

  // The scripted dispatcher keeps each message and reads own_ui_ while the send is in progress. It
  // returns answer_rc_ when that is nonzero and the answer's length otherwise. The sign callback
  // hands over sign_ as the signature data.
  ManualTransaction Manual() {
    return ManualTransaction(
        config_, store_,
        [this](const std::string& message, std::string* response) {
          sent_.push_back(message);
          seen_own_ui_ = own_ui_.load();
          *response = answer_;
          return answer_rc_ ? answer_rc_ : static_cast<int>(answer_.size());
        },
        &own_ui_, [this] { return sign_; });
  }

  // Declaration order matters: store_ is built from home_, clock_ and fs_, so those must be
  // declared above it.
  testing_support::TempDir home_;
  platform::ManualClock clock_;
  testing_support::FaultFileSystem fs_;
  RecordStore store_{home_.path(), clock_, &fs_};
  FakeModule config_;
  // This is 1 during the send in the approval test and 0 afterwards.
  std::atomic<int> own_ui_{0};
  int seen_own_ui_ = 0;
  std::vector<std::string> sent_;
  std::string answer_;
  // A nonzero value makes the dispatcher report failure no matter what answer_ holds.
  int answer_rc_ = 0;
  std::string sign_;
};

// Invalid input comes back as kInvalid with its message. The countdown is 5 seconds for ID,
// identity and type errors and 3 for amount errors, and the dialog stays open.
TEST_F(ManualTransactionTest, ChecksBeforeSendingAndTheirMessages) {
  ManualTransaction manual = Manual();
  struct Case {
    const char* what;
    ManualOutcome outcome;
    const char* message;
    int countdown;
  };
  using CI = ManualTransaction::CashInput;
  const std::string deduction = platform::Ko("소득공제");
  // Each call runs while the vector is built, so all the checks have run before the loop looks at
  // their outcomes. "1000000000" is ten digits, one more than the amount field holds.
  const std::vector<Case> cases = {
      {"short terminal ID", manual.Credit({"123456789", "00", "1000", ' '}),
       manual_text::kTerminalId, 5},
      {"empty amount", manual.Credit({kTid, "00", "", ' '}), manual_text::kAmount, 3},
      {"zero amount", manual.Credit({kTid, "00", "0", ' '}), manual_text::kAmount, 3},
      {"amount not a number", manual.Credit({kTid, "00", "12a", ' '}), manual_text::kAmount, 3},
      {"amount too wide", manual.Credit({kTid, "00", "1000000000", ' '}), manual_text::kAmount, 3},
      {"cash: terminal ID", manual.Cash(CI{"", deduction, "1000", "01012345678"}),
       manual_text::kTerminalId, 5},
      {"cash: short identity", manual.Cash(CI{kTid, platform::Ko("지출증빙"), "1000", "123"}),
       manual_text::kIdentity, 5},
      {"cash: unknown type", manual.Cash(CI{kTid, "??", "1000", "01012345678"}),
       manual_text::kReceiptType, 5},
      {"cash: amount", manual.Cash(CI{kTid, deduction, "0", "01012345678"}), manual_text::kAmount,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.outcome.kind, Kind::kInvalid);
    EXPECT_EQ(c.outcome.message, platform::Ko(c.message));
    EXPECT_EQ(c.outcome.countdown_s, c.countdown);
    EXPECT_FALSE(c.outcome.close);
  }
  // None of the rejected inputs reached the dispatcher.
  EXPECT_TRUE(sent_.empty());
}

// A negative dispatcher code gives kError with a 10-second countdown.
TEST_F(ManualTransactionTest, ErrorsAndRefusalsWriteNoRecord) {
  ManualTransaction manual = Manual();
  answer_rc_ = -35;
  ManualOutcome o = manual.Credit({kTid, "00", "11000", ' '});
  EXPECT_EQ(o.kind, Kind::kError);
  EXPECT_EQ(o.message, platform::Ko("거래오류발생\r\n다시 시도해주세요."));
  EXPECT_EQ(o.countdown_s, 10);

  answer_rc_ = 0;
  // Any answer shorter than 17 bytes is treated as an error, not parsed.
  answer_ = "SA1234567890000";  // shorter than 17
  EXPECT_EQ(manual.Credit({kTid, "00", "11000", ' '}).kind, Kind::kError);

  // A non-"0000" result is a refusal. Its message joins the frame's four 32-wide lines with CR LF.
  answer_ = Frame("SA", "8001", "411111**********", true);
  o = manual.Credit({kTid, "00", "11000", ' '});
  EXPECT_EQ(o.kind, Kind::kRefused);
  EXPECT_EQ(o.message, L("LINE ONE", 32) + "\r\n" + L("LINE TWO", 32) + "\r\n" +
                           L("LINE THREE", 32) + "\r\n" + L("LINE FOUR", 32));
  EXPECT_FALSE(o.close);

  answer_ = Frame("CA", "9999", "010****5678", false);
  o = manual.Cash({kTid, platform::Ko("자진발급"), "11000", ""});
  EXPECT_EQ(o.kind, Kind::kRefused);
  EXPECT_EQ(o.message.substr(0, 8), "CASH ONE");
  // The store folder does not exist, so neither errors nor refusals wrote a record.
  EXPECT_FALSE(platform::DirExists(store_.folder()));
}

// The record's card field comes out as the first six digits plus asterisks even though the frame
// carried all sixteen digits.
TEST_F(ManualTransactionTest, AnApprovalIsRecordedWithTheCardMaskedAndItsSignData) {
  ManualTransaction manual = Manual();
  // Even a frame that carried the number in the clear leaves the record masked.
  answer_ = Frame("SA", "0000", kPan, true);
  sign_ = "U0lHTkRBVEE=";
  ManualOutcome o = manual.Credit({kTid, "03", "11000", ' '});
  ASSERT_EQ(o.kind, Kind::kApproved);
  EXPECT_TRUE(o.close);
  EXPECT_EQ(seen_own_ui_, 1);
  EXPECT_EQ(own_ui_.load(), 0);
  // Offsets 12 to 40: installment "03", amount 11000, service 0, and VAT 11000*10/110 = 1000 from
  // the fixture's 10% tax.
  EXPECT_EQ(sent_.back().substr(12, 29), "03000011000000000000000001000");
  EXPECT_EQ(o.record_result, record_result::kOk);
  EXPECT_EQ(o.location.file, store_.FileFor(kTid, "20240331"));
  EXPECT_EQ(o.location.index, 0);

  // This is the first line of the day's file. The WCC is recorded as "I" although the input passed
  // ' '.
  Record r = store_.ReadRecord(o.location.file, 0);
  ASSERT_TRUE(r.valid());
  EXPECT_EQ(r.status, '0');
  const std::vector<std::pair<F, std::string>> expected = {
      {F::kKind, "0"},
      {F::kType, "2"},
      {F::kDateTime, "2403311530"},
      {F::kTerminalId, kTid},
      {F::kInstallment, "03"},
      {F::kAmount, "000011000"},
      {F::kServiceCharge, "000000000"},
      {F::kVat, "000001000"},
      {F::kApprovalDate, "240331"},
      {F::kApprovalNumber, "30012345"},
      {F::kWcc, "I"},
      {F::kCardNumber, "941012**********"},
      {F::kIssuer, platform::Ko("테스트카드")},
      {F::kMessage4, "LINE FOUR"},
      {F::kSignData, "U0lHTkRBVEE="},
      {F::kBusinessNumber, "1018112345"},
      {F::kMerchantName, platform::Ko("한국상점주식회사의아")},  // cut at 20 bytes
      {F::kRepresentative, platform::Ko("홍길동")},
  };
  for (const auto& [field, value] : expected) {
    EXPECT_EQ(r[field], value) << static_cast<int>(field);
  }
  EXPECT_EQ(o.record[F::kApprovalNumber], "30012345");
}

// A cash sale records kind "2" and no sign data. Moving the clock forward makes the cancel land in
// a later day's file.
TEST_F(ManualTransactionTest, ACancelOnALaterDayGoesToThatDayAndMarksTheApprovalWhereItWas) {
  ManualTransaction manual = Manual();
  answer_ = Frame("CA", "0000", "01012345678", false, "C0000001");
  ManualOutcome sale = manual.Cash({kTid, platform::Ko("소득공제"), "11000", "01012345678"});
  ASSERT_EQ(sale.kind, Kind::kApproved);
  Record approval = store_.ReadRecord(sale.location.file, sale.location.index);
  EXPECT_EQ(approval[F::kKind], "2");
  EXPECT_EQ(approval[F::kType], "0");
  EXPECT_EQ(approval[F::kCardNumber], "010****5678");
  EXPECT_TRUE(approval[F::kSignData].empty());

  clock_.SetLocal(2024, 4, 2, 9, 0);
  // A cash receipt of type 00 needs its number typed again.
  ManualOutcome again = manual.Cancel(approval, sale.location.file);
  EXPECT_EQ(again.kind, Kind::kInvalid);
  EXPECT_EQ(again.message, platform::Ko(manual_text::kCancelIdentity));
  EXPECT_FALSE(again.close);

  // The cancel sends C1 with the sale's approval number at 41. It writes its own record, with
  // status '1' and kind "3", at index 0 of the new day's file, and sets the sale's line to status
  // '1' in the old file.
  answer_ = Frame("CB", "0000", "01012345678", false, "C0000002");
  ManualOutcome cancel = manual.Cancel(approval, sale.location.file, "01012345678");
  ASSERT_EQ(cancel.kind, Kind::kApproved);
  EXPECT_EQ(sent_.back().substr(0, 2), "C1");
  EXPECT_EQ(sent_.back().substr(41, 12), L("C0000001", 12));
  EXPECT_EQ(cancel.location.file, store_.FileFor(kTid, "20240402"));
  EXPECT_EQ(cancel.mark_result, record_result::kOk);
  Record cancel_record = store_.ReadRecord(cancel.location.file, 0);
  EXPECT_EQ(cancel_record.status, '1');
  EXPECT_EQ(cancel_record[F::kKind], "3");
  EXPECT_EQ(store_.ReadRecord(sale.location.file, 0).status, '1');

  // Cancelled once: the dialog closes at once the next time.
  Record marked = store_.ReadRecord(sale.location.file, 0);
  size_t sent = sent_.size();
  // An approval whose status is already '1' is ignored without sending, and the dialog closes with
  // no message.
  ManualOutcome twice = manual.Cancel(marked, sale.location.file, "01012345678");
  EXPECT_EQ(twice.kind, Kind::kIgnored);
  EXPECT_TRUE(twice.close);
  EXPECT_TRUE(twice.message.empty());
  // A cancel record is no approval.
  EXPECT_EQ(manual.Cancel(cancel_record, cancel.location.file).kind, Kind::kIgnored);
  EXPECT_EQ(sent_.size(), sent);
}

// The mark checks the stored line against the record before writing it. A copy whose index points
// at a different line gets kMismatch, even though the host approved the cancel.
TEST_F(ManualTransactionTest, ACancelOfAStaleCopyNeverMarksAnotherLine) {
  ManualTransaction manual = Manual();
  answer_ = Frame("SA", "0000", "411111**********", true, "11111111");
  ManualOutcome first = manual.Credit({kTid, "00", "1000", ' '});
  answer_ = Frame("SA", "0000", "411111**********", true, "22222222");
  ManualOutcome second = manual.Credit({kTid, "00", "2000", ' '});
  ASSERT_EQ(second.location.index, 1);
  // The history's copy says index 0 but holds the second approval (a file replaced behind
  // the window's back): the host cancels what was asked, the wrong line stays untouched.
  Record stale = store_.ReadRecord(second.location.file, 1);
  stale.index = 0;
  answer_ = Frame("SB", "0000", "411111**********", true, "33333333");
  ManualOutcome cancel = manual.Cancel(stale, second.location.file);
  EXPECT_EQ(cancel.kind, Kind::kApproved);
  EXPECT_EQ(cancel.mark_result, record_result::kMismatch);
  EXPECT_EQ(cancel.message, platform::Ko(manual_text::kMarkNotWritten));
  // The line the stale index points to keeps status '0'.
  EXPECT_EQ(store_.ReadRecord(first.location.file, 0).status, '0');
}

// A sync failure on a path containing "KaloSelfTran" leaves the approval approved. The failure is
// reported as kSync with the not-written message.
TEST_F(ManualTransactionTest, AFailedRecordWriteIsToldToTheOperator) {
  ManualTransaction manual = Manual();
  answer_ = Frame("SA", "0000", "411111**********", true);
  fs_.FailPath(testing_support::FaultFileSystem::Op::kSync, "KaloSelfTran");
  ManualOutcome o = manual.Credit({kTid, "00", "1000", ' '});
  EXPECT_EQ(o.kind, Kind::kApproved);
  EXPECT_EQ(o.record_result, record_result::kSync);
  EXPECT_EQ(o.message, platform::Ko(manual_text::kRecordNotWritten));
  // The receipt is still shown from the record in memory.
  EXPECT_TRUE(o.record.valid());
  EXPECT_EQ(o.record[F::kApprovalNumber], "30012345");
}

}  // namespace
}  // namespace ordovan
