#ifndef MODULE_RF_RF_TEXT_H_
#define MODULE_RF_RF_TEXT_H_

// Small text helpers of the RF room: fixed-width fields as the reader and the host read
// them.

#include <string>
#include <string_view>

#include "platform/text.h"

namespace cardelm::rf {

using platform::Printf;

// Left-aligned, blank-filled, cut to `width`.
inline std::string Fixed(std::string_view text, size_t width) {
  text = text.substr(0, width);
  std::string out(text);
  out.append(width - text.size(), ' ');
  return out;
}

// Right-aligned, '0'-filled, cut to `width` (its first characters kept).
inline std::string ZeroFilled(std::string_view text, size_t width) {
  text = text.substr(0, width);
  return std::string(width - text.size(), '0') + std::string(text);
}

inline std::string_view At(std::string_view s, size_t from, size_t count) {
  return from < s.size() ? s.substr(from, count) : std::string_view();
}

}  // namespace cardelm::rf

#endif  // MODULE_RF_RF_TEXT_H_
