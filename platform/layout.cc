/*
 * Lays out tables of Field rows as fixed-layout text. Append walks the rows that apply under the
 * run's flags, and Resolve gets each row's characters from Source and applies the trim and its
 * default. The value is then cut to the row's width or filled with spaces before it is appended.
 * The length-prefix helpers write zero-filled decimal lengths, either in front of a body or into a
 * placeholder at the start of a text.
 */
#include "platform/layout.h"

#include "platform/text.h"

namespace platform::layout {
namespace {

std::string_view Source(const Field& r, const Sources& src) {
  switch (r.from) {
    case From::kText:
      return r.text;
    case From::kRequest:
      return Sub(src.request, static_cast<size_t>(r.first), static_cast<size_t>(r.last));
    case From::kAnswer:
      return Sub(src.answer, static_cast<size_t>(r.first), static_cast<size_t>(r.last));
    case From::kValue:
      if (r.first >= 0 && static_cast<size_t>(r.first) < src.values.size()) {
        return src.values[static_cast<size_t>(r.first)];
      }
      // A slot that is negative or past the end of values reads as an empty field.
      return {};
    case From::kAnchor:
      break;
  }
  return {};
}

std::string_view Resolve(const Field& r, const Sources& src) {
  std::string_view v = Source(r, src);
  if (!r.trim) return v;
  v = platform::TrimRight(v, kSpaces);
  if (!v.empty()) return v;
  // The literal default (set by Trim) is tried before the value slot (set by TrimOr).
  if (!r.text.empty()) return r.text;
  if (r.or_value >= 0 && static_cast<size_t>(r.or_value) < src.values.size()) {
    return platform::TrimRight(src.values[static_cast<size_t>(r.or_value)], kSpaces);
  }
  return {};
}

// How many bytes of `v` fit `width` without splitting a double-byte character.
size_t WholeChars(std::string_view v, size_t width) {
  return platform::CutWholeChars(v, width).size();
}

}  // namespace

bool Append(std::string* out, std::span<const Field> rows, const Sources& src, size_t limit) {
  for (const Field& r : rows) {
    if (r.from == From::kAnchor || !r.Applies(src.flags)) continue;
    std::string_view v = Resolve(r, src);
    size_t width = r.width == kVar ? v.size() : static_cast<size_t>(r.width);
    // This is two tests so that limit - out->size() cannot wrap: with limit 10, 8 bytes written
    // and width 3, it fails before this row writes anything.
    if (out->size() > limit || width > limit - out->size()) return false;
    size_t take = v.size() < width ? v.size() : width;
    // A fixed field then takes only what CutWholeChars keeps within width, and the bytes it leaves
    // out become padding.
    if (src.whole_chars && r.width != kVar) take = WholeChars(v, width);
    if (src.keep_nul) {
      out->append(v.data(), take);
    } else {
      for (size_t i = 0; i < take; ++i) out->push_back(v[i] == '\0' ? ' ' : v[i]);
    }
    out->append(width - take, ' ');
  }
  return true;
}

std::string LengthPrefix(size_t n, int width) {
  std::string digits(static_cast<size_t>(width > 0 ? width : 0), '0');
  // Digits fill from the right and stop when n runs out, so the positions to their left stay '0'.
  // For n = 1234 and width 3 the loop writes 4, 3, 2 and gives "234".
  for (size_t i = digits.size(); i > 0 && n > 0; --i, n /= 10) {
    digits[i - 1] = static_cast<char>('0' + n % 10);
  }
  return digits;
}

void SetLengthPrefix(std::string* text, int width) {
  const size_t w = static_cast<size_t>(width);
  // A text shorter than its placeholder is left alone. Otherwise the prefix counts only what
  // follows it: a 4-wide placeholder on a 24-byte text becomes "0020".
  if (text->size() < w) return;
  text->replace(0, w, LengthPrefix(text->size() - w, width));
}

void AppendLengthPrefixed(std::string* out, std::string_view body, int width) {
  out->append(LengthPrefix(body.size(), width));
  out->append(body);
}

}  // namespace platform::layout
