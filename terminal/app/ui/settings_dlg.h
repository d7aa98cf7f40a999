#ifndef TERMINAL_APP_UI_SETTINGS_DLG_H_
#define TERMINAL_APP_UI_SETTINGS_DLG_H_

// The settings window ("KALO 가상단말기 설정") with its four tabs, the advanced settings
// behind the security tab's hidden gate, and the integrity history. The windows move values
// between their controls and the rules of terminal/setup, which decide what is saved, what
// runs and what the operator is told.

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/setup/general_settings.h"
#include "terminal/setup/merchant_info.h"
#include "terminal/setup/reader_maintenance.h"
#include "terminal/setup/setting_save.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace ordovan {
class ActivityLog;
class Autostart;
class ModuleAccess;
class OperatorUi;
class ReaderChecks;
class ReaderStore;
class Readers;
class TerminalSetupProcedures;
class Watchdog;
}  // namespace ordovan

namespace ordovan::ui {

inline constexpr char kSettingsCaption[] = "KALO 가상단말기 설정";
inline constexpr char kAdvancedCaption[] = "KALO 가상단말기 고급 설정";

// What the settings window works with; all of it outlives the window.
struct SettingsContext {
  std::string config_path;
  std::string home;
  std::string program_path;  // the terminal program, for the session's autostart entry
  ModuleAccess* module = nullptr;
  TerminalSettings loaded;  // the program's loaded settings as the window opens
  ReaderChecks* checks = nullptr;
  Readers* readers = nullptr;
  ReaderStore* store = nullptr;
  TerminalSetupProcedures* procedures = nullptr;
  OperatorUi* ui = nullptr;
  ActivityLog* log = nullptr;
  Autostart* autostart = nullptr;
  Watchdog* watchdog = nullptr;
  // The on-screen number entry of the hidden gate: its result, the digits in `digits`.
  std::function<int(std::string* digits)> ask_gate_code;
  // "V-TMS 실행" (the device updater); without it the button is disabled.
  std::function<void()> open_device_updater;
  // The manual transaction and history windows: 0 credit, 1 cash receipt, 2 history.
  // Without it their buttons are disabled.
  std::function<void(int which)> open_records;
  std::string dev_dir = "/dev";
};

class SettingDlg;

// " 일반설정 ".
class SettingTabGeneralDlg : public QWidget {
  Q_OBJECT

 public:
  SettingTabGeneralDlg(SettingDlg& dlg, QWidget* parent);
  bool port_edited() const { return port_edited_; }
  bool path_edited() const { return path_edited_; }
  QString port_text() const;
  QString path_text() const;

 private:
  void Reload();
  void SaveOrTell(const char* section, const char* key, const std::string& value);

  SettingDlg& dlg_;
  GeneralView view_;
  QCheckBox *autostart_, *auto_run_, *start_hide_, *log_, *integral_, *integral2_, *watchdog_;
  QLineEdit *port_, *log_folder_, *sign_path_;
  QComboBox *sign_port_, *sign_baud_, *reader_port_, *reader_baud_, *reader_port2_, *reader_baud2_,
      *no_cvm_;
  bool port_edited_ = false;
  bool path_edited_ = false;
};

// A static text that counts clicks and double clicks.
class ClickLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 Q_SIGNALS:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// "보안리더기": IC reader maintenance, the device updater and the hidden gate.
class SettingTabSecurityDlg : public QWidget {
  Q_OBJECT

 public:
  SettingTabSecurityDlg(SettingDlg& dlg, QWidget* parent);
  void RefreshIdentity();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnVersionClicked();

  SettingDlg& dlg_;
  HiddenGate gate_;
  QLineEdit *name_[2], *version_[2], *module_id_[2];
};

// " RF 설정  ": RF use, port and speed, and the RF reader's maintenance.
class SettingTabSecuRfDlg : public QWidget {
  Q_OBJECT

 public:
  SettingTabSecuRfDlg(SettingDlg& dlg, QWidget* parent);
  void RefreshIdentity();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetInUse(bool in_use);

  SettingDlg& dlg_;
  RfView view_;
  QCheckBox* use_;
  QComboBox *port_, *baud_;
  std::vector<QPushButton*> buttons_;
  QLineEdit *name_, *version_, *module_id_;
};

// " 간편결제 ": merchant boxes, opening, key downloads, manual transactions and history.
class SettingTabSelfTran : public QWidget {
  Q_OBJECT

 public:
  SettingTabSelfTran(SettingDlg& dlg, QWidget* parent);
  void Reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnEditSave(MerchantField field);
  void RunAction(const std::function<void()>& action);
  void SetOthersEnabled(QPushButton* except, bool enabled);

  SettingDlg& dlg_;
  std::string business_number_, terminal_id_;  // what the actions send
  QLineEdit *biz_num_, *tid_, *biz_name_, *biz_tel_;
  QPushButton *biz_button_, *tid_button_;
  std::vector<QPushButton*> actions_;  // the six action buttons
};

// The settings window. "닫기" saves the server port and the sign image path and closes when
// they are right; the window's own close box saves neither.
class SettingDlg : public QDialog {
  Q_OBJECT

 public:
  explicit SettingDlg(SettingsContext context, QWidget* parent = nullptr);
  ~SettingDlg() override;

  SettingsContext& context() { return context_; }
  SettingSaver& saver() { return saver_; }
  ReaderMaintenance& maintenance() { return maintenance_; }
  QTabWidget* tabs() const { return tabs_; }
  // A reader's port or speed was saved and no manual check ran since: the start-up checks
  // should run again.
  bool readers_changed() const { return saver_.readers_changed(); }
  bool saved_any() const { return saver_.saved_any(); }

  void OnCloseButton();
  void OpenHistory(bool rf);
  void OpenAdvanced();

 private:
  SettingsContext context_;
  SettingSaver saver_;
  ReaderMaintenance maintenance_;
  QTabWidget* tabs_ = nullptr;
  SettingTabGeneralDlg* general_ = nullptr;
  SettingTabSecurityDlg* security_ = nullptr;
  SettingTabSecuRfDlg* rf_ = nullptr;
  SettingTabSelfTran* self_tran_ = nullptr;
};

// "KALO 가상단말기 고급 설정": opening and IC key download straight to the module; stores
// nothing. Escape closes it, Enter does nothing.
class ReaderKeyDownDlg : public QDialog {
  Q_OBJECT

 public:
  ReaderKeyDownDlg(SettingsContext& context, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SettingsContext& context_;
  QComboBox *port_[2], *baud_[2];
  QLineEdit *biz_num_, *tid_;
};

// The integrity history of the IC readers or of the RF reader, one day at a time.
class IntegrityHistory : public QDialog {
  Q_OBJECT

 public:
  IntegrityHistory(std::string home, bool rf, std::string day, QWidget* parent);
  const std::string& day() const { return day_; }
  void ShowDay(const std::string& yyyymmdd);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PickDay();

  std::string home_;
  bool rf_;
  std::string day_;
  QTableWidget* list_;
  QPushButton* date_;
  QLabel* empty_;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_SETTINGS_DLG_H_
