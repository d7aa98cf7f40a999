/*
 * Implements the operator interface over the main window and the modal dialogs, moving each call
 * onto the thread that owns this object. Calls that need no answer go through Post. Message boxes
 * and entry windows go through RunAndWait, which queues the work and blocks the caller on a
 * condition variable. The caller wakes when the work sets its done flag or when CancelWaits sets
 * cancelled_. After a cancel, callers on other threads return at once, and queued work that has
 * not started is skipped, so those callers keep the defaults they began with.
 */
#include "terminal/app/ui/qt_operator_ui.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "terminal/app/ui/key_in_new_dlg.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/mobile_app_dlg.h"
#include "terminal/app/ui/qt_text.h"

namespace ordovan::ui {

QtOperatorUi::QtOperatorUi(MainWindow* window) : window_(window) {}

// Releases any blocked caller before the mutex and condition variable are destroyed.
QtOperatorUi::~QtOperatorUi() { CancelWaits(); }

bool QtOperatorUi::OnUiThread() const { return QThread::currentThread() == thread(); }

void QtOperatorUi::Post(std::function<void()> fn) {
  if (OnUiThread()) {
    fn();
    return;
  }
  // fn runs later in the owning thread's event loop, and the caller does not wait for it.
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

bool QtOperatorUi::RunAndWait(std::function<void()> fn) {
  if (OnUiThread()) {
    fn();
    return true;
  }
  struct Done {
    bool done = false;
  };
  // The flag is shared with the queued work, so it stays valid if this call has already returned
  // on a cancel.
  auto state = std::make_shared<Done>();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return false;
  }
  QMetaObject::invokeMethod(
      this,
      [this, state, fn = std::move(fn)] {
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Skips work that was queued before a cancel but had not started yet.
          if (cancelled_) return;
        }
        fn();
        // The flag is set under the mutex, so the waiter cannot check its predicate and then miss
        // this notify.
        std::lock_guard<std::mutex> lock(mu_);
        state->done = true;
        cv_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return state->done || cancelled_; });
  return state->done;
}

void QtOperatorUi::CancelWaits() {
  std::lock_guard<std::mutex> lock(mu_);
  cancelled_ = true;
  cv_.notify_all();
}

void QtOperatorUi::ShowStatus(int line, const std::string& text, StatusStyle style) {
  QString shown = LabelText(text);
  Post([this, line, shown, style] { window_->SetStatus(line, shown, style); });
}

void QtOperatorUi::SetKioskDesigns(std::function<KioskDesign()> held,
                                   std::function<KioskDesign()> fresh) {
  held_design_ = std::move(held);
  fresh_design_ = std::move(fresh);
}

// Any other value maps to 0, the box with the close button alone.
int QtOperatorUi::ButtonSet(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kYesNo:
      return 1;
    case MessageButtons::kSettingsClose:
      return 2;
    case MessageButtons::kRetryClose:
      return 3;
    default:
      return 0;
  }
}

MessageAnswer QtOperatorUi::AnswerOf(MessageButtons buttons, int result, bool by_countdown,
                                     MessageAnswer default_answer) {
  // A countdown close returns the caller's default whatever the button set.
  if (by_countdown) return default_answer;
  if (result == 1) {
    switch (buttons) {
      case MessageButtons::kYesNo:
        return MessageAnswer::kYes;
      case MessageButtons::kSettingsClose:
        return MessageAnswer::kSettings;
      case MessageButtons::kRetryClose:
        return MessageAnswer::kRetry;
      default:
        return MessageAnswer::kOk;  // Enter on the close-only box
    }
  }
  // Result 0 means kNo for the yes/no box and kClose for every other set.
  return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kClose;
}

MessageAnswer QtOperatorUi::ShowMessage(const std::string& text, MessageButtons buttons,
                                        int countdown_s, MessageAnswer default_answer) {
  // Stays at the default when RunAndWait is cancelled before the box runs.
  MessageAnswer answer = default_answer;
  // FromCp949 keeps CR characters; the message box strips them itself and counts the line breaks
  // for its layout.
  QString shown = FromCp949(text);
  const int seconds = BoundedCountdown(countdown_s);
  RunAndWait([&] {
    bool by_countdown = false;
    int result = NimMessageBox::Show(ButtonSet(buttons), shown, seconds, nullptr, &by_countdown);
    answer = AnswerOf(buttons, result, by_countdown, default_answer);
  });
  return answer;
}

void QtOperatorUi::SetControlsEnabled(bool enabled) {
  Post([this, enabled] { window_->SetControlsEnabled(enabled); });
}

void QtOperatorUi::SetServerRunning(bool running) {
  Post([this, running] { window_->SetServerRunning(running); });
}

void QtOperatorUi::BringToFront() {
  Post([this] {
    // A window hidden to the tray stays hidden rather than being raised.
    if (window_->hidden_to_tray()) return;
    window_->raise();
    window_->activateWindow();
  });
}

void QtOperatorUi::HideToTray() {
  Post([this] { window_->HideToTray(); });
}

void QtOperatorUi::ShowSettings() {
  // Emitted on the UI thread, so the slots connected to it run there.
  Post([this] { Q_EMIT settingsRequested(); });
}

EntryResult QtOperatorUi::AskNumber(const NumberEntryRequest& request, std::atomic<int>& wait) {
  EntryResult result;
  RunAndWait([&] {
    // The number window uses the held design and the app card window a fresh read; with neither
    // set, both use the default look.
    KeyInNewDlg dlg(request, wait, held_design_ ? held_design_() : KioskDesign());
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
    dlg.exec();
    // A dialog result of -1 is reported as kEntryCancelled, and the value is taken only on
    // confirmation.
    result.code = dlg.result_code() == -1 ? kEntryCancelled : dlg.result_code();
    result.separator = dlg.separator();
    if (result.code == kEntryConfirmed) result.text = dlg.TakeValue();
  });
  return result;
}

EntryResult QtOperatorUi::AskAppCard(const AppCardRequest& request, std::atomic<int>& wait) {
  EntryResult result;
  RunAndWait([&] {
    MobileAppDlg dlg(request, wait, fresh_design_ ? fresh_design_() : KioskDesign());
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
    dlg.exec();
    // Positive codes, both typed and scanned, carry the value; every other code leaves the text
    // empty.
    result.code = dlg.result_code();
    if (result.code > 0) result.text = dlg.TakeValue();
  });
  return result;
}

}  // namespace ordovan::ui
