// The window's settings and mode table.
#include "module/rf/rf_window.h"

#include "gtest/gtest.h"

namespace cardelm {
namespace {

// Each case runs through RfTimeoutSeconds. Text that is not wholly a number gives 30, as do an
// empty string and a value past int range. 3 is raised to 5, 5, 17 and 30 pass as given, and 99
// also gives 30.
TEST(RfWindowTest, TimeoutSetting) {
  struct Case {
    const char* text;
    int seconds;
  } cases[] = {{"abc", 30}, {"", 30},   {"3", 5},    {"5", 5},          {"17", 17},
               {"30", 30},  {"99", 30}, {"12x", 30}, {"9999999999", 30}};
  for (const Case& c : cases) EXPECT_EQ(RfTimeoutSeconds(c.text), c.seconds) << c.text;
  RfSettings s;
  // With the 30-second fallback ticks() returns 60, so the window counts two ticks per second
  // here.
  s.timeout_seconds = RfTimeoutSeconds("abc");
  EXPECT_EQ(s.ticks(), 60);
}

TEST(RfWindowTest, Modes) {
  EXPECT_EQ(RfModeOf(-1), nullptr);
  EXPECT_EQ(RfModeOf(15), nullptr);
  ASSERT_NE(RfModeOf(12), nullptr);
  EXPECT_EQ(RfModeOf(12)->command, 0x22);  // cash refund shares the payment command
  EXPECT_FALSE(RfModeOf(11)->handshake);
  EXPECT_FALSE(RfModeOf(13)->handshake);
  for (int m : {7, 8, 9, 12}) EXPECT_FALSE(RfModeOf(m)->timeout_handshake) << m;
  for (int m : {0, 1, 2, 3, 14}) EXPECT_TRUE(RfModeOf(m)->timeout_handshake) << m;
  // Data answers include the digits, 'A', 0x40, 0x90 and 0x92. 'B', 0x91 and the other listed
  // bytes are not data answers, even next to accepted ones.
  for (int c : {int{'0'}, int{'9'}, int{'A'}, 0x40, 0x90, 0x92})
    EXPECT_TRUE(IsRfDataAnswer(static_cast<unsigned char>(c)));
  for (int c : {int{'B'}, 0x10, 0x15, 0xBC, 0x91})
    EXPECT_FALSE(IsRfDataAnswer(static_cast<unsigned char>(c)));
}

}  // namespace
}  // namespace cardelm
