// What the number entry windows keep and show: display modes, the maximum, the separator
// mark of a keyboard entry.
#include "terminal/app/entry_line.h"

#include <string>

#include "gtest/gtest.h"

namespace ordovan {
namespace {

void Type(EntryLine& line, const std::string& keys, bool from_keyboard) {
  for (char c : keys) line.Append(c, from_keyboard);
}

TEST(EntryLineTest, DisplayModesShowWhatTheyShouldAndKeepEveryCharacter) {
  struct Case {
    int mode;
    int max;
    std::string typed;
    std::string shown;
  } cases[] = {
      {0, 24, "1234567890", "1234******"}, {1, 24, "1234", "****"},
      {2, 18, "0101234", "0101234"},       {7, 18, "55", "55"},  // any other mode shows as typed
      {2, 24, "12=45!", "12*45*"},                               // non-digits always starred
      {0, 24, "1=3456", "1*34**"},
  };
  for (const Case& c : cases) {
    EntryLine line(c.max, c.mode);
    Type(line, c.typed, true);
    EXPECT_EQ(line.display(), c.shown) << "mode " << c.mode << " " << c.typed;
    EXPECT_EQ(line.value(), c.typed);
  }
}

TEST(EntryLineTest, MaximumStopsInputAndDeleteMakesRoom) {
  EntryLine line(18, 2);
  Type(line, "123456789012345678", false);
  EXPECT_FALSE(line.Append('9', false));
  EXPECT_EQ(line.value(), "123456789012345678");
  line.DeleteOne();
  EXPECT_TRUE(line.Append('9', false));
  EXPECT_EQ(line.value(), "123456789012345679");
  EXPECT_EQ(line.display(), line.value());
  line.Clear();
  EXPECT_EQ(line.value(), "");
  EXPECT_EQ(line.display(), "");
  line.DeleteOne();  // nothing to delete: nothing happens
  EXPECT_EQ(line.display(), "");
}

TEST(EntryLineTest, SeparatorOnlyFromAKeyboardNonDigitAtSeventeen) {
  struct Case {
    std::string typed;
    bool keyboard;
    bool separator;
  } cases[] = {
      {std::string(16, '1') + "!", true, true},
      {std::string(16, '1') + "=", true, false},
      {std::string(16, '1') + "1", true, false},
      {std::string(16, '1') + "!", false, false},  // the window's buttons never set it
      {std::string(15, '1') + "!", true, false},   // at 16 it is just a character
      {std::string(16, '1') + "~2", true, true},   // stays set after more typing
  };
  for (const Case& c : cases) {
    EntryLine line(24, 0);
    Type(line, c.typed, c.keyboard);
    EXPECT_EQ(line.separator(), c.separator) << c.typed << " keyboard " << c.keyboard;
  }
}

TEST(EntryLineTest, ScannedCodeReplacesTypedOnesAndTakingEmptiesTheLine) {
  EntryLine line(21, 2);
  Type(line, "12", false);
  line.ReplaceValue("123456789012345678901");
  EXPECT_EQ(line.display(), "12");  // what is shown stays
  EXPECT_EQ(line.TakeValue(), "123456789012345678901");
  EXPECT_EQ(line.value(), "");
}

}  // namespace
}  // namespace ordovan
