// The kiosk look of the entry windows as read from the configuration: each value on its
// own, a malformed one keeping its default.
#include "terminal/setup/kiosk_design.h"

#include <string>

#include "gtest/gtest.h"

namespace ordovan {
namespace {

// The switch lives in CONFIG, the look in DESIGN, the section the module styles its own
// kiosk windows from.
KioskDesign Load(const std::string& config_lines, const std::string& design_lines = "") {
  return LoadKioskDesign(
      platform::IniSnapshot::FromText("[CONFIG]\n" + config_lines + "[DESIGN]\n" + design_lines));
}

TEST(KioskDesignTest, OffUnlessSetAndDefaultsWhenOn) {
  KioskDesign off = Load("", "KIOSK_PIN_BG_COLOR=10,20,30\n");
  EXPECT_FALSE(off.custom);
  EXPECT_EQ(off.background, (Rgb{0, 0, 0}));
  EXPECT_FALSE(Load("KIOSK_CUSTOM_SET=y\n").custom);

  KioskDesign on = Load("KIOSK_CUSTOM_SET=Y\n");
  EXPECT_TRUE(on.custom);
  EXPECT_LT(on.left, 0);  // centred
  EXPECT_EQ(on.width, 400);
  EXPECT_EQ(on.background, (Rgb{0, 0, 0}));
  EXPECT_EQ(on.button, (Rgb{255, 255, 255}));
  EXPECT_EQ(on.text, (Rgb{255, 255, 255}));
  EXPECT_EQ(on.button_text, (Rgb{0, 0, 0}));
  EXPECT_EQ(on.font_face, "System");
  EXPECT_EQ(on.font_size, 15);
}

TEST(KioskDesignTest, EachValueCheckedOnItsOwn) {
  struct Case {
    const char* lines;
    int left, top, width, height;
    Rgb background;
    std::string face;
    int size;
  };
  const Case cases[] = {
      {"KIOSK_PIN_DIALOG_POS=100,50,600,800\nKIOSK_PIN_BG_COLOR=1,2,3\nKIOSK_PIN_FONT=Nanum,22\n",
       100,
       50,
       600,
       800,
       {1, 2, 3},
       "Nanum",
       22},
      // Sizes below 400 grow to 400, huge ones stop at the largest side; negative: centred.
      {"KIOSK_PIN_DIALOG_POS=-1,0,100,99999999\n", -1, 0, 400, 16384, {0, 0, 0}, "System", 15},
      // Malformed values keep the defaults.
      {"KIOSK_PIN_DIALOG_POS=1,2,3\nKIOSK_PIN_BG_COLOR=1,2,256\nKIOSK_PIN_FONT=,abc\n",
       -1,
       -1,
       400,
       400,
       {0, 0, 0},
       "System",
       15},
      {"KIOSK_PIN_DIALOG_POS=a,b,c,d\nKIOSK_PIN_BG_COLOR=-1,0,0\nKIOSK_PIN_FONT=Face,9999\n",
       -1,
       -1,
       400,
       400,
       {0, 0, 0},
       "Face",
       200},
      // The same keys in CONFIG are not the merchant's styling: defaults.
      {"[CONFIG]\nKIOSK_PIN_DIALOG_POS=100,50,600,800\nKIOSK_PIN_BG_COLOR=1,2,3\n",
       -1,
       -1,
       400,
       400,
       {0, 0, 0},
       "System",
       15},
      {"KIOSK_PIN_DIALOG_POS= 10 , 20 , 700 , 500 \nKIOSK_PIN_BG_COLOR= 9, 8 ,7\n",
       10,
       20,
       700,
       500,
       {9, 8, 7},
       "System",
       15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    KioskDesign d = Load("KIOSK_CUSTOM_SET=Y\n", c.lines);
    EXPECT_EQ(d.left, c.left);
    EXPECT_EQ(d.top, c.top);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.background, c.background);
    EXPECT_EQ(d.font_face, c.face);
    EXPECT_EQ(d.font_size, c.size);
  }
}

}  // namespace
}  // namespace ordovan
