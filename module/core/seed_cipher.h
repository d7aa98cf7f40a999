#ifndef MODULE_CORE_SEED_CIPHER_H_
#define MODULE_CORE_SEED_CIPHER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"

namespace cardelm {

// SEED-128 (KISA, RFC 4269) in CBC mode with a zero IV and PKCS #7 padding: the one setting
// every use in the module shares (VAN messages, protected configuration values, PIN key
// material). Data is fed to the cipher in slices of at most 1024 bytes.
inline constexpr size_t kSeedKeySize = 16;
inline constexpr size_t kSeedBlock = 16;
inline constexpr size_t kSeedSlice = 1024;

// Encrypts `plain` with the 16 key bytes into `out` (replaced). Returns the ciphertext length
// (a positive multiple of 16) or -1; a failing step writes its "ERROR : ..." line to stderr.
int SeedEncrypt(std::string_view key, std::string_view plain, std::string* out);
// Decrypts into `out` (replaced, wiped on failure). Returns the plaintext length or -1 when the
// input is not whole blocks or the padding is wrong.
int SeedDecrypt(std::string_view key, std::string_view cipher, SecureBytes* out);

// The "ERROR : ..." lines go to stderr unless switched off (the fuzz targets feed millions of
// undecryptable inputs).
void SetSeedErrorReport(bool on);

}  // namespace cardelm

#endif  // MODULE_CORE_SEED_CIPHER_H_
