#ifndef MODULE_CORE_PROTECTED_VALUE_H_
#define MODULE_CORE_PROTECTED_VALUE_H_

#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"

namespace cardelm {

// The key string for protected configuration values: its 16 character codes are the SEED key.
inline constexpr std::string_view kConfigKeyString = "7D21E06A93C45F1B";

// Protected values as stored in INI files: SEED (configuration key string) then Base64.
// Encode gives the text to store, or "" when the encryption fails.
std::string EncodeProtectedValue(std::string_view value);
// Decodes a stored text (lenient Base64, then SEED). Returns the plaintext length with the
// plaintext in `out`, or 0 when nothing was stored or it does not decrypt.
int DecodeProtectedValue(std::string_view stored, SecureBytes* out);

}  // namespace cardelm

#endif  // MODULE_CORE_PROTECTED_VALUE_H_
