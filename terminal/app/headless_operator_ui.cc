#include "terminal/app/headless_operator_ui.h"

#include <chrono>

#include "platform/text.h"

namespace ordovan {
namespace {

const char* AnswerName(MessageAnswer a) {
  switch (a) {
    case MessageAnswer::kOk:
      return "ok";
    case MessageAnswer::kClose:
      return "close";
    case MessageAnswer::kYes:
      return "yes";
    case MessageAnswer::kNo:
      return "no";
    case MessageAnswer::kSettings:
      return "settings";
  }
  return "?";
}

// One line per text, so a multi-line notice stays one entry of the service output. CR and
// LF never occur inside a CP949 character, so the bytes can be scanned as they are.
std::string OneLine(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') continue;
    if (s[i] == '\n') {
      out += " / ";
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

HeadlessOperatorUi::HeadlessOperatorUi(Sink sink, double countdown_scale)
    : sink_(std::move(sink)), countdown_scale_(countdown_scale) {
  style_[0] = style_[1] = status_style::kStopped;
}

void HeadlessOperatorUi::Emit(const std::string& line) {
  Sink sink;
  {
    std::lock_guard<std::mutex> lock(mu_);
    history_.push_back(line);
    // A service runs for months; keep only the recent past.
    if (history_.size() > kHistoryMax)
      history_.erase(history_.begin(), history_.begin() + kHistoryMax / 2);
    sink = sink_;
  }
  // Converted only for a reader: the server thread passes here a dozen times a request.
  if (sink) sink(platform::Cp949ToUtf8(line));
}

void HeadlessOperatorUi::ShowStatus(int line, const std::string& text, StatusStyle style) {
  if (line != 1 && line != 2) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    status_[line - 1] = text;
    style_[line - 1] = style;
  }
  Emit("status" + std::to_string(line) + ": " + OneLine(text));
}

MessageAnswer HeadlessOperatorUi::ShowMessage(const std::string& text, MessageButtons,
                                              int countdown_s, MessageAnswer default_answer) {
  MessageAnswer answer = default_answer;
  bool scripted = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    messages_.push_back(text);
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
      scripted = true;
    }
  }
  Emit("message: " + OneLine(text) + " (" + std::to_string(countdown_s) + " s)");
  if (!scripted && countdown_s > 0 && countdown_scale_ > 0) {
    std::unique_lock<std::mutex> lock(mu_);
    auto wait = std::chrono::duration<double>(countdown_s * countdown_scale_);
    cv_.wait_for(lock, wait, [this] { return cancelled_; });
  }
  Emit(std::string("message answered: ") + AnswerName(answer));
  return answer;
}

void HeadlessOperatorUi::SetControlsEnabled(bool enabled) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    controls_enabled_ = enabled;
  }
  Emit(enabled ? "controls: enabled" : "controls: disabled");
}

void HeadlessOperatorUi::SetServerRunning(bool running) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    server_running_ = running;
  }
  Emit(running ? "button: " + KO("서버 중지") : "button: " + KO("서버 시작"));
}

void HeadlessOperatorUi::BringToFront() { Emit("window: to front"); }
void HeadlessOperatorUi::HideToTray() { Emit("window: hidden to tray"); }
void HeadlessOperatorUi::ShowSettings() {
  // The settings dialog needs a screen; the service mode has none.
  Emit("settings: not available without a screen");
}

void HeadlessOperatorUi::QueueAnswer(MessageAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(answer);
}

void HeadlessOperatorUi::CancelCountdowns() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
  }
  cv_.notify_all();
}

std::string HeadlessOperatorUi::status(int line) const {
  std::lock_guard<std::mutex> lock(mu_);
  return line == 1 || line == 2 ? status_[line - 1] : std::string();
}

StatusStyle HeadlessOperatorUi::status_style(int line) const {
  std::lock_guard<std::mutex> lock(mu_);
  return line == 1 || line == 2 ? style_[line - 1] : StatusStyle{};
}

bool HeadlessOperatorUi::controls_enabled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return controls_enabled_;
}

bool HeadlessOperatorUi::server_running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return server_running_;
}

std::vector<std::string> HeadlessOperatorUi::history() const {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mu_);
    lines = history_;
  }
  for (std::string& line : lines) line = platform::Cp949ToUtf8(line);
  return lines;
}

std::vector<std::string> HeadlessOperatorUi::messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

}  // namespace ordovan
