/*
 * Builds and reads the parts of local link messages: runs of control bytes, four-digit length
 * fields, "XX" error responses and STX/FS/ETX frames. A sender wraps fields with BuildFrame, then
 * prefixes the length with BuildWire. A receiver reads the length with ParseLengthField (server)
 * or ParseLengthDigits (client), then checks the body with SplitFrame or ReadErrorResponse. The
 * functions share no state.
 */
#include "link/local_link_wire.h"

#include <cstdio>
#include <cstdlib>

#include "platform/layout.h"
#include "platform/text.h"

namespace ordolink::wire {

std::string ControlRun(char c) { return std::string(kRunLength, c); }

bool IsControlRun(std::string_view bytes, char c) {
  // Only the first `c` is checked, so a later run of three does not count when a lone `c` comes
  // before it.
  size_t i = bytes.find(c);
  if (i == std::string_view::npos || i + kRunMatch > bytes.size()) return false;
  for (size_t k = 1; k < kRunMatch; ++k) {
    if (bytes[i + k] != c) return false;
  }
  return true;
}

std::string LengthField(size_t n) {
  return platform::layout::LengthPrefix(n, static_cast<int>(kLengthDigits));
}

int ParseLengthField(std::string_view four) {
  size_t i = 0;
  while (i < four.size() && (four[i] == ' ' || (four[i] >= '\t' && four[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < four.size() && (four[i] == '+' || four[i] == '-')) negative = four[i++] == '-';
  int value = 0;
  for (; i < four.size() && four[i] >= '0' && four[i] <= '9'; ++i)
    value = value * 10 + (four[i] - '0');
  return negative ? -value : value;
}

namespace {

int DigitsValue(std::string_view s) {
  int value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

int ParseLengthDigits(std::string_view four) {
  // " 12 " or a three-byte field gives 0, while "0012" gives 12.
  if (four.size() < kLengthDigits) return 0;
  four = four.substr(0, kLengthDigits);
  return platform::AllDigits(four) ? DigitsValue(four) : 0;
}

std::string ErrorResponse(int code) {
  char buf[24];
  // Both -13 and 13 give XX0013, and %04 is only a minimum width, so 12345 gives XX12345.
  long magnitude = std::labs(static_cast<long>(code));
  std::snprintf(buf, sizeof buf, "%s%04ld", kErrorMark, magnitude);
  return buf;
}

ErrorAnswer ReadErrorResponse(std::string_view body, int* code) {
  if (body.substr(0, kErrorMarkSize) != kErrorMark) return ErrorAnswer::kNone;
  if (body.size() < kErrorResponseSize) return ErrorAnswer::kMalformed;
  std::string_view digits = body.substr(kErrorMarkSize, kErrorResponseSize - kErrorMarkSize);
  if (!platform::AllDigits(digits)) return ErrorAnswer::kMalformed;
  *code = -DigitsValue(digits);
  return ErrorAnswer::kCode;
}

std::string BuildFrame(std::initializer_list<std::string_view> fields) {
  std::string f(1, kStx);
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) f += kFs;
    f += field;
    first = false;
  }
  f += kEtx;
  return f;
}

std::string BuildWire(std::string_view frame) {
  // A frame of 4092 bytes fits, while one of 4093 gives "".
  if (frame.size() + kLengthDigits > kMaxMessage) return std::string();
  std::string wire = LengthField(frame.size());
  wire += frame;
  return wire;
}

int SplitFrame(std::string_view frame, FrameFields* out) {
  *out = FrameFields{};
  if (frame.empty() || frame.front() != kStx) return kErrNoStx;
  if (frame.back() != kEtx) return kErrNoEtx;
  size_t start = 1;
  for (size_t i = 1; i < frame.size(); ++i) {
    char c = frame[i];
    if (c != kFs && c != kEtx) continue;
    // The views point into `frame`, which must outlive `out`. Because the last byte is ETX, the
    // scan always stops at the first ETX, so STX ETX gives one empty field.
    if (out->count < kFieldCount) out->field[out->count++] = frame.substr(start, i - start);
    if (c == kEtx) break;
    start = i + 1;
  }
  return 0;
}

}  // namespace ordolink::wire
