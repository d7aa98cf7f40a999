#ifndef TERMINAL_APP_UI_WINDOWED_APP_H_
#define TERMINAL_APP_UI_WINDOWED_APP_H_

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "terminal/app/ui/settings_dlg.h"
#include "terminal/app/ui/windowed_main.h"

namespace ordovan {
class Autostart;
class OperatorUi;
class Terminal;
class Watchdog;
}  // namespace ordovan

namespace ordovan::ui {

class MainWindow;
class ManualWindows;
class QtOperatorUi;
class SettingDlg;
struct SettingsContext;

// What "V-TMS 실행" tells the operator when no release took over.
inline constexpr char kTmsNotConfiguredText[] = "TMS 서버 주소가 설정되어 있지 않습니다.";
inline constexpr char kTmsNoAnswerText[] = "TMS 서버에 접속하지 못했습니다.";
inline constexpr char kTmsUpToDateText[] = "최신 버전입니다.";
inline constexpr char kTmsNotUpdatedText[] = "업데이트를 마치지 못했습니다.";

// The settings window's context from the terminal program (autostart and watchdog left to
// the caller).
SettingsContext MakeSettingsContext(Terminal& terminal, OperatorUi& ui);

// What the main window's buttons and the tray menu do: server start and stop, the settings
// question, hide and show, the about box and the asked-for exit, which is refused during a
// transaction. Runs on the user interface thread.
class WindowedShell : public QObject {
  Q_OBJECT

 public:
  WindowedShell(Terminal& terminal, MainWindow& window, QtOperatorUi& ui);
  ~WindowedShell() override;

  void OnStartStop();
  // "설정", the tray's "설정" and the control command alike: the open window comes forward;
  // otherwise, after the question while the server runs, the settings window opens. On its
  // close the settings are read again and, when a reader's ports changed, the readers are
  // checked again.
  void OnSettings();
  SettingDlg* settings_window() const { return settings_; }
  // Tests put their own seams into the window's context (autostart, watchdog, gate entry).
  void SetSettingsContextHook(std::function<void(SettingsContext&)> hook) {
    settings_hook_ = std::move(hook);
  }
  // `how` is logged ("OnBnClickedButtonExit", "OnMenuitemExit"). True when the program
  // is going to end.
  bool OnExit(const std::string& how);
  // The settings' "V-TMS 실행": the start-up's TMS update, its download in the update
  // window. When a new release takes over, the settings window closes and the program ends
  // as it does at start-up; otherwise the operator is told what came of it. Without a TMS
  // host in the configuration nothing runs and the operator is told so.
  void OnDeviceUpdater();

 Q_SIGNALS:
  void quitRequested();

 private:
  Terminal& terminal_;
  MainWindow& window_;
  QtOperatorUi& ui_;
  std::unique_ptr<ManualWindows> manual_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<Watchdog> watchdog_;
  std::function<void(SettingsContext&)> settings_hook_;
  QPointer<SettingDlg> settings_;
  bool settings_asking_ = false;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_WINDOWED_APP_H_
