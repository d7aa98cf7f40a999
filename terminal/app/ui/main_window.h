#ifndef TERMINAL_APP_UI_MAIN_WINDOW_H_
#define TERMINAL_APP_UI_MAIN_WINDOW_H_

#include <QDialog>
#include <QString>
#include <QWidget>

#include "terminal/service/operator_ui.h"

class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

namespace ordovan::ui {

inline constexpr char kProgramCaption[] = "KALO 가상단말기";

// The terminal program's main window ("OrdovanMain") with its three groups, and its tray
// icon with the menu "TRAY_MENU". It only shows and reports: what a button does is decided
// by the shell around it. Lives on the user interface thread.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

  void SetAddress(const QString& text);
  void SetPort(int port);
  void SetStatus(int line, const QString& text, StatusStyle style);
  QString status_text(int line) const;
  void SetServerRunning(bool running);
  void SetControlsEnabled(bool enabled);
  // To the tray when there is one; a desktop without a tray gets the window minimised, so
  // it can always be found again.
  void HideToTray();
  void RestoreFromTray();
  bool hidden_to_tray() const { return hidden_to_tray_; }

  QMenu* tray_menu() const { return tray_menu_; }
  QSystemTrayIcon* tray() const { return tray_; }

 Q_SIGNALS:
  void startStopClicked();
  void settingsClicked();
  // `how` names the way it was asked for, for the activity log.
  void exitRequested(const QString& how);
  void aboutRequested();
  // The easy payment group: the cashier's own transactions, history and VAT settings.
  void creditClicked();
  void cashClicked();
  void historyClicked();
  void taxSettingsClicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QLabel* address_ = nullptr;
  QLabel* port_ = nullptr;
  QLabel* status_[2] = {nullptr, nullptr};
  QPushButton* start_ = nullptr;
  QWidget* controls_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  bool hidden_to_tray_ = false;
};

// The tray's "정보": program icon, bold labels and the version line. Enter and Escape are
// swallowed; the button or the window's close ends it.
class AboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDlg(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The program's icon, drawn (no image files to deploy).
QIcon ProgramIcon();

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_MAIN_WINDOW_H_
