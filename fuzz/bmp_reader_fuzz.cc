// Files that claim to be signature BMPs through the header checks and the pixel conversion.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "module/input/sign_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  std::uint8_t rows[cardelm::kSignImageBytes];
  std::memset(rows, 0xA5, sizeof rows);
  int r = cardelm::ParseSignBmp(file, rows);
  if (r != 1) {
    if (r >= 0) __builtin_trap();
    for (std::uint8_t b : rows) {
      if (b != 0xA5) __builtin_trap();  // a refused file leaves the buffer alone
    }
    return 0;
  }
  if (size < cardelm::kSignBmpBytes) __builtin_trap();
  // The accepted pixels written as our own BMP read back the same.
  cardelm::SignImage image;
  cardelm::PadImageFromBmpRows(rows, &image);
  const std::string ours = cardelm::SignBmpBytes(image);
  std::uint8_t again[cardelm::kSignImageBytes];
  if (cardelm::ParseSignBmp(ours, again) != 1 || std::memcmp(again, rows, sizeof rows) != 0) {
    __builtin_trap();
  }
  return 0;
}
