#include "platform/layout.h"

#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace platform::layout {
namespace {

constexpr Flags kA = 1;

// The compile-time check is what keeps the tables honest, so it must catch each way a
// table can drift from its own offsets.
TEST(LayoutCheckTest, CatchesDriftingTables) {
  constexpr Field good[] = {Text(0, 2, "AB"), Req(2, 3, 0, 2).When(kA), Blank(2, 3).Unless(kA),
                            Val(5, kVar, 0),  Text(kThen, 1, "x"),      Anchor(),
                            Blank(0, 4)};
  static_assert(Contiguous(good, 0, 4));
  EXPECT_TRUE(Contiguous(good, 0, 4));

  constexpr Field gap[] = {Text(0, 2, "AB"), Blank(3, 1)};
  constexpr Field overlap[] = {Text(0, 2, "AB"), Blank(1, 1)};
  constexpr Field one_branch_short[] = {Req(0, 3, 0, 2).When(kA), Blank(0, 2).Unless(kA),
                                        Blank(3, 1)};
  constexpr Field offset_after_var[] = {Val(0, kVar, 0), Blank(5, 1)};
  constexpr Field zero_width[] = {Blank(0, 0)};
  EXPECT_FALSE(Contiguous(gap, 0, 3));
  EXPECT_FALSE(Contiguous(overlap, 0, 2));
  EXPECT_FALSE(Contiguous(one_branch_short, 0, 4));
  EXPECT_TRUE(ContiguousUnder(one_branch_short, kA, 0, 4));
  EXPECT_FALSE(Contiguous(offset_after_var, 0, kThen));
  EXPECT_FALSE(Contiguous(zero_width, 0, 0));
  EXPECT_FALSE(Contiguous(gap, 0, 2));  // wrong end
}

TEST(LayoutEngineTest, FieldRules) {
  constexpr Field rows[] = {
      Req(0, 4, 0, 3),               // plain copy, filled
      Req(4, 3, 10, 20),             // past the request's end: spaces
      Req(7, 4, 4, 7).Trim("DFLT"),  // blank after trim: the default
      Val(11, 4, 0).TrimOr(1),       // blank: the other value
      Val(15, 2, 2),                 // longer than the field: cut
      Ans(17, 3, 0, 2).When(kA),     // left out without the flag
      Val(17, kVar, 1),              // as it is
  };
  const std::string_view values[] = {"   ", "VAL", "toolong"};
  std::string out;
  Sources src{.request = std::string_view("ab\0d    x", 9), .answer = "ANS", .values = values};
  ASSERT_TRUE(Append(&out, rows, src, 100));
  EXPECT_EQ(out, std::string("ab d") + "   " + "DFLT" + "VAL " + "to" + "VAL");

  out.clear();
  src.flags = kA;
  ASSERT_TRUE(Append(&out, rows, src, 100));
  EXPECT_EQ(out.substr(17), "ANSVAL");

  // The limit holds for fixed and variable fields alike.
  out.clear();
  EXPECT_FALSE(Append(&out, rows, src, 18));
  EXPECT_LE(out.size(), 18u);
  out.clear();
  EXPECT_FALSE(Append(&out, rows, src, 10));
  EXPECT_LE(out.size(), 10u);
  EXPECT_EQ(FixedLength(rows), 17);
}

// Texts that travel with their length keep every byte; double-byte texts are never cut in
// the middle of a character, whatever the field's width.
TEST(LayoutEngineTest, KeptNulsAndWholeCharacters) {
  constexpr Field rows[] = {Req(0, 4, 0, 3), Val(4, 3, 0), Val(7, 4, 1), Val(11, kVar, 0)};
  const std::string_view values[] = {"\xb0\xa1\xb0\xa1", "a\xb0\xa1"};  // two, one+one chars
  std::string out;
  Sources src{.request = std::string_view("a\0\0b", 4), .answer = {}, .values = values};
  src.keep_nul = true;
  src.whole_chars = true;
  ASSERT_TRUE(Append(&out, rows, src, 100));
  EXPECT_EQ(out, std::string("a\0\0b", 4) + "\xb0\xa1 " + "a\xb0\xa1 " + "\xb0\xa1\xb0\xa1");
  out.clear();
  src.whole_chars = false;
  src.keep_nul = false;
  ASSERT_TRUE(Append(&out, rows, src, 100));
  EXPECT_EQ(out.substr(0, 7), "a  b\xb0\xa1\xb0");  // cut at the width, NULs as spaces
}

TEST(LengthPrefixTest, DigitsOfTheLengthInTheirWidth) {
  const struct {
    size_t n;
    int width;
    const char* digits;
  } cases[] = {{0, 4, "0000"},     {42, 4, "0042"},  {9999, 4, "9999"},
               {12345, 4, "2345"}, {7, 6, "000007"}, {1234567, 6, "234567"}};
  for (const auto& c : cases) EXPECT_EQ(LengthPrefix(c.n, c.width), c.digits) << c.n;

  std::string message = "0000\x02NA\x03\r";
  SetLengthPrefix(&message, 4);
  EXPECT_EQ(message, "0005\x02NA\x03\r");
  std::string short_text = "12";
  SetLengthPrefix(&short_text, 4);  // no room for the field: left as it is
  EXPECT_EQ(short_text, "12");
  std::string piece = "key:";
  AppendLengthPrefixed(&piece, std::string(12, 'c'), 6);
  EXPECT_EQ(piece, "key:000012" + std::string(12, 'c'));
}

}  // namespace
}  // namespace platform::layout
