/*
 * Builds and reads the small text pieces of the local link's wire: runs of one control character,
 * zero-padded length fields and "XX" error responses.
 */
#include "terminal/service/link_wire.h"

#include <cstdio>
#include <cstdlib>

namespace ordovan::link {

std::string ControlRun(char c) { return std::string(kRunLength, c); }

// Only the first occurrence of c is tested: in "aXbXXX" it sits at 1, the next byte is 'b', so the
// result is false.
bool IsControlRun(std::string_view bytes, char c) {
  size_t i = bytes.find(c);
  return i != std::string_view::npos && i + 2 < bytes.size() && bytes[i + 1] == c &&
         bytes[i + 2] == c;
}

std::string LengthField(size_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04zu", n);
  return buf;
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

std::string ErrorResponse(int code) {
  char buf[24];
  long magnitude = std::labs(static_cast<long>(code));
  // The sign is dropped: -35 and 35 both give "XX0035".
  std::snprintf(buf, sizeof buf, "XX%04ld", magnitude);
  return buf;
}

}  // namespace ordovan::link
