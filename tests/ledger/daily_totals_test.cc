// Daily totals from the record files: per kind and issuer, for a day, a range and one
// terminal ID, with lines that are no record left out of the sums.
#include "ledger/daily_totals.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

using F = RecordField;

// Only kind, amount and issuer are set; all other fields stay empty. Kinds 1 and 3 get status 1,
// and the totals count them as credit and cash cancels. Kinds 0 and 2 get status 0 and count as
// approvals.
std::string Line(char kind, const char* amount, const std::string& issuer) {
  std::array<std::string, kRecordFieldCount> v;
  v[static_cast<size_t>(F::kKind)] = std::string(1, kind);
  v[static_cast<size_t>(F::kAmount)] = amount;
  v[static_cast<size_t>(F::kIssuer)] = issuer;
  RecordValues views;
  for (size_t i = 0; i < kRecordFieldCount; ++i) views[i] = v[i];
  return ComposeRecordLine(kind == '1' || kind == '3' ? '1' : '0', views);
}

TEST(DailyTotalsTest, CountsAndSumsPerKindAndIssuer) {
  testing_support::TempDir home;
  platform::ManualClock clock;
  RecordStore store(home.path(), clock);
  const std::string shinhan = platform::Ko("신한카드"), kb = platform::Ko("국민카드");
  // This line lands in the 20240330 file. It is outside the one-day totals but inside the March
  // range.
  clock.SetLocal(2024, 3, 30, 10, 0);
  ASSERT_EQ(store.Append("1234567890", Line('0', "000010000", shinhan)), 1);
  clock.SetLocal(2024, 3, 31, 10, 0);
  ASSERT_EQ(store.Append("1234567890", Line('0', "000011000", shinhan)), 1);
  ASSERT_EQ(store.Append("1234567890", Line('0', "000005000", kb)), 1);
  ASSERT_EQ(store.Append("1234567890", Line('1', "000010000", shinhan)), 1);  // yesterday's
  ASSERT_EQ(store.Append("1234567890", Line('2', "000003000", "")), 1);
  ASSERT_EQ(store.Append("1234567890", Line('3', "000003000", "")), 1);
  // A second terminal ID makes a second file for the day, hence files == 2.
  ASSERT_EQ(store.Append("ABCDEFGHIJ", Line('0', "000001000", kb)), 1);
  // Neither a damaged line nor a foreign file counts.
  const std::string file = store.FileFor("1234567890", "20240331");
  // A full-length line of '#' counts as one unreadable line. notes.txt is not a record file, so it
  // adds no file.
  testing_support::WriteFile(
      file, testing_support::ReadFile(file) + std::string(kRecordLineSize - 2, '#') + "\r\n");
  testing_support::WriteFile(store.folder() + "/notes.txt", "0000");

  DailyTotals day = ComputeTotals(store, "20240331", "20240331");
  EXPECT_EQ(day.files, 2);
  EXPECT_EQ(day.unreadable_lines, 1);
  // 11000 + 5000 + 1000 = 17000 approved; less the 10000 cancel gives a net of 7000.
  EXPECT_EQ(day.credit.approvals, 3);
  EXPECT_EQ(day.credit.approved, 17000);
  EXPECT_EQ(day.credit.cancels, 1);
  EXPECT_EQ(day.credit.cancelled, 10000);
  EXPECT_EQ(day.credit.net(), 7000);
  EXPECT_EQ(day.cash.approvals, 1);
  EXPECT_EQ(day.cash.cancels, 1);
  EXPECT_EQ(day.cash.net(), 0);
  // The cash lines have an empty issuer and make no entry. Shinhan has 11000 in and 10000 out; KB
  // has 5000 + 1000 = 6000.
  ASSERT_EQ(day.issuers.size(), 2u);
  EXPECT_EQ(day.issuers[shinhan].approvals, 1);
  EXPECT_EQ(day.issuers[shinhan].cancels, 1);
  EXPECT_EQ(day.issuers[kb].approvals, 2);
  EXPECT_EQ(day.issuers[kb].approved, 6000);

  DailyTotals one = ComputeTotals(store, "20240331", "20240331", "ABCDEFGHIJ");
  EXPECT_EQ(one.credit.approvals, 1);
  EXPECT_EQ(one.cash.approvals, 0);

  DailyTotals range = ComputeTotals(store, "20240301", "20240331");
  // Adding the 30th's 10000 gives 27000 approved and 17000 net. Shinhan gets 21000 − 10000 =
  // 11000.
  EXPECT_EQ(range.credit.approvals, 4);
  EXPECT_EQ(range.credit.net(), 17000);
  EXPECT_EQ(range.issuers[shinhan].net(), 11000);

  // The table comes out in CP949 and is converted here so it can be compared with UTF-8 literals.
  const std::string table = platform::Cp949ToUtf8(FormatTotalsTable(day));
  // Each row: the name, then approvals, their sum, cancels, their sum, net.
  auto row = [&table](const std::string& name) {
    std::vector<std::string> tokens;
    // A row is the line that starts with the name after a newline, split on whitespace. A missing
    // name yields an empty vector.
    size_t at = table.find("\n" + name + " ");
    if (at == std::string::npos) return tokens;
    std::istringstream line(table.substr(at + 1, table.find('\n', at + 1) - at - 1));
    for (std::string t; line >> t;) tokens.push_back(t);
    return tokens;
  };
  EXPECT_EQ(row("신용"), (std::vector<std::string>{"신용", "3", "17000", "1", "10000", "7000"}))
      << table;
  EXPECT_EQ(row("현금영수증"),
            (std::vector<std::string>{"현금영수증", "1", "3000", "1", "3000", "0"}));
  EXPECT_EQ(row("국민카드"), (std::vector<std::string>{"국민카드", "2", "6000", "0", "0", "6000"}));
  EXPECT_NE(table.find("읽을 수 없는 줄: 1"), std::string::npos) << table;
  // A range with no record files reports zero files.
  EXPECT_EQ(ComputeTotals(store, "20240101", "20240102").files, 0);
}

}  // namespace
}  // namespace ordovan
