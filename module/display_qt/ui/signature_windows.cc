/*
 * Draws the two signature windows. KioskSignatureWindow lets the customer sign with the mouse on a
 * DrawingArea, which stores each point as a fraction of its own size. A one-second timer decides
 * when that signature is complete or has timed out, and Finish hands one SignatureAnswer, with the
 * points scaled to 128x64, to on_done. PadSignatureWindow instead shows points that arrive from a
 * signing pad through AddPoint, painting them into a fixed 250x120 image. It only reports button
 * presses and keys through on_button, leaving every decision to its receiver. Both windows draw
 * the shared frame picture around their drawing rectangle.
 */
#include "module/display_qt/ui/signature_windows.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "module/display_qt/ui/looks.h"

namespace cardelm::qtdisplay {
namespace {

QString Utf8(const char* s) { return QString::fromUtf8(s); }

// The signature image the points become.
constexpr int kImageWidth = 128;
constexpr int kImageHeight = 64;
// A complete on-screen signature ends on this many quiet ticks after the last stroke.
constexpr int kQuietTicksToFinish = 4;

}  // namespace

DrawingArea::DrawingArea(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("drawingArea"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void DrawingArea::Add(QPointF at, bool pen_down) {
  // Confined to the area while drawing.
  const double fx = std::clamp(at.x() / std::max(1, width()), 0.0, 1.0);
  const double fy = std::clamp(at.y() / std::max(1, height()), 0.0, 1.0);
  strokes_.push_back({QPointF(fx, fy), pen_down});
  update();
  // Every new point lets the owner restart its quiet count.
  if (on_stroke) on_stroke();
}

void DrawingArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  drawing_ = true;
  // A press starts a new stroke. pen_down false makes it a lone dot that the following moves join
  // onto.
  Add(event->position(), false);
}

void DrawingArea::mouseMoveEvent(QMouseEvent* event) {
  // Moves count only between a left press and its release; hovering adds nothing.
  if (drawing_ && (event->buttons() & Qt::LeftButton)) Add(event->position(), true);
}

void DrawingArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) drawing_ = false;
}

void DrawingArea::Clear() {
  strokes_.clear();
  drawing_ = false;
  update();
}

std::vector<SignaturePoint> DrawingArea::Points() const {
  std::vector<SignaturePoint> out;
  out.reserve(strokes_.size());
  for (const Dot& d : strokes_) {
    SignaturePoint p;
    // The fraction is scaled and truncated, and 1.0 at the right edge gives 128, which is held at
    // 127. Example: (0.86, 0.25) gives (110, 16).
    p.x = std::min(kImageWidth - 1, static_cast<int>(d.at.x() * kImageWidth));
    p.y = std::min(kImageHeight - 1, static_cast<int>(d.at.y() * kImageHeight));
    p.pen_down = d.pen_down;
    out.push_back(p);
  }
  return out;
}

void DrawingArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPointF prev;
  // Each pen-down dot joins the previous one with a line, and each pen-up dot starts a stroke as a
  // single point. Separate strokes are therefore never joined.
  for (const Dot& d : strokes_) {
    // Fractions become pixels of the current size at every paint.
    const QPointF at(d.at.x() * width(), d.at.y() * height());
    if (d.pen_down) {
      p.drawLine(prev, at);
    } else {
      p.drawPoint(at);
    }
    prev = at;
  }
}

KioskSignatureWindow::KioskSignatureWindow(const SignatureRequest& request,
                                           std::shared_ptr<const Settings> settings)
    : Popup(QStringLiteral("signatureWindow")), request_(request), settings_(std::move(settings)) {
  const bool custom = settings_->kiosk_custom;
  const DesignSettings& d = settings_->design;
  // The design colours apply only when kiosk_custom is set, and a colour ColourOf cannot use falls
  // back to the same default.
  const QColor bg = custom ? ColourOf(d.sign_bg, QColor(48, 52, 60)) : QColor(48, 52, 60);
  text_colour_ = custom ? ColourOf(d.sign_font_color, Qt::white) : QColor(Qt::white);
  const QColor button =
      custom ? ColourOf(d.sign_btn_color, QColor(150, 150, 150)) : QColor(150, 150, 150);
  const QFont font = BoldFont(custom ? FaceOf(d.sign_font.face) : DefaultFace(),
                              SignatureFontHeight(custom, d.sign_font));
  setFont(font);
  SetBackground(bg);
  area_ = new DrawingArea(this);
  // Any stroke restarts the quiet count that Tick uses to finish.
  area_->on_stroke = [this] { quiet_ticks_ = 0; };
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setAlignment(Qt::AlignCenter);
  ok_ = new FlatButton(QStringLiteral("ok"), this);
  ok_->setText(Utf8("확인"));
  reenter_ = new FlatButton(QStringLiteral("reenter"), this);
  reenter_->setText(Utf8("재입력"));
  cancel_ = new FlatButton(QStringLiteral("cancel"), this);
  cancel_->setText(Utf8("취소"));
  for (FlatButton* b : {ok_, reenter_, cancel_}) {
    b->SetColours(button, text_colour_);
    b->setFont(font);
  }
  connect(ok_, &QAbstractButton::clicked, this, [this] { Ok(); });
  // Re-entry clears the drawing and restarts ticks_, so the nothing-drawn timeout counts from this
  // press.
  connect(reenter_, &QAbstractButton::clicked, this, [this] {
    area_->Clear();
    ticks_ = 0;
    SetStatus(Utf8("전자서명 입력"), text_colour_);
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { Finish(DisplayOutcome::kCancelled); });
  // Closing from the window manager counts as a cancel.
  on_closed_by_user = [this] { Finish(DisplayOutcome::kCancelled); };
  // An empty request message falls back to the default prompt.
  SetStatus(request_.message.empty() ? Utf8("전자서명 입력") : FromCp949(request_.message),
            text_colour_);

  setGeometry(PlaceWindow(custom, d.sign_pos.v, DialogSize(369, 307)));
  SetCornerRadius(kCornerRadius);
  setFocusPolicy(Qt::StrongFocus);
  LayOut();
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start();
}

void KioskSignatureWindow::SetStatus(const QString& text, const QColor& colour) {
  status_->setText(text);
  status_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
}

void KioskSignatureWindow::Ok() {
  // At least one point is needed even when min_points is zero or negative. Too few points only
  // show the error, and the window stays open.
  if (area_->point_count() < std::max(1, request_.min_points)) {
    SetStatus(Utf8("전자서명 최소 크기 오류 [지속입력 요망] "), Qt::red);
    return;
  }
  SetStatus(Utf8("싸인패드 전자서명 입력 완료"), text_colour_);
  Finish(DisplayOutcome::kDone);
}

void KioskSignatureWindow::Tick() {
  ++ticks_;
  ++quiet_ticks_;
  // Raised every tick to stay above other windows.
  raise();
  const int points = area_->point_count();
  // Example: with min_points 20, drawing 35 points and then four ticks without a stroke ends the
  // window with kDone. The points > 0 test stops an empty area from finishing when min_points is
  // 0.
  if (points > 0 && points >= request_.min_points && quiet_ticks_ >= kQuietTicksToFinish) {
    SetStatus(Utf8("싸인패드 전자서명 입력 완료"), text_colour_);
    Finish(DisplayOutcome::kDone);
    return;
  }
  // Nothing drawn, or too little and then nothing more, for the whole time allowed.
  const int idle = points == 0 ? ticks_ : quiet_ticks_;
  if (request_.timeout_seconds > 0 && idle >= request_.timeout_seconds) {
    SetStatus(Utf8("전자서명 입력시간 초과 [재입력 요망]"), Qt::red);
    Finish(DisplayOutcome::kTimedOut);
  }
}

void KioskSignatureWindow::Finish(DisplayOutcome outcome) {
  // Only the first outcome counts; a later tick, key or close is ignored.
  if (done_) return;
  done_ = true;
  timer_.stop();
  SignatureAnswer answer;
  answer.outcome = outcome;
  // Only kDone carries points; cancelled and timed-out answers have none.
  if (outcome == DisplayOutcome::kDone) answer.points = area_->Points();
  CloseQuietly();
  if (on_done) on_done(std::move(answer));
}

void KioskSignatureWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Finish(DisplayOutcome::kCancelled);
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter applies the same minimum check as the OK button.
    Ok();
  } else {
    Popup::keyPressEvent(event);
  }
}

void KioskSignatureWindow::resizeEvent(QResizeEvent* event) {
  Popup::resizeEvent(event);
  LayOut();
}

void KioskSignatureWindow::LayOut() {
  // Example for 369x307: the area is at y 30 and 199 high, and the status at y 238 and 19 high.
  // The buttons are 103 wide with 15-pixel gaps, at y 264 and 33 high.
  const int w = width();
  const int h = height();
  const int area_top = h / 10;
  const int area_h = h * 65 / 100;
  area_->setGeometry(10, area_top, w - 20, area_h);
  const int status_top = area_top + area_h + h * 3 / 100;
  const int status_h = h * 65 / 1000;
  status_->setGeometry(10, status_top, w - 20, status_h);
  const int bw = w * 28 / 100;
  const int gap = (w - 3 * bw) / 4;
  const int by = status_top + status_h + h * 25 / 1000;
  const int bh = std::max(1, h - by - 10);
  ok_->setGeometry(gap, by, bw, bh);
  reenter_->setGeometry(2 * gap + bw, by, bw, bh);
  cancel_->setGeometry(3 * gap + 2 * bw, by, bw, bh);
}

void KioskSignatureWindow::paintEvent(QPaintEvent* event) {
  Popup::paintEvent(event);
  // The frame around the drawing area, from the pictures shipped with the library.
  QPainter p(this);
  // The frame is drawn 6 pixels beyond each side of the drawing area.
  p.drawImage(area_->geometry().adjusted(-6, -6, 6, 6), SignatureFrame());
}

PadSignatureWindow::PadSignatureWindow(const SignatureWindowSpec& opening)
    : Popup(QStringLiteral("padSignatureWindow")), drawing_(250, 120, QImage::Format_RGB32) {
  drawing_.fill(Qt::white);
  SetBackground(Qt::white);
  const QFont font = BoldFont(DefaultFace(), 15);
  setFont(font);
  lines_ = new QLabel(this);
  lines_->setObjectName(QStringLiteral("lines"));
  // The labels let mouse presses through, so pressing on their text still drags the window.
  lines_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QStringList lines;
  for (const std::string& l : opening.lines) {
    // Empty lines are dropped before joining with " / ".
    if (!l.empty()) lines << FromCp949(l);
  }
  lines_->setText(lines.join(QStringLiteral(" / ")));
  lines_->setStyleSheet(QStringLiteral("color: #909090; background: transparent;"));
  lines_->setFont(BoldFont(DefaultFace(), 11));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ok_ = new FlatButton(QStringLiteral("ok"), this);
  ok_->setText(Utf8("확인\nEnter,번호[1]"));
  ok_->SetColours(Qt::white, Qt::blue);
  reenter_ = new FlatButton(QStringLiteral("reenter"), this);
  reenter_->setText(Utf8("재입력\n번호[2]"));
  reenter_->SetColours(Qt::white, QColor(0, 128, 0));
  cancel_ = new FlatButton(QStringLiteral("cancel"), this);
  cancel_->setText(Utf8("취소\n번호[3]"));
  cancel_->SetColours(Qt::white, Qt::red);
  for (FlatButton* b : {ok_, reenter_, cancel_}) b->setFont(BoldFont(DefaultFace(), 13));
  connect(ok_, &QAbstractButton::clicked, this, [this] { Press(SignatureButton::kOk); });
  connect(reenter_, &QAbstractButton::clicked, this, [this] { Press(SignatureButton::kReenter); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { Press(SignatureButton::kCancel); });
  on_closed_by_user = [this] { Press(SignatureButton::kCancel); };
  // OK and re-enter start disabled until the receiver enables them; cancel is always available.
  EnableButtons(false, false);
  SetStatus(opening.status);

  const QSize size = DialogSize(183, 143);
  // Placed the default way, whatever the design settings say.
  setGeometry(PlaceWindow(false, {-1, -1, -1, -1}, size));
  SetCornerRadius(kPadWindowCornerRadius);
  setFocusPolicy(Qt::StrongFocus);
  const QRect d = DrawingRect();
  lines_->setGeometry(d.x() + 4, d.y() + 2, d.width() - 8, 16);
  status_->setGeometry(8, d.bottom() + 4, size.width() - 16, 22);
  const int by = d.bottom() + 28;
  // The three buttons share the width left after 8-pixel margins and two 6-pixel gaps.
  const int bw = (size.width() - 16 - 2 * 6) / 3;
  const int bh = size.height() - by - 14;
  ok_->setGeometry(8, by, bw, bh);
  reenter_->setGeometry(8 + bw + 6, by, bw, bh);
  cancel_->setGeometry(8 + 2 * (bw + 6), by, bw, bh);
}

QRect PadSignatureWindow::DrawingRect() const {
  // The same rectangle serves layout, painting and partial updates: centred across the window, 14
  // pixels from the top.
  return QRect((width() - drawing_.width()) / 2, 14, drawing_.width(), drawing_.height());
}

void PadSignatureWindow::AddPoint(int x, int y) {
  // Pad coordinates are 0..124 across and 1..59 down; anything else is not a point.
  if (x < 0 || x > 124 || y < 0 || y > 59) return;
  QPainter p(&drawing_);
  // Each pad point is doubled and drawn as a 4x4 block. Example: (10, 20) fills (20, 40) to (23,
  // 43).
  p.fillRect(QRect(2 * x, 2 * y, 4, 4), Qt::black);
  // Only the drawing rectangle is repainted.
  update(DrawingRect());
}

void PadSignatureWindow::Clear() {
  drawing_.fill(Qt::white);
  update();
}

void PadSignatureWindow::SetStatus(const SignatureStatus& status) {
  // Any colour other than blue or red shows as black.
  const char* colour = status.colour == StatusColour::kBlue  ? "#0000ff"
                       : status.colour == StatusColour::kRed ? "#ff0000"
                                                             : "#000000";
  status_->setText(FromCp949(status.text));
  status_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(QString::fromLatin1(colour)));
}

void PadSignatureWindow::EnableButtons(bool ok, bool reenter) {
  ok_->setEnabled(ok);
  reenter_->setEnabled(reenter);
}

void PadSignatureWindow::Press(SignatureButton button) {
  // Only forwards the press; the window stays open until its owner closes it.
  if (on_button) on_button(button);
}

void PadSignatureWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_1:
      // Return, Enter and 1 respect OK's enabled state, as a click on a disabled button would do
      // nothing. 3 and Escape always cancel.
      if (ok_->isEnabled()) Press(SignatureButton::kOk);
      return;
    case Qt::Key_2:
      if (reenter_->isEnabled()) Press(SignatureButton::kReenter);
      return;
    case Qt::Key_3:
    case Qt::Key_Escape:
      Press(SignatureButton::kCancel);
      return;
    default:
      Popup::keyPressEvent(event);
  }
}

// A click anywhere drags the window.
void PadSignatureWindow::mousePressEvent(QMouseEvent* event) {
  // The pointer's offset from the window corner is kept, so a move keeps the grab point under the
  // pointer.
  drag_from_ = event->globalPosition().toPoint() - pos();
}

void PadSignatureWindow::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - drag_from_);
}

void PadSignatureWindow::paintEvent(QPaintEvent* event) {
  Popup::paintEvent(event);
  QPainter p(this);
  const QRect d = DrawingRect();
  p.drawImage(d.adjusted(-6, -6, 6, 6), SignatureFrame());
  // The pad drawing is painted over the frame, at the drawing rectangle's corner.
  p.drawImage(d.topLeft(), drawing_);
}

}  // namespace cardelm::qtdisplay
