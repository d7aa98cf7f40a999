/*
 * Builds the app card entry window on EntryDialog: a read-only entry line with a delete key, a 3 x
 * 4 keypad and five separator labels, all sized by resizeEvent in proportion to the window. When a
 * port path is given and the scanner opens, a reader thread waits for a scan. It posts the answer
 * back to the UI thread through a queued call to OnScannerAnswer. Closing lowers the shared wait
 * flag, and StopScanner cancels the read, joins the thread and closes the port. The destructor
 * does the same when closing never ran, and it wipes any scanned text.
 */
#include "terminal/app/ui/mobile_app_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

#include "platform/wipe.h"

namespace ordovan::ui {
namespace {

// Both values are read when a window is constructed, so changing them affects only later windows.
int g_tick_ms = 1000;
BarcodeScanner::Timings g_scanner_timings;
constexpr int kFontSize = 20;  // s without the kiosk design
constexpr int kWidth = 309;    // 206 x 258 dialog units
constexpr int kHeight = 419;

}  // namespace

MobileAppDlg::MobileAppDlg(const AppCardRequest& request, std::atomic<int>& wait,
                           const KioskDesign& design, QWidget* parent)
    : EntryDialog("MobileAppDlg", wait, request.timeout_s, kAppCardLength, 2, design, kFontSize,
                  {.shifted_signs = false, .separator_from_keys = false, .raise_every_tick = false},
                  parent) {
  // The keys are dark grey by default; on a kiosk they take the background colour.
  const Rgb button_colour = design.custom ? design.background : Rgb{40, 40, 40};
  const Rgb button_text = design.custom ? design.text : Rgb{255, 255, 255};
  ApplyColours(button_colour, button_text, "entry");
  const bool tiny = s_ <= 4;
  const int body = tiny ? 5 : s_, entry_px = tiny ? 8 : s_ + 3;

  auto* prompt = new QLabel(QStringLiteral("앱카드 정보를 읽어주세요"), this);
  prompt->setObjectName(QStringLiteral("prompt"));
  prompt->setAlignment(Qt::AlignCenter);
  prompt->setFont(Font(body));
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("entry"));
  entry_->setReadOnly(true);
  entry_->setFocusPolicy(Qt::NoFocus);
  entry_->setFont(Font(entry_px));

  // Every key takes no focus and is not auto-default, so the read-only entry line never loses the
  // look of being the target and no key is clicked by Enter.
  auto button = [&](const QString& name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setFont(Font(body));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    return b;
  };
  connect(button(QStringLiteral("deleteOne"), QStringLiteral("◀")), &QPushButton::clicked, this,
          [this] { DeleteOne(); });
  // The key names digit0 to digit9 are what resizeEvent looks up to place the keys.
  for (char d = '0'; d <= '9'; ++d) {
    connect(button(QStringLiteral("digit%1").arg(QChar(d)), QString(QChar(d))),
            &QPushButton::clicked, this, [this, d] { Append(d, false); });
  }
  connect(button(QStringLiteral("confirmButton"), QStringLiteral("확인")), &QPushButton::clicked,
          this, [this] { Finish(kEntryConfirmed); });
  connect(button(QStringLiteral("cancelButton"), QStringLiteral("취소")), &QPushButton::clicked,
          this, [this] { Finish(kEntryCancelled); });
  // line0 to line2 become the horizontal separators and line3 and line4 the vertical ones in
  // resizeEvent.
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("line%1").arg(i));
    l->setProperty("line", true);
  }

  setGeometry(PlaceEntryWindow(design, QSize(kWidth, kHeight)));
  // Placed before Open, so the window starts at its final position and size.
  Open(g_tick_ms);

  // Without a scanner (no port, or one that does not open) the keypad alone serves.
  if (!request.port_path.empty() &&
      scanner_.Open(request.port_path, request.baud, g_scanner_timings)) {
    // The thread touches only scanner_, wait_, scanned_ and reader_answer_. Every widget change
    // waits for the queued call on the UI thread.
    reader_ = std::thread([this] {
      int answer = scanner_.ReadUntilAnswer(wait_, &scanned_);
      // An answer of 0 posts nothing, so the window keeps waiting on the keypad.
      if (answer == 0) return;
      reader_answer_.store(answer);
      QMetaObject::invokeMethod(this, &MobileAppDlg::OnScannerAnswer, Qt::QueuedConnection);
    });
  }
}

MobileAppDlg::~MobileAppDlg() {
  // If OnClosing already ran, the flag is already down. Otherwise it is lowered here, before
  // StopScanner, so the read loop can end.
  if (!closing_) wait_.store(0);
  StopScanner();
  // Wiped even when no scan arrived, after the reader thread has been joined.
  platform::SecureWipe(&scanned_);
}

void MobileAppDlg::SetTickMs(int ms) { g_tick_ms = ms; }
void MobileAppDlg::SetScannerTimings(BarcodeScanner::Timings timings) {
  g_scanner_timings = timings;
}

void MobileAppDlg::resizeEvent(QResizeEvent* event) {
  EntryDialog::resizeEvent(event);
  const int w = width(), h = height();
  const int side = 14, top = 10;
  const int inner = w - 2 * side;
  int prompt_h = static_cast<int>(h / 7.5);
  findChild<QWidget*>(QStringLiteral("prompt"))->setGeometry(side, top, inner, prompt_h);
  int entry_y = top + prompt_h;
  int entry_h = static_cast<int>(h / 11.25);
  int entry_w = static_cast<int>((w - side) * 0.8);
  entry_->setGeometry(side, entry_y, entry_w, entry_h);
  // The delete key fills the space from the end of the entry line to the right margin.
  findChild<QWidget*>(QStringLiteral("deleteOne"))
      ->setGeometry(side + entry_w, entry_y, w - side - (side + entry_w), entry_h);
  // At 309 x 419 this gives bw 89, bh 65, gap (281-267)/2 = 7, row_step 65+9 = 74, and first =
  // 65+37+18 = 120, where prompt_h is 55, entry_h is 37 and entry_w is 236.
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
    // The line sits midway between two rows; with first 120, row_step 74 and bh 65, the first line
    // is at 120+74-4-1 = 189, between a row ending at 185 and one starting at 194.
    int y = first + (i + 1) * row_step - (row_step - bh) / 2 - 1;
    findChild<QWidget*>(QStringLiteral("line%1").arg(i))->setGeometry(side, y, inner, 2);
  }
  for (int i = 0; i < 2; ++i) {
    // With bw 89 and gap 7 the first vertical line is at 14+89+0+3-1 = 105, inside the gap from
    // 103 to 110, and it runs down all four rows.
    int x = side + (i + 1) * bw + i * gap + gap / 2 - 1;
    findChild<QWidget*>(QStringLiteral("line%1").arg(3 + i))
        ->setGeometry(x, first, 2, 3 * row_step + bh);
  }
}

void MobileAppDlg::Refresh() {
  entry_->setText(QString::fromLatin1(line_.display().c_str()));
  entry_->setCursorPosition(static_cast<int>(line_.display().size()));
}

void MobileAppDlg::OnScannerAnswer() {
  // A queued answer that arrives after closing has begun is dropped.
  if (closing_) return;
  int answer = reader_answer_.load();
  // A result the window already has (the operator confirmed first) stands.
  if (result_ > 0) return;
  // Only a scan replaces the typed value; a failure code closes the window with the line as it was
  // typed.
  if (answer == kEntryScanned) line_.ReplaceValue(scanned_);
  platform::SecureWipe(&scanned_);
  Finish(answer);
}

void MobileAppDlg::OnClosing() {
  // The flag goes down before StopScanner, so the reader's loop sees it as well as the cancel.
  wait_.store(0);
  StopScanner();
}

void MobileAppDlg::StopScanner() {
  // The wait flag is down; a read in progress ends now rather than at its time-out.
  scanner_.Cancel();
  // The join comes before Close, so the reader thread never uses a closed port.
  if (reader_.joinable()) reader_.join();
  scanner_.Close();
}

}  // namespace ordovan::ui
