#ifndef LEDGER_DAILY_TOTALS_H_
#define LEDGER_DAILY_TOTALS_H_

// Counts and sums of the recorded approvals and cancels, per kind (credit, cash receipt) and
// per card issuer, over a day or a range of days, computed from the record files alone.
#include <map>
#include <string>
#include <string_view>

#include "ledger/record_store.h"

namespace ordovan {

struct TotalsLine {
  int approvals = 0;
  long long approved = 0;  // sum of the approvals' sale amounts
  int cancels = 0;
  long long cancelled = 0;
  long long net() const { return approved - cancelled; }
  void Add(bool cancel, long long amount);
};

struct DailyTotals {
  std::string from, to;  // YYYYMMDD
  TotalsLine credit;
  TotalsLine cash;
  std::map<std::string, TotalsLine> issuers;  // credit records by issuer name (CP949)
  int files = 0;
  int unreadable_lines = 0;  // lines that are no record (counted nowhere else)
};

// Every record file of the store dated from `from` to `to` (YYYYMMDD, inclusive);
// `terminal_id` empty for every terminal ID. An approval counts on the day it was approved,
// its cancel on the day of the cancel.
DailyTotals ComputeTotals(const RecordStore& store, std::string_view from, std::string_view to,
                          std::string_view terminal_id = {});

// The totals as a text table (CP949, LF line ends).
std::string FormatTotalsTable(const DailyTotals& totals);

}  // namespace ordovan

#endif  // LEDGER_DAILY_TOTALS_H_
