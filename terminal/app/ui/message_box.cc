/*
 * Builds a frameless, modal, always-on-top message box from dialog-unit rectangles: a title strip,
 * the message, a footer with the countdown, and left and right buttons labelled by the button set.
 * The constructor starts a timer only when a countdown is asked for. Each Tick lowers the count
 * and closes the box with result 0 at zero. Every way out goes through Finish, which stops the
 * timer and ends exec with the result. Show runs a box on the stack and reports whether the
 * countdown closed it. File-scope state lets tests queue an answer or shorten the tick.
 */
#include "terminal/app/ui/message_box.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace ordovan::ui {
namespace {

// -1 means no answer is queued; Show uses up any value of 0 or above exactly once.
int g_next_answer = -1;
// Read when a box is constructed, so a change affects only boxes built afterwards.
int g_tick_ms = 1000;

// Dialog units of the box's template to pixels.
QRect Du(int x, int y, int w, int h) {
  // Horizontal scale is 3/2 and vertical scale is 13/8 rounded to the nearest pixel, so the whole
  // template of 278 x 107 becomes 417 x 174, which are the header's kWidth and kHeight.
  auto px = [](int v) { return v * 3 / 2; };
  auto py = [](int v) { return (v * 13 + 4) / 8; };
  // Width and height are the converted far edge minus the converted near edge, so rectangles that
  // touch in dialog units still touch after rounding.
  return QRect(px(x), py(y), px(x + w) - px(x), py(y + h) - py(y));
}

QFont Bold(int pixels) {
  QFont f = QApplication::font();
  f.setBold(true);
  f.setPixelSize(pixels);
  return f;
}

QString Colours(const char* text, const char* background) {
  return QStringLiteral("color: rgb(%1); background-color: rgb(%2);")
      .arg(QLatin1String(text), QLatin1String(background));
}

QString Shaded(const char* rgb) {
  return QStringLiteral(
             "QPushButton { color: white; border: 1px solid rgb(60,60,60);"
             " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(%1),"
             " stop:1 rgb(30,30,30)); }"
             "QPushButton:focus { border: 2px solid white; }")
      .arg(QLatin1String(rgb));
}

}  // namespace

NimMessageBox::NimMessageBox(int button_set, const QString& text, int seconds, QWidget* parent)
    : QDialog(parent), text_(text), seconds_left_(seconds) {
  setObjectName(QStringLiteral("CNimMessageBox"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(true);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("QDialog#CNimMessageBox { background-color: rgb(185,186,189); }"));

  // Counts line breaks, not lines: CR LF counts once and a lone CR not at all. For example, 7
  // breaks give grow = 7*20-100 = 40 pixels, while 5 breaks give no growth.
  int lines = static_cast<int>(text.count(QChar('\n')));
  // Long texts grow the box downwards and move it up by half as much.
  int grow = lines >= 6 ? lines * 20 - 100 : 0;

  auto* title = new QLabel(this);
  title->setObjectName(QStringLiteral("title"));
  title->setGeometry(Du(0, 0, 278, 15));
  title->setText(QStringLiteral("  %1").arg(QStringLiteral("KALO 가상단말기")));
  title->setFont(Bold(15));
  title->setStyleSheet(Colours("255,255,255", "74,71,69"));

  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("message"));
  QRect m = Du(11, 21, 257, 55);
  message->setGeometry(m.x(), m.y(), m.width(), m.height() + grow);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message->setFont(Bold(20));
  message->setStyleSheet(Colours("255,255,255", "185,186,189"));
  QString shown = text;
  shown.remove(QChar('\r'));
  // Short texts are pushed down toward the middle of the message area: a text with no break gets
  // two leading blank lines, and one or two breaks get one.
  if (lines == 0) {
    shown.prepend(QStringLiteral("\n\n"));
  } else if (lines <= 2) {
    shown.prepend(QStringLiteral("\n"));
  }
  message->setText(shown);

  // Everything from the footer down shifts by the same growth as the message area.
  auto below = [grow](QRect r) { return r.translated(0, grow); };
  auto* band1 = new QLabel(this);
  band1->setObjectName(QStringLiteral("footerBand"));
  band1->setGeometry(below(Du(0, 83, 278, 24)));
  band1->setStyleSheet(Colours("199,199,199", "162,163,162"));
  auto* band0 = new QLabel(this);
  band0->setGeometry(below(Du(0, 83, 8, 24)));
  band0->setStyleSheet(Colours("199,199,199", "162,163,162"));
  auto* note = new QLabel(this);
  note->setObjectName(QStringLiteral("footerNote"));
  note->setGeometry(below(Du(7, 83, 104, 12)));
  note->setFont(Bold(15));
  note->setStyleSheet(Colours("199,199,199", "162,163,162"));
  note->clear();
  countdown_ = new QLabel(this);
  countdown_->setObjectName(QStringLiteral("countdown"));
  countdown_->setGeometry(below(Du(7, 94, 104, 12)));
  countdown_->setFont(Bold(15));
  countdown_->setStyleSheet(Colours("99,98,99", "162,163,162"));

  left_ = new QPushButton(this);
  left_->setObjectName(QStringLiteral("leftButton"));
  left_->setGeometry(below(Du(111, 83, 84, 24)));
  left_->setFont(Bold(15));
  left_->setStyleSheet(Shaded("0,0,255"));
  right_ = new QPushButton(QStringLiteral("닫기"), this);
  right_->setObjectName(QStringLiteral("rightButton"));
  right_->setGeometry(below(Du(194, 83, 84, 24)));
  right_->setFont(Bold(15));
  right_->setStyleSheet(Shaded("200,0,10"));
  // Neither button is a default, so Enter on a focused button is not taken as its click and
  // reaches this dialog's keyPressEvent.
  for (QPushButton* b : {left_, right_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  switch (button_set) {
    case 1:
      left_->setText(QStringLiteral("예"));
      right_->setText(QStringLiteral("아니요"));
      break;
    case 2:
      left_->setText(QStringLiteral("설정"));
      break;
    case 3:
      left_->setText(QStringLiteral("다시시도"));
      break;
    // Button set 0 and any unknown value leave the right button alone.
    default:
      left_->hide();
      break;
  }
  (left_->isHidden() ? right_ : left_)->setFocus();
  connect(left_, &QPushButton::clicked, this, [this] { Finish(1); });
  connect(right_, &QPushButton::clicked, this, [this] { Finish(0); });

  // Centres the base size on the primary screen's available area, then lifts the box by half its
  // growth; for example, grow 40 moves it 20 pixels up.
  QRect base = Du(0, 0, 278, 107);
  resize(base.width(), base.height() + grow);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center().x() - base.width() / 2, area.center().y() - base.height() / 2 - grow / 2);
  }

  timer_ = new QTimer(this);
  timer_->setInterval(g_tick_ms);
  connect(timer_, &QTimer::timeout, this, &NimMessageBox::Tick);
  // Below 1 second the timer never starts and the countdown label stays empty.
  if (seconds_left_ >= 1) {
    ShowCountdown();
    timer_->start();
  }
}

void NimMessageBox::ShowCountdown() {
  countdown_->setText(QStringLiteral("%1초 후 창이 사라집니다").arg(seconds_left_));
}

void NimMessageBox::Tick() {
  // The label is updated first, so the last step shows 0 before the box closes.
  --seconds_left_;
  ShowCountdown();
  if (seconds_left_ <= 0) {
    right_->setEnabled(true);
    // Result 0 is the same as the right button; the flag lets Show's caller tell a timeout from a
    // click.
    by_countdown_ = true;
    Finish(0);
  }
}

void NimMessageBox::Finish(int result) {
  // Stopping here keeps a pending tick from calling Finish a second time after a button press.
  timer_->stop();
  result_ = result;
  done(result);
}

void NimMessageBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter answers the left button whichever has the focus, even when only "닫기" shows.
      Finish(1);
      return;
    case Qt::Key_Escape:
      // Escape gives 0 in every button set, like the right button.
      Finish(0);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void NimMessageBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // The caller's text as it came, without the line breaks added for the layout.
    QGuiApplication::clipboard()->setText(text_);
    countdown_->setText(QStringLiteral("클립보드에 복사되었습니다."));
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // Stores the cursor's offset from the window's top-left corner, so mouseMoveEvent keeps that
    // point under the cursor while dragging.
    dragging_ = true;
    drag_from_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(event);
}

void NimMessageBox::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - drag_from_);
  }
  QDialog::mouseMoveEvent(event);
}

void NimMessageBox::closeEvent(QCloseEvent* event) {
  // A close from the window system skips Finish, so the timer is stopped here too.
  timer_->stop();
  QDialog::closeEvent(event);
}

int NimMessageBox::Show(int button_set, const QString& text, int seconds, QWidget* parent,
                        bool* by_countdown) {
  if (by_countdown) *by_countdown = false;
  // A queued answer returns before any box exists, and by_countdown stays false.
  if (g_next_answer >= 0) {
    int answer = g_next_answer;
    g_next_answer = -1;
    return answer;
  }
  // exec blocks in a nested event loop until Finish or a close, and the box is destroyed on
  // return.
  NimMessageBox box(button_set, text, seconds, parent);
  box.show();
  box.raise();
  box.activateWindow();
  box.exec();
  if (by_countdown) *by_countdown = box.closed_by_countdown();
  return box.result_code();
}

void NimMessageBox::SetNextAnswer(int answer) { g_next_answer = answer; }
void NimMessageBox::SetTickMs(int ms) { g_tick_ms = ms; }
int NimMessageBox::tick_ms() { return g_tick_ms; }

}  // namespace ordovan::ui
