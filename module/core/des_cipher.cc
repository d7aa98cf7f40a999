/*
 * Runs single DES in ECB mode without padding through the shared crypto context. It also derives
 * the sign pads' working key by decrypting a hexadecimal key string under the pads' fixed key,
 * wiping every intermediate key buffer after use.
 */
#include "module/core/des_cipher.h"

#include <openssl/evp.h>

#include <memory>

#include "module/core/crypto_context.h"
#include "module/core/secure_buffer.h"

namespace cardelm {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }  // cleanses the schedule
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// The pads' fixed key, as hexadecimal digits like the key string.
constexpr std::string_view kPadFixedKey = "5E9B02C7A14D83F6";

bool Run(bool encrypt, const std::uint8_t key[8], const std::uint8_t* in, std::size_t len,
         std::uint8_t* out) {
  // Only whole blocks that fit the int EVP_CipherUpdate takes are accepted: 12 bytes fails and 16
  // passes.
  if (len % kDesBlock != 0 || len > static_cast<std::size_t>(INT32_MAX)) return false;
  if (len == 0) return true;
  const CryptoContext& c = Crypto();
  if (c.des_ecb == nullptr) return false;
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex2(ctx.get(), c.des_ecb, key, nullptr, encrypt ? 1 : 0, nullptr) != 1) {
    return false;
  }
  // Padding is off and the input is whole blocks, so Final adds nothing and the output length must
  // equal the input length, as checked at the end.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int n = 0;
  if (EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(len)) != 1) return false;
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out + n, &tail) != 1) return false;
  return static_cast<std::size_t>(n + tail) == len;
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

bool HexKey(std::string_view text, std::uint8_t out[8]) {
  if (text.size() != 2 * kDesKeySize) return false;
  for (std::size_t i = 0; i < kDesKeySize; ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Each pair of digits gives one byte, the first digit being the high nibble: "4F" gives 0x4F.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

bool DesEcbEncrypt(const std::uint8_t key[8], const std::uint8_t* in, std::size_t len,
                   std::uint8_t* out) {
  return Run(true, key, in, len, out);
}

bool DesEcbDecrypt(const std::uint8_t key[8], const std::uint8_t* in, std::size_t len,
                   std::uint8_t* out) {
  return Run(false, key, in, len, out);
}

bool SignWorkingKeyFromKeyString(std::string_view key_string, std::uint8_t key[8]) {
  std::uint8_t fixed[kDesKeySize];
  std::uint8_t wrapped[kDesKeySize];
  bool ok = HexKey(kPadFixedKey, fixed) && HexKey(key_string, wrapped) &&
            DesEcbDecrypt(fixed, wrapped, kDesBlock, key);
  Wipe(fixed, sizeof fixed);
  Wipe(wrapped, sizeof wrapped);
  // On failure the output key is wiped, so a caller never holds a partial key.
  if (!ok) Wipe(key, kDesKeySize);
  return ok;
}

void SignWorkingKey(std::uint8_t key[8]) { SignWorkingKeyFromKeyString(kSignKeyString, key); }

}  // namespace cardelm
