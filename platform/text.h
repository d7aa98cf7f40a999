#ifndef PLATFORM_TEXT_H_
#define PLATFORM_TEXT_H_

#include <string>
#include <string_view>

namespace platform {

// Bytes on the wire, in files, logs and the C interfaces are CP949. Source literals are
// UTF-8; this is the one place where the two meet. Characters CP949 cannot hold become '?'.
std::string Utf8ToCp949(std::string_view utf8);
// For the user interface edge. Invalid CP949 sequences become U+FFFD.
std::string Cp949ToUtf8(std::string_view cp949);

// The longest front of a CP949 text that fits `max_bytes` without splitting a double-byte
// character (a byte from 0x81 up starts one).
std::string_view CutWholeChars(std::string_view cp949, size_t max_bytes);

// Shorthand for a UTF-8 literal that must go out as CP949. Converted once per call site
// when used through KO().
inline std::string Ko(std::string_view utf8) { return Utf8ToCp949(utf8); }

}  // namespace platform

// A CP949 copy of a UTF-8 literal, converted on first use and kept for the process.
#define KO(literal)                                               \
  ([]() -> const std::string& {                                   \
    static const std::string converted = ::platform::Ko(literal); \
    return converted;                                             \
  }())

#endif  // PLATFORM_TEXT_H_
