#include "terminal/app/ui/key_in_new_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTimer>

#include "terminal/app/ui/qt_text.h"

namespace ordovan::ui {
namespace {

int g_tick_ms = 1000;
constexpr int kFontSize = 17;  // s without the kiosk design

QRect Du(int x, int y, int w, int h) {
  auto px = [](int v) { return v * 3 / 2; };
  auto py = [](int v) { return (v * 13 + 4) / 8; };
  return QRect(px(x), py(y), px(x + w) - px(x), py(y + h) - py(y));
}

QFont Bold(int pixels) {
  QFont f = QApplication::font();
  f.setBold(true);
  f.setPixelSize(pixels < 1 ? 1 : pixels);
  return f;
}

}  // namespace

char EntryCharOfKey(const QKeyEvent& event, bool shifted_allowed) {
  Qt::KeyboardModifiers mods = event.modifiers();
  if (mods & Qt::ControlModifier) return 0;
  int key = event.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    int digit = key - Qt::Key_0;
    // A digit key that arrives with Shift still held (number pad aside) is its shifted sign.
    if ((mods & Qt::ShiftModifier) && !(mods & Qt::KeypadModifier)) {
      if (!shifted_allowed) return 0;
      constexpr char kShifted[] = ")!@#$%^&\0(";  // Shift with 8 gives nothing
      return kShifted[digit];
    }
    return static_cast<char>('0' + digit);
  }
  if (key == Qt::Key_Equal) {
    return (mods & Qt::ShiftModifier) && !shifted_allowed ? 0 : '=';
  }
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

KeyInNewDlg::KeyInNewDlg(const NumberEntryRequest& request, std::atomic<int>& wait, QWidget* parent)
    : QDialog(parent),
      wait_(wait),
      timeout_s_(request.timeout_s),
      line_(request.max_length, request.display_mode) {
  setObjectName(QStringLiteral("KeyInNewDlg"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(true);
  setStyleSheet(QStringLiteral(
      "QDialog#KeyInNewDlg { background-color: black; }"
      "QLabel { color: white; background: transparent; }"
      "QLabel#display { border: 1px solid white; }"
      "QPushButton { color: black; background-color: white; border: 1px solid rgb(90,90,90);"
      " border-radius: 4px; }"
      "QPushButton:pressed { background-color: rgb(200,200,200); }"));
  const int s = kFontSize;

  auto* title = new QLabel(LabelText(request.title), this);
  title->setObjectName(QStringLiteral("title"));
  title->setGeometry(Du(7, 14, 226, 16));
  title->setAlignment(Qt::AlignCenter);
  title->setFont(Bold(s + 3));
  auto* rule = new QLabel(this);
  rule->setObjectName(QStringLiteral("separatorLine"));
  rule->setGeometry(Du(28, 46, 185, 1));
  rule->setStyleSheet(QStringLiteral("background-color: white;"));
  auto* prompt = new QLabel(LabelText(request.prompt), this);
  prompt->setObjectName(QStringLiteral("prompt"));
  prompt->setGeometry(Du(7, 62, 226, 16));
  prompt->setAlignment(Qt::AlignCenter);
  prompt->setFont(Bold(s));
  display_ = new QLabel(this);
  display_->setObjectName(QStringLiteral("display"));
  display_->setGeometry(Du(28, 92, 185, 28));
  display_->setAlignment(Qt::AlignCenter);
  display_->setFont(Bold(s + 2));

  auto button = [this](const QString& name, const QString& text, QRect r, int size) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(r);
    b->setFont(Bold(size));
    b->setFocusPolicy(Qt::NoFocus);  // keys always reach the window's own handling
    b->setAutoDefault(false);
    return b;
  };
  const char digits[] = "1234567890";
  for (int i = 0; i < 10; ++i) {
    char d = digits[i];
    int x = 12 + 36 * (i % 5);
    int y = i < 5 ? 136 : 172;
    QPushButton* b =
        button(QStringLiteral("digit%1").arg(QChar(d)), QString(QChar(d)), Du(x, y, 34, 34), s);
    connect(b, &QPushButton::clicked, this, [this, d] { Append(d, false); });
  }
  connect(button(QStringLiteral("deleteOne"), QStringLiteral("하나\n지움"), Du(192, 136, 34, 34),
                 s - 2),
          &QPushButton::clicked, this, [this] {
            line_.DeleteOne();
            Refresh();
          });
  connect(
      button(QStringLiteral("clearAll"), QStringLiteral("전체\n지움"), Du(192, 172, 34, 34), s - 2),
      &QPushButton::clicked, this, [this] {
        line_.Clear();
        Refresh();
      });
  connect(button(QStringLiteral("cancelButton"), QStringLiteral("취소"), Du(50, 222, 64, 26), s),
          &QPushButton::clicked, this, [this] { Finish(kEntryCancelled); });
  connect(button(QStringLiteral("confirmButton"), QStringLiteral("확인"), Du(125, 222, 64, 26), s),
          &QPushButton::clicked, this, [this] { Finish(kEntryConfirmed); });

  QRect whole = Du(0, 0, 240, 260);
  resize(whole.size());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(whole.width() / 2, whole.height() / 2));
  }
  setFocusPolicy(Qt::StrongFocus);

  // The window is open for its callers from here: the race may now end it.
  wait_.store(1);
  timer_ = new QTimer(this);
  timer_->setInterval(g_tick_ms);
  connect(timer_, &QTimer::timeout, this, &KeyInNewDlg::Tick);
  timer_->start();
}

void KeyInNewDlg::SetTickMs(int ms) { g_tick_ms = ms; }

void KeyInNewDlg::Append(char c, bool from_keyboard) {
  if (line_.Append(c, from_keyboard)) Refresh();
}

void KeyInNewDlg::Refresh() { display_->setText(QString::fromLatin1(line_.display().c_str())); }

void KeyInNewDlg::Tick() {
  if (wait_.load() == 0) {
    Finish(kEntryCancelled);
    return;
  }
  ++seconds_;
  if (seconds_ > timeout_s_) {
    Finish(kEntryCancelled);
    return;
  }
  raise();
}

void KeyInNewDlg::Finish(int result) {
  timer_->stop();
  result_ = result;
  done(result == kEntryConfirmed ? QDialog::Accepted : QDialog::Rejected);
}

void KeyInNewDlg::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) return;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Finish(kEntryConfirmed);
      return;
    case Qt::Key_Escape:
      Finish(kEntryCancelled);
      return;
    case Qt::Key_Backspace:
      line_.DeleteOne();
      Refresh();
      return;
    default:
      break;
  }
  if (char c = EntryCharOfKey(*event, true)) Append(c, true);
}

void KeyInNewDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 20, 20);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void KeyInNewDlg::closeEvent(QCloseEvent* event) {
  // Alt+F4 and the window manager's close are a cancel.
  if (result_ == -1) {
    timer_->stop();
    result_ = kEntryCancelled;
  }
  QDialog::closeEvent(event);
}

}  // namespace ordovan::ui
