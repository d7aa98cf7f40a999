// Arbitrary host answers through the response decryption, and arbitrary key blocks through
// the host's side; plus the request checks on the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (cardelm::SetSeedErrorReport(false), true);
  (void)quiet;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cardelm::SecureBytes plain;
  int n = cardelm::DecryptResponse("1234567890123456", bytes, &plain);
  if (n >= 0 && (static_cast<size_t>(n) != plain.size() || plain.size() > size)) __builtin_trap();
  cardelm::RequestLayout layout;
  cardelm::CheckRequest(bytes, &layout);
  if (size == cardelm::kRsaBlock + 1) {
    static cardelm::PkeyPtr key = cardelm::VanPublicKeyFor("TEST", "");
    cardelm::SecureBytes k;
    cardelm::OpenKeyBlock(key.get(), bytes, &k);  // a public key cannot open: must just fail
  }
  return 0;
}
