#ifndef TESTS_TERMINAL_SERVICE_FIXED_TEXT_H_
#define TESTS_TERMINAL_SERVICE_FIXED_TEXT_H_

// Helpers for tests of fixed-layout texts: a blank text with values put at offsets, and a
// check that walks a text against a list of (offset, expected characters) that must cover
// it without gaps, so every position is compared.

#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"

namespace ordovan::fixed {

class FixedText {
 public:
  explicit FixedText(size_t length) : text_(length, ' ') {}
  FixedText& Put(size_t at, std::string_view v) {
    text_.replace(at, v.size(), v);
    return *this;
  }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }

 private:
  std::string text_;
};

// `v` left-justified in `width`, filled with spaces (cut when longer).
inline std::string L(std::string_view v, size_t width) {
  std::string s(v.substr(0, width));
  s.resize(width, ' ');
  return s;
}
inline std::string Sp(size_t n) { return std::string(n, ' '); }

struct At {
  size_t offset;
  std::string text;
};

inline void ExpectLayout(std::string_view got, const std::vector<At>& fields) {
  size_t pos = 0;
  for (const At& f : fields) {
    EXPECT_EQ(f.offset, pos) << "the expected fields leave a gap or overlap before " << f.offset;
    EXPECT_EQ(got.substr(f.offset, f.text.size()), f.text) << "field at " << f.offset;
    pos = f.offset + f.text.size();
  }
  EXPECT_EQ(pos, got.size()) << "expected fields end at " << pos;
}

}  // namespace ordovan::fixed

#endif  // TESTS_TERMINAL_SERVICE_FIXED_TEXT_H_
