// Sign data from outside (the pad, the POS program) through the decoder. The first byte picks
// the way in: the text as it comes, or a plain block that is encrypted first so the fuzzer
// reaches the decompression behind the cipher.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/codecs.h"
#include "module/core/des_cipher.h"
#include "module/input/sign_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  static const auto key = [] {
    std::array<std::uint8_t, 8> k;
    cardelm::SignWorkingKey(k.data());
    return k;
  }();
  std::string text;
  if (data[0] & 1) {
    std::string plain(reinterpret_cast<const char*>(data + 1), size - 1);
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(plain.data());
    if (!cardelm::DesEcbEncrypt(key.data(), p, plain.size(), p)) __builtin_trap();
    text = cardelm::Base64Encode(plain);
  } else {
    text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  cardelm::SignImage image;
  image.fill(0xA5);
  const cardelm::SignImage untouched = image;
  int r = cardelm::DecodeSignData(text, &image);
  if (r != 1) {
    if (r >= 0 || image != untouched) __builtin_trap();  // failures write nothing
    return 0;
  }
  // What decodes re-encodes to the same image.
  std::string again;
  if (cardelm::EncodeSignData(image, &again) <= 0) __builtin_trap();
  cardelm::SignImage back;
  if (cardelm::DecodeSignData(again, &back) != 1 || back != image) __builtin_trap();
  return 0;
}
