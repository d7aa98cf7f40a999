#ifndef TERMINAL_APP_HEADLESS_OPERATOR_UI_H_
#define TERMINAL_APP_HEADLESS_OPERATOR_UI_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/service/operator_ui.h"

namespace ordovan {

// The operator interface of the service mode: nobody is watching, so every call becomes a
// line for the sink (UTF-8), and a message box answers its default button once its
// countdown has run out. Tests queue answers ahead and read back what was shown.
class HeadlessOperatorUi : public OperatorUi {
 public:
  using Sink = std::function<void(const std::string& utf8_line)>;

  // `countdown_scale` multiplies message box countdowns (0 answers at once).
  explicit HeadlessOperatorUi(Sink sink = nullptr, double countdown_scale = 1.0);

  void ShowStatus(int line, const std::string& text, StatusStyle style) override;
  MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons, int countdown_s,
                            MessageAnswer default_answer) override;
  void SetControlsEnabled(bool enabled) override;
  void SetServerRunning(bool running) override;
  void BringToFront() override;
  void HideToTray() override;
  void ShowSettings() override;

  // The next message box answers this at once instead of counting down.
  void QueueAnswer(MessageAnswer answer);
  // Ends a running countdown now (shutdown).
  void CancelCountdowns();

  // What the operator would see now (CP949).
  std::string status(int line) const;
  StatusStyle status_style(int line) const;
  bool controls_enabled() const;
  bool server_running() const;
  // Every line given to the sink so far, oldest first (UTF-8).
  std::vector<std::string> history() const;
  // The texts of the message boxes shown so far (CP949).
  std::vector<std::string> messages() const;

 private:
  static constexpr size_t kHistoryMax = 4096;
  void Emit(const std::string& cp949_line);

  Sink sink_;
  double countdown_scale_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  std::string status_[2];
  StatusStyle style_[2];
  bool controls_enabled_ = true;
  bool server_running_ = false;
  std::deque<MessageAnswer> answers_;
  std::vector<std::string> history_;  // CP949
  std::vector<std::string> messages_;
};

}  // namespace ordovan

#endif  // TERMINAL_APP_HEADLESS_OPERATOR_UI_H_
