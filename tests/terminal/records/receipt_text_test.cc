// The receipt text of each record kind, its amounts, dates and column widths, and the
// history rows of a day.
#include "terminal/records/receipt_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ledger/record_store.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/records/history_rows.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

using F = RecordField;
using platform::Ko;

Record Sample(char kind, std::string sign = {}) {
  Record r;
  r.index = 0;
  r.status = kind == '1' || kind == '3' ? '1' : '0';
  r[F::kKind] = std::string(1, kind);
  r[F::kType] = kind <= '1' ? "2" : "1";
  r[F::kDateTime] = "2403311530";
  r[F::kTerminalId] = "1234567890";
  r[F::kInstallment] = kind <= '1' ? "03" : "01";
  r[F::kAmount] = "000001000";
  r[F::kServiceCharge] = "000000000";
  r[F::kVat] = "000000091";
  r[F::kApprovalDate] = "240331";
  r[F::kApprovalNumber] = "30012345";
  r[F::kWcc] = "I";
  // Held in the clear on purpose: the receipt masks whatever the record holds.
  r[F::kCardNumber] = kind <= '1' ? "9410123412341234" : "01012345678";
  r[F::kIssuer] = Ko("테스트카드");
  r[F::kAcquirer] = Ko("테스트매입");
  r[F::kMessage1] = "LINE 1";
  r[F::kMessage4] = "LINE 4";
  r[F::kSignData] = std::move(sign);
  r[F::kBusinessNumber] = "1018112345";
  r[F::kMerchantName] = Ko("한국상점");
  r[F::kRepresentative] = Ko("홍길동");
  r[F::kTelephone] = "02-123-4567";
  r[F::kAddress] = Ko("서울시 중구");
  return r;
}

// Text left after the last CR LF fails the test and is dropped, so a receipt must end every line,
// including the last one, with CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Leading zeros are dropped, groups of three get commas, text that is not a number prints 0, and a
// true second argument adds "- ". Dates of 12, 10 or 6 characters are reformatted, and other
// lengths come back unchanged.
TEST(ReceiptTextTest, PiecesByTable) {
  const std::vector<std::pair<std::pair<const char*, bool>, const char*>> amounts = {
      {{"000001000", false}, "1,000"},
      {{"000011000", true}, "- 11,000"},
      {{"000000000", false}, "0"},
      {{"000000091", false}, "91"},
      {{"999999999", false}, "999,999,999"},
      {{"100000", false}, "100,000"},
      {{"12a", false}, "0"},
      {{"", true}, "- 0"}};
  for (const auto& [in, out] : amounts) EXPECT_EQ(ReceiptAmount(in.first, in.second), out);
  const std::vector<std::pair<const char*, const char*>> dates = {
      {"202403311530", "2024-03-31 15:30"},
      {"2403311530", "24-03-31 15:30"},
      {"240331", "24-03-31"},
      {"2403", "2403"},
      {"", ""}};
  for (const auto& [in, out] : dates) EXPECT_EQ(ReceiptDate(in), out);
  // The label takes 11 columns with Hangul counted as two each, so 11 + 29 spaces + "91" = 42.
  EXPECT_EQ(ReceiptRightAligned(Ko("부 가 세 : "), "91"),
            Ko("부 가 세 : ") + std::string(29, ' ') + "91");
  const std::string wide(40, 'x');
  // A value too wide to fit gets no padding, and the line runs past 42.
  EXPECT_EQ(ReceiptRightAligned(Ko("합    계 : "), wide), Ko("합    계 : ") + wide);
}

// "1,000" is right-aligned to 42 columns: 11 + 26 + 5. Blank message lines stay as empty lines,
// and the card shows only its first six digits.
TEST(ReceiptTextTest, CreditApprovalWithSignature) {
  ReceiptText receipt = BuildReceiptText(Sample('0', "U0lHTg=="));
  ASSERT_TRUE(receipt.shown);
  EXPECT_TRUE(receipt.signature);
  const std::string sep(42, '=');
  const std::vector<std::string> expected = {
      "",
      std::string(17, ' ') + Ko("신용승인"),
      "",
      Ko("거래일시 : ") + "24-03-31 15:30",
      sep,
      Ko("상    호 : 한국상점 (1018112345)"),
      Ko("대 표 자 : 홍길동"),
      Ko("연 락 처 : ") + "02-123-4567",
      Ko("주    소 : 서울시 중구"),
      sep,
      Ko("부 가 세 : ") + std::string(29, ' ') + "91",
      Ko("봉 사 료 : ") + std::string(30, ' ') + "0",
      Ko("합    계 : ") + std::string(26, ' ') + "1,000",
      sep,
      Ko("발 급 사 : 테스트카드"),
      Ko("매 입 사 : 테스트매입"),
      Ko("카드번호 : ") + "941012**********",
      Ko("할    부 : ") + "03",
      Ko("승인일자 : ") + "24-03-31",
      Ko("승인번호 : ") + "30012345",
      sep,
      "LINE 1",
      "",
      "",
      "LINE 4",
      sep,
      Ko("서    명 : "),
  };
  EXPECT_EQ(Lines(receipt.text), expected);
  for (const std::string& line : Lines(receipt.text)) EXPECT_LE(ReceiptColumns(line), 42u) << line;
}

// The cancel amount shows as "- 1,000", with 11 + 24 + 7 = 42.
TEST(ReceiptTextTest, CancelsAndCashReceipts) {
  struct Case {
    char kind;
    size_t line;
    std::string text;
  };
  const std::string sep(42, '=');
  const std::vector<Case> cases = {
      {'1', 1, std::string(17, ' ') + Ko("신용취소")},
      {'1', 10, Ko("금    액 : ") + std::string(24, ' ') + "- 1,000"},
      {'1', 11, sep},
      {'1', 15, Ko("할    부 : 03 개월")},
      {'1', 16, Ko("취소일자 : ") + "24-03-31"},
      {'1', 18, sep},
      {'2', 1, std::string(14, ' ') + Ko("현금영수증 승인")},
      {'2', 14, Ko("거래구분 : 현금영수증(지출증빙)")},
      {'2', 15, Ko("카드번호 : ") + "010****5678"},
      {'2', 16, Ko("승인일자 : ") + "24-03-31"},
      {'2', 18, sep},
      {'3', 1, std::string(14, ' ') + Ko("현금영수증 취소")},
      {'3', 10, Ko("금    액 : ") + std::string(24, ' ') + "- 1,000"},
      {'3', 12, Ko("거래구분 : 현금영수증(지출증빙)")},
      {'3', 14, Ko("취소일자 : ") + "24-03-31"},
      {'3', 16, sep},
  };
  // The signed credit approval above has 27 lines and the unsigned one has 25, so the signature
  // block adds two lines.
  const std::vector<std::pair<char, size_t>> line_counts = {{'1', 25}, {'2', 23}, {'3', 21}};
  for (const auto& [kind, count] : line_counts) {
    ReceiptText r = BuildReceiptText(Sample(kind, "U0lHTg=="));
    ASSERT_TRUE(r.shown);
    EXPECT_EQ(Lines(r.text).size(), count) << kind;
    // Only a signed credit record has a signature block.
    EXPECT_EQ(r.signature, kind == '1') << kind;
    EXPECT_EQ(r.text.find("9410123412341234"), std::string::npos);
  }
  for (const Case& c : cases) {
    std::vector<std::string> lines = Lines(BuildReceiptText(Sample(c.kind)).text);
    ASSERT_LT(c.line, lines.size());
    EXPECT_EQ(lines[c.line], c.text) << c.kind << " line " << c.line;
  }
  // With empty sign data the line count drops back to 25 and the signature flag is false.
  Record unsigned_sale = Sample('0');
  EXPECT_FALSE(BuildReceiptText(unsigned_sale).signature);
  EXPECT_EQ(Lines(BuildReceiptText(unsigned_sale).text).size(), 25u);
  // An unknown kind, or a record with no fields, produces no receipt.
  Record other = Sample('7');
  EXPECT_FALSE(BuildReceiptText(other).shown);
  EXPECT_FALSE(BuildReceiptText(Record{}).shown);
}

// A line of kRecordLineSize-2 asterisks plus CR LF is appended as a fourth, damaged line. Its row
// keeps index 3 and shows an empty kind.
TEST(HistoryRowsTest, RowsOfADayWithTheirColoursAndAnInvalidLine) {
  testing_support::TempDir home;
  platform::ManualClock clock;
  clock.SetLocal(2024, 3, 31, 12, 0);
  RecordStore store(home.path(), clock);
  // This copies every field into RecordValues so the store gets exactly the composed line.
  auto line = [](const Record& r) {
    RecordValues v{};
    for (size_t i = 0; i < kRecordFieldCount; ++i) v[i] = r.fields[i];
    return ComposeRecordLine(r.status, v);
  };
  Record cancelled_sale = Sample('0');
  cancelled_sale.status = '1';
  // Append returns 1 for each line written.
  ASSERT_EQ(store.Append("1234567890", line(Sample('0'))), 1);
  ASSERT_EQ(store.Append("1234567890", line(cancelled_sale)), 1);
  ASSERT_EQ(store.Append("1234567890", line(Sample('3'))), 1);
  // A line damaged on the disk still shows as a row with its index.
  const std::string file = store.FileFor("1234567890", "20240331");
  std::string text = testing_support::ReadFile(file);
  text += std::string(kRecordLineSize - 2, '*') + "\r\n";
  testing_support::WriteFile(file, text);

  // An approval with status '1' is styled as a cancelled approval, and a kind-'3' record as a
  // cancel.
  std::vector<HistoryRow> rows = LoadHistoryDay(store, "1234567890", "20240331");
  ASSERT_EQ(rows.size(), 4u);
  using C = HistoryColumn;
  EXPECT_EQ(rows[0][C::kKind], Ko("신용승인"));
  EXPECT_EQ(rows[0][C::kType], "IC");
  EXPECT_EQ(rows[0][C::kAmount], "000001000");
  EXPECT_EQ(rows[0][C::kCancelled], "");
  EXPECT_EQ(rows[0].style, HistoryRowStyle::kPlain);
  EXPECT_EQ(rows[1][C::kCancelled], Ko("취소"));
  EXPECT_EQ(rows[1].style, HistoryRowStyle::kCancelledApproval);
  EXPECT_EQ(rows[2][C::kKind], Ko("현금취소"));
  EXPECT_EQ(rows[2][C::kType], Ko("지출증빙"));
  EXPECT_EQ(rows[2].style, HistoryRowStyle::kCancel);
  EXPECT_EQ(rows[3].index, 3);
  EXPECT_EQ(rows[3][C::kIndex], "3");
  EXPECT_EQ(rows[3][C::kKind], "");
  // A day with no file returns no rows.
  EXPECT_TRUE(LoadHistoryDay(store, "1234567890", "20240330").empty());
}

}  // namespace
}  // namespace ordovan
