#include "terminal/app/ui/mobile_app_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "platform/wipe.h"
#include "terminal/app/ui/key_in_new_dlg.h"

namespace ordovan::ui {
namespace {

int g_tick_ms = 1000;
BarcodeScanner::Timings g_scanner_timings;
constexpr int kFontSize = 20;  // s without the kiosk design
constexpr int kWidth = 309;    // 206 x 258 dialog units
constexpr int kHeight = 419;

QFont Bold(int pixels) {
  QFont f = QApplication::font();
  f.setBold(true);
  f.setPixelSize(pixels < 1 ? 1 : pixels);
  return f;
}

}  // namespace

MobileAppDlg::MobileAppDlg(const AppCardRequest& request, std::atomic<int>& wait, QWidget* parent)
    : QDialog(parent), wait_(wait), timeout_s_(request.timeout_s), line_(kAppCardLength, 2) {
  setObjectName(QStringLiteral("MobileAppDlg"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(true);
  setStyleSheet(QStringLiteral(
      "QDialog#MobileAppDlg { background-color: black; }"
      "QLabel { color: white; background: transparent; }"
      "QLabel[line=\"true\"] { background-color: rgb(90,90,90); }"
      "QLineEdit { color: white; background: black; border: 1px solid rgb(90,90,90); }"
      "QPushButton { color: white; background-color: rgb(40,40,40); border: none; }"
      "QPushButton:pressed { background-color: rgb(80,80,80); }"));
  const int s = kFontSize;

  auto* prompt = new QLabel(QStringLiteral("앱카드 정보를 읽어주세요"), this);
  prompt->setObjectName(QStringLiteral("prompt"));
  prompt->setAlignment(Qt::AlignCenter);
  prompt->setFont(Bold(s));
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("entry"));
  entry_->setReadOnly(true);
  entry_->setFocusPolicy(Qt::NoFocus);
  entry_->setFont(Bold(s + 3));

  auto button = [this](const QString& name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setFont(Bold(kFontSize));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    return b;
  };
  connect(button(QStringLiteral("deleteOne"), QStringLiteral("◀")), &QPushButton::clicked, this,
          [this] {
            line_.DeleteOne();
            Refresh();
          });
  for (char d = '0'; d <= '9'; ++d) {
    connect(button(QStringLiteral("digit%1").arg(QChar(d)), QString(QChar(d))),
            &QPushButton::clicked, this, [this, d] { Append(d); });
  }
  connect(button(QStringLiteral("confirmButton"), QStringLiteral("확인")), &QPushButton::clicked,
          this, [this] { Finish(kEntryConfirmed); });
  connect(button(QStringLiteral("cancelButton"), QStringLiteral("취소")), &QPushButton::clicked,
          this, [this] { Finish(kEntryCancelled); });
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("line%1").arg(i));
    l->setProperty("line", true);
  }

  resize(kWidth, kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }

  line_.Clear();
  wait_.store(1);
  timer_ = new QTimer(this);
  timer_->setInterval(g_tick_ms);
  connect(timer_, &QTimer::timeout, this, &MobileAppDlg::Tick);
  timer_->start();

  // Without a scanner (no port, or one that does not open) the keypad alone serves.
  if (!request.port_path.empty() &&
      scanner_.Open(request.port_path, request.baud, g_scanner_timings)) {
    reader_ = std::thread([this] {
      int answer = scanner_.ReadUntilAnswer(wait_, &scanned_);
      if (answer == 0) return;
      reader_answer_.store(answer);
      QMetaObject::invokeMethod(this, &MobileAppDlg::OnScannerAnswer, Qt::QueuedConnection);
    });
  }
}

MobileAppDlg::~MobileAppDlg() {
  if (!closing_) wait_.store(0);
  StopScanner();
  platform::SecureWipe(&scanned_);
}

void MobileAppDlg::SetTickMs(int ms) { g_tick_ms = ms; }
void MobileAppDlg::SetScannerTimings(BarcodeScanner::Timings timings) {
  g_scanner_timings = timings;
}

void MobileAppDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width(), h = height();
  const int side = 14, top = 10;
  const int inner = w - 2 * side;
  int prompt_h = static_cast<int>(h / 7.5);
  findChild<QWidget*>(QStringLiteral("prompt"))->setGeometry(side, top, inner, prompt_h);
  int entry_y = top + prompt_h;
  int entry_h = static_cast<int>(h / 11.25);
  int entry_w = static_cast<int>((w - side) * 0.8);
  entry_->setGeometry(side, entry_y, entry_w, entry_h);
  findChild<QWidget*>(QStringLiteral("deleteOne"))
      ->setGeometry(side + entry_w, entry_y, w - side - (side + entry_w), entry_h);
  int bw = static_cast<int>(w / 3.457), bh = static_cast<int>(h / 6.43);
  int gap = (inner - 3 * bw) / 2;
  int row_step = bh + static_cast<int>(h / 45.0);
  int first = entry_y + entry_h + static_cast<int>(h / 22.5);
  const char* rows[4][3] = {{"digit1", "digit2", "digit3"},
                            {"digit4", "digit5", "digit6"},
                            {"digit7", "digit8", "digit9"},
                            {"digit0", "confirmButton", "cancelButton"}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      findChild<QWidget*>(QLatin1String(rows[r][c]))
          ->setGeometry(side + c * (bw + gap), first + r * row_step, bw, bh);
    }
  }
  // Separator lines between the rows and in the middle of the two gaps.
  for (int i = 0; i < 3; ++i) {
    int y = first + (i + 1) * row_step - (row_step - bh) / 2 - 1;
    findChild<QWidget*>(QStringLiteral("line%1").arg(i))->setGeometry(side, y, inner, 2);
  }
  for (int i = 0; i < 2; ++i) {
    int x = side + (i + 1) * bw + i * gap + gap / 2 - 1;
    findChild<QWidget*>(QStringLiteral("line%1").arg(3 + i))
        ->setGeometry(x, first, 2, 3 * row_step + bh);
  }
}

void MobileAppDlg::Append(char c) {
  if (line_.Append(c, false)) Refresh();
}

void MobileAppDlg::Refresh() {
  entry_->setText(QString::fromLatin1(line_.display().c_str()));
  entry_->setCursorPosition(static_cast<int>(line_.display().size()));
}

void MobileAppDlg::Tick() {
  if (wait_.load() == 0) {
    Finish(kEntryCancelled);
    return;
  }
  ++seconds_;
  if (seconds_ > timeout_s_) Finish(kEntryCancelled);
}

void MobileAppDlg::OnScannerAnswer() {
  if (closing_) return;
  int answer = reader_answer_.load();
  // A result the window already has (the operator confirmed first) stands.
  if (result_ > 0) return;
  if (answer == kEntryScanned) line_.ReplaceValue(scanned_);
  platform::SecureWipe(&scanned_);
  Finish(answer);
}

void MobileAppDlg::Finish(int result) {
  if (closing_) return;
  result_ = result;
  answered_ = true;
  done(result > 0 ? QDialog::Accepted : QDialog::Rejected);
}

void MobileAppDlg::done(int r) {
  if (!closing_) {
    closing_ = true;
    if (!answered_) result_ = kEntryCancelled;  // closed some other way: a cancel
    timer_->stop();
    wait_.store(0);
    StopScanner();
  }
  QDialog::done(r);
}

void MobileAppDlg::StopScanner() {
  // The wait flag is down; a read in progress ends now rather than at its time-out.
  scanner_.Cancel();
  if (reader_.joinable()) reader_.join();
  scanner_.Close();
}

void MobileAppDlg::keyPressEvent(QKeyEvent* event) {
  Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods & (Qt::ShiftModifier | Qt::ControlModifier)) return;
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
  if (char c = EntryCharOfKey(*event, false)) Append(c);
}

void MobileAppDlg::closeEvent(QCloseEvent* event) {
  if (!closing_) result_ = kEntryCancelled;
  QDialog::closeEvent(event);
}

}  // namespace ordovan::ui
