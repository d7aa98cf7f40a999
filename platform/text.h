#ifndef PLATFORM_TEXT_H_
#define PLATFORM_TEXT_H_

#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Bytes on the wire, in files, logs and the C interfaces are CP949. Source literals are
// UTF-8; this is the one place where the two meet. Characters CP949 cannot hold become '?'.
std::string Utf8ToCp949(std::string_view utf8);
// For the user interface edge. Invalid CP949 sequences become U+FFFD.
std::string Cp949ToUtf8(std::string_view cp949);

// The longest front of a CP949 text that fits `max_bytes` without splitting a double-byte
// character (a byte from 0x81 up starts one).
std::string_view CutWholeChars(std::string_view cp949, size_t max_bytes);

// Fixed-width fields, from the POS, the VAN host, a device or a settings file, arrive padded at
// the end: with spaces, and with NULs where the field came out of a zero-filled C buffer.
inline constexpr std::string_view kPadding{" \0", 2};

// `text` without the trailing characters in `pad`.
constexpr std::string_view TrimRight(std::string_view text, std::string_view pad = kPadding) {
  const size_t last = text.find_last_not_of(pad);
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}
// The same for a text the caller hands over: trimmed in place, so no view outlives it.
inline std::string TrimRight(std::string&& text, std::string_view pad = kPadding) {
  text.resize(TrimRight(std::string_view(text), pad).size());
  return std::move(text);
}

// True when `text` holds at least one character and every one is '0'..'9'.
constexpr bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// printf into a string of whatever length the result needs.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
