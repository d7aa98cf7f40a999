/*
 * Turns one terminal's day of stored records into the history view's rows. LoadHistoryDay asks the
 * store for the day's file, reads only the fields RowFields marks and hands each record, with its
 * position, to ToHistoryRow. ToHistoryRow fills the columns from RecordKindName, RecordTypeName
 * and the masked card number, then picks the row style from the record's kind and status.
 */
#include "terminal/records/history_rows.h"

#include "platform/text.h"
#include "terminal/service/response_frames.h"

namespace ordovan {
namespace {

using F = RecordField;
using C = HistoryColumn;

// The fields a row shows: the rest (the sign data most of all) is never copied out.
RecordFieldMask RowFields() {
  // Every field starts unmarked, so only the nine listed below are asked of the store.
  RecordFieldMask m{};
  for (F f : {F::kKind, F::kType, F::kDateTime, F::kTerminalId, F::kAmount, F::kApprovalDate,
              F::kApprovalNumber, F::kWcc, F::kCardNumber}) {
    m[static_cast<size_t>(f)] = true;
  }
  return m;
}

}  // namespace

std::string RecordKindName(const Record& r) {
  // Known kinds get a fixed name; any other kind shows its raw field, so an unknown kind still
  // appears in the list.
  switch (r.kind()) {
    case kKindCreditApproval:
      return KO("신용승인");
    case kKindCreditCancel:
      return KO("신용취소");
    case kKindCashApproval:
      return KO("현금승인");
    case kKindCashCancel:
      return KO("현금취소");
    default:
      return r[F::kKind];
  }
}

std::string RecordTypeName(const Record& r) {
  const std::string& type = r[F::kType];
  // Only a one-character type can have a name; anything else, an empty field included, is shown as
  // stored.
  if (type.size() != 1) return type;
  const char t = type[0];
  if (r.is_credit()) {
    switch (t) {
      case '0':
        return "KeyIn";
      case '1':
        return "SWIPE";
      case '2':
        return "IC";
      case '3':
        return "Fallback";
      case '4':
        return "RF";
      case '5':
        return "QR";
      case '6':
        return "OTC";
      case '7':
        return "Barcode";
      default:
        return type;
    }
  }
  // Cash kinds name the codes '0' to '2'; any other code, and a type of a kind that is neither
  // credit nor cash, falls through to the raw character.
  if (r.kind() == kKindCashApproval || r.kind() == kKindCashCancel) {
    if (t == '0') return KO("소득공제");
    if (t == '1') return KO("지출증빙");
    if (t == '2') return KO("자진발급");
  }
  return type;
}

HistoryRow ToHistoryRow(const Record& r, int line) {
  HistoryRow row;
  row.index = line;
  row.columns[static_cast<size_t>(C::kIndex)] = std::to_string(line);
  // An unreadable record still gets a row, holding only its index, so the rows keep step with the
  // records read.
  if (!r.valid()) return row;
  auto set = [&](C c, std::string v) { row.columns[static_cast<size_t>(c)] = std::move(v); };
  set(C::kTerminalId, r[F::kTerminalId]);
  set(C::kKind, RecordKindName(r));
  set(C::kType, RecordTypeName(r));
  set(C::kAmount, r[F::kAmount]);
  set(C::kApprovalNumber, r[F::kApprovalNumber]);
  set(C::kApprovalDate, r[F::kApprovalDate]);
  set(C::kDateTime, r[F::kDateTime]);
  set(C::kWcc, r[F::kWcc]);
  // Masked again: a file written by an older or foreign writer may hold the number in clear.
  set(C::kCardNumber,
      r.is_credit() ? MaskCardNumber(r[F::kCardNumber]) : MaskIdentity(r[F::kCardNumber]));
  // An approval whose status is no longer active has been cancelled and gets the mark and the
  // yellow style; a cancel record only gets red text.
  if (r.is_approval() && r.status != kStatusActive) {
    set(C::kCancelled, KO("취소"));
    row.style = HistoryRowStyle::kCancelledApproval;
  } else if (r.kind() == kKindCreditCancel || r.kind() == kKindCashCancel) {
    row.style = HistoryRowStyle::kCancel;
  }
  return row;
}

std::vector<HistoryRow> LoadHistoryDay(const RecordStore& store, std::string_view terminal_id,
                                       std::string_view date8) {
  // Built once, on the first call.
  static const RecordFieldMask kRowFields = RowFields();
  std::vector<HistoryRow> rows;
  const std::string file = store.FileFor(terminal_id, date8);
  if (file.empty()) return rows;
  std::vector<Record> records = store.ReadFileRecords(file, kRowFields);
  rows.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // The row index is the record's position in the vector read, e.g. the third record gets index
    // 2.
    rows.push_back(ToHistoryRow(records[i], static_cast<int>(i)));
  }
  return rows;
}

}  // namespace ordovan
