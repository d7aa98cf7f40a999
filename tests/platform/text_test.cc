#include "platform/text.h"

#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(TextTest, KoreanRoundTripsThroughCp949) {
  const std::string utf8 = "수신 데이터 길이 오류";
  std::string cp = Utf8ToCp949(utf8);
  // Hangul syllables are two bytes each in CP949, three in UTF-8.
  EXPECT_EQ(cp.size(), 2u * 9 + 3);
  EXPECT_EQ(static_cast<unsigned char>(cp[0]), 0xBC);  // 수 = 0xBCF6
  EXPECT_EQ(static_cast<unsigned char>(cp[1]), 0xF6);
  EXPECT_EQ(Cp949ToUtf8(cp), utf8);
  EXPECT_EQ(KO("가상단말기"), Utf8ToCp949("가상단말기"));
}

TEST(TextTest, UnconvertibleInputIsMarkedNotDropped) {
  EXPECT_EQ(Utf8ToCp949("a\xF0\x9F\x98\x80z"), "a?z");  // emoji has no CP949 form
  EXPECT_EQ(Utf8ToCp949("a\xC3"), "a?");                // truncated sequence
  EXPECT_EQ(Cp949ToUtf8("a\xBC"), "a\xEF\xBF\xBD");     // half a Hangul pair
}

// The field helpers every room uses: what counts as padding decides what a caller keeps.
TEST(TextTest, TrimRightTakesOnlyTheGivenPaddingFromTheEnd) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::string_view pad;
    std::string_view kept;
  };
  const Case cases[] = {
      {"AB  \0 \0"sv, kPadding, "AB"},  // a zero-filled C buffer after blanks
      {" A B \0"sv, kPadding, " A B"},  // leading and inner blanks stay
      {"  \0\0"sv, kPadding, ""},       // nothing but padding
      {"", kPadding, ""},
      {"AB \0"sv, " ", "AB \0"sv},  // a NUL is no space: layout fields keep it
      {"AB \t \t", " \t", "AB"},    // settings typed by hand
      {"AB\t", kPadding, "AB\t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimRight(c.text, c.pad), c.kept) << testing::PrintToString(std::string(c.text));
    // A text handed over comes back trimmed as a text of its own.
    EXPECT_EQ(TrimRight(std::string(c.text), c.pad), c.kept);
  }
  static_assert(TrimRight(std::string_view("12  ")) == "12");
}

TEST(TextTest, AllDigitsNeedsAtLeastOneDigitAndNothingElse) {
  EXPECT_TRUE(AllDigits("0"));
  EXPECT_TRUE(AllDigits("0123456789"));
  EXPECT_FALSE(AllDigits(""));
  EXPECT_FALSE(AllDigits("12 "));
  EXPECT_FALSE(AllDigits("-1"));
  EXPECT_FALSE(AllDigits(std::string_view("1\0", 2)));
  EXPECT_FALSE(AllDigits("\xB1\xB8"));  // CP949 text is no number
  static_assert(AllDigits("42") && !AllDigits("4a"));
}

TEST(TextTest, PrintfKeepsTheWholeResultWhateverItsLength) {
  EXPECT_EQ(Printf("%05d|%-3s|", 42, "ab"), "00042|ab |");
  EXPECT_EQ(Printf("%s", ""), "");
  // Longer than any fixed line the callers once printed into.
  const std::string line(5000, 'x');
  EXPECT_EQ(Printf("[%s]", line.c_str()), "[" + line + "]");
}

}  // namespace
}  // namespace platform
