/*
 * Decodes QR Base64 text in two passes: CountData checks the layout and counts data characters,
 * the byte length is derived from that count, and the decode loop shifts each character's six bits
 * into an accumulator, writing a byte whenever eight or more are held.
 */
#include "module/qr/qr_base64.h"

#include <array>
#include <cstdint>

namespace cardelm::qr {
namespace {

// Every byte outside the alphabet maps to -1, '=', blanks, line breaks and 0x80 and up included;
// the decode loop relies on that to skip them.
constexpr std::array<int8_t, 256> kValue = [] {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return v;
}();

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the line break at `i` ends, or 0 when there is none.
size_t LineBreakEnd(std::string_view t, size_t i) {
  if (i < t.size() && t[i] == '\n') return i + 1;
  if (i + 1 < t.size() && t[i] == '\r' && t[i + 1] == '\n') return i + 2;
  return 0;
}

// Counts the data characters, or -1 when the text breaks the rules.
long CountData(std::string_view t) {
  long data = 0;
  int pad = 0;
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (size_t end = LineBreakEnd(t, i)) {
      i = end;
      continue;
    }
    // A run of blanks is accepted only when a line break follows it; blanks at the very end of the
    // text refuse it.
    if (IsBlank(c)) {
      size_t j = i;
      while (j < t.size() && IsBlank(t[j])) ++j;
      const size_t end = LineBreakEnd(t, j);
      if (end == 0) return -1;
      i = end;
      continue;
    }
    if (c == '=') {
      if (++pad > 2) return -1;
    } else if (kValue[static_cast<uint8_t>(c)] >= 0) {
      // Once an '=' has been seen, any further data character refuses the text.
      if (pad > 0) return -1;
      ++data;
    } else {
      return -1;
    }
    ++i;
  }
  // One leftover character carries six bits, not a whole byte.
  if (data % 4 == 1) return -1;
  return data;
}

}  // namespace

int DecodeQrBase64(std::string_view text, SecureBytes* out) {
  out->clear();
  const long data = CountData(text);
  if (data < 0) return -1;
  // Ten data characters give 2 × 3 + (2 − 1) = 7 bytes; each full group of four gives three.
  const size_t length = static_cast<size_t>(data / 4 * 3 + (data % 4 == 0 ? 0 : data % 4 - 1));
  out->resize(length);
  uint32_t bits = 0;
  int held = 0;
  size_t w = 0;
  for (char c : text) {
    const int8_t v = kValue[static_cast<uint8_t>(c)];
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    // At most 13 bits are held at once, so bits shifted out of the 32-bit accumulator are never
    // needed.
    if (held >= 8) {
      held -= 8;
      (*out)[w++] = static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // Both passes count the same characters, so w ends equal to `length`.
  return static_cast<int>(w);
}

}  // namespace cardelm::qr
