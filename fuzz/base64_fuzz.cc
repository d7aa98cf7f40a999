// Arbitrary text through both Base64 decoders: no crash, no read past the input, and what
// the strict decoder accepts the lenient one reads alike and the encoder gives back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/codecs.h"
#include "module/core/protected_value.h"
#include "module/core/seed_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (cardelm::SetSeedErrorReport(false), true);
  (void)quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cardelm::SecureBytes strict, lenient, bounded;
  int n = cardelm::Base64DecodeStrict(text, &strict);
  int m = cardelm::Base64DecodeLenient(text, &lenient);
  cardelm::Base64DecodeLenient(text, &bounded, size % 7);
  if (bounded.size() > size % 7) __builtin_trap();
  if (m != static_cast<int>(lenient.size())) __builtin_trap();
  if (n >= 0) {
    if (cardelm::View(strict) != cardelm::View(lenient)) __builtin_trap();
    cardelm::SecureBytes again;
    if (cardelm::Base64DecodeStrict(cardelm::Base64Encode(cardelm::View(strict)), &again) != n ||
        cardelm::View(again) != cardelm::View(strict)) {
      __builtin_trap();
    }
  }
  cardelm::HexToBytes(text);
  cardelm::SecureBytes value;  // a protected INI value is lenient Base64, then SEED
  if (cardelm::DecodeProtectedValue(text, &value) != static_cast<int>(value.size()))
    __builtin_trap();
  return 0;
}
