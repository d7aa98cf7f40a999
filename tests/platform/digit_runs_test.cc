/*
 * Checks that StarCheckDigitRuns overwrites digit runs that look like card numbers or card stripe
 * data with stars while leaving other numbers alone, and that PassesMod10 accepts only all-digit
 * text passing the mod-10 check.
 */
#include "platform/digit_runs.h"

#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(DigitRunsTest, StarsCardNumbersAndStripeDataOnly) {
  const struct {
    std::string text, shown;
  } kCases[] = {
      {"pan 4111111111111111 end", "pan **************** end"},
      {"t2 4111111111111112=2912101", "t2 ************************"},
      {"amounts 000001000000000100000000000", "amounts 000001000000000100000000000"},
      {"inside 00004111111111111111000", "inside ***********************"},
      {"short 411111111111", "short 411111111111"},
      {"tid 1234567890 serial 000123", "tid 1234567890 serial 000123"},
  };
  for (const auto& c : kCases) {
    std::string text = c.text;
    StarCheckDigitRuns(&text);
    EXPECT_EQ(text, c.shown) << c.text;
  }
  std::string part = "4111111111111111 4111111111111111";
  // Starting at offset 17, only the second run is starred.
  StarCheckDigitRuns(&part, 17);
  EXPECT_EQ(part, "4111111111111111 ****************");
}

TEST(DigitRunsTest, Mod10) {
  EXPECT_TRUE(PassesMod10("4111111111111111"));
  EXPECT_TRUE(PassesMod10("378282246310005"));
  EXPECT_FALSE(PassesMod10("4111111111111112"));
  EXPECT_FALSE(PassesMod10("41111x1111111111"));
  // Empty text fails.
  EXPECT_FALSE(PassesMod10(""));
}

}  // namespace
}  // namespace platform
