#ifndef MODULE_CORE_DES_CIPHER_H_
#define MODULE_CORE_DES_CIPHER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cardelm {

inline constexpr std::size_t kDesKeySize = 8;
inline constexpr std::size_t kDesBlock = 8;

// Single DES in ECB mode without padding, as the sign pad and the PIN pad use it. `len` must
// be a multiple of 8 (zero is allowed and does nothing); `out` may equal `in`. False when the
// length is wrong or the cipher is unavailable; `out` is then left as it was.
bool DesEcbEncrypt(const std::uint8_t key[8], const std::uint8_t* in, std::size_t len,
                   std::uint8_t* out);
bool DesEcbDecrypt(const std::uint8_t key[8], const std::uint8_t* in, std::size_t len,
                   std::uint8_t* out);

// The key string the pads receive in their start commands. The pads decrypt it under a fixed
// key of their own to get the working key; the module does the same at run time so that only
// the two constants are kept, never the working key itself.
inline constexpr std::string_view kSignKeyString = "7D21E06A93C45F1B";

// 16 hexadecimal digits to 8 bytes, decrypted under the pads' fixed key. False (and `key`
// zeroed) when the text is not exactly 16 hexadecimal digits.
bool SignWorkingKeyFromKeyString(std::string_view key_string, std::uint8_t key[8]);

// The working key of kSignKeyString. The caller wipes it after use.
void SignWorkingKey(std::uint8_t key[8]);

}  // namespace cardelm

#endif  // MODULE_CORE_DES_CIPHER_H_
