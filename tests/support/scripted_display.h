#ifndef TESTS_SUPPORT_SCRIPTED_DISPLAY_H_
#define TESTS_SUPPORT_SCRIPTED_DISPLAY_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "module/display/customer_display.h"

namespace testing_support {

// A customer display driven by the test. Every call is recorded as one line ("message
// show <text>", "keypad <title>", ...). An Ask call takes the next queued answer of its
// kind, or waits for the test to queue one (or press cancel); after `ask_limit` with no
// answer it times out. Safe from any thread, so a test can play the customer while the
// module waits on another thread.
class ScriptedDisplay : public cardelm::CustomerDisplay {
 public:
  explicit ScriptedDisplay(std::chrono::milliseconds ask_limit = std::chrono::seconds(5))
      : ask_limit_(ask_limit) {}

  void QueueKeypad(cardelm::KeypadAnswer answer);
  void QueueSignature(cardelm::SignatureAnswer answer);
  void QueueList(cardelm::ListAnswer answer);
  void QueueQuestion(cardelm::QuestionAnswer answer);
  // The customer presses cancel: a waiting Ask ends cancelled, and a registered device
  // wait is cancelled (CustomerDisplay::UserCancel). Returns UserCancel's answer.
  bool PressCancel();

  // The last keypad asked for, and how many were asked for.
  cardelm::KeypadRequest last_keypad() const;
  int keypads_asked() const;
  // The operator presses a button of the open signature window. False when none is open.
  bool PressSignatureButton(cardelm::SignatureButton button);
  // Presses OK by itself whenever a signature is complete (as the headless display does).
  void AutoConfirmSignature(bool on);

  std::vector<std::string> events() const;
  // Waits until a recorded line starts with `prefix`; false after `limit`.
  bool WaitForEvent(const std::string& prefix,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  void ShowMessage(const std::string& text) override;
  void UpdateMessage(const std::string& text) override;
  void CloseMessage() override;
  void ShowCardPrompt(int index, const std::string& text) override;
  void CloseCardPrompt() override;
  void ShowCardWindow(cardelm::CardWindow window, const std::string& text) override;
  void UpdateCardWindow(cardelm::CardWindow window, const std::string& text) override;
  void CloseCardWindow(cardelm::CardWindow window) override;
  void ShowPadEntry(const std::string& title, const std::string& prompt) override;
  void ClosePadEntry() override;
  cardelm::KeypadAnswer AskKeypad(const cardelm::KeypadRequest& request) override;
  cardelm::SignatureAnswer AskSignature(const cardelm::SignatureRequest& request) override;
  cardelm::ListAnswer AskList(const cardelm::ListRequest& request) override;
  cardelm::QuestionAnswer AskQuestion(const cardelm::QuestionRequest& request) override;
  // Recorded as "sigwin open <line 1>", "sigwin point <x> <y>", "sigwin clear",
  // "sigwin status <text>" (blue: "sigwin status blue <text>"), "sigwin buttons <ok> <reenter>",
  // "sigwin close".
  void OpenSignatureWindow(const cardelm::SignatureWindowSpec& opening,
                           cardelm::SignatureWindowSink* sink) override;
  void AddSignaturePoint(int x, int y) override;
  void ClearSignature() override;
  void SetSignatureStatus(const cardelm::SignatureStatus& status) override;
  void EnableSignatureButtons(bool ok, bool reenter) override;
  void CloseSignatureWindow() override;

 private:
  void Record(std::string line);
  // Waits for the front of `queue` or a cancel; fills the outcome either way.
  template <typename Answer>
  Answer Take(std::deque<Answer>* queue, const std::string& line);

  const std::chrono::milliseconds ask_limit_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> events_;
  std::deque<cardelm::KeypadAnswer> keypads_;
  cardelm::KeypadRequest last_keypad_;
  int keypads_asked_ = 0;
  std::deque<cardelm::SignatureAnswer> signatures_;
  std::deque<cardelm::ListAnswer> lists_;
  std::deque<cardelm::QuestionAnswer> questions_;
  int waiting_asks_ = 0;
  cardelm::SignatureWindowSink* sink_ = nullptr;  // guarded by mu_
  bool auto_confirm_ = false;
  int cancel_presses_ = 0;  // counts presses that a waiting Ask has not consumed yet
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SCRIPTED_DISPLAY_H_
