/*
 * Implements the shared keypad window: the key-to-character mapping, window placement, and the
 * EntryDialog base that the keypad subclasses build on. Open arms the wait flag and a repeating
 * timer. Its Tick counts seconds and cancels the window on timeout, or when it finds the wait flag
 * at 0. Every way of closing, whether Finish, Esc or the window manager, passes through done. done
 * settles the result once, stops the timer and calls OnClosing before Qt closes the dialog. Keys
 * and buttons edit the EntryLine through Append, DeleteOne and ClearAll, and the subclass's
 * Refresh redraws it.
 */
#include "terminal/app/ui/entry_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include "terminal/app/ui/qt_text.h"

namespace ordovan::ui {
namespace {

// Formats a colour as a style sheet rgb() value, e.g. {255,255,255} gives "rgb(255,255,255)".
QString Css(Rgb c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b); }

}  // namespace

// Ctrl yields 0 before the key is even looked at, so shortcuts never type.
char EntryCharOfKey(const QKeyEvent& event, bool shifted_allowed) {
  Qt::KeyboardModifiers mods = event.modifiers();
  if (mods & Qt::ControlModifier) return 0;
  int key = event.key();
  // Key_0 to Key_9 are consecutive codes, so the difference is the digit; number pad digits arrive
  // with the same codes plus KeypadModifier. E.g. Key_7 without Shift gives '7'.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    int digit = key - Qt::Key_0;
    // A digit key that arrives with Shift still held (number pad aside) is its shifted sign.
    if ((mods & Qt::ShiftModifier) && !(mods & Qt::KeypadModifier)) {
      // With shifted signs off, Shift+digit types nothing rather than falling back to the plain
      // digit.
      if (!shifted_allowed) return 0;
      constexpr char kShifted[] = ")!@#$%^&\0(";  // Shift with 8 gives nothing
      return kShifted[digit];
    }
    return static_cast<char>('0' + digit);
  }
  // '=' is accepted without Shift even when shifted signs are off; only a Shift-held '=' is
  // refused then.
  if (key == Qt::Key_Equal) {
    return (mods & Qt::ShiftModifier) && !shifted_allowed ? 0 : '=';
  }
  // Shift+digit may also arrive as the sign's own key code instead of the digit; those codes are
  // mapped here, and only when shifted signs are allowed.
  if (!shifted_allowed) return 0;
  switch (key) {
    case Qt::Key_ParenRight:
      return ')';
    case Qt::Key_Exclam:
      return '!';
    case Qt::Key_At:
      return '@';
    case Qt::Key_NumberSign:
      return '#';
    case Qt::Key_Dollar:
      return '$';
    case Qt::Key_Percent:
      return '%';
    case Qt::Key_AsciiCircum:
      return '^';
    case Qt::Key_Ampersand:
      return '&';
    case Qt::Key_ParenLeft:
      return '(';
    case Qt::Key_AsciiTilde:
      return '~';
    default:
      return 0;  // Shift with 8 gives nothing
  }
}

// A custom size wins over the natural size, and either is clipped to the primary screen's
// available area, never taken as smaller than 1x1. E.g. natural 360x423 on a 1920x1080 area at the
// origin is centred at (780,328).
QRect PlaceEntryWindow(const KioskDesign& design, QSize natural) {
  QScreen* primary = QGuiApplication::primaryScreen();
  // Without a primary screen, a 1024x768 area at the origin is used.
  QRect screen = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
  QSize size = design.custom ? QSize(design.width, design.height) : natural;
  size = size.boundedTo(screen.size().expandedTo(QSize(1, 1)));
  QRect centred(screen.topLeft() + QPoint((screen.width() - size.width()) / 2,
                                          (screen.height() - size.height()) / 2),
                size);
  // A negative left or top means the design gives a size only.
  if (!design.custom || design.left < 0 || design.top < 0) return centred;
  QRect wanted(QPoint(design.left, design.top), size);
  // The configured place is kept when its centre lies in the available area of any screen, not
  // only the primary; otherwise the centred rectangle is used.
  for (QScreen* s : QGuiApplication::screens()) {
    if (s->availableGeometry().contains(wanted.center())) return wanted;
  }
  return centred;
}

// The font size s comes from the design when it is custom, else from the subclass's default; the
// timer is not created until Open.
EntryDialog::EntryDialog(const char* object_name, std::atomic<int>& wait, int timeout_s,
                         int max_length, int display_mode, const KioskDesign& design,
                         int default_font_size, Keys keys, QWidget* parent)
    : QDialog(parent),
      wait_(wait),
      line_(max_length, display_mode),
      design_(design),
      s_(design.custom ? design.font_size : default_font_size),
      timeout_s_(timeout_s),
      keys_(keys) {
  setObjectName(QLatin1String(object_name));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(true);
  setFocusPolicy(Qt::StrongFocus);
}

// Clears the line and stores 1 in the wait flag, so Tick cancels only after the flag is set back
// to 0. The timer is a child of the dialog and is stopped in done.
void EntryDialog::Open(int tick_ms) {
  line_.Clear();
  wait_.store(1);
  timer_ = new QTimer(this);
  timer_->setInterval(tick_ms);
  connect(timer_, &QTimer::timeout, this, &EntryDialog::Tick);
  timer_->start();
}

// Placeholders: %1 is this dialog's object name, so the background applies to it alone; %2 is the
// background, %3 the text, %4 and %5 the key colours, %6 the display widget's name. Without the
// design the window is white on black.
void EntryDialog::ApplyColours(Rgb button, Rgb button_text, const char* display_name) {
  const Rgb bg = design_.custom ? design_.background : Rgb{0, 0, 0};
  const Rgb text = design_.custom ? design_.text : Rgb{255, 255, 255};
  setStyleSheet(QStringLiteral("QDialog#%1 { background-color: %2; }"
                               "QLabel { color: %3; background: transparent; }"
                               "QLabel[line=\"true\"] { background-color: rgb(90,90,90); }"
                               "QLabel#%6, QLineEdit#%6 { color: %3; background: transparent;"
                               " border: 1px solid %3; }"
                               "QPushButton { color: %5; background-color: %4; border: 1px solid"
                               " rgb(90,90,90); border-radius: 4px; }"
                               "QPushButton:pressed { background-color: rgb(128,128,128); }")
                    .arg(objectName(), Css(bg), Css(text), Css(button), Css(button_text),
                         QLatin1String(display_name)));
}

// Starts from the application font, so size and weight are the only changes without the design.
QFont EntryDialog::Font(int pixels) const {
  QFont f = QApplication::font();
  if (design_.custom) {
    QString face = FromCp949(design_.font_face);
    // A face that is not installed would be replaced by whatever Qt finds; the default
    // face (a Korean one when present) reads better.
    if (QFontDatabase::families().contains(face, Qt::CaseInsensitive)) f.setFamily(face);
  }
  f.setBold(true);
  f.setPixelSize(pixels < 1 ? 1 : pixels);
  return f;
}

// EntryLine::Append reports whether the line changed, and the display is redrawn only then. The
// separator flag may be set only by keyboard entries, and only when Keys allows it; button presses
// pass false.
void EntryDialog::Append(char c, bool from_keyboard) {
  if (line_.Append(c, from_keyboard && keys_.separator_from_keys)) Refresh();
}

// Deleting and clearing redraw every time, even when the line was already empty.
void EntryDialog::DeleteOne() {
  line_.DeleteOne();
  Refresh();
}

void EntryDialog::ClearAll() {
  line_.Clear();
  Refresh();
}

// Runs every tick_ms. The wait flag is checked before the count: with a 30 second timeout and 1000
// ms ticks the window cancels on the 31st tick, since seconds_ must exceed the timeout.
void EntryDialog::Tick() {
  if (wait_.load() == 0) {
    Finish(kEntryCancelled);
    return;
  }
  ++seconds_;
  if (seconds_ > timeout_s_) {
    Finish(kEntryCancelled);
    return;
  }
  // Raising on each tick brings back on top a window that another one covered since.
  if (keys_.raise_every_tick) raise();
}

// Ignored once closing has begun, so a late Tick or click cannot overwrite a settled result. A
// positive result closes as Accepted, anything else as Rejected.
void EntryDialog::Finish(int result) {
  if (closing_) return;
  result_ = result;
  answered_ = true;
  done(result > 0 ? QDialog::Accepted : QDialog::Rejected);
}

// Every close reaches here, including closes not made by Finish; closing_ makes the cleanup run
// once even if done is entered again.
void EntryDialog::done(int r) {
  if (!closing_) {
    closing_ = true;
    if (!answered_) result_ = kEntryCancelled;  // Alt+F4, the window manager: a cancel
    // The timer is stopped before OnClosing so no Tick can call Finish during or after the
    // subclass's closing work.
    if (timer_ != nullptr) timer_->stop();
    OnClosing();
  }
  QDialog::done(r);
}

// KeypadModifier is masked off, so number pad keys pass the modifier checks like main row keys.
void EntryDialog::keyPressEvent(QKeyEvent* event) {
  Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods & Qt::ControlModifier) return;
  // With shifted signs off, every Shift combination is dropped here, Enter, Esc and Backspace
  // included.
  if (!keys_.shifted_signs && (mods & Qt::ShiftModifier)) return;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Finish(kEntryConfirmed);
      return;
    // Esc goes through Finish rather than QDialog's own handling, so the result is set explicitly;
    // keys not handled here never reach QDialog.
    case Qt::Key_Escape:
      Finish(kEntryCancelled);
      return;
    case Qt::Key_Backspace:
      DeleteOne();
      return;
    default:
      break;
  }
  if (char c = EntryCharOfKey(*event, keys_.shifted_signs)) Append(c, true);
}

}  // namespace ordovan::ui
