#ifndef MODULE_CORE_CODECS_H_
#define MODULE_CORE_CODECS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"

namespace cardelm {

// Result of the strict Base64 decoder as callers report it.
inline constexpr int kErrBase64 = -39;

// Standard Base64 (RFC 4648 alphabet, '=' padding).
std::string Base64Encode(std::string_view bytes);

// Strict decoding: white space is skipped, decoding stops at the first '='; after it only
// white space and the rest of a correct padding may follow. Any other character outside the
// alphabet, a dangling single character, padding after a complete group or leftover bits
// that are not zero fail. Returns the decoded length (>= 0) or kErrBase64. `out` is
// replaced; on failure it is left empty (and wiped).
int Base64DecodeStrict(std::string_view text, SecureBytes* out);

// Lenient decoding: every character outside the alphabet is skipped ('=' and bytes from 0x80
// up included); the rest is decoded in groups of four, a trailing group of two or three
// characters giving one or two bytes. Stops at the end of the text or once `max_out` bytes
// are produced. Returns the number of bytes produced.
int Base64DecodeLenient(std::string_view text, SecureBytes* out, size_t max_out = SIZE_MAX);

// Hexadecimal: two characters per byte, no separator.
std::string HexUpper(std::string_view bytes);
std::string HexLower(std::string_view bytes);
// Pairs of characters to bytes; 0-9, a-f, A-F give their value, any other character 0. An
// odd last character is ignored.
std::string HexToBytes(std::string_view text);

}  // namespace cardelm

#endif  // MODULE_CORE_CODECS_H_
