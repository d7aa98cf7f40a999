#include "terminal/service/request_fields.h"

#include <cstdlib>

#include "platform/text.h"

namespace ordovan {

std::string FieldAt(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return std::string(s.substr(pos, n));
}

int ParseAmount(std::string_view field, bool* negative) {
  *negative = false;
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::string_view rest = field.substr(i);
  if (!rest.empty() && rest[0] == '-') {
    // Blanks and NULs around the digits of a negative amount do not make it a positive one.
    std::string_view digits = rest.substr(1);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\0')) {
      digits.remove_suffix(1);
    }
    if (platform::AllDigits(digits)) *negative = std::atoi(std::string(digits).c_str()) > 0;
    return 0;
  }
  return platform::AllDigits(field) ? std::atoi(std::string(field).c_str()) : 0;
}

}  // namespace ordovan
