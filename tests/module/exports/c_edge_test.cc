// The C edge: how far a caller's text is read and what lands in a caller's buffer.
#include "module/exports/c_edge.h"

#include <cstring>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "module/core/secure_buffer.h"

namespace cardelm {
namespace {

TEST(CallerTextTest, StopsAtTheNulTheBoundOrTheLength) {
  EXPECT_TRUE(CallerText(nullptr).empty());
  EXPECT_TRUE(CallerText(nullptr, 5).empty());
  EXPECT_EQ(CallerText("abc"), "abc");
  EXPECT_EQ(CallerString("abc"), "abc");
  // A buffer without a NUL is read up to the bound and not a byte further (the sanitizer
  // tree sees a read past the heap block).
  auto unterminated = std::make_unique<char[]>(16);
  std::memset(unterminated.get(), 'x', 16);
  EXPECT_EQ(CallerText(unterminated.get(), size_t{16}), std::string(16, 'x'));
  // With a length: never past it, never past the NUL, nothing for 0 or less.
  EXPECT_EQ(CallerText(unterminated.get(), 4), "xxxx");
  EXPECT_EQ(CallerText("ab\0cd", 5), "ab");
  EXPECT_TRUE(CallerText("abc", 0).empty());
  EXPECT_TRUE(CallerText("abc", -1).empty());
}

TEST(CopyOutTest, NeverWritesPastTheCapacityAndTerminatesAsAsked) {
  const struct {
    const char* answer;
    size_t capacity;
    Nul nul;
    size_t copied;
    std::string expected;  // the buffer's first capacity + 1 bytes ('#' untouched)
  } kCases[] = {
      {"abc", 8, Nul::kNone, 3, "abc######"},
      {"abc", 8, Nul::kAlways, 3, std::string("abc\0#####", 9)},
      {"abc", 8, Nul::kIfRoom, 3, std::string("abc\0#####", 9)},
      // Exactly the capacity: kAlways gives the last byte to the NUL, kIfRoom leaves none.
      {"abcd", 4, Nul::kNone, 4, "abcd#"},
      {"abcd", 4, Nul::kAlways, 3, std::string("abc\0#", 5)},
      {"abcd", 4, Nul::kIfRoom, 4, "abcd#"},
      // Longer than the buffer: cut at its end.
      {"abcdefgh", 4, Nul::kNone, 4, "abcd#"},
      {"abcdefgh", 4, Nul::kIfRoom, 4, "abcd#"},
      {"", 4, Nul::kAlways, 0, std::string("\0####", 5)},
  };
  for (const auto& c : kCases) {
    std::string buffer(c.capacity + 1, '#');
    std::string answer = c.answer;
    EXPECT_EQ(CopyOut(&answer, buffer.data(), c.capacity, c.nul), c.copied) << c.answer;
    EXPECT_EQ(buffer, c.expected) << c.answer << " in " << c.capacity;
    EXPECT_TRUE(answer.empty()) << "the work copy is wiped";
  }
}

TEST(CopyOutTest, NullBufferTakesNothingAndSecureBytesAreWipedToo) {
  SecureBytes pin = ToSecure("1234567890ABCDEF");
  EXPECT_EQ(CopyOut(&pin, nullptr, 16, Nul::kNone), 0u);
  EXPECT_TRUE(pin.empty());
  EXPECT_EQ(CopyOut(std::string_view("abc"), nullptr, 8, Nul::kAlways), 0u);
  char one = '#';
  EXPECT_EQ(CopyOut(std::string_view("abc"), &one, 0, Nul::kAlways), 0u);
  EXPECT_EQ(one, '#');
}

}  // namespace
}  // namespace cardelm
