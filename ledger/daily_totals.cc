/*
 * Sums a range of record files into counts and amounts per kind and per card issuer, and prints
 * them as a fixed-width text table. ComputeTotals walks the store's files between two dates and
 * filters them by the terminal ID in each file name. It reads only three fields of each record and
 * passes every approval or cancel to TotalsLine::Add. FormatTotalsTable then lays out columns
 * whose widths must match those of Row.
 */
#include "ledger/daily_totals.h"

#include <cstdio>

#include "platform/paths.h"
#include "platform/text.h"

namespace ordovan {
namespace {

using F = RecordField;

// Any non-digit character makes the whole amount 0, and so does an empty field.
long long AmountOf(const std::string& digits) {
  long long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Only these three fields are decoded, so the sign data and the rest of each record stay empty
// while summing.
RecordFieldMask TotalsFields() {
  RecordFieldMask m{};
  for (F f : {F::kKind, F::kAmount, F::kIssuer}) m[static_cast<size_t>(f)] = true;
  return m;
}

// `text` left in `width` columns (a Korean character takes two, as CP949 bytes do).
std::string Left(std::string_view text, size_t width) {
  std::string s(platform::CutWholeChars(text, width));
  s.append(width - s.size(), ' ');
  return s;
}

// Text at least `width` long is returned whole, without being cut, and widens its column.
std::string Right(std::string_view text, size_t width) {
  return text.size() >= width ? std::string(text)
                              : std::string(width - text.size(), ' ') + std::string(text);
}

// The numbers take 65 columns (8, 15, 8, 15 and 15 wide, with four blanks between them) after the
// 20-column name. The header widths and the 85-dash rules depend on this.
std::string Row(std::string_view name, const TotalsLine& t) {
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%8d %15lld %8d %15lld %15lld", t.approvals, t.approved,
                t.cancels, t.cancelled, t.net());
  return Left(name, 20) + numbers + "\n";
}

}  // namespace

void TotalsLine::Add(bool cancel, long long amount) {
  if (cancel) {
    ++cancels;
    cancelled += amount;
  } else {
    ++approvals;
    approved += amount;
  }
}

DailyTotals ComputeTotals(const RecordStore& store, std::string_view from, std::string_view to,
                          std::string_view terminal_id) {
  static const RecordFieldMask kFields = TotalsFields();
  DailyTotals t;
  t.from = from;
  t.to = to;
  for (const std::string& file : store.FilesBetween(from, to)) {
    std::string tid;
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is taken as the
    // name.
    const size_t slash = file.rfind('/');
    RecordStore::SplitFileName(std::string_view(file).substr(slash + 1), &tid, nullptr);
    if (!terminal_id.empty() && tid != terminal_id) continue;
    ++t.files;
    for (const Record& r : store.ReadFileRecords(file, kFields)) {
      const char kind = r.kind();
      // Lines that fail to decode and kinds outside '0'..'3' are counted only in unreadable_lines.
      if (!r.valid() || kind < kKindCreditApproval || kind > kKindCashCancel) {
        ++t.unreadable_lines;
        continue;
      }
      // A cancelled approval stays an approval of its day; its cancel is a record of its own.
      const bool cancel = kind == kKindCreditCancel || kind == kKindCashCancel;
      const long long amount = AmountOf(r[F::kAmount]);
      if (r.is_credit()) {
        t.credit.Add(cancel, amount);
        const std::string& issuer = r[F::kIssuer];
        // Only credit records are broken down by issuer; an empty issuer is grouped under "-".
        t.issuers[issuer.empty() ? "-" : issuer].Add(cancel, amount);
      } else {
        t.cash.Add(cancel, amount);
      }
    }
  }
  return t;
}

std::string FormatTotalsTable(const DailyTotals& t) {
  std::string out = KO("기간: ") + t.from;
  if (t.to != t.from) out += " ~ " + t.to;
  out += "\n";
  // Each heading after the first includes the blank Row puts before its number (16 = 1 + 15, 9 = 1
  // + 8), so the headings line up with the numbers.
  out += Left(KO("구분"), 20) + Right(KO("승인건수"), 8) + Right(KO("승인금액"), 16) +
         Right(KO("취소건수"), 9) + Right(KO("취소금액"), 16) + Right(KO("합계금액"), 16) + "\n";
  out += std::string(20 + 65, '-') + "\n";
  out += Row(KO("신용"), t.credit);
  out += Row(KO("현금영수증"), t.cash);
  // The total row adds the cash line to a copy of the credit line; net() then works on the summed
  // amounts.
  TotalsLine all = t.credit;
  all.approvals += t.cash.approvals;
  all.approved += t.cash.approved;
  all.cancels += t.cash.cancels;
  all.cancelled += t.cash.cancelled;
  out += Row(KO("합계"), all);
  if (!t.issuers.empty()) {
    out += std::string(20 + 65, '-') + "\n";
    for (const auto& [issuer, line] : t.issuers) out += Row(issuer, line);
  }
  if (t.unreadable_lines > 0) {
    out += KO("읽을 수 없는 줄: ") + std::to_string(t.unreadable_lines) + "\n";
  }
  return out;
}

}  // namespace ordovan
