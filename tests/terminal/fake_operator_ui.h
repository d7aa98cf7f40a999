#ifndef TESTS_TERMINAL_FAKE_OPERATOR_UI_H_
#define TESTS_TERMINAL_FAKE_OPERATOR_UI_H_

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/app/headless_operator_ui.h"

namespace ordovan {

// The service mode's operator interface with a test's hands on it: answers queued ahead of
// a message box come at once, and what the operator would see can be read back. Its lines
// are those of the headless interface.
class FakeOperatorUi : public HeadlessOperatorUi {
 public:
  explicit FakeOperatorUi(Sink sink = nullptr, double countdown_scale = 0)
      : HeadlessOperatorUi(
            [this, sink](const std::string& line) {
              {
                std::lock_guard<std::mutex> lock(mu_);
                history_.push_back(line);
              }
              if (sink) sink(line);
            },
            countdown_scale) {}

  void ShowStatus(int line, const std::string& text, StatusStyle style) override {
    if (line == 1 || line == 2) {
      std::lock_guard<std::mutex> lock(mu_);
      status_[line - 1] = text;
      style_[line - 1] = style;
    }
    HeadlessOperatorUi::ShowStatus(line, text, style);
  }
  MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons, int countdown_s,
                            MessageAnswer default_answer) override {
    MessageAnswer answer = default_answer;
    bool scripted = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      messages_.push_back(text);
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
        scripted = true;
      }
    }
    if (!scripted) return HeadlessOperatorUi::ShowMessage(text, buttons, countdown_s, answer);
    AnnounceMessage(text, countdown_s);
    AnnounceAnswer(answer);
    return answer;
  }
  void SetControlsEnabled(bool enabled) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      controls_enabled_ = enabled;
    }
    HeadlessOperatorUi::SetControlsEnabled(enabled);
  }
  void SetServerRunning(bool running) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      server_running_ = running;
    }
    HeadlessOperatorUi::SetServerRunning(running);
  }

  // The next message box answers this at once instead of counting down.
  void QueueAnswer(MessageAnswer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_.push_back(answer);
  }

  // What the operator would see now (CP949).
  std::string status(int line) const {
    std::lock_guard<std::mutex> lock(mu_);
    return line == 1 || line == 2 ? status_[line - 1] : std::string();
  }
  StatusStyle status_style(int line) const {
    std::lock_guard<std::mutex> lock(mu_);
    return line == 1 || line == 2 ? style_[line - 1] : StatusStyle{};
  }
  bool controls_enabled() const {
    std::lock_guard<std::mutex> lock(mu_);
    return controls_enabled_;
  }
  bool server_running() const {
    std::lock_guard<std::mutex> lock(mu_);
    return server_running_;
  }
  // Every line shown so far, oldest first (UTF-8).
  std::vector<std::string> history() const {
    std::lock_guard<std::mutex> lock(mu_);
    return history_;
  }
  // The texts of the message boxes shown so far (CP949).
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mu_);
    return messages_;
  }

 private:
  mutable std::mutex mu_;
  std::string status_[2];
  StatusStyle style_[2] = {status_style::kStopped, status_style::kStopped};
  bool controls_enabled_ = true;
  bool server_running_ = false;
  std::deque<MessageAnswer> answers_;
  std::vector<std::string> history_;
  std::vector<std::string> messages_;
};

}  // namespace ordovan

#endif  // TESTS_TERMINAL_FAKE_OPERATOR_UI_H_
