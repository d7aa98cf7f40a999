/*
 * Builds the settings window: a tab widget whose general, security, RF and easy-payment tabs each
 * hold a reference back to the dialog and reach the shared SettingsContext, SettingSaver and
 * ReaderMaintenance through it. The saver and maintenance objects are built in the constructor's
 * initializer list from context_ after it has been moved in, so context_ must stay declared before
 * them. The general and RF tabs load a view once, fill their controls from it, and save each
 * operator change at once through the saver. Only the server port and the signature path wait for
 * the close button, which hands them to CloseSettings and closes the window only when it agrees.
 * The dialog also opens today's integrity history and the advanced dialog as modal children.
 */
#include "terminal/app/ui/settings_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/clock.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/readers/reader_store.h"
#include "terminal/setup/autostart.h"

namespace ordovan::ui {
namespace {

// Builds a named combo box whose items are the CP949 entries converted for display, in order, so
// an item's index is also its position in `entries`; `selected` is passed to setCurrentIndex
// unchanged.
QComboBox* Combo(QWidget* parent, const char* name, const std::vector<std::string>& entries,
                 int selected) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  for (const std::string& e : entries) c->addItem(FromCp949(e));
  c->setCurrentIndex(selected);
  return c;
}

// Keeps only the labels, in the same order, so a combo index built from them indexes the same
// PortEntry in `ports`; the activated handlers below depend on that.
std::vector<std::string> Labels(const std::vector<PortEntry>& ports) {
  std::vector<std::string> out;
  for (const PortEntry& p : ports) out.push_back(p.label);
  return out;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, bool checked) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  c->setChecked(checked);
  return c;
}

// The text defaults to empty; the RF identity boxes start that way and are filled later by
// RefreshIdentity.
QLineEdit* ReadOnly(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(true);
  return e;
}

}  // namespace

// ---- the window ----

SettingDlg::SettingDlg(SettingsContext context, QWidget* parent)
    : QDialog(parent),
      context_(std::move(context)),
      saver_(*context_.module, context_.config_path, context_.loaded),
      maintenance_(context_.config_path, *context_.checks, *context_.readers, *context_.store,
                   *context_.ui) {
  setObjectName(QStringLiteral("SettingDlg"));
  setWindowTitle(QString::fromUtf8(kSettingsCaption));
  setWindowIcon(ProgramIcon());
  // A manual integrity check ran on the new ports: no second run after closing.
  maintenance_.SetAfterCheck([this] { saver_.ClearReadersChanged(); });

  // Each tab gets `*this` and calls context() and maintenance() in its own constructor, which
  // works because saver_ and maintenance_ are already built by the initializer list.
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("settingTabs"));
  general_ = new SettingTabGeneralDlg(*this, tabs_);
  security_ = new SettingTabSecurityDlg(*this, tabs_);
  rf_ = new SettingTabSecuRfDlg(*this, tabs_);
  self_tran_ = new SettingTabSelfTran(*this, tabs_);
  tabs_->addTab(general_, QStringLiteral(" 일반설정 "));
  tabs_->addTab(security_, QStringLiteral("보안리더기"));
  tabs_->addTab(rf_, QStringLiteral(" RF 설정  "));
  tabs_->addTab(self_tran_, QStringLiteral(" 간편결제 "));

  auto* close = new QPushButton(QStringLiteral("닫기"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  // In a QDialog, autoDefault buttons become the default on focus, and Enter in a field would then
  // press "닫기".
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &SettingDlg::OnCloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(640, 560);
}

SettingDlg::~SettingDlg() = default;

// The typed port and path are converted to CP949 and passed with their edited flags. accept() runs
// only when CloseSettings returns true; otherwise the window stays open with the operator's text
// intact.
void SettingDlg::OnCloseButton() {
  if (CloseSettings(saver_, *context_.ui, general_->port_edited(), ToCp949(general_->port_text()),
                    general_->path_edited(), ToCp949(general_->path_text()))) {
    accept();
  }
}

// Builds the day as eight digits, YYYYMMDD. The modulo keeps each field within its width, so at
// most 8 characters plus the terminator reach the 16-byte buffer. For example, year 2024, month 3
// and day 7 give "20240307".
void SettingDlg::OpenHistory(bool rf) {
  platform::LocalTime now = platform::DefaultClock().Now();
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", now.year % 10000, now.month % 100, now.day % 100);
  // Created on the stack and run modally, so the history window is gone once exec() returns.
  IntegrityHistory history(context_.home, rf, day, this);
  history.exec();
}

void SettingDlg::OpenAdvanced() {
  // The advanced dialog takes the context by reference, so it shares this window's module,
  // procedures and paths.
  ReaderKeyDownDlg advanced(context_, this);
  advanced.exec();
}

// ---- general ----

SettingTabGeneralDlg::SettingTabGeneralDlg(SettingDlg& dlg, QWidget* parent)
    : QWidget(parent), dlg_(dlg) {
  setObjectName(QStringLiteral("SettingTabGeneralDlg"));
  SettingsContext& ctx = dlg_.context();
  // The view is loaded once at construction. Later changes are saved straight through the saver
  // and are not read back into view_.
  view_ = LoadGeneralView(*ctx.module, ctx.config_path, ctx.home, *ctx.autostart, ctx.dev_dir);

  auto* start = new QGroupBox(QStringLiteral("시작 설정"), this);
  auto* start_layout = new QVBoxLayout(start);
  autostart_ = Check(start, "autostartBox", QStringLiteral("WINDOWS와 함께 시작"), view_.autostart);
  auto_run_ =
      Check(start, "autoRunBox", QStringLiteral("프로그램 시작시 서버 자동 실행"), view_.auto_run);
  start_hide_ =
      Check(start, "startHideBox", QStringLiteral("서버 시작시 최소화"), view_.start_hide);
  watchdog_ = Check(start, "watchdogBox", QStringLiteral("프로그램이 종료된 경우 자동 재실행"),
                    view_.watch_dog);
  for (QCheckBox* c : {autostart_, auto_run_, start_hide_, watchdog_}) start_layout->addWidget(c);

  auto* devices = new QGroupBox(QStringLiteral("장치 설정"), this);
  auto* form = new QFormLayout(devices);
  port_ = new QLineEdit(QString::fromStdString(view_.server_port), devices);
  port_->setObjectName(QStringLiteral("serverPortEdit"));
  port_->setMaxLength(5);
  // The validator and the five-character limit keep the field to digits; the textEdited handler
  // below also passes each edit through ServerPortTyped, and the final check happens at close.
  port_->setValidator(new QIntValidator(0, 99999, port_));
  form->addRow(QStringLiteral("서버 포트번호"), port_);
  // view_.sign_ports and view_.reader_ports stay in view_ because the activated handlers index
  // into them with the combo's index.
  const std::vector<std::string> sign_ports = Labels(view_.sign_ports);
  const std::vector<std::string> reader_ports = Labels(view_.reader_ports);
  sign_port_ = Combo(devices, "signPortList", sign_ports, view_.sign_port);
  sign_baud_ = Combo(devices, "signBaudList", BaudList(), view_.sign_baud);
  reader_port_ = Combo(devices, "readerPortList", reader_ports, view_.reader_port);
  reader_baud_ = Combo(devices, "readerBaudList", BaudList(), view_.reader_baud);
  // The additional reader lists the same ports as the main reader, so both handlers below index
  // view_.reader_ports.
  reader_port2_ = Combo(devices, "readerPort2List", reader_ports, view_.reader_port2);
  reader_baud2_ = Combo(devices, "readerBaud2List", BaudList(), view_.reader_baud2);
  form->addRow(QStringLiteral("싸인패드 포트번호"), sign_port_);
  form->addRow(QStringLiteral("싸인패드 통신속도"), sign_baud_);
  form->addRow(QStringLiteral("IC리더기 포트번호"), reader_port_);
  form->addRow(QStringLiteral("IC리더기 통신속도"), reader_baud_);
  integral_ = Check(devices, "integralBox",
                    QStringLiteral(" ※ 싸인패드/IC리더기 일체형일 경우 체크"), view_.integral);
  // An empty label puts the check box under the field column of the form.
  form->addRow(QString(), integral_);
  form->addRow(QStringLiteral("(추가) IC리더기 포트번호"), reader_port2_);
  form->addRow(QStringLiteral("(추가) IC리더기 통신속도"), reader_baud2_);
  integral2_ = Check(devices, "integral2Box",
                     QStringLiteral(" ※ 싸인패드/IC리더기 일체형일 경우 체크"), view_.integral2);
  form->addRow(QString(), integral2_);
  no_cvm_ = Combo(devices, "noCvmList", NoCvmList(), view_.no_cvm);
  form->addRow(QStringLiteral("※ 무서명 거래 설정"), no_cvm_);

  auto* files = new QGroupBox(QStringLiteral("로그 / 전자서명"), this);
  auto* files_form = new QFormLayout(files);
  log_ = Check(files, "logBox", QStringLiteral("로그 파일 만들기"), view_.log);
  log_folder_ = ReadOnly(files, "logFolderEdit", QString::fromStdString(view_.log_folder));
  // The folder field is enabled only while logging is on; the log handler below keeps this in
  // step.
  log_folder_->setEnabled(view_.log);
  sign_path_ = new QLineEdit(QString::fromStdString(view_.sign_path), files);
  sign_path_->setObjectName(QStringLiteral("signPathEdit"));
  files_form->addRow(log_, log_folder_);
  files_form->addRow(QStringLiteral("전자서명 생성 경로"), sign_path_);
  // Fixed read-only texts: they are shown but never saved.
  files_form->addRow(QStringLiteral("POS식별번호"), ReadOnly(files, "posIdEdit", "KALORNDPOS1"));
  files_form->addRow(QStringLiteral("버 젼   정 보"), ReadOnly(files, "versionEdit", "122C"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(start);
  layout->addWidget(devices);
  layout->addWidget(files);

  // Every control saves the moment the operator changes it (clicked/activated: never when
  // the window itself sets a value).
  auto yes_no = [](bool on) { return std::string(on ? "Y" : "N"); };
  // Autostart does not go through the saver. It passes the program path so that
  // AutostartBoxChanged can register the program.
  connect(autostart_, &QCheckBox::clicked, this, [this](bool on) {
    AutostartBoxChanged(*dlg_.context().autostart, on, dlg_.context().program_path);
  });
  connect(auto_run_, &QCheckBox::clicked, this,
          [=, this](bool on) { SaveOrTell("VIRTUAL_POS", "AUTO_RUN", yes_no(on)); });
  connect(start_hide_, &QCheckBox::clicked, this,
          [=, this](bool on) { SaveOrTell("VIRTUAL_POS", "START_HIDE", yes_no(on)); });
  connect(integral_, &QCheckBox::clicked, this,
          [=, this](bool on) { SaveOrTell("VIRTUAL_POS", "INTEGRAL_TYPE", yes_no(on)); });
  connect(integral2_, &QCheckBox::clicked, this,
          [=, this](bool on) { SaveOrTell("VIRTUAL_POS", "INTEGRAL_TYPE2", yes_no(on)); });
  // Besides saving, this keeps the folder field's enabled state matching the box.
  connect(log_, &QCheckBox::clicked, this, [=, this](bool on) {
    SaveOrTell("VIRTUAL_POS", "LOG", yes_no(on));
    log_folder_->setEnabled(on);
  });
  connect(watchdog_, &QCheckBox::clicked, this, [this](bool on) {
    SettingsContext& c = dlg_.context();
    // The box is set to what WatchdogBoxChanged returns, so a refused or failed change puts the
    // check mark back.
    watchdog_->setChecked(WatchdogBoxChanged(dlg_.saver(), *c.watchdog, *c.ui, on));
  });
  // `entries` points into view_, which lives as long as this tab, and connect ties each handler to
  // `this`, so the pointer is valid whenever a handler runs.
  struct PortList {
    QComboBox* box;
    const std::vector<PortEntry>* entries;
    const char* key;
  };
  for (PortList p : {PortList{sign_port_, &view_.sign_ports, "SIGN_PORT"},
                     PortList{reader_port_, &view_.reader_ports, "READER_PORT"},
                     PortList{reader_port2_, &view_.reader_ports, "READER_PORT2"}}) {
    connect(p.box, &QComboBox::activated, this, [this, p](int index) {
      // Rejects an index with no matching entry, such as -1 from an empty list, before indexing
      // the vector.
      if (index < 0 || index >= static_cast<int>(p.entries->size())) return;
      // The whole PortEntry is saved, not just the label. On failure the operator is told, but the
      // combo keeps showing the new choice.
      if (!SavePort(dlg_.saver(), "CONFIG", p.key, (*p.entries)[index])) {
        dlg_.context().ui->ShowMessage(SaveFailedText(), MessageButtons::kClose, 3,
                                       MessageAnswer::kClose);
      }
    });
  }
  struct BaudBox {
    QComboBox* box;
    const char* key;
  };
  for (BaudBox b : {BaudBox{sign_baud_, "SIGN_BAUDRATE"}, BaudBox{reader_baud_, "READER_BAUDRATE"},
                    BaudBox{reader_baud2_, "READER_BAUDRATE2"}}) {
    // The index is turned into a rate by BaudValueOf; this handler does no bounds check of its
    // own.
    connect(b.box, &QComboBox::activated, this,
            [this, b](int index) { SaveOrTell("CONFIG", b.key, BaudValueOf(index)); });
  }
  connect(no_cvm_, &QComboBox::activated, this,
          [this](int index) { SaveOrTell("VIRTUAL_POS", "NO_CVM", NoCvmValueOf(index)); });
  // textEdited fires only on operator typing, never on setText, so the rewrite at the end cannot
  // call this handler again. The port counts as edited even if the text ends up unchanged.
  connect(port_, &QLineEdit::textEdited, this, [this](const QString& text) {
    port_edited_ = true;
    const std::string kept = ServerPortTyped(text.toStdString());
    // Rewrites the field only when ServerPortTyped altered the text, so ordinary typing keeps its
    // cursor position.
    if (kept != text.toStdString()) port_->setText(QString::fromStdString(kept));
  });
  // The path is only flagged here; it is saved by the close button.
  connect(sign_path_, &QLineEdit::textEdited, this, [this] { path_edited_ = true; });
}

QString SettingTabGeneralDlg::port_text() const { return port_->text(); }
QString SettingTabGeneralDlg::path_text() const { return sign_path_->text(); }

// Silent on success. On failure it shows the save-failed message, and the control keeps the value
// the operator chose.
void SettingTabGeneralDlg::SaveOrTell(const char* section, const char* key,
                                      const std::string& value) {
  if (dlg_.saver().Save(section, key, value)) return;
  dlg_.context().ui->ShowMessage(SaveFailedText(), MessageButtons::kClose, 3,
                                 MessageAnswer::kClose);
}

// ---- RF ----

SettingTabSecuRfDlg::SettingTabSecuRfDlg(SettingDlg& dlg, QWidget* parent)
    : QWidget(parent), dlg_(dlg) {
  setObjectName(QStringLiteral("SettingTabSecuRfDlg"));
  SettingsContext& ctx = dlg_.context();
  // Loads the RF use flag, the port list and the current selections once; view_.ports is indexed
  // later by the port handler.
  view_ = LoadRfView(*ctx.module, ctx.config_path, ctx.dev_dir);

  auto* settings = new QGroupBox(QStringLiteral("RF 설정"), this);
  auto* form = new QFormLayout(settings);
  use_ = Check(settings, "rfUseBox", QStringLiteral(" RF 후불 사용 여부  ( 사용시 체크해 주세요 )"),
               view_.in_use);
  port_ = Combo(settings, "rfPortList", Labels(view_.ports), view_.port);
  baud_ = Combo(settings, "rfBaudList", BaudList(), view_.baud);
  form->addRow(use_);
  form->addRow(QStringLiteral("RF리더기 포트번호"), port_);
  form->addRow(QStringLiteral("RF리더기 통신속도"), baud_);

  auto* maintenance = new QGroupBox(QStringLiteral("RF리더기 관리"), this);
  auto* grid = new QGridLayout(maintenance);
  name_ = ReadOnly(maintenance, "rfNameEdit");
  version_ = ReadOnly(maintenance, "rfVersionEdit");
  module_id_ = ReadOnly(maintenance, "rfModuleEdit");
  grid->addWidget(new QLabel(QStringLiteral("리더기명"), maintenance), 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("버젼"), maintenance), 1, 0);
  grid->addWidget(version_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Module ID"), maintenance), 2, 0);
  grid->addWidget(module_id_, 2, 1);
  // The row has no parent until it is added to the grid below, which then owns it.
  auto* row = new QHBoxLayout;
  // `m` refers to the dialog's member, which outlives this tab and therefore every button handler.
  ReaderMaintenance& m = dlg_.maintenance();
  struct Button {
    const char* name;
    const char* text;
    std::function<void()> act;
  };
  // Each action is copied into its connection, so this local array can go when the constructor
  // returns.
  const Button buttons[] = {
      {"rfInitButton", "초기화", [&m] { m.RfInit(); }},
      {"rfStatusButton", "상태확인",
       [this, &m] {
         // Status and integrity pressed here pass true, while the automatic status run in
         // showEvent passes false. The identity boxes are re-read from the store afterwards.
         m.RfStatus(true);
         RefreshIdentity();
       }},
      {"rfTimeButton", "시간설정", [&m] { m.RfSetTime(); }},
      {"rfIntegrityButton", "무결성 검사",
       [this, &m] {
         m.RfIntegrity(true);
         RefreshIdentity();
       }},
      {"rfHistoryButton", "무결성 검사내역 조회", [this] { dlg_.OpenHistory(true); }},
  };
  for (const Button& b : buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.text), maintenance);
    button->setObjectName(QLatin1String(b.name));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, b.act);
    row->addWidget(button);
    // Kept so SetInUse can enable or disable all five maintenance buttons together.
    buttons_.push_back(button);
  }
  grid->addLayout(row, 3, 0, 1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(settings);
  layout->addWidget(maintenance);
  layout->addStretch(1);
  // The controls start enabled only when RF use was on in the loaded view.
  SetInUse(view_.in_use);

  connect(use_, &QCheckBox::clicked, this, [this](bool on) {
    ReaderMaintenance& m = dlg_.maintenance();
    // RfUseBoxChanged gets a callback that queries RF status and one that forgets the RF reader,
    // and returns the state that applies. The box, the enabled controls and the identity boxes are
    // all set from that result, not from `on`.
    const bool in_use = RfUseBoxChanged(
        dlg_.saver(), *dlg_.context().ui, on, [&m] { m.RfStatus(false); }, [&m] { m.ForgetRf(); });
    use_->setChecked(in_use);
    SetInUse(in_use);
    RefreshIdentity();
  });
  connect(port_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(view_.ports.size())) return;
    // Unlike the general tab, a failed RF port or speed save shows no message.
    SavePort(dlg_.saver(), "VIRTUAL_POS", "RF_READER_PORT", view_.ports[index]);
  });
  connect(baud_, &QComboBox::activated, this, [this](int index) {
    dlg_.saver().Save("VIRTUAL_POS", "RF_READER_BAUDRATE", BaudValueOf(index));
  });
}

// Called at construction, after every use change and on each show, so the controls always follow
// the box.
void SettingTabSecuRfDlg::SetInUse(bool in_use) {
  port_->setEnabled(in_use);
  baud_->setEnabled(in_use);
  for (QPushButton* b : buttons_) b->setEnabled(in_use);
}

// Shows what the reader store holds for the RF reader, converted from CP949. Empty fields clear
// the boxes.
void SettingTabSecuRfDlg::RefreshIdentity() {
  ReaderIdentity id = dlg_.context().store->identity(ReaderKind::kRf);
  name_->setText(FromCp949(id.name));
  version_->setText(FromCp949(id.version));
  module_id_->setText(FromCp949(id.module_id));
}

// Every time the tab appears, the RF status is queried without the manual flag if RF is in use, or
// the RF reader is forgotten if not. Then the enabled states and the identity boxes are refreshed.
void SettingTabSecuRfDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (use_->isChecked()) {
    dlg_.maintenance().RfStatus(false);
  } else {
    dlg_.maintenance().ForgetRf();
  }
  SetInUse(use_->isChecked());
  RefreshIdentity();
}

}  // namespace ordovan::ui
