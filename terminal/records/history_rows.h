#ifndef TERMINAL_RECORDS_HISTORY_ROWS_H_
#define TERMINAL_RECORDS_HISTORY_ROWS_H_

// What the transaction history shows of a day: one row per record line, eleven columns and
// a colour. A Qt list model sits on LoadHistoryDay and shows the rows as they are; every
// action (cancel, receipt) reads its line again through the store by the row's index.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/record_line.h"
#include "ledger/record_store.h"

namespace ordovan {

enum class HistoryColumn : int {
  kIndex,  // hidden
  kTerminalId,
  kKind,
  kType,
  kAmount,
  kApprovalNumber,
  kApprovalDate,
  kDateTime,
  kWcc,
  kCardNumber,
  kCancelled,
  kCount,
};
inline constexpr size_t kHistoryColumnCount = static_cast<size_t>(HistoryColumn::kCount);

struct HistoryColumnInfo {
  const char* title;  // UTF-8
  int width;          // pixels
};
inline constexpr std::array<HistoryColumnInfo, kHistoryColumnCount> kHistoryColumns = {{
    {"IDX", 0},
    {"단말기번호", 90},
    {"거래구분", 65},
    {"거래타입", 65},
    {"거래금액", 80},
    {"승인번호", 90},
    {"승인일", 70},
    {"거래시간", 100},
    {"WCC", 50},
    {"카드번호", 140},
    {"취소", 40},
}};

enum class HistoryRowStyle {
  kPlain,
  kCancelledApproval,  // red text (180, 0, 0) on light yellow (250, 250, 210)
  kCancel,             // red text
};

struct HistoryRow {
  int index = -1;                                        // line number in the day's file
  std::array<std::string, kHistoryColumnCount> columns;  // CP949; an invalid line: IDX only
  HistoryRowStyle style = HistoryRowStyle::kPlain;
  const std::string& operator[](HistoryColumn c) const { return columns[static_cast<size_t>(c)]; }
};

HistoryRow ToHistoryRow(const Record& record, int line);
// A day of one terminal ID; empty when the file is missing, unreadable or has no lines.
std::vector<HistoryRow> LoadHistoryDay(const RecordStore& store, std::string_view terminal_id,
                                       std::string_view date8);

// Names of the record's kind and type as the history and the totals show them (CP949);
// the character itself when it has no name.
std::string RecordKindName(const Record& record);
std::string RecordTypeName(const Record& record);

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_HISTORY_ROWS_H_
