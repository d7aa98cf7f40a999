#ifndef TERMINAL_APP_UI_WINDOWED_APP_H_
#define TERMINAL_APP_UI_WINDOWED_APP_H_

#include <QObject>
#include <memory>
#include <string>

#include "terminal/app/ui/windowed_main.h"

namespace ordovan {
class Terminal;
}

namespace ordovan::ui {

class MainWindow;
class ManualWindows;
class QtOperatorUi;

// What the main window's buttons and the tray menu do: server start and stop, the settings
// question, hide and show, the about box and the asked-for exit, which is refused during a
// transaction. Runs on the user interface thread.
class WindowedShell : public QObject {
  Q_OBJECT

 public:
  WindowedShell(Terminal& terminal, MainWindow& window, QtOperatorUi& ui);
  ~WindowedShell() override;

  void OnStartStop();
  void OnSettings();
  // `how` is logged ("OnBnClickedButtonExit", "OnMenuitemExit"). True when the program
  // is going to end.
  bool OnExit(const std::string& how);

 Q_SIGNALS:
  void quitRequested();

 private:
  Terminal& terminal_;
  MainWindow& window_;
  QtOperatorUi& ui_;
  std::unique_ptr<ManualWindows> manual_;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_WINDOWED_APP_H_
