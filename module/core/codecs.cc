/*
 * Converts between bytes and text: Base64 with the standard alphabet and '=' padding in both
 * directions, hex in upper or lower case, and hex back to bytes. A 256-entry table built at
 * compile time gives each byte its sextet value, or -1 outside the alphabet, and both decoders use
 * it. Each decoder gathers sextets in groups of four, and EmitGroup turns a full or partial group
 * into bytes. The strict decoder rejects any stray character, bad padding or nonzero leftover bits
 * and clears its output on failure. The lenient decoder skips anything outside the alphabet and
 * stops at a byte limit.
 */
#include "module/core/codecs.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace cardelm {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 when outside it.
constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kValue = MakeTable();

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Appends the bytes of a group of `n` sextets (2 to 4) to `out`.
void EmitGroup(const uint8_t* s, int n, SecureBytes* out) {
  // A group of n sextets yields n-1 bytes: 4 give 3, 3 give 2, 2 give 1.
  uint32_t v = (uint32_t{s[0]} << 18) | (uint32_t{s[1]} << 12) | (n > 2 ? uint32_t{s[2]} << 6 : 0) |
               (n > 3 ? uint32_t{s[3]} : 0);
  out->push_back(static_cast<char>(v >> 16));
  if (n > 2) out->push_back(static_cast<char>((v >> 8) & 0xFF));
  if (n > 3) out->push_back(static_cast<char>(v & 0xFF));
}

std::string Hex(std::string_view bytes, const char* digits) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = digits[c >> 4];
    out[2 * i + 1] = digits[c & 0x0F];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any character that is not a hex digit counts as 0, so "G1" becomes the byte 0x01.
  return 0;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Every started group of 3 bytes takes 4 characters, so 5 bytes reserve and produce 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return uint32_t{static_cast<unsigned char>(bytes[k])}; };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    // One leftover byte gives two characters and "==", two give three characters and "=". For
    // example, "M" encodes as "TQ==".
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

int Base64DecodeStrict(std::string_view text, SecureBytes* out) {
  out->clear();
  out->reserve(text.size() / 4 * 3 + 3);
  uint8_t group[4];
  int n = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsSpace(c)) continue;
    // The first '=' ends the data; from here on only padding and whitespace are allowed.
    if (c == '=') break;
    int v = kValue[c];
    if (v < 0) {
      out->clear();
      return kErrBase64;
    }
    group[n++] = static_cast<uint8_t>(v);
    if (n == 4) {
      EmitGroup(group, 4, out);
      n = 0;
    }
  }
  // What a correct padding looks like for the group left open: "==" after two characters,
  // "=" after three, none after a complete group; a single character can never stand alone.
  int pads = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsSpace(c)) continue;
    // Anything other than '=' or whitespace after the data fails, and so does a third '='.
    if (c != '=' || ++pads > 2) {
      out->clear();
      return kErrBase64;
    }
  }
  bool ok = true;
  if (n == 1) ok = false;
  // An open group of 2 or 3 characters with no padding at all is accepted, so unpadded text
  // decodes.
  if (n == 0 && pads != 0) ok = false;
  if (n == 2 && pads != 0 && pads != 2) ok = false;
  if (n == 3 && pads > 1) ok = false;
  // Leftover bits of the last character must be zero, or two texts would decode alike.
  if (n == 2 && (group[1] & 0x0F) != 0) ok = false;
  if (n == 3 && (group[2] & 0x03) != 0) ok = false;
  if (!ok) {
    out->clear();
    return kErrBase64;
  }
  if (n >= 2) EmitGroup(group, n, out);
  return static_cast<int>(out->size());
}

int Base64DecodeLenient(std::string_view text, SecureBytes* out, size_t max_out) {
  out->clear();
  out->reserve(std::min(text.size() / 4 * 3 + 3, max_out));
  uint8_t group[4];
  int n = 0;
  // Reading stops once max_out bytes are out, but a full group can overshoot by up to two bytes;
  // the resize below trims them.
  for (size_t i = 0; i < text.size() && out->size() < max_out; ++i) {
    int v = kValue[static_cast<unsigned char>(text[i])];
    if (v < 0) continue;
    group[n++] = static_cast<uint8_t>(v);
    if (n == 4) {
      EmitGroup(group, 4, out);
      n = 0;
    }
  }
  if (n >= 2 && out->size() < max_out) EmitGroup(group, n, out);
  if (out->size() > max_out) out->resize(max_out);
  return static_cast<int>(out->size());
}

std::string HexUpper(std::string_view bytes) { return Hex(bytes, "0123456789ABCDEF"); }
std::string HexLower(std::string_view bytes) { return Hex(bytes, "0123456789abcdef"); }

std::string HexToBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // An odd final character is ignored: "ABC" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
  }
  return out;
}

}  // namespace cardelm
