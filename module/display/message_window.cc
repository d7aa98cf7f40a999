/*
 * Keeps a process-wide record of the waiting message and forwards show, update and close to the
 * current context's display. SetText and Close do nothing unless Show ran first, and Close resets
 * the text so text() reads empty afterwards.
 */
#include "module/display/message_window.h"

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"

namespace cardelm {

MessageWindow& MessageWindow::Instance() {
  static MessageWindow window;
  return window;
}

void MessageWindow::Show(const std::string& text) {
  Log().Line("KaloMessageShow [" + text + "]");
  std::lock_guard<std::mutex> lock(mu_);
  shown_ = true;
  text_ = text;
  Context().display->ShowMessage(text);
}

void MessageWindow::SetText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  // An update arriving after Close is dropped and never reaches the display.
  if (!shown_) return;
  text_ = text;
  Context().display->UpdateMessage(text);
}

void MessageWindow::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!shown_) return;
  shown_ = false;
  text_.clear();
  Context().display->CloseMessage();
}

bool MessageWindow::shown() const {
  std::lock_guard<std::mutex> lock(mu_);
  return shown_;
}

std::string MessageWindow::text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return text_;
}

}  // namespace cardelm
