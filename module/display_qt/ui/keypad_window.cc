/*
 * Runs the on-screen keypad window. The constructor builds the labels and buttons, colours and
 * sizes them from the design settings when kiosk_custom is on, places the window, then calls
 * Refresh and LayOut. Digits come in through the buttons or keyPressEvent and go into Append,
 * DeleteOne and ClearAll, which change typed_ and then call Refresh. A one-second timer drives
 * Tick. Finish is the single way out: it sets done_, which every editing method checks, hands
 * typed_ over in the answer, and wipes it. Finish is reached from OK, Cancel, Enter, Escape, the
 * timeout or a close by the user.
 */
#include "module/display_qt/ui/keypad_window.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

#include "module/display_qt/ui/looks.h"
#include "platform/wipe.h"

namespace cardelm::qtdisplay {
namespace {

// Rounds to the nearest pixel, not down: Scale(0.133, 489) is lround(65.04), which is 65.
int Scale(double fraction, int whole) { return static_cast<int>(std::lround(fraction * whole)); }

}  // namespace

KeypadWindow::KeypadWindow(const KeypadRequest& request, std::shared_ptr<const Settings> settings)
    : Popup(QStringLiteral("keypadWindow")), request_(request), settings_(std::move(settings)) {
  // Without kiosk_custom every colour and font below is the fixed default, and the design values
  // are not read for them.
  const bool custom = settings_->kiosk_custom;
  const DesignSettings& d = settings_->design;
  const QColor bg = custom ? ColourOf(d.pin_bg, Qt::black) : QColor(0, 0, 0);
  const QColor text = custom ? ColourOf(d.pin_font_color, Qt::white) : QColor(255, 255, 255);
  const QColor button = custom ? ColourOf(d.pin_btn_color, QColor(40, 40, 40)) : QColor(40, 40, 40);
  const QColor button_text =
      custom ? ColourOf(d.pin_btn_font_color, Qt::white) : QColor(255, 255, 255);
  // The first field of KeypadFonts is the controls height and the second is the window height; see
  // KeypadFontSizes in looks.cc.
  const KeypadFonts sizes = KeypadFontSizes(custom, d.pin_font);
  const QString face = custom ? FaceOf(d.pin_font.face) : DefaultFace();
  const QFont controls = BoldFont(face, sizes.controls);
  setFont(BoldFont(face, sizes.window));
  SetBackground(bg);

  const QString label_style =
      QStringLiteral("color: %1; background: transparent;").arg(text.name());
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("title"));
  title_->setAlignment(Qt::AlignCenter);
  title_->setStyleSheet(label_style);
  // An empty title takes a built-in default text, which depends on the layout.
  title_->setText(request_.title.empty()
                      ? QString::fromUtf8(request_.second_layout ? "제목 라인" : "입력해 주세요")
                      : FromCp949(request_.title));
  // message_ and separator_ exist only in the second layout, and LayOut touches them only on that
  // path.
  if (request_.second_layout) {
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setStyleSheet(label_style);
    message_->setFont(controls);
    message_->setText(request_.message.empty() ? QString::fromUtf8("설명 라인입니다")
                                               : FromCp949(request_.message));
    separator_ = new QFrame(this);
    separator_->setObjectName(QStringLiteral("separator"));
    separator_->setStyleSheet(QStringLiteral("background: %1;").arg(text.name()));
  }
  entry_ = new QLabel(this);
  entry_->setObjectName(QStringLiteral("entry"));
  entry_->setAlignment(Qt::AlignCenter);
  entry_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; border: 1px solid %1;").arg(text.name()));

  // Button i gets the name "digit" followed by i and appends the character '0' + i.
  for (int i = 0; i < 10; ++i) {
    digits_[i] = AddButton(QStringLiteral("digit%1").arg(i), QString::number(i));
    connect(digits_[i], &QAbstractButton::clicked, this, [this, i] { Append('0' + i); });
  }
  delete_one_ = AddButton(QStringLiteral("deleteOne"),
                          QString::fromUtf8(request_.second_layout ? "하나\n지움" : "◀"));
  connect(delete_one_, &QAbstractButton::clicked, this, [this] { DeleteOne(); });
  // clear_all_ stays null in the first layout; LayOut reads it only in the second layout.
  if (request_.second_layout) {
    clear_all_ = AddButton(QStringLiteral("clearAll"), QString::fromUtf8("전체\n지움"));
    connect(clear_all_, &QAbstractButton::clicked, this, [this] { ClearAll(); });
  }
  ok_ = AddButton(QStringLiteral("ok"), QString::fromUtf8("확인"));
  connect(ok_, &QAbstractButton::clicked, this, [this] { Finish(DisplayOutcome::kDone); });
  cancel_ = AddButton(QStringLiteral("cancel"), QString::fromUtf8("취소"));
  connect(cancel_, &QAbstractButton::clicked, this, [this] { Finish(DisplayOutcome::kCancelled); });
  // This runs after every button has been made, so each one, including Clear All when present,
  // gets the same colours and font.
  for (QWidget* w : findChildren<FlatButton*>()) {
    auto* b = static_cast<FlatButton*>(w);
    b->SetColours(button, button_text);
    b->setFont(controls);
  }
  // A close by the window manager counts as a cancel.
  on_closed_by_user = [this] { Finish(DisplayOutcome::kCancelled); };

  const QSize size = request_.second_layout ? DialogSize(240, 260) : DialogSize(206, 301);
  std::array<int, 4> pos;
  // A non-finite or huge configured value becomes -1, which PlaceWindowOn treats as "centre" for
  // left and top and as "keep the default" for width and height. The check also keeps the
  // double-to-int cast within range.
  for (int i = 0; i < 4; ++i) {
    const double v = d.pin_pos[i];
    pos[i] = std::isfinite(v) && std::fabs(v) < 1e6 ? static_cast<int>(v) : -1;
  }
  setGeometry(PlaceWindow(custom, pos, size));
  SetCornerRadius(kCornerRadius);
  setFocusPolicy(Qt::StrongFocus);
  // Refresh sets the entry text before the first layout. LayOut needs every child widget to exist,
  // so it comes last.
  Refresh();
  LayOut();

  // Each timeout is one second, so ticks_ counts the seconds the window has been open.
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start();
}

// typed_ may still hold digits if the window goes away without Finish.
KeypadWindow::~KeypadWindow() { platform::SecureWipe(&typed_); }

FlatButton* KeypadWindow::AddButton(const QString& name, const QString& text) {
  auto* b = new FlatButton(name, this);
  b->setText(text);
  return b;
}

QString KeypadWindow::shown() const { return entry_->text(); }

void KeypadWindow::Append(char digit) {
  // A max_length of zero or less still allows one digit, because of the max(1, ...). After Finish,
  // nothing more is taken.
  if (done_ || static_cast<int>(typed_.size()) >= std::max(1, request_.max_length)) return;
  typed_.push_back(digit);
  Refresh();
}

void KeypadWindow::DeleteOne() {
  if (done_ || typed_.empty()) return;
  // The last digit is overwritten before pop_back so the byte does not stay behind in the string's
  // buffer.
  typed_.back() = '\0';
  typed_.pop_back();
  Refresh();
}

void KeypadWindow::ClearAll() {
  if (done_) return;
  platform::SecureWipe(&typed_);
  typed_.clear();
  Refresh();
}

// Called after every change to typed_, so the entry field always matches the buffer.
void KeypadWindow::Refresh() {
  // A masked entry never puts a digit into a Qt string.
  entry_->setText(request_.masked
                      ? QString(static_cast<qsizetype>(typed_.size()), QChar('*'))
                      : QString::fromLatin1(typed_.data(), static_cast<qsizetype>(typed_.size())));
}

// done_ makes this run once. Later clicks, keys, ticks, or the on_closed_by_user path reached
// through close all return here without acting.
void KeypadWindow::Finish(DisplayOutcome outcome) {
  if (done_) return;
  done_ = true;
  timer_.stop();
  KeypadAnswer answer;
  answer.outcome = outcome;
  // Only an OK outcome carries the digits. The answer is copied before typed_ is wiped.
  if (outcome == DisplayOutcome::kDone) answer.digits = typed_;
  platform::SecureWipe(&typed_);
  typed_.clear();
  Refresh();
  // CloseQuietly keeps this close from firing on_closed_by_user. on_done then runs last, after the
  // window is already closed.
  CloseQuietly();
  if (on_done) on_done(std::move(answer));
}

// raise() every second keeps the window above others that came up meanwhile.
void KeypadWindow::Tick() {
  ++ticks_;
  raise();
  // A timeout of zero or less never expires. With 30, the tick that brings ticks_ to 30 finishes
  // as timed out.
  if (request_.timeout_seconds > 0 && ticks_ >= request_.timeout_seconds) {
    Finish(DisplayOutcome::kTimedOut);
  }
}

// Keys reach the window because it takes strong focus and the FlatButtons take none.
void KeypadWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    Append(static_cast<char>('0' + (key - Qt::Key_0)));
  } else if (key == Qt::Key_Backspace) {
    DeleteOne();
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    Finish(DisplayOutcome::kDone);
  } else if (key == Qt::Key_Escape) {
    Finish(DisplayOutcome::kCancelled);
  } else {
    // Other keys go to the base class.
    Popup::keyPressEvent(event);
  }
}

void KeypadWindow::resizeEvent(QResizeEvent* event) {
  Popup::resizeEvent(event);
  LayOut();
}

// Both layouts take their sizes from the current width and height, so a resize or a configured
// size scales everything.
void KeypadWindow::LayOut() {
  const int w = width();
  const int h = height();
  // First layout at the default size of 309 x 489: inner is 281, entry_w is 225 (delete button
  // 56), bw is 89, gap is (281 - 267) / 2 = 7, row_gap is 10, bh is 76.
  if (!request_.second_layout) {
    constexpr int kSide = 14;
    constexpr int kTop = 10;
    const int inner = w - 2 * kSide;
    const int title_h = Scale(0.133, h);
    title_->setGeometry(kSide, kTop, inner, title_h);
    const int row_y = kTop + title_h;
    const int entry_w = Scale(0.8, inner);
    const int entry_h = Scale(0.089, h);
    entry_->setGeometry(kSide, row_y, entry_w, entry_h);
    delete_one_->setGeometry(kSide + entry_w, row_y, inner - entry_w, entry_h);
    const int bw = Scale(0.289, w);
    const int bh = Scale(0.156, h);
    const int gap = (inner - 3 * bw) / 2;
    const int row_gap = std::max(1, h / 45);
    const int grid_y = row_y + entry_h + row_gap;
    // 1 2 3 / 4 5 6 / 7 8 9 / cancel 0 OK
    std::array<FlatButton*, 12> order = {digits_[1], digits_[2], digits_[3], digits_[4],
                                         digits_[5], digits_[6], digits_[7], digits_[8],
                                         digits_[9], cancel_,    digits_[0], ok_};
    for (int i = 0; i < 12; ++i) {
      const int col = i % 3;
      const int row = i / 3;
      order[i]->setGeometry(kSide + col * (bw + gap), grid_y + row * (bh + row_gap), bw, bh);
    }
    return;
  }
  // The second layout scales its template of 240 x 260.
  auto sx = [w](int units) { return units * w / 240; };
  // The template is mapped with integer division: at the default width of 360, sx(units) is 1.5
  // times units, truncated.
  auto sy = [h](int units) { return units * h / 260; };
  title_->setGeometry(sx(7), sy(14), sx(226), sy(24));
  separator_->setGeometry(sx(28), sy(46), sx(185), 1);
  message_->setGeometry(sx(7), sy(62), sx(226), std::max(sy(12), message_->fontMetrics().height()));
  entry_->setGeometry(sx(28), sy(92), sx(185), sy(28));
  // At the default size of 360 x 422: bw is 51, gap is 18, row_w is 327, x0 is 16. The two rows of
  // five digits are centred.
  const int bw = Scale(0.142, w);
  const int bh = Scale(0.131, h);
  const int gap = 12 * w / 240;
  const int row_w = 5 * bw + 4 * gap;
  const int x0 = (w - row_w) / 2;
  const int y0 = sy(128);
  for (int i = 0; i < 10; ++i) {
    // i from 0 to 8 gives digits 1 to 9, and i = 9 gives 0. This puts 0 at the end of the second
    // row.
    FlatButton* b = digits_[(i + 1) % 10];  // 1..5, 6..9, 0
    b->setGeometry(x0 + (i % 5) * (bw + gap), y0 + (i / 5) * (bh + gap), bw, bh);
  }
  // The four function buttons share the digit row's width: at the default size, (327 - 54) / 4 is
  // 68 pixels each.
  const int fw = (row_w - 3 * gap) / 4;
  const int fy = y0 + 2 * (bh + gap);
  std::array<FlatButton*, 4> fn = {delete_one_, clear_all_, cancel_, ok_};
  for (int i = 0; i < 4; ++i) fn[i]->setGeometry(x0 + i * (fw + gap), fy, fw, bh);
}

}  // namespace cardelm::qtdisplay
