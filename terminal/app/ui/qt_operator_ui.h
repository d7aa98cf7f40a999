#ifndef TERMINAL_APP_UI_QT_OPERATOR_UI_H_
#define TERMINAL_APP_UI_QT_OPERATOR_UI_H_

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "terminal/service/operator_ui.h"
#include "terminal/setup/kiosk_design.h"

namespace ordovan::ui {

class MainWindow;

// The operator interface with windows. Every call may come from any thread: on the user
// interface thread it acts at once; from another thread (the server thread during a
// transaction) it is posted to the user interface thread, and the modal ones (message box,
// entry windows) block the caller until the operator has answered. CancelWaits() at
// shutdown releases every blocked caller with the answer a countdown would have given.
class QtOperatorUi : public QObject, public OperatorUi {
  Q_OBJECT

 public:
  explicit QtOperatorUi(MainWindow* window);
  ~QtOperatorUi() override;

  void ShowStatus(int line, const std::string& text, StatusStyle style) override;
  MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons, int countdown_s,
                            MessageAnswer default_answer) override;
  void SetControlsEnabled(bool enabled) override;
  void SetServerRunning(bool running) override;
  void BringToFront() override;
  void HideToTray() override;
  void ShowSettings() override;
  EntryResult AskNumber(const NumberEntryRequest& request, std::atomic<int>& wait) override;
  EntryResult AskAppCard(const AppCardRequest& request, std::atomic<int>& wait) override;

  void CancelWaits();

  // Where the entry windows' kiosk look comes from: `held` (the values of the last settings
  // load) for the number entry window, `fresh` (read again) for the app card window. Without
  // them both use the default look. Set before the first window opens.
  void SetKioskDesigns(std::function<KioskDesign()> held, std::function<KioskDesign()> fresh);

  // The message box's button set for the seam's buttons, and the answer of its result.
  static int ButtonSet(MessageButtons buttons);
  static MessageAnswer AnswerOf(MessageButtons buttons, int result, bool by_countdown,
                                MessageAnswer default_answer);

 Q_SIGNALS:
  void settingsRequested();

 private:
  bool OnUiThread() const;
  void Post(std::function<void()> fn);
  // Runs `fn` on the user interface thread and waits for it; false when cancelled first.
  bool RunAndWait(std::function<void()> fn);

  MainWindow* window_;
  std::function<KioskDesign()> held_design_;
  std::function<KioskDesign()> fresh_design_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool cancelled_ = false;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_QT_OPERATOR_UI_H_
