#ifndef TERMINAL_RECORDS_RECEIPT_TEXT_H_
#define TERMINAL_RECORDS_RECEIPT_TEXT_H_

// The receipt of a transaction record as text, 42 columns wide (a Korean character takes
// two), for the receipt window and its picture. The window adds the signature picture when
// `signature` says so, made from the record's sign data.
#include <string>
#include <string_view>

#include "ledger/record_line.h"

namespace ordovan {

inline constexpr size_t kReceiptColumns = 42;

struct ReceiptText {
  bool shown = false;      // false: the record shows no receipt (invalid, unknown kind)
  std::string text;        // CP949, every line ended by CR LF, starting with an empty line
  bool signature = false;  // a signed credit record: the picture goes after the text
};

ReceiptText BuildReceiptText(const Record& record);

// Pieces, public for the tables that test them.
// Columns of a CP949 text: a double-byte character counts two, as it is printed.
size_t ReceiptColumns(std::string_view cp949);
// The digits as a number with a comma before every group of three: "11,000"; a cancel
// "- 11,000". Anything that is not digits counts as 0.
std::string ReceiptAmount(std::string_view digits, bool cancel);
// YYYYMMDDhhmm, YYMMDDhhmm or YYMMDD as "YYYY-MM-DD hh:mm", "YY-MM-DD hh:mm", "YY-MM-DD";
// any other length as it is.
std::string ReceiptDate(std::string_view text);
// `label` then blanks then `value`, 42 columns in all (no blanks when they reach it already).
std::string ReceiptRightAligned(std::string_view label, std::string_view value);

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_RECEIPT_TEXT_H_
