/*
 * Drives the Qt display module's windows through `display_` calls and checks the results on the
 * GUI thread through the fixture's `Gui`, `WaitFor`, `Shown` and `Shot` helpers. Prompt tests
 * change `settings()` before the Show call that should use them, then look at geometry, fonts,
 * colours and picture mode. Asks that block (keypad, signature, list, question) run on
 * `std::async` threads. Meanwhile the test thread clicks or types into the window through `Gui`
 * and then reads the answer from the future. Cancels from card and pad-entry windows arrive
 * asynchronously in `cancels_`, so the tests poll them with short sleeps.
 */
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <future>

#include "module/display_qt/ui/choice_windows.h"
#include "module/display_qt/ui/keypad_window.h"
#include "module/display_qt/ui/looks.h"
#include "module/display_qt/ui/prompt_window.h"
#include "module/display_qt/ui/signature_windows.h"
#include "platform/text.h"
#include "tests/module/display_qt/window_fixture.h"
#include "tests/support/temp_home.h"

// The system's font configuration keeps a cache for the life of the process; not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace display_qt_test {
namespace {

using namespace cardelm;
using namespace cardelm::qtdisplay;
using namespace std::chrono_literals;

// Reads the screen geometry on the GUI thread and returns it through the captured point, which
// relies on `Gui` having run the lambda before it returns.
QPoint ScreenCentre() {
  QPoint c;
  WindowTest::Gui([&] { c = QGuiApplication::primaryScreen()->geometry().center(); });
  return c;
}

// A two-frame animated GIF of one pixel.
const unsigned char kAnimatedGif[] = {
    'G', 'I',  'F',  '8',  '9',  'a',  1,    0,   1,    0,    0x80, 0,   0,   0,    0,
    0,   0xFF, 0xFF, 0xFF, 0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C', 'A', 'P',  'E',
    '2', '.',  '0',  3,    1,    0,    0,    0,   0x21, 0xF9, 4,    0,   10,  0,    0,
    0,   0x2C, 0,    0,    0,    0,    1,    0,   1,    0,    0,    2,   2,   0x44, 1,
    0,   0x21, 0xF9, 4,    0,    10,   0,    0,   0,    0x2C, 0,    0,   0,   0,    1,
    0,   1,    0,    0,    2,    2,    0x4C, 1,   0,    0x3B};

// Adds card-design settings, generated pictures in a temporary directory, and clicks at
// widget-local points.
class PromptWindows : public WindowTest {
 protected:
  // Places the card window at (100,50) with size 600x400, and gives the text and cancel areas in
  // the same screen coordinates. Relative to the window, the text area becomes (0,300,600,80) and
  // the cancel area starts at (500,300) and spans 80x80.
  void CustomCardDesign() {
    settings().kiosk_custom = true;
    DesignSettings& d = settings().design;
    d.ic_pos.v = {100, 50, 600, 400};
    d.ic_img_cancel_pos.v = {600, 350, 80, 80};
    d.ic_img_text_pos.v = {100, 350, 600, 80};
    d.ic_bg = {0, 0, 128};
    d.ic_font_color = {255, 255, 0};
    d.ic_font = {"NanumGothic", 4};
  }
  // Writes a solid-colour PNG under `dir_` and returns its path; the default size matches the
  // 600x400 card window.
  std::string Picture(const char* name, QSize size = QSize(600, 400)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 60));
    const std::string path = dir_.File(name);
    image.save(QString::fromStdString(path), "PNG");
    return path;
  }
  // Sends a left click at a point given in the widget's own coordinates.
  void Click(QWidget* w, QPoint at) {
    Gui([&] { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at); });
  }
  // Holds every file written by `Picture` and by the tests themselves.
  testing_support::TempDir dir_;
};

TEST_F(PromptWindows, MessageDefaultLookIsTheCentredFrameAndCustomLookFollowsTheDesign) {
  display_->ShowMessage(KO("잠시만 기다려 주십시오"));
  auto* w = WaitFor<PromptWindow>("messageWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] {
    EXPECT_EQ(w->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(w->corner_radius(), kCornerRadius);
    EXPECT_FALSE(w->mask().isEmpty());
    EXPECT_EQ(w->button()->font().pixelSize(), 23);
    EXPECT_TRUE(w->button()->font().bold());
    EXPECT_EQ(w->button()->text(), QString::fromUtf8("잠시만 기다려 주십시오"));
    EXPECT_FALSE(MessageFrame().isNull());  // shipped as a resource
  });
  Shot(w, "message_default.png");
  display_->UpdateMessage(KO("승인 요청 중"));
  // An empty `Gui` round trip lets whatever `UpdateMessage` queued for the GUI thread be handled
  // before the text is read.
  Gui([] {});
  Gui([&] { EXPECT_EQ(w->button()->text(), QString::fromUtf8("승인 요청 중")); });

  // Position (-1,-1) asks for a centred window, which the checks below confirm. The unknown face
  // must fall back to `DefaultFace()`.
  settings().kiosk_custom = true;
  settings().design.msg_pos.v = {-1, -1, 500, 200};
  settings().design.msg_bg = {10, 20, 30};
  settings().design.msg_font_color = {250, 250, 0};
  settings().design.msg_font = {"NoSuchFaceAnywhere", 8};
  display_->ShowMessage(KO("카드를 확인합니다"));
  Gui([] {});
  // Looked up again because the second `ShowMessage` may have built a new window object.
  w = WaitFor<PromptWindow>("messageWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] {
    EXPECT_EQ(w->size(), QSize(500, 200));
    EXPECT_EQ(w->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(w->button()->background(), QColor(10, 20, 30));
    EXPECT_EQ(w->button()->text_colour(), QColor(250, 250, 0));
    EXPECT_EQ(w->button()->font().pixelSize(), 20);  // 8 is not above 9
    EXPECT_EQ(w->button()->font().family(), DefaultFace());
  });
  Shot(w, "message_custom.png");
  display_->CloseMessage();
  Gui([] {});
  EXPECT_FALSE(Shown("messageWindow"));
}

TEST_F(PromptWindows, CancelAreaEdgesCountAndNoUseCancelButtonTurnsItOff) {
  CustomCardDesign();
  settings().design.ic_img_ic = Picture("insert.png");
  display_->ShowCardPrompt(0, KO("IC카드를 삽입해 주세요"));
  auto* w = WaitFor<PromptWindow>("cardPromptWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] {
    EXPECT_EQ(w->geometry(), QRect(100, 50, 600, 400));
    EXPECT_TRUE(w->picture_mode());
    EXPECT_FALSE(w->button()->isVisible());
    EXPECT_EQ(w->corner_radius(), 0);  // rectangular with a picture
    EXPECT_EQ(w->text_rect(), QRect(0, 300, 600, 80));
  });
  Shot(w, "card_prompt_picture.png");
  // Both points lie just outside the cancel area: x 499 is left of its edge at 500, and (581,380)
  // is beyond its far corner. So neither may cancel.
  Click(w, {499, 300});
  Click(w, {581, 380});
  Gui([] {});
  // Gives a stray cancel time to arrive before zero is asserted.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(cancels_.load(), 0);
  // Both edges count: x 500 is the left edge, and (580,380) is where the 80-pixel area starting at
  // (500,300) ends. So each click must cancel.
  Click(w, {500, 300});
  Click(w, {580, 380});
  // Polls for up to 200 × 5 ms, about one second, until both cancels have arrived.
  for (int i = 0; i < 200 && cancels_.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cancels_.load(), 2);
  display_->CloseCardPrompt();

  // With the cancel area off, a click in its middle at (540,340) must leave the count at 2.
  settings().no_use_cancel_btn = 1;
  display_->ShowCardPrompt(0, KO("IC카드를 삽입해 주세요"));
  w = WaitFor<PromptWindow>("cardPromptWindow");
  ASSERT_NE(w, nullptr);
  Click(w, {540, 340});
  Gui([] {});
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(cancels_.load(), 2);
  display_->CloseCardPrompt();
}

// A centred window keeps the text rectangle as given, so its top stays at 300 rather than being
// shifted by a window origin.
TEST_F(PromptWindows, CentredWindowTakesTheTextRectangleAsItsOwn) {
  CustomCardDesign();
  settings().design.ic_pos.v = {-1, -1, 600, 400};
  settings().design.ic_img_text_pos.v = {0, 300, 600, 80};
  settings().design.ic_img_swipe = Picture("swipe.png");
  display_->ShowCardPrompt(1, KO("카드를 읽혀 주세요"));
  auto* w = WaitFor<PromptWindow>("cardPromptWindow");
  ASSERT_NE(w, nullptr);
  const QPoint centre = ScreenCentre();
  Gui([&] {
    EXPECT_EQ(w->geometry().center(), centre);
    EXPECT_EQ(w->text_rect().top(), 300);
    EXPECT_EQ(w->text(), QString::fromUtf8("카드를 읽혀 주세요"));
  });
}

TEST_F(PromptWindows, PictureThatCannotBeShownFallsBackToTheButton) {
  CustomCardDesign();
  // Real text under a .png name, so loading fails on the content and not on the extension.
  QFile text(QString::fromStdString(dir_.File("notes.png")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is not a picture");
  text.close();
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"missing file", dir_.File("nothing-here.png")},
      {"not an image", dir_.File("notes.png")},
      {"enormous", Picture("huge.png", QSize(kMaxPictureSide + 1, 2))},
  };
  for (const Case& c : cases) {
    settings().design.ic_img_ic = c.path;
    // A readable picture under `ic_img_dip`, while kind 0 reads `ic_img_ic` as in the cancel-area
    // test. The window must not fall back on this one.
    settings().design.ic_img_dip = Picture("dip.png");
    display_->ShowCardPrompt(0, KO("IC카드를 삽입해 주세요"));
    auto* w = WaitFor<PromptWindow>("cardPromptWindow");
    ASSERT_NE(w, nullptr) << c.what;
    Gui([&] {
      EXPECT_FALSE(w->picture_mode()) << c.what;
      EXPECT_TRUE(w->button()->isVisible()) << c.what;
      EXPECT_EQ(w->button()->background(), QColor(0, 0, 128)) << c.what;
      EXPECT_EQ(w->button()->text_colour(), QColor(255, 255, 0)) << c.what;
      EXPECT_EQ(w->button()->font().pixelSize(), 10) << c.what;  // size 4 gives 10
    });
    // With picture mode off the later prompts keep to the button.
    display_->ShowCardPrompt(5, KO("카드를 제거해 주세요"));
    display_->ShowCardPrompt(6, KO("카드 읽기 진행중"));
    Gui([] {});
    Gui([&] {
      EXPECT_FALSE(w->picture_mode()) << c.what;
      EXPECT_EQ(w->button()->text(), QString::fromUtf8("카드 읽기 진행중")) << c.what;
    });
    display_->CloseCardPrompt();
    Gui([] {});
  }
}

// Kind 17 reads `ic_img_barcode`. Kind 2 then changes only the text and leaves the animation
// running.
TEST_F(PromptWindows, AnimatedPicturePlaysAndLaterPromptsKeepIt) {
  CustomCardDesign();
  QFile gif(QString::fromStdString(dir_.File("barcode.gif")));
  ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
  // Writes the whole byte table as it stands into the file.
  gif.write(reinterpret_cast<const char*>(kAnimatedGif), sizeof kAnimatedGif);
  gif.close();
  settings().design.ic_img_barcode = dir_.File("barcode.gif");
  display_->ShowCardPrompt(17, KO("바코드/QR를 읽혀주세요"));
  auto* w = WaitFor<PromptWindow>("cardPromptWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] {
    EXPECT_TRUE(w->picture_mode());
    EXPECT_TRUE(w->animated());
  });
  display_->ShowCardPrompt(2, KO("카드를 읽는 중입니다"));
  Gui([] {});
  Gui([&] {
    EXPECT_TRUE(w->animated());
    EXPECT_EQ(w->text(), QString::fromUtf8("카드를 읽는 중입니다"));
  });
}

TEST_F(PromptWindows, CardWindowsCancelOnClickOrWindowManagerClose) {
  display_->ShowCardPrompt(0, KO("IC카드를 삽입해 주세요"));
  auto* w = WaitFor<PromptWindow>("cardPromptWindow");
  ASSERT_NE(w, nullptr);
  Shot(w, "card_prompt_default.png");
  // Clicking the default look's button is a cancel, counted once in `cancels_`.
  Gui([&] { QTest::mouseClick(w->button(), Qt::LeftButton); });
  for (int i = 0; i < 200 && cancels_.load() < 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cancels_.load(), 1);

  settings().kiosk_custom = true;
  settings().design.rf_font = {"System", 9};
  display_->ShowCardWindow(CardWindow::kContactless, KO("RF카드를 대주세요."));
  auto* rf = WaitFor<PromptWindow>("contactlessWindow");
  ASSERT_NE(rf, nullptr);
  Gui([&] {
    EXPECT_EQ(rf->corner_radius(), 0);
    EXPECT_EQ(rf->button()->font().pixelSize(), 20);
  });
  Shot(rf, "contactless_custom.png");
  // A plain `close()` stands for the window manager closing the window. It must count as a second
  // cancel.
  Gui([&] { rf->close(); });  // the window manager closes it
  for (int i = 0; i < 200 && cancels_.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cancels_.load(), 2);

  display_->ShowCardWindow(CardWindow::kCashIc, KO("현금IC카드를 넣어주세요"));
  auto* cash = WaitFor<PromptWindow>("cashIcWindow");
  ASSERT_NE(cash, nullptr);
  // `kiosk_custom` is still on here, yet the cash IC window keeps the rounded corner.
  Gui([&] { EXPECT_EQ(cash->corner_radius(), kCornerRadius); });
  Shot(cash, "cash_ic.png");
  display_->CloseCardWindow(CardWindow::kCashIc);
  Gui([] {});
  EXPECT_FALSE(Shown("cashIcWindow"));
}

// `Ask` runs `AskKeypad` on its own thread because the call blocks until the window ends. This
// leaves the test thread free to press buttons. `Press` finds a button by its object name.
class Keypads : public WindowTest {
 protected:
  std::future<KeypadAnswer> Ask(KeypadRequest r) {
    return std::async(std::launch::async, [this, r] { return display_->AskKeypad(r); });
  }
  void Press(KeypadWindow* w, const char* name) {
    Gui([&] { QTest::mouseClick(w->findChild<QWidget*>(QLatin1String(name)), Qt::LeftButton); });
  }
};

// With a maximum of 4, the entry goes as follows. Buttons 1 and 2 and keys 3 and 4 fill it, and
// key 5 is dropped, giving "****". Backspace leaves 123, deleteOne leaves 12, and 9 makes 129.
// Return then ends the ask with "129".
TEST_F(Keypads, FirstLayoutTypesMaskedDigitsFromButtonsAndKeys) {
  KeypadRequest r;
  r.masked = true;
  r.max_length = 4;
  auto answer = Ask(r);
  auto* w = WaitFor<KeypadWindow>("keypadWindow");
  ASSERT_NE(w, nullptr);
  Press(w, "digit1");
  Press(w, "digit2");
  Gui([&] {
    QTest::keyClick(w, Qt::Key_3);
    QTest::keyClick(w, Qt::Key_4);
    QTest::keyClick(w, Qt::Key_5);  // beyond the maximum
    EXPECT_EQ(w->shown(), QStringLiteral("****"));
    QTest::keyClick(w, Qt::Key_Backspace);
  });
  Press(w, "deleteOne");
  Press(w, "digit9");
  Shot(w, "keypad_first.png");
  Gui([&] {
    EXPECT_EQ(w->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    QTest::keyClick(w, Qt::Key_Return);
  });
  KeypadAnswer a = answer.get();
  EXPECT_EQ(a.outcome, DisplayOutcome::kDone);
  EXPECT_EQ(a.digits, "129");
}

// Font size 3 is clamped to 8 pixels for the window and 5 for the digit buttons. Each button is
// 173 wide, since 600 × 0.289 = 173.4. Three buttons plus the two 14-pixel margins leave 53 for
// two gaps of 26.5, so rounding allows the right edge to be one pixel off.
TEST_F(Keypads, CustomSizeIsCentredAndTinyFontsClamp) {
  settings().kiosk_custom = true;
  settings().design.pin_pos = {-1, -1, 600, 800};
  settings().design.pin_font = {"System", 3};
  settings().design.pin_btn_color = {0, 90, 200};
  auto answer = Ask(KeypadRequest{});
  auto* w = WaitFor<KeypadWindow>("keypadWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] {
    EXPECT_EQ(w->size(), QSize(600, 800));
    EXPECT_EQ(w->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(w->font().pixelSize(), 8);
    auto* one = w->findChild<FlatButton*>(QStringLiteral("digit1"));
    EXPECT_EQ(one->font().pixelSize(), 5);
    EXPECT_EQ(one->background(), QColor(0, 90, 200));
    // Three buttons to a row, each 28.9 % of the width, the rest split into two gaps.
    auto* two = w->findChild<FlatButton*>(QStringLiteral("digit2"));
    auto* three = w->findChild<FlatButton*>(QStringLiteral("digit3"));
    EXPECT_EQ(one->width(), 173);
    EXPECT_EQ(one->height(), 125);
    EXPECT_EQ(two->x() - one->geometry().right() - 1, three->x() - two->geometry().right() - 1);
    EXPECT_EQ(one->x(), 14);
    EXPECT_NEAR(three->geometry().right() + 1, 600 - 14, 1);
  });
  Shot(w, "keypad_custom_600x800.png");
  // Escape ends the ask as a cancel.
  Gui([&] { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(answer.get().outcome, DisplayOutcome::kCancelled);
}

// The second layout has clearAll, which empties the entry, and deleteOne, which turns 78 into 7.
// Its title label carries the request's title, and a window-manager close ends the ask as a
// cancel.
TEST_F(Keypads, SecondLayoutClearsAllOrOneAndTheWindowManagerCancels) {
  KeypadRequest r;
  r.second_layout = true;
  r.title = KO("회원번호");
  r.message = KO("번호를 눌러 주세요");
  auto answer = Ask(r);
  auto* w = WaitFor<KeypadWindow>("keypadWindow");
  ASSERT_NE(w, nullptr);
  for (const char* d : {"digit1", "digit2", "digit3"}) Press(w, d);
  Press(w, "clearAll");
  Gui([&] { EXPECT_EQ(w->shown(), QString()); });
  for (const char* d : {"digit7", "digit8"}) Press(w, d);
  Press(w, "deleteOne");
  Gui([&] {
    EXPECT_EQ(w->shown(), QStringLiteral("7"));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QString::fromUtf8("회원번호"));
  });
  Shot(w, "keypad_second.png");
  Gui([&] { w->close(); });
  EXPECT_EQ(answer.get().outcome, DisplayOutcome::kCancelled);
}

// Nothing is pressed, so the one-second timer alone must end the ask within the five seconds
// waited.
TEST_F(Keypads, TimerEndsTheWindow) {
  KeypadRequest r;
  r.timeout_seconds = 1;
  auto answer = Ask(r);
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get().outcome, DisplayOutcome::kTimedOut);
}

// `AskKeypad` is called on the GUI thread that the window itself needs. It can only return the
// timeout by running its own event loop.
TEST_F(Keypads, AskFromTheGuiThreadItselfRunsItsOwnLoop) {
  KeypadRequest r;
  r.timeout_seconds = 1;
  KeypadAnswer a;
  Gui([&] { a = display_->AskKeypad(r); });
  EXPECT_EQ(a.outcome, DisplayOutcome::kTimedOut);
}

// Presses at the first point, sends a move with the left button held for every point (the first
// included), and releases at the last point.
void Drag(QWidget* area, const std::vector<QPoint>& path) {
  WindowTest::Gui([&] {
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, path.front());
    for (const QPoint& p : path) {
      QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(area, &move);
    }
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, path.back());
  });
}

// The first drag gives three points (a press and two moves), below `min_points` of 5. OK therefore
// only sets the error status and leaves the window open. The second drag adds a press and four
// moves, for 8 points in all. Its last x lies 50 past the area's width and is clamped to 127 in
// the 128×64 point space.
TEST_F(WindowTest, OnScreenSignatureChecksTheMinimumAndGivesPointsOfTheImage) {
  SignatureRequest r;
  r.min_points = 5;
  auto answer = std::async(std::launch::async, [&] { return display_->AskSignature(r); });
  auto* w = WaitFor<KioskSignatureWindow>("signatureWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] { EXPECT_EQ(w->status()->text(), QString::fromUtf8("전자서명 입력")); });
  Drag(w->area(), {{5, 5}, {20, 20}});
  Gui([&] { QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("ok")), Qt::LeftButton); });
  Gui([&] {
    EXPECT_EQ(w->status()->text(), QString::fromUtf8("전자서명 최소 크기 오류 [지속입력 요망] "));
  });
  QSize area_size;
  Gui([&] { area_size = w->area()->size(); });
  Drag(w->area(), {{30, 30}, {60, 40}, {90, 50}, {area_size.width() + 50, 60}});
  Shot(w, "signature_kiosk.png");
  Gui([&] { QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("ok")), Qt::LeftButton); });
  SignatureAnswer a = answer.get();
  ASSERT_EQ(a.outcome, DisplayOutcome::kDone);
  ASSERT_EQ(a.points.size(), 8u);  // every press and move
  // The first point is the press, so its pen is not yet down.
  EXPECT_FALSE(a.points[0].pen_down);
  EXPECT_EQ(a.points.back().x, 127);  // kept inside the area
  for (const SignaturePoint& p : a.points) {
    EXPECT_GE(p.x, 0);
    EXPECT_LT(p.x, 128);
    EXPECT_GE(p.y, 0);
    EXPECT_LT(p.y, 64);
  }
}

TEST_F(WindowTest, OnScreenSignatureTimesOutAndCancels) {
  SignatureRequest r;
  r.timeout_seconds = 1;
  auto timed = std::async(std::launch::async, [&] { return display_->AskSignature(r); });
  ASSERT_EQ(timed.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(timed.get().outcome, DisplayOutcome::kTimedOut);

  // With a timeout of 0 the window stays until Escape, which ends it as a cancel.
  r.timeout_seconds = 0;
  auto cancelled = std::async(std::launch::async, [&] { return display_->AskSignature(r); });
  auto* w = WaitFor<KioskSignatureWindow>("signatureWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(cancelled.get().outcome, DisplayOutcome::kCancelled);
}

// Collects button presses made on the GUI thread under `mu`. `Presses` hands a copy to the test
// thread.
class RecordingSink : public SignatureWindowSink {
 public:
  void OnButton(SignatureButton b) override {
    std::lock_guard<std::mutex> lock(mu);
    presses.push_back(b);
  }
  std::vector<SignatureButton> Presses() {
    std::lock_guard<std::mutex> lock(mu);
    return presses;
  }
  std::mutex mu;
  std::vector<SignatureButton> presses;
};

TEST_F(WindowTest, PadSignatureWindowDrawsPointsAndPassesOnEnabledButtonsOnly) {
  RecordingSink sink;
  SignatureWindowSpec opening;
  opening.lines = {KO("금액 50,000원"), "", "", ""};
  opening.status = {KO("싸인패드 전자서명 입력"), StatusColour::kNormal, SignaturePhase::kDrawing};
  display_->OpenSignatureWindow(opening, &sink);
  auto* w = WaitFor<PadSignatureWindow>("padSignatureWindow");
  ASSERT_NE(w, nullptr);
  // Pad point (10,20) is expected to blacken pixel (21,41) of the drawing. The point at x 500 is
  // dropped.
  display_->AddSignaturePoint(10, 20);
  display_->AddSignaturePoint(500, 20);  // not a pad point
  Gui([] {});
  Gui([&] {
    EXPECT_EQ(w->drawing().pixelColor(21, 41), QColor(Qt::black));
    EXPECT_EQ(w->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    // Keys 1 and 2 are pressed before the buttons are enabled. The exact list of three presses
    // checked below shows that they reached no one.
    QTest::keyClick(w, Qt::Key_1);  // OK still disabled
    QTest::keyClick(w, Qt::Key_2);
  });
  display_->SetSignatureStatus(
      {KO("싸인패드 전자서명 입력 완료"), StatusColour::kBlue, SignaturePhase::kComplete});
  display_->EnableSignatureButtons(true, true);
  Gui([] {});
  Shot(w, "signature_pad_live.png");
  Gui([&] {
    EXPECT_TRUE(w->status()->styleSheet().contains(QLatin1String("#0000ff")));
    // Once enabled, Return gives `kOk`, 2 gives `kReenter` and the close gives `kCancel`, in that
    // order.
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_2);
    w->close();  // the window manager: a cancel
  });
  EXPECT_EQ(sink.Presses(),
            (std::vector<SignatureButton>{SignatureButton::kOk, SignatureButton::kReenter,
                                          SignatureButton::kCancel}));
  // `still_up` turns null if the close deleted the window, so the key press below runs only on a
  // live widget.
  QPointer<PadSignatureWindow> still_up(w);  // the close may delete it at once
  display_->CloseSignatureWindow();
  // Nothing reaches the sink once the close returned, even from a window still up.
  Gui([&] {
    if (still_up) QTest::keyClick(still_up, Qt::Key_3);
  });
  EXPECT_EQ(sink.Presses().size(), 3u);
}

TEST_F(WindowTest, ListAndQuestionAnswerByButtonCancelOrTime) {
  ListRequest list;
  list.title = KO("결제 앱을 선택해 주세요");
  list.labels = {KO("앱 하나"), KO("앱 둘")};
  auto chosen = std::async(std::launch::async, [&] { return display_->AskList(list); });
  auto* w = WaitFor("listWindow");
  ASSERT_NE(w, nullptr);
  Shot(w, "list.png");
  // item1 is the second of the two labels, so the answer's index is 1.
  Gui([&] { QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("item1")), Qt::LeftButton); });
  ListAnswer l = chosen.get();
  EXPECT_EQ(l.outcome, DisplayOutcome::kDone);
  EXPECT_EQ(l.index, 1);

  auto closed = std::async(std::launch::async, [&] { return display_->AskList(list); });
  w = WaitFor("listWindow");
  ASSERT_NE(w, nullptr);
  Gui([&] { w->close(); });
  EXPECT_EQ(closed.get().outcome, DisplayOutcome::kCancelled);

  // The stop command ends a waiting choice as a cancel; the message window stays.
  display_->ShowMessage(KO("잠시만 기다려 주세요"));
  auto stopped = std::async(std::launch::async, [&] { return display_->AskList(list); });
  ASSERT_NE(WaitFor("listWindow"), nullptr);
  // `EndAsks` must end the waiting list as a cancel within five seconds and leave the message
  // window shown.
  display_->EndAsks();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(stopped.get().outcome, DisplayOutcome::kCancelled);
  EXPECT_NE(WaitFor("messageWindow"), nullptr);
  display_->CloseMessage();

  QuestionRequest q;
  q.text = KO("현금영수증을 발행할까요?");
  auto yes = std::async(std::launch::async, [&] { return display_->AskQuestion(q); });
  w = WaitFor("questionWindow");
  ASSERT_NE(w, nullptr);
  Shot(w, "question.png");
  Gui([&] { QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("yes")), Qt::LeftButton); });
  QuestionAnswer a = yes.get();
  EXPECT_EQ(a.outcome, DisplayOutcome::kDone);
  EXPECT_TRUE(a.yes);

  // Nothing is clicked this time, so the one-second timeout ends the question.
  q.timeout_seconds = 1;
  auto late = std::async(std::launch::async, [&] { return display_->AskQuestion(q); });
  ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(late.get().outcome, DisplayOutcome::kTimedOut);
}

TEST_F(WindowTest, PadEntryWindowCancelIsTheCustomersCancel) {
  display_->ShowPadEntry(KO("비밀번호를 입력해 주세요"), KO("비밀번호 입력"));
  auto* w = WaitFor("padEntryWindow");
  ASSERT_NE(w, nullptr);
  Shot(w, "pad_entry.png");
  // The pad-entry window's cancel button counts as a customer cancel in `cancels_`.
  Gui([&] { QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("cancel")), Qt::LeftButton); });
  for (int i = 0; i < 200 && cancels_.load() < 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cancels_.load(), 1);
  display_->ClosePadEntry();
  Gui([] {});
  EXPECT_FALSE(Shown("padEntryWindow"));
}

// Four threads each run 25 rounds of show, update and close at once. Afterwards a single "last"
// message must be the only visible top-level widget named messageWindow.
TEST_F(WindowTest, CallsFromManyThreadsKeepOneMessageWindow) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        display_->ShowMessage("thread " + std::to_string(t));
        display_->UpdateMessage("update");
        display_->CloseMessage();
      }
    });
  }
  for (auto& th : threads) th.join();
  display_->ShowMessage("last");
  auto* w = WaitFor<PromptWindow>("messageWindow");
  ASSERT_NE(w, nullptr);
  int shown = 0;
  Gui([&] {
    // Counted on the GUI thread, because the top-level widget list belongs to it.
    for (QWidget* tw : QApplication::topLevelWidgets()) {
      if (tw->isVisible() && tw->objectName() == QLatin1String("messageWindow")) ++shown;
    }
    EXPECT_EQ(w->button()->text(), QStringLiteral("last"));
  });
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace display_qt_test
