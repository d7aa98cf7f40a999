#ifndef TERMINAL_APP_HEADLESS_OPERATOR_UI_H_
#define TERMINAL_APP_HEADLESS_OPERATOR_UI_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "terminal/service/operator_ui.h"

namespace ordovan {

// The operator interface of the service mode: nobody is watching, so every call becomes a
// line for the sink (UTF-8), and a message box answers its default button once its
// countdown has run out.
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
  // Nobody can type without a screen: refused at once. The scanner needs no screen, so an
  // app card with a configured port is still read (up to the entry timeout).
  EntryResult AskNumber(const NumberEntryRequest& request, std::atomic<int>& wait) override;
  EntryResult AskAppCard(const AppCardRequest& request, std::atomic<int>& wait) override;

  // Ends a running countdown now (shutdown).
  void CancelCountdowns();

 protected:
  // The steps of a message box: its line, the countdown, the answer's line.
  void AnnounceMessage(const std::string& cp949_text, int countdown_s);
  void WaitCountdown(int countdown_s);
  void AnnounceAnswer(MessageAnswer answer);
  void Emit(const std::string& cp949_line);

 private:
  Sink sink_;
  double countdown_scale_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool cancelled_ = false;
};

}  // namespace ordovan

#endif  // TERMINAL_APP_HEADLESS_OPERATOR_UI_H_
