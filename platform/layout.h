#ifndef PLATFORM_LAYOUT_H_
#define PLATFORM_LAYOUT_H_

// Fixed-layout text, described as data.
//
// A fixed-layout text is a table of rows: where a field starts, how wide it is, and where its
// characters come from (a literal, a range of a first source text R, a range of a second
// source text V, or a value the builder worked out). One small engine lays a table out. Offsets in
// a table are what a reader compares against the layout description; they are checked at compile
// time (see Contiguous) so a table cannot silently drift from its own offsets, and the engine
// itself only ever appends.
//
// Rules of the engine, the same for every table:
//   - a fixed field is left-justified, filled with spaces and cut at its width;
//   - source positions past the end of the source read as nothing, so a short request or
//     a short answer gives spaces there and is never read past its end;
//   - a NUL byte in a source is placed as a space: the messages and frames travel as
//     NUL-terminated texts further on, and a NUL inside would silently cut them;
//   - a trimmed field loses its trailing spaces first; when nothing is left it takes its
//     default (a literal or another value), else stays blank;
//   - a variable field (width kVar) is placed as it is, without filling;
//   - nothing is ever written past the output's capacity limit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform::layout {

// The words a table is written in (Field, Flags, kVar, kThen, the row makers Text, Blank, Req,
// Ans, Val and Anchor, and Sub and IsBlank) stand in `rows`: a file of tables brings them in
// with one `using namespace platform::layout::rows;`, and `layout::Field` reads as before.
inline namespace rows {

inline constexpr int kVar = -1;   // width: the value as it is
inline constexpr int kThen = -1;  // offset: right after a variable field

enum class From : uint8_t {
  kText,     // the literal `text`
  kRequest,  // R[first..last]
  kAnswer,   // V[first..last]
  kValue,    // values[first], worked out by the builder
  kAnchor,   // no field: offsets of the rows below count from here ("n" in a layout)
};

// Condition bits a builder sets for one run (which of two variants, an optional block, ...). A row
// with `when` bits applies only when all of them are set, a row with `unless` bits only
// when none is; a row that does not apply is left out, so alternatives share an offset.
using Flags = uint8_t;

struct Field {
  int offset = 0;
  int width = 0;
  From from = From::kText;
  int first = 0;  // source position, or the value slot
  int last = 0;
  bool trim = false;
  std::string_view text;  // kText: the literal; otherwise the default when blank after trim
  int or_value = -1;      // otherwise: the value slot used when blank after trim
  Flags when = 0;
  Flags unless = 0;
  // What the field is, for a reader that takes a laid-out text apart again; the engine
  // itself never looks at it.
  std::string_view name;

  constexpr Field When(Flags f) const {
    Field r = *this;
    r.when = f;
    return r;
  }
  constexpr Field Unless(Flags f) const {
    Field r = *this;
    r.unless = f;
    return r;
  }
  constexpr Field Named(std::string_view n) const {
    Field r = *this;
    r.name = n;
    return r;
  }
  // Trailing spaces removed; when blank, the literal `fallback`.
  constexpr Field Trim(std::string_view fallback = {}) const {
    Field r = *this;
    r.trim = true;
    r.text = fallback;
    return r;
  }
  // Trailing spaces removed; when blank, the value in `slot`.
  constexpr Field TrimOr(int slot) const {
    Field r = *this;
    r.trim = true;
    r.or_value = slot;
    return r;
  }
  constexpr bool Applies(Flags flags) const {
    return (flags & when) == when && (flags & unless) == 0;
  }
};

// Row makers, named after the source so a table reads like the description.
constexpr Field Make(int offset, int width, From from, int first, int last, std::string_view text) {
  Field f;
  f.offset = offset;
  f.width = width;
  f.from = from;
  f.first = first;
  f.last = last;
  f.text = text;
  return f;
}
constexpr Field Text(int offset, int width, std::string_view text) {
  return Make(offset, width, From::kText, 0, 0, text);
}
constexpr Field Blank(int offset, int width) { return Text(offset, width, {}); }
constexpr Field Req(int offset, int width, int first, int last) {
  return Make(offset, width, From::kRequest, first, last, {});
}
constexpr Field Ans(int offset, int width, int first, int last) {
  return Make(offset, width, From::kAnswer, first, last, {});
}
constexpr Field Val(int offset, int width, int slot) {
  return Make(offset, width, From::kValue, slot, slot, {});
}
constexpr Field Anchor() { return Make(0, 0, From::kAnchor, 0, 0, {}); }

}  // namespace rows

// Where a run takes its characters from. `values` is indexed by the builder's slots.
struct Sources {
  std::string_view request;
  std::string_view answer;
  std::span<const std::string_view> values;
  Flags flags = 0;
  // Keep NUL bytes as they are, for texts that travel with their length and may carry binary
  // blocks; by default a NUL is placed as a space (see the rules above).
  bool keep_nul = false;
  // A fixed field's cut never splits a double-byte character (a byte from 0x81 up starts
  // one, as in CP949): a character that would not fit whole is left out.
  bool whole_chars = false;
};

inline namespace rows {

// Characters a..b (inclusive) of `text`, as far as it reaches.
constexpr std::string_view Sub(std::string_view text, size_t a, size_t b) {
  if (a >= text.size() || b < a) return {};
  return text.substr(a, b - a + 1);
}
// A trimmed field loses its trailing spaces only: a NUL inside a source is placed as a space but
// is not padding, so a field of NULs is not blank.
inline constexpr std::string_view kSpaces = " ";
constexpr bool IsBlank(std::string_view v) { return platform::TrimRight(v, kSpaces).empty(); }

}  // namespace rows

// Lays `rows` out at the end of `*out`. Returns false, leaving `*out` partly written but
// within `limit`, when the result would be longer than `limit` bytes. The caller reserves
// the capacity beforehand when the output holds secrets, so nothing is reallocated.
bool Append(std::string* out, std::span<const Field> rows, const Sources& src, size_t limit);

// Compile-time check of a table under one set of condition bits: the rows that apply
// start where the one before ended (counting from `start`, and from 0 again after each
// anchor), rows after a variable field say kThen until the next anchor, and the last fixed
// row ends at `end` (relative to the last anchor; pass kThen when the table ends in
// variable fields).
constexpr bool ContiguousUnder(std::span<const Field> rows, Flags flags, int start, int end) {
  int at = start;
  bool known = true;
  for (const Field& r : rows) {
    if (!r.Applies(flags)) continue;
    if (r.from == From::kAnchor) {
      at = 0;
      known = true;
      continue;
    }
    if (known ? r.offset != at : r.offset != kThen) return false;
    if (r.width == kVar) {
      known = false;
    } else if (r.width <= 0) {
      return false;
    } else {
      at += r.width;
    }
  }
  return end == kThen ? !known : known && at == end;
}

// The same for every combination of the table's condition bits.
constexpr bool Contiguous(std::span<const Field> rows, int start, int end) {
  unsigned used = 0;
  for (const Field& r : rows) used |= r.when | r.unless;
  for (unsigned flags = 0; flags <= used; ++flags) {
    if ((flags & ~used) != 0) continue;
    if (!ContiguousUnder(rows, static_cast<Flags>(flags), start, end)) return false;
  }
  return true;
}

// Length of a table made only of fixed rows (for the frames), under `flags`.
constexpr int FixedLength(std::span<const Field> rows, Flags flags = 0) {
  int n = 0;
  for (const Field& r : rows) {
    if (r.Applies(flags) && r.from != From::kAnchor && r.width > 0) n += r.width;
  }
  return n;
}

// Decimal length fields ("%04d", "%06d" in the wire descriptions): `n` in `width` digits,
// zero-filled. A value too wide for its field keeps its low digits (n mod 10^width), so the
// field never pushes the text behind it; `width` is 1..9.
std::string LengthPrefix(size_t n, int width);
// Writes the length of what follows the first `width` characters of `*text` into them (the
// text starts with a placeholder of that width).
void SetLengthPrefix(std::string* text, int width);
// Appends `body`'s length in `width` digits, then `body`.
void AppendLengthPrefixed(std::string* out, std::string_view body, int width);

}  // namespace platform::layout

#endif  // PLATFORM_LAYOUT_H_
