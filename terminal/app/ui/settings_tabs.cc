// The security and easy payment tabs, the advanced settings and the integrity history.
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/ini/ini_file.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/app/ui/settings_dlg.h"
#include "terminal/service/module_access.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/readers/reader_store.h"
#include "terminal/service/terminal_setup_procedures.h"
#include "terminal/service/wipe.h"
#include "terminal/setup/integrity_history.h"

namespace ordovan::ui {
namespace {

// autoDefault is off so that Enter in a dialog never presses one of these buttons.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QLatin1String(name));
  b->setAutoDefault(false);
  return b;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(true);
  return e;
}

}  // namespace

// ---- security ----

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  // Qt delivers the second click of a double click as a double-click event instead of a second
  // press, so emitting from both handlers gives exactly one signal per physical click.
  QLabel::mousePressEvent(event);
  Q_EMIT clicked();
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  Q_EMIT clicked();
}

SettingTabSecurityDlg::SettingTabSecurityDlg(SettingDlg& dlg, QWidget* parent)
    : QWidget(parent), dlg_(dlg) {
  setObjectName(QStringLiteral("SettingTabSecurityDlg"));
  auto* layout = new QVBoxLayout(this);
  const char* titles[] = {"메인 IC리더기", "추가 IC리더기"};
  // Index 0 is the main reader and index 1 the additional reader. RefreshIdentity uses the same
  // mapping to ReaderKind.
  for (int i = 0; i < 2; ++i) {
    auto* group = new QGroupBox(QString::fromUtf8(titles[i]), this);
    auto* form = new QFormLayout(group);
    name_[i] = ReadOnlyEdit(group, i == 0 ? "nameEdit" : "name2Edit");
    version_[i] = ReadOnlyEdit(group, i == 0 ? "readerVersionEdit" : "readerVersion2Edit");
    module_id_[i] = ReadOnlyEdit(group, i == 0 ? "moduleEdit" : "module2Edit");
    form->addRow(QStringLiteral("리더기명"), name_[i]);
    form->addRow(QStringLiteral("버젼"), version_[i]);
    form->addRow(QStringLiteral("Module ID"), module_id_[i]);
    layout->addWidget(group);
  }
  ReaderMaintenance& m = dlg_.maintenance();
  auto* row = new QHBoxLayout;
  struct Spec {
    const char* name;
    const char* text;
    std::function<void()> act;
  };
  // Status and integrity re-read the identity boxes afterwards because those actions can change
  // what the store holds.
  const Spec specs[] = {
      {"icInitButton", "초기화", [&m] { m.IcInit(); }},
      {"icStatusButton", "상태확인",
       [this, &m] {
         m.IcStatus(true);
         RefreshIdentity();
       }},
      {"icTimeButton", "시간설정", [&m] { m.IcSetTime(); }},
      {"icIntegrityButton", "무결성 검사",
       [this, &m] {
         m.IcIntegrity();
         RefreshIdentity();
       }},
      {"icHistoryButton", "무결성 검사내역 조회", [this] { dlg_.OpenHistory(false); }},
  };
  for (const Spec& s : specs) {
    QPushButton* b = Button(this, s.name, s.text);
    connect(b, &QPushButton::clicked, this, s.act);
    row->addWidget(b);
  }
  layout->addLayout(row);
  QPushButton* vtms = Button(this, "vtmsButton", "V-TMS 실행");
  // Enabled only when the program supplies the updater callback; the click handler checks it again
  // before calling.
  vtms->setEnabled(static_cast<bool>(dlg_.context().open_device_updater));
  connect(vtms, &QPushButton::clicked, this, [this] {
    if (dlg_.context().open_device_updater) dlg_.context().open_device_updater();
  });
  auto* version = new ClickLabel(QStringLiteral("버  젼      정  보"), this);
  version->setObjectName(QStringLiteral("versionLabel"));
  // Clicks on the version label feed the hidden gate in OnVersionClicked.
  connect(version, &ClickLabel::clicked, this, &SettingTabSecurityDlg::OnVersionClicked);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(version);
  bottom->addStretch(1);
  bottom->addWidget(vtms);
  layout->addLayout(bottom);
  layout->addStretch(1);
}

void SettingTabSecurityDlg::RefreshIdentity() {
  for (int i = 0; i < 2; ++i) {
    ReaderIdentity id =
        dlg_.context().store->identity(i == 0 ? ReaderKind::kMain : ReaderKind::kSecond);
    name_[i]->setText(FromCp949(id.name));
    version_[i]->setText(FromCp949(id.version));
    module_id_[i]->setText(FromCp949(id.module_id));
  }
}

// Each time the tab appears, the IC status is queried without the manual flag, and the boxes are
// refreshed from the store.
void SettingTabSecurityDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  dlg_.maintenance().IcStatus(false);
  RefreshIdentity();
}

void SettingTabSecurityDlg::OnVersionClicked() {
  // gate_.Click() counts the click; the code prompt appears only on a click it accepts.
  if (!gate_.Click()) return;
  SettingsContext& ctx = dlg_.context();
  if (!ctx.ask_gate_code) return;
  std::string digits;
  // The prompt's result code and the typed digits are both passed to HiddenGate::Accepts with the
  // stored gate code.
  const int rc = ctx.ask_gate_code(&digits);
  std::string code = GateCode(*ctx.module, ctx.config_path);
  const bool open = HiddenGate::Accepts(rc, digits, code);
  // Neither the typed digits nor the code are kept or logged.
  Wipe(&digits);
  Wipe(&code);
  if (open) dlg_.OpenAdvanced();
}

// ---- easy payment ----

SettingTabSelfTran::SettingTabSelfTran(SettingDlg& dlg, QWidget* parent)
    : QWidget(parent), dlg_(dlg) {
  setObjectName(QStringLiteral("SettingTabSelfTran"));
  auto* merchant = new QGroupBox(QStringLiteral("가맹점 정보"), this);
  auto* grid = new QGridLayout(merchant);
  biz_num_ = ReadOnlyEdit(merchant, "bizNumEdit");
  tid_ = ReadOnlyEdit(merchant, "tidEdit");
  biz_name_ = ReadOnlyEdit(merchant, "bizNameEdit");
  biz_tel_ = ReadOnlyEdit(merchant, "bizTelEdit");
  // Ten characters, the same length that a successful save keeps in OnEditSave.
  biz_num_->setMaxLength(10);
  tid_->setMaxLength(10);
  biz_button_ = Button(merchant, "bizNumButton", "수정");
  tid_button_ = Button(merchant, "tidButton", "수정");
  grid->addWidget(new QLabel(QStringLiteral("사  업  자  번  호  (*)"), merchant), 0, 0);
  grid->addWidget(biz_num_, 0, 1);
  grid->addWidget(biz_button_, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("단  말  기  번  호  (*)"), merchant), 1, 0);
  grid->addWidget(tid_, 1, 1);
  grid->addWidget(tid_button_, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("가   맹   점   명"), merchant), 2, 0);
  grid->addWidget(biz_name_, 2, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("전   화   번   호"), merchant), 3, 0);
  grid->addWidget(biz_tel_, 3, 1, 1, 2);
  connect(biz_button_, &QPushButton::clicked, this,
          [this] { OnEditSave(MerchantField::kBusinessNumber); });
  connect(tid_button_, &QPushButton::clicked, this,
          [this] { OnEditSave(MerchantField::kTerminalId); });

  auto* setup = new QGroupBox(QStringLiteral("개시 / 상호인증"), this);
  auto* setup_row = new QHBoxLayout(setup);
  auto* records = new QGroupBox(QStringLiteral("수기 거래"), this);
  auto* records_row = new QHBoxLayout(records);
  TerminalSetupProcedures& p = *dlg_.context().procedures;
  struct Spec {
    const char* name;
    const char* text;
    QHBoxLayout* row;
    std::function<void()> act;
  };
  // Opening reloads the merchant boxes only when it returns 1. The key downloads send the stored
  // terminal id as it was at the last Reload or save, not the text in the box.
  const Spec specs[] = {
      {"openingButton", "개시거래", setup_row,
       [this, &p] {
         if (p.Opening(terminal_id_, business_number_) == 1) Reload();
       }},
      {"keyDownButton", "키 다운로드", setup_row, [this, &p] { p.IcKeyDownloads(terminal_id_); }},
      {"rfKeyDownButton", "키 다운로드 및 SAM 등록", setup_row,
       [this, &p] { p.RfKeyDownloadAndSam(terminal_id_); }},
      {"creditButton", "신용 승인", records_row, [this] { dlg_.context().open_records(0); }},
      {"cashButton", "현금영수증 승인", records_row, [this] { dlg_.context().open_records(1); }},
      {"historyButton", "조회 및 취소", records_row, [this] { dlg_.context().open_records(2); }},
  };
  // Without the records callback, the three record buttons are marked and kept disabled, so their
  // empty callback is never called.
  const bool with_records = static_cast<bool>(dlg_.context().open_records);
  for (const Spec& s : specs) {
    QPushButton* b = Button(s.row == setup_row ? setup : records, s.name, s.text);
    // Each action is copied into the handler and run through RunAction, which disables the six
    // buttons for the action's duration.
    connect(b, &QPushButton::clicked, this, [this, act = s.act] { RunAction(act); });
    s.row->addWidget(b);
    actions_.push_back(b);
    if (s.row == records_row && !with_records) b->setProperty("noRecords", true);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(merchant);
  layout->addWidget(setup);
  layout->addWidget(records);
  layout->addStretch(1);
  // Fills the boxes and the stored identifiers before the first enable pass.
  Reload();
  SetOthersEnabled(nullptr, true);
}

// The stored identifiers are what the actions send. They are updated here and by a successful
// save, never straight from the editable box.
void SettingTabSelfTran::Reload() {
  MerchantBoxes m = LoadMerchantBoxes(*dlg_.context().module);
  business_number_ = m.business_number;
  terminal_id_ = m.terminal_id;
  biz_num_->setText(FromCp949(m.business_number));
  tid_->setText(FromCp949(m.terminal_id));
  biz_name_->setText(FromCp949(m.name));
  biz_tel_->setText(FromCp949(m.telephone));
}

void SettingTabSelfTran::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Not while an identifier is being edited: the typed text would be lost.
  if (biz_num_->isReadOnly() && tid_->isReadOnly()) Reload();
}

// `except` is left untouched, so the button acting as "저장" stays usable while everything else is
// disabled.
void SettingTabSelfTran::SetOthersEnabled(QPushButton* except, bool enabled) {
  std::vector<QPushButton*> all = actions_;
  all.push_back(biz_button_);
  all.push_back(tid_button_);
  for (QPushButton* b : all) {
    if (b == except) continue;
    // The records' windows are there only when the program brings them.
    b->setEnabled(enabled && !b->property("noRecords").toBool());
  }
}

// The action runs synchronously, and any messages it shows are modal, so the buttons are
// re-enabled only once it has fully returned.
void SettingTabSelfTran::RunAction(const std::function<void()>& action) {
  // The six stay disabled until the action's last message has closed; the two edit buttons
  // are not touched.
  for (QPushButton* b : actions_) b->setEnabled(false);
  action();
  for (QPushButton* b : actions_) b->setEnabled(!b->property("noRecords").toBool());
}

// Works in two phases on one button. From read-only, the first press makes the box editable,
// renames the button "저장", disables all other buttons and returns. The second press saves and goes
// back to read-only.
void SettingTabSelfTran::OnEditSave(MerchantField field) {
  const bool biz = field == MerchantField::kBusinessNumber;
  QLineEdit* box = biz ? biz_num_ : tid_;
  QPushButton* button = biz ? biz_button_ : tid_button_;
  std::string& stored = biz ? business_number_ : terminal_id_;
  if (box->isReadOnly()) {
    box->setReadOnly(false);
    button->setText(QStringLiteral("저장"));
    SetOthersEnabled(button, false);
    box->setFocus();
    return;
  }
  SettingsContext& ctx = dlg_.context();
  const std::string typed = ToCp949(box->text());
  // SaveMerchantIdentifier compares the typed text with the stored value and reports one of four
  // outcomes.
  switch (SaveMerchantIdentifier(*ctx.module, ctx.config_path, field, stored, typed)) {
    case IdentifierSave::kUnchanged:
      break;
    case IdentifierSave::kSaved:
      // Only the first ten characters are kept. The name and telephone belonged to the old
      // identifier, so they are cleared until a later Reload.
      stored = typed.substr(0, 10);
      biz_name_->clear();
      biz_tel_->clear();
      break;
    case IdentifierSave::kWrongLength:
      if (ctx.ui->ShowMessage(WrongIdentifierQuestion(field), MessageButtons::kYesNo, 3,
                              MessageAnswer::kNo) == MessageAnswer::kYes) {
        // Answering Yes returns before the box is locked again, so editing continues and the other
        // buttons stay disabled.
        box->setFocus();
        return;
      }
      // Answering No, like a failed write below, puts back the last stored value before the box is
      // locked.
      box->setText(FromCp949(stored));
      break;
    case IdentifierSave::kNotWritten:
      ctx.ui->ShowMessage(SaveFailedText(), MessageButtons::kClose, 3, MessageAnswer::kClose);
      box->setText(FromCp949(stored));
      break;
  }
  box->setReadOnly(true);
  button->setText(QStringLiteral("수정"));
  SetOthersEnabled(button, true);
}

// ---- advanced settings ----

ReaderKeyDownDlg::ReaderKeyDownDlg(SettingsContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(QStringLiteral("ReaderKeyDownDlg"));
  setWindowTitle(QString::fromUtf8(kAdvancedCaption));
  setWindowIcon(ProgramIcon());
  // The configuration file is read only to build the port list; the current port and speed values
  // come from the module.
  platform::IniSnapshot ini = platform::IniSnapshot::Load(context_.config_path);
  const std::vector<PortEntry> ports = PortList(ini, false, context_.dev_dir);
  auto* form = new QFormLayout(this);
  const char* port_keys[] = {"READER_PORT", "READER_PORT2"};
  const char* baud_keys[] = {"READER_BAUDRATE", "READER_BAUDRATE2"};
  for (int i = 0; i < 2; ++i) {
    port_[i] = new QComboBox(this);
    port_[i]->setObjectName(i == 0 ? QStringLiteral("port1List") : QStringLiteral("port2List"));
    for (const PortEntry& p : ports) port_[i]->addItem(FromCp949(p.label));
    // PortIndexOf maps the configured port value to its position in `ports`, the list that filled
    // this combo.
    port_[i]->setCurrentIndex(
        PortIndexOf(ports, context_.module->GetFlag("CONFIG", port_keys[i], 1024)));
    baud_[i] = new QComboBox(this);
    baud_[i]->setObjectName(i == 0 ? QStringLiteral("baud1List") : QStringLiteral("baud2List"));
    for (const std::string& b : BaudList()) baud_[i]->addItem(FromCp949(b));
    baud_[i]->setCurrentIndex(4);  // 115200, unless the configuration says otherwise
    // This second call replaces the selection made just above with the index BaudIndexOf gives for
    // the configured value.
    baud_[i]->setCurrentIndex(BaudIndexOf(context_.module->GetFlag("CONFIG", baud_keys[i], 1024)));
    form->addRow(QStringLiteral("%1번 리더기 포트번호").arg(i + 1), port_[i]);
    form->addRow(QStringLiteral("%1번 리더기 통신속도").arg(i + 1), baud_[i]);
  }
  biz_num_ = new QLineEdit(this);
  biz_num_->setObjectName(QStringLiteral("bizNumEdit"));
  biz_num_->setMaxLength(10);
  tid_ = new QLineEdit(this);
  tid_->setObjectName(QStringLiteral("tidEdit"));
  tid_->setMaxLength(10);
  form->addRow(QStringLiteral("사업자번호"), biz_num_);
  form->addRow(QStringLiteral("단말기번호"), tid_);
  QPushButton* opening = Button(this, "openingButton", "개시거래");
  QPushButton* key_down = Button(this, "keyDownButton", "상호인증 (키다운로드)");
  QPushButton* close = Button(this, "closeButton", "닫기");
  auto* row = new QHBoxLayout;
  row->addWidget(opening);
  row->addWidget(key_down);
  row->addStretch(1);
  row->addWidget(close);
  form->addRow(row);
  // Closing rejects; nothing in this window is stored, so there is nothing to apply.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(opening, &QPushButton::clicked, this, [this] {
    // The typed business and terminal numbers go straight to the opening procedure, converted to
    // CP949.
    context_.procedures->DirectOpening(ToCp949(biz_num_->text()), ToCp949(tid_->text()));
  });
  connect(key_down, &QPushButton::clicked, this, [this] {
    // Each flag is true only when an entry other than the first is selected. Index 0, or -1 for an
    // empty combo, gives false.
    auto choice = [this](int i) {
      return TerminalSetupProcedures::ReaderChoice{port_[i]->currentIndex() > 0,
                                                   baud_[i]->currentIndex() > 0};
    };
    context_.procedures->DirectKeyDownloads(choice(0), choice(1), ToCp949(tid_->text()));
  });
}

void ReaderKeyDownDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Return are swallowed, so the dialog never accepts on them. Every other key goes to
  // QDialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);  // Escape closes
}

// ---- integrity history ----

IntegrityHistory::IntegrityHistory(std::string home, bool rf, std::string day, QWidget* parent)
    : QDialog(parent), home_(std::move(home)), rf_(rf) {
  setObjectName(QStringLiteral("IntegrityHistory"));
  setWindowTitle(rf ? QStringLiteral("RF 무결성 검사내역") : QStringLiteral("무결성 검사내역"));
  auto* prev = Button(this, "prevButton", "◀");
  date_ = Button(this, "dateButton", "");
  auto* next = Button(this, "nextButton", "▶");
  auto* top = new QHBoxLayout;
  top->addStretch(1);
  top->addWidget(prev);
  top->addWidget(date_);
  top->addWidget(next);
  top->addStretch(1);

  // Five columns, filled from time, how, outcome, name and version in ShowDay.
  list_ = new QTableWidget(0, 5, this);
  list_->setObjectName(QStringLiteral("historyList"));
  list_->setHorizontalHeaderLabels({QStringLiteral("시간"), QStringLiteral("조작여부"),
                                    QStringLiteral("성공여부"), QStringLiteral("리더기명"),
                                    QStringLiteral("버젼정보")});
  const int widths[] = {100, 60, 60, 120, 60};
  for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, widths[i]);
  list_->horizontalHeader()->setSectionsClickable(false);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(30);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The minimum width fits the five column widths (400), the scroll bar and a few pixels of frame,
  // so no horizontal scrolling is needed.
  list_->setMinimumWidth(100 + 60 + 60 + 120 + 60 + list_->verticalScrollBar()->sizeHint().width() +
                         4);
  // A child of the table that overlays it; it is resized to the viewport in ShowDay and on each
  // resize.
  empty_ = new QLabel(QStringLiteral("조회한 내역이 없습니다"), list_);
  empty_->setObjectName(QStringLiteral("emptyText"));
  empty_->setAlignment(Qt::AlignCenter);

  auto* close = Button(this, "closeButton", "닫기");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(460, 420);

  // ShiftDay moves from the day shown, so repeated presses walk one day at a time.
  connect(prev, &QPushButton::clicked, this, [this] { ShowDay(ShiftDay(day_, -1)); });
  connect(next, &QPushButton::clicked, this, [this] { ShowDay(ShiftDay(day_, 1)); });
  connect(date_, &QPushButton::clicked, this, &IntegrityHistory::PickDay);
  ShowDay(day);
}

// Clears the table and reloads the rows for the new day. Failed checks are shown in dark red on
// pale yellow. Scrolling to each new row leaves the last one in view.
void IntegrityHistory::ShowDay(const std::string& yyyymmdd) {
  day_ = yyyymmdd;
  date_->setText(FromCp949(DayButtonText(day_)));
  list_->setRowCount(0);
  const std::vector<IntegrityRow> rows = LoadIntegrityHistory(home_, rf_, day_);
  for (const IntegrityRow& r : rows) {
    const int at = list_->rowCount();
    list_->insertRow(at);
    const std::string cells[] = {r.time, r.how, r.outcome, r.name, r.version};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(FromCp949(cells[c]));
      if (r.failed) {
        item->setForeground(QColor(180, 0, 0));
        item->setBackground(QColor(250, 250, 210));
      }
      list_->setItem(at, c, item);
    }
    list_->scrollToItem(list_->item(at, 0));
  }
  // With no rows, only the centred "no history" text shows over the empty table.
  empty_->setVisible(rows.empty());
  empty_->resize(list_->viewport()->size());
  // Always there, and only usable when the rows do not fit one page.
  list_->verticalScrollBar()->setEnabled(list_->verticalScrollBar()->maximum() > 0);
}

void IntegrityHistory::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  empty_->resize(list_->viewport()->size());
  // The viewport changes size with the window, so the overlay and the scroll bar's enabled state
  // are recomputed here too.
  list_->verticalScrollBar()->setEnabled(list_->verticalScrollBar()->maximum() > 0);
}

// A modal calendar starts on the day shown. A click or an activation accepts it; closing it any
// other way leaves the day unchanged.
void IntegrityHistory::PickDay() {
  QDialog picker(this);
  picker.setObjectName(QStringLiteral("calendarDlg"));
  auto* calendar = new QCalendarWidget(&picker);
  calendar->setObjectName(QStringLiteral("calendar"));
  calendar->setSelectedDate(QDate::fromString(QString::fromStdString(day_), "yyyyMMdd"));
  auto* layout = new QVBoxLayout(&picker);
  layout->addWidget(calendar);
  connect(calendar, &QCalendarWidget::activated, &picker, &QDialog::accept);
  connect(calendar, &QCalendarWidget::clicked, &picker, &QDialog::accept);
  if (picker.exec() == QDialog::Accepted) {
    ShowDay(calendar->selectedDate().toString("yyyyMMdd").toStdString());
  }
}

}  // namespace ordovan::ui
