#include "platform/digit_runs.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace platform {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

constexpr size_t kShortestNumber = 13;
constexpr size_t kLongestNumber = 19;
constexpr size_t kShortestStripeNumber = 12;

// Whether a run of digits and "=" looks like a card number or stripe data.
bool LooksLikeCardData(std::string_view run) {
  size_t digits = 0;
  for (size_t i = 0; i <= run.size(); ++i) {
    if (i < run.size() && Digit(run[i])) {
      ++digits;
      continue;
    }
    // A stretch of digits ends at i.
    if (i < run.size() && run[i] == '=' && digits >= kShortestStripeNumber) return true;
    if (digits >= kShortestNumber) {
      const std::string_view stretch = run.substr(i - digits, digits);
      // Any window of a card number's length that checks: the number may sit inside a
      // longer run of zeros or other digits. No card number starts with 0, which keeps
      // zero-filled amounts side by side from looking like one.
      for (size_t len = kShortestNumber; len <= std::min(kLongestNumber, digits); ++len) {
        for (size_t at = 0; at + len <= stretch.size(); ++at) {
          if (stretch[at] != '0' && PassesMod10(stretch.substr(at, len))) return true;
        }
      }
    }
    digits = 0;
  }
  return false;
}

}  // namespace

bool PassesMod10(std::string_view digits) {
  if (digits.empty()) return false;
  int sum = 0;
  bool twice = false;
  for (size_t i = digits.size(); i-- > 0;) {
    if (!Digit(digits[i])) return false;
    int d = digits[i] - '0';
    if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

void StarCheckDigitRuns(std::string* text, size_t from, size_t to) {
  std::string& s = *text;
  to = std::min(to, s.size());
  size_t i = from;
  while (i < to) {
    if (!Digit(s[i]) && s[i] != '=') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < to && (Digit(s[j]) || s[j] == '=')) ++j;
    if (j - i >= kShortestStripeNumber && LooksLikeCardData(std::string_view(s).substr(i, j - i))) {
      std::fill(s.begin() + static_cast<std::ptrdiff_t>(i),
                s.begin() + static_cast<std::ptrdiff_t>(j), '*');
    }
    i = j;
  }
}

}  // namespace platform
