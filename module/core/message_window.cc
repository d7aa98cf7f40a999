/*
 * Keeps the one waiting message as a shown flag and its text under a mutex. Every change calls
 * Notify, which copies the observer and the state under the lock and calls the observer outside
 * it, so an observer may call shown() or text() without deadlocking.
 */
#include "module/core/message_window.h"

#include "module/core/module_state.h"

namespace cardelm {

MessageWindow& MessageWindow::Instance() {
  static MessageWindow window;
  return window;
}

void MessageWindow::Show(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    shown_ = true;
    text_ = text;
  }
  Log().Line("KaloMessageShow [" + text + "]");
  Notify();
}

void MessageWindow::SetText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // SetText and Close return before Notify when no window is shown, so the observer hears only
    // real changes.
    if (!shown_) return;
    text_ = text;
  }
  Notify();
}

void MessageWindow::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!shown_) return;
    shown_ = false;
    text_.clear();
  }
  Notify();
}

bool MessageWindow::shown() const {
  std::lock_guard<std::mutex> lock(mu_);
  return shown_;
}

std::string MessageWindow::text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return text_;
}

void MessageWindow::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mu_);
  observer_ = std::move(observer);
}

void MessageWindow::Notify() {
  Observer o;
  bool shown;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    o = observer_;
    shown = shown_;
    text = text_;
  }
  if (o) o(shown, text);
}

}  // namespace cardelm
