/*
 * Pins the Qt display's pure layout helpers: where a window lands on a 1920 by 1080 screen, how
 * font sizes are clamped or replaced per window, how configured colours fall back, and how a
 * configured rectangle becomes window-relative and is hit-tested with both edges counted.
 */
#include "module/display_qt/ui/looks.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using cardelm::FontSpec;
using cardelm::Rgb;
using namespace cardelm::qtdisplay;

const QRect kScreen(0, 0, 1920, 1080);

TEST(WindowPlacement, FollowsTheDesignOrFallsBackPerValue) {
  const QSize def(411, 130);
  struct Case {
    const char* what;
    bool custom;
    std::array<int, 4> pos;
    QRect expected;
  };
  // Centring halves the free space with the fraction dropped: (1920 - 411) / 2 = 754 and (1080 -
  // 130) / 2 = 475, and a 600 by 800 window lands at 660, 140.
  const Case cases[] = {
      {"no custom design: default size, centred",
       false,
       {10, 10, 600, 800},
       QRect(754, 475, 411, 130)},
      {"negative left and top: configured size, centred",
       true,
       {-1, -1, 600, 800},
       QRect(660, 140, 600, 800)},
      {"placed as configured", true, {100, 50, 600, 400}, QRect(100, 50, 600, 400)},
      {"width and height left at -1: the default size",
       true,
       {100, 50, -1, -1},
       QRect(100, 50, 411, 130)},
      {"absurd size: the default for that side",
       true,
       {100, 50, 100000, 300},
       QRect(100, 50, 411, 300)},
      {"off every screen: centred", true, {50000, 40000, 600, 400}, QRect(660, 340, 600, 400)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceWindowOn(c.custom, c.pos, def, kScreen, kScreen), c.expected) << c.what;
  }
}

TEST(FontSizes, ClampAsEachWindowSays) {
  auto font = [](int size) { return FontSpec{"System", size}; };
  // Custom keypad controls below 5 become 5, non-custom or malformed ones take 20, and in every
  // case here the window size is controls plus 3.
  EXPECT_EQ(KeypadFontSizes(true, font(3)).controls, 5);
  EXPECT_EQ(KeypadFontSizes(true, font(3)).window, 8);
  EXPECT_EQ(KeypadFontSizes(true, font(4)).controls, 5);
  EXPECT_EQ(KeypadFontSizes(true, font(5)).controls, 5);
  EXPECT_EQ(KeypadFontSizes(true, font(5)).window, 8);
  EXPECT_EQ(KeypadFontSizes(true, font(30)).window, 33);
  EXPECT_EQ(KeypadFontSizes(false, font(3)).controls, 20);
  EXPECT_EQ(KeypadFontSizes(false, font(3)).window, 23);
  EXPECT_EQ(KeypadFontSizes(true, font(1000000)).controls, 20);  // malformed: default

  // Per these cases, the card prompt turns 4 into 10 but keeps 5. Contactless and message heights
  // replace anything under 10, negatives included, with 20, and a non-custom message takes 23.
  EXPECT_EQ(CardPromptFontHeight(true, font(4)), 10);
  EXPECT_EQ(CardPromptFontHeight(true, font(5)), 5);
  EXPECT_EQ(CardPromptFontHeight(false, font(40)), 23);
  EXPECT_EQ(ContactlessFontHeight(true, font(9)), 20);
  EXPECT_EQ(ContactlessFontHeight(true, font(10)), 10);
  EXPECT_EQ(MessageFontHeight(true, font(9)), 20);
  EXPECT_EQ(MessageFontHeight(true, font(-7)), 20);
  EXPECT_EQ(MessageFontHeight(true, font(12)), 12);
  EXPECT_EQ(MessageFontHeight(false, font(12)), 23);
}

TEST(Colours, OutOfRangeComponentsKeepTheDefault) {
  const QColor fallback(1, 2, 3);
  // Components outside 0 to 255, such as -1 or 256, return the fallback colour.
  EXPECT_EQ(ColourOf(Rgb{10, 20, 30}, fallback), QColor(10, 20, 30));
  EXPECT_EQ(ColourOf(Rgb{-1, 20, 30}, fallback), fallback);
  EXPECT_EQ(ColourOf(Rgb{0, 256, 30}, fallback), fallback);
}

TEST(ConfiguredRectangles, AreTakenRelativeToTheStoredPlaceEdgesIncluded) {
  // Window at 100,50; cancel area 600,350 80 x 80 on the screen.
  const QRect cancel = WindowRelative({600, 350, 80, 80}, QPoint(100, 50));
  EXPECT_TRUE(InsideInclusive(cancel, {500, 300}));
  EXPECT_FALSE(InsideInclusive(cancel, {499, 300}));
  EXPECT_TRUE(InsideInclusive(cancel, {580, 380}));
  EXPECT_FALSE(InsideInclusive(cancel, {581, 380}));
  EXPECT_FALSE(InsideInclusive(cancel, {500, 381}));
  // The default -1,-1,-1,-1 is no area at all.
  EXPECT_FALSE(InsideInclusive(WindowRelative({-1, -1, -1, -1}, QPoint()), {0, 0}));
}

}  // namespace
