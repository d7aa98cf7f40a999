#ifndef LEDGER_RECORD_LINE_H_
#define LEDGER_RECORD_LINE_H_

// One line of a transaction record file, described once for everything that reads or
// writes the files: the terminal program (its store, history and receipts) and the
// command-line client's daily totals.
//
//   status (1, in clear)  Base64 of the 2396-character record (3196)  CR LF
//
// Every line is exactly 3199 bytes, so record n starts at byte n x 3199; nothing may ever
// change a line's length.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ordovan {

inline constexpr size_t kRecordBodySize = 2396;
inline constexpr size_t kRecordBase64Size = 3196;
inline constexpr size_t kRecordLineSize = 1 + kRecordBase64Size + 2;  // 3199
// Shorter than a status and the Base64 text is no record.
inline constexpr size_t kRecordMinLine = 1 + kRecordBase64Size;

inline constexpr char kStatusActive = '0';
inline constexpr char kStatusCancelled = '1';  // a cancelled approval, or itself a cancel

// The record's fields after the status, in their order on the line.
enum class RecordField : int {
  kKind,            // "0" credit approval, "1" credit cancel, "2" cash approval, "3" cash cancel
  kType,            // entry mode "0".."7" (credit, "9" unknown) or receipt type "0".."2" (cash)
  kDateTime,        // YYMMDDhhmm of the transaction, in a 12-wide field
  kTerminalId,      // 10
  kInstallment,     // installment months, or the receipt type code of a cash receipt
  kAmount,          // 9 digits
  kServiceCharge,   // 9 digits
  kVat,             // 9 digits
  kApprovalDate,    // YYMMDD
  kApprovalNumber,  // 12
  kWcc,             // entry mode letter
  kCardNumber,      // masked card number, or the masked identity of a cash receipt
  kIssuer,          // 16
  kAcquirer,        // 16
  kMessage1,        // the host's four message lines, 32 each
  kMessage2,
  kMessage3,
  kMessage4,
  kSignData,  // 2048, Base64 sign data of a signed credit transaction
  kBusinessNumber,
  kMerchantName,
  kRepresentative,
  kTelephone,
  kAddress,
  kCount,
};
inline constexpr size_t kRecordFieldCount = static_cast<size_t>(RecordField::kCount);

// Widths in the order above; they add up to the record's 2396 characters.
inline constexpr std::array<int, kRecordFieldCount> kRecordFieldWidths = {
    1, 1, 12, 10, 2, 9, 9, 9, 6, 12, 1, 20, 16, 16, 32, 32, 32, 32, 2048, 10, 20, 10, 16, 40};

constexpr int RecordBodyWidth() {
  int n = 0;
  for (int w : kRecordFieldWidths) n += w;
  return n;
}
static_assert(RecordBodyWidth() == static_cast<int>(kRecordBodySize));
static_assert((kRecordBodySize + 2) / 3 * 4 == kRecordBase64Size);

constexpr int RecordFieldWidth(RecordField f) { return kRecordFieldWidths[static_cast<size_t>(f)]; }

// Kinds of record.
inline constexpr char kKindCreditApproval = '0';
inline constexpr char kKindCreditCancel = '1';
inline constexpr char kKindCashApproval = '2';
inline constexpr char kKindCashCancel = '3';

// A record as read back: its line number and status, and the fields without their trailing
// blanks. An invalid line (too short, not Base64) has index -1 and empty fields.
struct Record {
  int index = -1;
  char status = ' ';
  std::array<std::string, kRecordFieldCount> fields;

  bool valid() const { return index >= 0; }
  const std::string& operator[](RecordField f) const { return fields[static_cast<size_t>(f)]; }
  std::string& operator[](RecordField f) { return fields[static_cast<size_t>(f)]; }
  char kind() const {
    const std::string& k = (*this)[RecordField::kKind];
    return k.empty() ? ' ' : k[0];
  }
  bool is_approval() const { return kind() == kKindCreditApproval || kind() == kKindCashApproval; }
  bool is_credit() const { return kind() == kKindCreditApproval || kind() == kKindCreditCancel; }
};

// The values of a record to be written, one per field, each cut to its field's width (a
// double-byte character that would not fit whole is left out) and blank-filled, so no value
// can shift the line. NUL bytes become blanks.
using RecordValues = std::array<std::string_view, kRecordFieldCount>;

// The 3199-byte line of a record: `status` ('0' or '1') in clear, the fields in Base64,
// CR LF.
std::string ComposeRecordLine(char status, const RecordValues& values);

// The record of one line (at most its first 4096 bytes count), numbered `index`. Invalid
// (index -1) when shorter than 3197 bytes or when the text after the status is not the
// Base64 of a whole record.
Record ParseRecordLine(std::string_view line, int index);

// The same, keeping only the fields `wanted` says (the others stay empty): the history
// shows eleven columns of a 24-field record, and the sign data alone is most of it.
using RecordFieldMask = std::array<bool, kRecordFieldCount>;
Record ParseRecordLine(std::string_view line, int index, const RecordFieldMask& wanted);

// Base64 (RFC 4648 with "=" padding) of the record codec, for its tests and benchmarks.
std::string RecordBase64Encode(std::string_view bytes);
// False when `text` is not valid Base64; `out` then is empty.
bool RecordBase64Decode(std::string_view text, std::string* out);

}  // namespace ordovan

#endif  // LEDGER_RECORD_LINE_H_
