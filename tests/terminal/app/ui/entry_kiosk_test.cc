// The kiosk look of the two keypad windows: placement (configured, centred, pulled back on
// screen), the number entry template scaled to the configured size, the font size rules, the
// colours, and a face that is not installed.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <atomic>

#include "gtest/gtest.h"
#include "platform/text.h"
#include "terminal/app/ui/key_in_new_dlg.h"
#include "terminal/app/ui/mobile_app_dlg.h"
#include "tests/terminal/app/ui/ui_test_util.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;

// Builds a custom design whose four colours and font size 22 are all distinct, so each can be
// recognised in pixels and font sizes; -1 for left or top asks for centring.
KioskDesign Kiosk(int left, int top, int width, int height) {
  KioskDesign d;
  d.custom = true;
  d.left = left, d.top = top, d.width = width, d.height = height;
  d.background = {0, 0, 128};
  d.button = {255, 255, 0};
  d.text = {0, 255, 0};
  d.button_text = {255, 0, 0};
  d.font_size = 22;
  return d;
}

QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// grab() renders the widget into an image, so the colour read is what is painted at p.
QColor PixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

NumberEntryRequest Request() {
  // The fields give the title, the prompt, a maximum of 18, mode 2 and a 30 s timeout.
  return {KO("현금영수증"), KO("현금영수증 정보를 입력해주세요."), 18, 2, 30};
}

TEST(EntryKioskTest, PlacementFollowsTheDesignAndStaysOnScreen) {
  const QRect screen = Screen();
  struct Case {
    const char* label;
    KioskDesign design;
    QRect want;
  };
  // A design that is not custom uses this natural size.
  const QSize natural(360, 423);
  auto centred = [&](QSize s) {
    return QRect(screen.topLeft() +
                     QPoint((screen.width() - s.width()) / 2, (screen.height() - s.height()) / 2),
                 s);
  };
  // A default design ignores its numbers and centres the natural size; a negative left centres; a
  // place off every screen is centred; a size over the available area is clipped to it.
  const Case cases[] = {
      {"default look", KioskDesign(), centred(natural)},
      {"negative left centres", Kiosk(-1, 10, 480, 520), centred(QSize(480, 520))},
      {"configured place", Kiosk(20, 30, 420, 440), QRect(20, 30, 420, 440)},
      {"off every screen", Kiosk(50000, 50000, 420, 440), centred(QSize(420, 440))},
      {"larger than the screen", Kiosk(-1, -1, 16384, 16384), screen},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceEntryWindow(c.design, natural), c.want) << c.label;
  }
}

TEST(EntryKioskTest, NumberEntryScalesItsTemplateInTheDesignColours) {
  std::atomic<int> wait{0};
  KeyInNewDlg dlg(Request(), wait, Kiosk(-1, -1, 480, 520));
  dlg.show();
  ASSERT_EQ(dlg.size(), QSize(480, 520));
  // Template (240 x 260 units) to 480 x 520: every place doubles; the prompt is 12/260 tall.
  EXPECT_EQ(Child(&dlg, "digit1")->geometry(), QRect(24, 272, 68, 68));
  EXPECT_EQ(Child(&dlg, "clearAll")->geometry(), QRect(384, 344, 68, 68));
  EXPECT_EQ(Child(&dlg, "confirmButton")->geometry(), QRect(250, 444, 128, 52));
  EXPECT_EQ(Child(&dlg, "prompt")->geometry(), QRect(14, 124, 452, 24));
  // s = 22: title s + 3, display s + 2, the two delete keys s - 2, the rest s.
  EXPECT_EQ(Child(&dlg, "title")->font().pixelSize(), 25);
  EXPECT_EQ(Child(&dlg, "display")->font().pixelSize(), 24);
  EXPECT_EQ(Child(&dlg, "deleteOne")->font().pixelSize(), 20);
  EXPECT_EQ(Child(&dlg, "digit5")->font().pixelSize(), 22);
  EXPECT_TRUE(Child(&dlg, "digit5")->font().bold());
  // (240, 200) is a point the scaled layout leaves free of widgets, so the background shows there.
  EXPECT_EQ(PixelAt(&dlg, QPoint(240, 200)), QColor(0, 0, 128));  // background
  const QRect key = Child(&dlg, "digit1")->geometry();
  // A point 8 px in from the lower-left corner of the key lies inside the key, clear of its edge
  // and its label.
  EXPECT_EQ(PixelAt(&dlg, key.topLeft() + QPoint(8, key.height() - 8)), QColor(255, 255, 0));
  QTest::keyClicks(&dlg, "0101");
  EXPECT_TRUE(testing_ui::SaveShot(&dlg, "key_in_new_dlg_kiosk"));
}

TEST(EntryKioskTest, SmallFontSizesUseFixedHeightsAndMissingFacesTheDefault) {
  std::atomic<int> wait{0};
  KioskDesign d = Kiosk(-1, -1, 400, 400);
  d.font_size = 3;
  d.font_face = "No Such Face 42";
  KeyInNewDlg number(Request(), wait, d);
  // At s = 3 the s + 3, s + 2, s - 2 and s rule would give 6, 5, 1 and 3; the expected 8, 7, 3 and
  // 5 are fixed heights instead.
  EXPECT_EQ(Child(&number, "title")->font().pixelSize(), 8);
  EXPECT_EQ(Child(&number, "display")->font().pixelSize(), 7);
  EXPECT_EQ(Child(&number, "deleteOne")->font().pixelSize(), 3);
  EXPECT_EQ(Child(&number, "digit1")->font().pixelSize(), 5);
  // An uninstalled face falls back to the application's default family.
  EXPECT_EQ(Child(&number, "digit1")->font().family(), QApplication::font().family());

  MobileAppDlg app({"", 0, 30}, wait, d);
  // The entry line of the app card window takes the title's size, and its keys take the digit
  // size.
  EXPECT_EQ(Child(&app, "entry")->font().pixelSize(), 8);
  EXPECT_EQ(Child(&app, "digit1")->font().pixelSize(), 5);
  app.reject();
}

TEST(EntryKioskTest, AppCardKeysTakeTheBackgroundColour) {
  std::atomic<int> wait{0};
  MobileAppDlg dlg({"", 0, 30}, wait, Kiosk(-1, -1, 420, 560));
  dlg.show();
  ASSERT_EQ(dlg.size(), QSize(420, 560));
  EXPECT_EQ(Child(&dlg, "entry")->font().pixelSize(), 25);  // s + 3
  EXPECT_EQ(Child(&dlg, "digit1")->font().pixelSize(), 22);
  const QRect key = Child(&dlg, "digit5")->geometry();
  // On this window the keys are painted in the background colour, not in the design's button
  // colour.
  EXPECT_EQ(PixelAt(&dlg, key.topLeft() + QPoint(8, key.height() - 8)), QColor(0, 0, 128));
  QTest::keyClicks(&dlg, "12345");
  EXPECT_TRUE(testing_ui::SaveShot(&dlg, "mobile_app_dlg_kiosk"));
  dlg.reject();
  EXPECT_EQ(dlg.result_code(), kEntryCancelled);
  // After the cancel, the wait flag reads 0.
  EXPECT_EQ(wait.load(), 0);
}

}  // namespace
}  // namespace ordovan::ui
