#include "module/core/sign_data.h"

#include <algorithm>
#include <string>

#include "module/core/codecs.h"
#include "module/core/module_state.h"
#include "module/core/van_codes.h"
#include "platform/ascii.h"
#include "platform/layout.h"

namespace cardelm {
namespace {

using platform::ascii::kCr;
using platform::ascii::kEtx;
using platform::ascii::kFs;
using platform::ascii::kGs;
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kMaxSign = 32768;

bool IsNa(std::string_view c) { return VanCodeOf(c).card == CardRequest::kSwipeApproval; }
bool IsNc(std::string_view c) { return VanCodeOf(c).card == CardRequest::kSwipeCancel; }
// Chip requests; the forced cancel (IY) has a sign block only in the secured layout.
bool IsIaType(std::string_view c, bool with_iy) {
  const VanCode& row = VanCodeOf(c);
  bool chip = row.card == CardRequest::kChipApproval || row.card == CardRequest::kChipCancel;
  return chip && (with_iy || !row.forced_cancel);
}

// Position of the `n`-th (from 0) occurrence of `c`, or kNone.
size_t Nth(std::string_view r, char c, int n) {
  size_t pos = kNone;
  for (int i = 0; i <= n; ++i) {
    pos = r.find(c, pos == kNone ? 0 : pos + 1);
    if (pos == std::string_view::npos) return kNone;
  }
  return pos;
}

bool At(std::string_view r, size_t pos, char c) {
  return pos != kNone && pos < r.size() && r[pos] == c;
}

size_t Plus(size_t pos, size_t add) { return pos == kNone ? kNone : pos + add; }

int Fail(const char* text, int code) {
  Log().Error(text, code);
  return code;
}

}  // namespace

int ConvertSignData(SecureBytes* request, bool secured, std::string_view code) {
  std::string_view r = View(*request);
  size_t f = Nth(r, kFs, 0);
  bool gs_after_card = At(r, Plus(f, 21), kGs);

  // 1. Where the sign field starts.
  size_t s = kNone;
  if (secured && gs_after_card) {
    if (IsNa(code))
      s = f + 167;
    else if (IsNc(code))
      s = f + 113;
    else if (IsIaType(code, true))
      s = Plus(Nth(r, kGs, 1), 21);
    if (s == kNone) return Fail("base64_proc Error[1]", -30);
  } else if (secured) {
    if (f != kNone && IsNa(code))
      s = f + 157;
    else if (f != kNone && IsNc(code))
      s = f + 103;
    else if (IsIaType(code, true))
      s = Plus(Nth(r, kGs, 0), 21);
    if (s == kNone) return Fail("base64_proc Error[2]", -30);
  } else {
    bool gs90 = At(r, 90, kGs);
    if (IsNc(code))
      s = gs90 ? 182 : 172;
    else if (IsNa(code))
      s = gs90 ? 236 : 226;
    else if (IsIaType(code, false))
      s = Plus(Nth(r, kGs, gs90 ? 1 : 0), 21);
    if (s == kNone) return Fail("base64_proc Error[3]", -30);
  }

  // 2. Length and the message end.
  if (r.size() < s) return Fail("base64_proc Error", -31);
  if (r.empty() || r.back() != kCr) return Fail("base64_proc Error", -32);
  if (r.size() < 2 || r[r.size() - 2] != kEtx) return Fail("base64_proc Error", -33);

  // 3. Secured layout: the block before the sign field ends with FS right before its GS.
  if (secured) {
    bool ia = IsIaType(code, true);
    int nth = gs_after_card ? (ia ? 2 : 1) : (ia ? 1 : 0);
    const char* text = gs_after_card ? (ia ? "base64_proc Error[6]" : "base64_proc Error[5]")
                                     : (ia ? "base64_proc Error[9]" : "base64_proc Error[8]");
    size_t g = Nth(r, kGs, nth);
    if (g == kNone || g == 0 || r[g - 1] != kFs) return Fail(text, -34);
  }

  // 4. Length slot at s, s + 1; the text runs from s + 2 to the next FS.
  size_t text_start = s + 2;
  size_t end = text_start < r.size() ? r.find(kFs, text_start) : std::string_view::npos;
  if (end == std::string_view::npos || end == text_start) {
    return Fail("base64_proc Error [1]", -35);
  }

  // 5. Strict decoding; the slot holds 15 bits' worth.
  SecureBytes sign;
  int n = Base64DecodeStrict(r.substr(text_start, end - text_start), &sign);
  if (n < 0 || sign.size() >= kMaxSign) return Fail("base64_proc Error [2]", -35);

  // 6. Rebuild around the raw bytes. The text is never shorter than what it decodes to, so the
  // message never grows past its four length digits.
  SecureBytes out;
  out.reserve(r.size());
  Append(out, r.substr(0, s));
  out.push_back(static_cast<char>((sign.size() >> 8) & 0xFF));
  out.push_back(static_cast<char>(sign.size() & 0xFF));
  Append(out, View(sign));
  Append(out, r.substr(end));
  size_t body = out.size() - 4;
  if (body > 9999) return Fail("base64_proc Error [2]", -35);
  const std::string digits = platform::layout::LengthPrefix(body, 4);
  std::copy(digits.begin(), digits.end(), out.begin());
  request->swap(out);
  return 1;
}

}  // namespace cardelm
