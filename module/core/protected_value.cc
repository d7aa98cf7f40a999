/*
 * Stores configuration values as SEED under the configuration key string, then Base64. Decoding
 * reverses both steps and reports empty or undecryptable text as length 0, after first emptying
 * `out`.
 */
#include "module/core/protected_value.h"

#include "module/core/codecs.h"
#include "module/core/seed_cipher.h"

namespace cardelm {

std::string EncodeProtectedValue(std::string_view value) {
  std::string cipher;
  if (SeedEncrypt(kConfigKeyString, value, &cipher) < 0) return "";
  return Base64Encode(cipher);
}

int DecodeProtectedValue(std::string_view stored, SecureBytes* out) {
  out->clear();
  SecureBytes cipher;
  if (Base64DecodeLenient(stored, &cipher) <= 0) return 0;
  int n = SeedDecrypt(kConfigKeyString, View(cipher), out);
  return n > 0 ? n : 0;
}

}  // namespace cardelm
