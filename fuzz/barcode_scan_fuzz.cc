// The app card scanner's bytes: whatever arrives on the line, a code comes out only as 21
// digits, and a refusal leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/app/barcode_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out = "left over";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int result = ordovan::CheckScannedCode(bytes, &out);
  if (result == ordovan::kEntryScanned) {
    if (out.size() != 21) abort();
    for (char c : out) {
      if (c < '0' || c > '9') abort();
    }
  } else if (!out.empty() ||
             (result != ordovan::kEntryWrongLength && result != ordovan::kEntryNotDigits)) {
    abort();
  }
  return 0;
}
