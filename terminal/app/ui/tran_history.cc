/*
 * Builds two dialogs: a month calendar that returns a day as YYYYMMDD text, and one day of
 * transaction history for a terminal ID. TranHistory keeps the shown day in date_. The arrows, the
 * calendar and the refresh after a cancel all go through ShowDay, which reloads the rows with
 * LoadHistoryDay and the totals with ComputeTotals. Hidden column 0 holds each row's record index.
 * The cancel and receipt actions read that index back through SelectedIndex and then reread the
 * record from the day's file. CalendarDlg rebuilds its day buttons on every ShowMonth.
 */
#include "terminal/app/ui/tran_history.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ledger/daily_totals.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/app/ui/receipt_dlg.h"
#include "terminal/records/history_rows.h"

namespace ordovan::ui {
namespace {

// Any text that is not exactly 8 characters gives a null QDate. Eight characters that name no real
// day, such as month 13, give an invalid QDate from fromString.
QDate DateOf(const std::string& date8) {
  if (date8.size() != 8) return {};
  return QDate::fromString(QString::fromStdString(date8), QStringLiteral("yyyyMMdd"));
}

// An invalid QDate formats to an empty string, which ShowDay then rejects by its length.
std::string Date8(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")).toStdString(); }

QString DateButtonText(const QDate& d) {
  return QStringLiteral("%1년 %2월 %3일").arg(d.year()).arg(d.month()).arg(d.day());
}

// English locale grouping: 1234567 becomes "1,234,567".
QString Won(long long n) { return QLocale(QLocale::English).toString(n); }

}  // namespace

// ---- calendar ----

CalendarDlg::CalendarDlg(const std::string& preset, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CalendarDlg"));
  setWindowTitle(QStringLiteral("달력"));
  preset_ = DateOf(preset);
  // Unparsable preset text falls back to today, so preset_ is always a valid date.
  if (!preset_.isValid()) preset_ = QDate::currentDate();
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* prev = new QPushButton(QStringLiteral("이전달"), this);
  prev->setObjectName(QStringLiteral("prevMonthButton"));
  auto* next = new QPushButton(QStringLiteral("다음달"), this);
  next->setObjectName(QStringLiteral("nextMonthButton"));
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("monthTitle"));
  title_->setAlignment(Qt::AlignCenter);
  head->addWidget(prev);
  head->addWidget(title_, 1);
  head->addWidget(next);
  layout->addLayout(head);
  auto* field = new QWidget(this);
  field->setObjectName(QStringLiteral("dayField"));
  field->setStyleSheet(QStringLiteral("#dayField { background-color: rgb(70, 90, 120); }"));
  grid_ = new QGridLayout(field);
  const char* names[] = {"일", "월", "화", "수", "목", "금", "토"};
  for (int c = 0; c < 7; ++c) {
    auto* l = new QLabel(QString::fromUtf8(names[c]), field);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    grid_->addWidget(l, 0, c);
  }
  layout->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("선택"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  auto* cancel = new QPushButton(QStringLiteral("취소"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Month 1 steps back to month 12 of the previous year; otherwise only the month decreases.
  connect(prev, &QPushButton::clicked, this,
          [this] { ShowMonth(month_ == 1 ? year_ - 1 : year_, month_ == 1 ? 12 : month_ - 1); });
  // Month 12 steps forward to month 1 of the next year.
  connect(next, &QPushButton::clicked, this,
          [this] { ShowMonth(month_ == 12 ? year_ + 1 : year_, month_ == 12 ? 1 : month_ + 1); });
  ShowMonth(preset_.year(), preset_.month());
}

// Without a click, "선택" returns the preset day.
std::string CalendarDlg::picked() const { return Date8(picked_.isValid() ? picked_ : preset_); }

void CalendarDlg::Pick(const QDate& day) {
  picked_ = day;
  // Redraws the day's month so that the frame moves to the newly picked button.
  ShowMonth(day.year(), day.month());
}

void CalendarDlg::ShowMonth(int year, int month) {
  year_ = year;
  month_ = month;
  title_->setText(QStringLiteral("%1년 %2월").arg(year).arg(month));
  // deleteLater rather than delete, because this runs inside a day button's own clicked handler
  // through Pick, and that sender must outlive its signal.
  for (QPushButton* b : days_) b->deleteLater();
  days_.clear();
  const QDate first(year, month, 1);
  // QDate numbers Monday 1 through Sunday 7; modulo 7 maps Sunday to 0 and Saturday to 6. A month
  // starting on a Wednesday gives lead 3.
  const int lead = first.dayOfWeek() % 7;  // 0 = Sunday
  for (int d = 1; d <= first.daysInMonth(); ++d) {
    const QDate day(year, month, d);
    auto* b = new QPushButton(QString::number(d), grid_->parentWidget());
    b->setObjectName(QStringLiteral("day%1").arg(d));
    b->setFlat(true);
    // Day d sits at cell lead + d - 1. With lead 3, day 5 is cell 7: column 0 (Sunday, red) in
    // grid row 1 + 7 / 7 = 2. Grid row 0 holds the weekday names.
    const int column = (lead + d - 1) % 7;
    QString css = column == 0   ? QStringLiteral("color: red;")
                  : column == 6 ? QStringLiteral("color: rgb(0, 128, 0);")
                                : QStringLiteral("color: white;");
    // A day that is both preset and picked gets the highlight and the frame together.
    if (day == preset_) css += QStringLiteral("background-color: rgb(255, 200, 60);");
    if (day == picked_) css += QStringLiteral("border: 2px solid white;");
    b->setStyleSheet(css);
    grid_->addWidget(b, 1 + (lead + d - 1) / 7, column);
    // The day is captured by value, so each button picks its own date.
    connect(b, &QPushButton::clicked, this, [this, day] { Pick(day); });
    days_.push_back(b);
  }
}

// ---- history ----

TranHistory::TranHistory(const ManualContext& context, RecordStore& store, std::string terminal_id,
                         QWidget* parent)
    : QDialog(parent), context_(context), store_(store), terminal_id_(std::move(terminal_id)) {
  setObjectName(QStringLiteral("TranHistory"));
  setWindowTitle(QStringLiteral("거래내역 조회"));
  auto* layout = new QVBoxLayout(this);
  auto* nav = new QHBoxLayout;
  auto* prev = new QPushButton(QStringLiteral("◀"), this);
  prev->setObjectName(QStringLiteral("prevDayButton"));
  date_button_ = new QPushButton(this);
  date_button_->setObjectName(QStringLiteral("dateButton"));
  auto* next = new QPushButton(QStringLiteral("▶"), this);
  next->setObjectName(QStringLiteral("nextDayButton"));
  nav->addStretch(1);
  nav->addWidget(prev);
  nav->addWidget(date_button_);
  nav->addWidget(next);
  nav->addStretch(1);
  layout->addLayout(nav);

  list_ = new QTableWidget(0, static_cast<int>(kHistoryColumnCount), this);
  list_->setObjectName(QStringLiteral("historyList"));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->verticalHeader()->defaultSectionSize() + 5);
  list_->horizontalHeader()->setSectionsClickable(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  int width = 0;
  for (size_t c = 0; c < kHistoryColumnCount; ++c) {
    list_->setHorizontalHeaderItem(
        static_cast<int>(c), new QTableWidgetItem(QString::fromUtf8(kHistoryColumns[c].title)));
    list_->setColumnWidth(static_cast<int>(c), kHistoryColumns[c].width);
    width += kHistoryColumns[c].width;
  }
  // Column 0 carries the record index that SelectedIndex reads; it is hidden from the operator.
  list_->setColumnHidden(0, true);
  // The extra 24 pixels leave room for the vertical scroll bar, which is always shown.
  list_->setMinimumSize(width + 24, 320);
  layout->addWidget(list_, 1);
  // An overlay child of the table. It is transparent to the mouse so clicks still reach the rows,
  // and it is resized in resizeEvent and ShowDay.
  empty_ = new QLabel(QStringLiteral("조회한 내역이 없습니다"), list_);
  empty_->setObjectName(QStringLiteral("emptyNotice"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);

  totals_ = new QLabel(this);
  totals_->setObjectName(QStringLiteral("totalsLine"));
  totals_->setTextFormat(Qt::PlainText);
  layout->addWidget(totals_);

  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("선택거래 취소"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  auto* receipt = new QPushButton(QStringLiteral("영수증 보기"), this);
  receipt->setObjectName(QStringLiteral("receiptButton"));
  auto* close = new QPushButton(QStringLiteral("닫기"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  // With no auto-default button, Enter in the dialog presses none of these buttons.
  for (QPushButton* b : {prev, date_button_, next, cancel, receipt, close})
    b->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(receipt);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // addDays crosses month and year ends. An unparsable date_ gives empty text, which ShowDay
  // ignores.
  connect(prev, &QPushButton::clicked, this, [this] { ShowDay(Date8(DateOf(date_).addDays(-1))); });
  connect(next, &QPushButton::clicked, this, [this] { ShowDay(Date8(DateOf(date_).addDays(1))); });
  connect(date_button_, &QPushButton::clicked, this, [this] {
    CalendarDlg calendar(date_, this);
    // Cancelling the calendar leaves the shown day unchanged.
    if (calendar.exec() == QDialog::Accepted) ShowDay(calendar.picked());
  });
  connect(cancel, &QPushButton::clicked, this, &TranHistory::CancelSelected);
  connect(receipt, &QPushButton::clicked, this, &TranHistory::ReceiptOfSelected);
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this] { ReceiptOfSelected(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  resize(width + 60, 520);
  // The dialog opens on the store's current day.
  ShowDay(store_.Today());
}

void TranHistory::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  empty_->setGeometry(list_->rect());
}

int TranHistory::row_count() const { return list_->rowCount(); }

void TranHistory::ShowDay(const std::string& date8) {
  const QDate day = DateOf(date8);
  // Invalid text leaves the previous day, rows and totals in place.
  if (!day.isValid()) return;
  date_ = date8;
  date_button_->setText(DateButtonText(day));
  list_->setRowCount(0);
  const std::vector<HistoryRow> rows = LoadHistoryDay(store_, terminal_id_, date_);
  for (const HistoryRow& row : rows) {
    const int r = list_->rowCount();
    list_->insertRow(r);
    for (size_t c = 0; c < kHistoryColumnCount; ++c) {
      auto* item =
          new QTableWidgetItem(c == 0 ? QString::number(row.index) : FromCp949(row.columns[c]));
      // A cancelled approval shows dark red on pale yellow, a cancel shows dark red only, and a
      // plain row keeps the default colours.
      switch (row.style) {
        case HistoryRowStyle::kCancelledApproval:
          item->setForeground(QColor(180, 0, 0));
          item->setBackground(QColor(250, 250, 210));
          break;
        case HistoryRowStyle::kCancel:
          item->setForeground(QColor(180, 0, 0));
          break;
        case HistoryRowStyle::kPlain:
          break;
      }
      list_->setItem(r, static_cast<int>(c), item);
    }
    // Column 1 is used because hidden column 0 cannot be scrolled to; after the loop the last row
    // is in view.
    list_->scrollToItem(list_->item(r, 1));
  }
  empty_->setVisible(rows.empty());
  empty_->setGeometry(list_->rect());
  // The bar stays visible because of its always-on policy, but it is disabled when all rows fit.
  list_->verticalScrollBar()->setEnabled(list_->verticalScrollBar()->maximum() > 0);
  ShowTotals();
}

void TranHistory::ShowTotals() {
  // The same date as both bounds limits the totals to the shown day.
  const DailyTotals t = ComputeTotals(store_, date_, date_, terminal_id_);
  auto line = [](const QString& what, const TotalsLine& l) {
    return QStringLiteral("%1 승인 %2건 %3원, 취소 %4건 %5원, 합계 %6원")
        .arg(what)
        .arg(l.approvals)
        .arg(Won(l.approved))
        .arg(l.cancels)
        .arg(Won(l.cancelled))
        .arg(Won(l.net()));
  };
  // Two lines: credit first, then cash receipts, each with approval and cancel counts and amounts
  // plus the net sum.
  totals_->setText(line(QStringLiteral("신용"), t.credit) + QStringLiteral("\n") +
                   line(QStringLiteral("현금영수증"), t.cash));
}

// Single selection with whole rows means the first selected item identifies the row. A missing or
// non-numeric index in column 0 gives -1.
int TranHistory::SelectedIndex() const {
  const QList<QTableWidgetItem*> items = list_->selectedItems();
  if (items.isEmpty()) return -1;
  QTableWidgetItem* idx = list_->item(items.first()->row(), 0);
  bool ok = false;
  const int index = idx != nullptr ? idx->text().toInt(&ok) : -1;
  return ok ? index : -1;
}

void TranHistory::CancelSelected() {
  const int index = SelectedIndex();
  if (index < 0) return;
  const std::string file = store_.FileFor(terminal_id_, date_);
  Record record = store_.ReadRecord(file, index);
  // Only an active approval can be cancelled; every other record is ignored without any message.
  if (!record.valid() || record.status != kStatusActive || !record.is_approval()) return;
  SelfTran_Cancel cancel(context_, record, file, this);
  cancel.exec();
  // Reloads the day only when the cancel dialog reports a cancel, so the rows and totals show the
  // new status.
  if (cancel.cancelled()) ShowDay(date_);
}

void TranHistory::ReceiptOfSelected() {
  const int index = SelectedIndex();
  if (index < 0) return;
  Record record = store_.ReadRecord(store_.FileFor(terminal_id_, date_), index);
  // Unlike cancelling, a receipt is shown for any valid record, whatever its kind or status.
  if (!record.valid()) return;
  ReceiptDlg receipt(record, context_.sign_writer, this);
  receipt.exec();
}

}  // namespace ordovan::ui
