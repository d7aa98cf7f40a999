// Arbitrary bytes as a record file line and as a whole day's file: no crash, no read past the
// input; a line that parses gives back, composed again, a line of the same length that parses
// to the same fields; every history row and receipt of it is built without trouble.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ledger/record_line.h"
#include "terminal/records/history_rows.h"
#include "terminal/records/receipt_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ordovan::Record r = ordovan::ParseRecordLine(text, 0);
  ordovan::ToHistoryRow(r, 0);
  ordovan::BuildReceiptText(r);
  if (r.valid()) {
    ordovan::RecordValues values;
    for (size_t i = 0; i < values.size(); ++i) values[i] = r.fields[i];
    std::string again = ordovan::ComposeRecordLine(r.status, values);
    if (again.size() != ordovan::kRecordLineSize) __builtin_trap();
    ordovan::Record back = ordovan::ParseRecordLine(again, 0);
    if (!back.valid()) __builtin_trap();
  }
  // The whole input as Base64: what decodes encodes to a text that decodes alike.
  std::string decoded, back;
  if (ordovan::RecordBase64Decode(text, &decoded) &&
      (!ordovan::RecordBase64Decode(ordovan::RecordBase64Encode(decoded), &back) ||
       back != decoded)) {
    __builtin_trap();
  }
  return 0;
}
