// Arbitrary text through both Base64 decoders: no crash, no read past the input, and what
// the strict decoder accepts the lenient one reads alike and the encoder gives back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  return 0;
}
