#ifndef MODULE_DISPLAY_HEADLESS_DISPLAY_H_
#define MODULE_DISPLAY_HEADLESS_DISPLAY_H_

#include <mutex>
#include <string>

#include "module/display/customer_display.h"

namespace cardelm {

// Answers the headless display gives instead of refusing.
struct HeadlessAnswers {
  int list_index = -1;  // < 0: refuse
  int question = -1;    // < 0: refuse, 0: no, 1: yes
};

// The module's display when no screen adapter is plugged in (service mode, tests that do
// not care). Every prompt goes to the module log as it would read on screen (CP949);
// keypads and the on-screen signature are refused, the list and the question are refused
// too unless a default answer is configured. Nothing a keypad returns is ever logged.
// The sign pad's signature window logs its status lines, and with nobody to press OK it
// confirms a complete signature by itself (the pad signature is the customer's own act;
// refusing it would make every pad signature fail in service mode).
class HeadlessDisplay : public CustomerDisplay {
 public:
  HeadlessDisplay() = default;
  explicit HeadlessDisplay(HeadlessAnswers defaults) : defaults_(defaults) {}

  void ShowMessage(const std::string& text) override;
  void UpdateMessage(const std::string& text) override;
  void CloseMessage() override;
  void ShowCardPrompt(int index, const std::string& text) override;
  void CloseCardPrompt() override;
  void ShowCardWindow(CardWindow window, const std::string& text) override;
  void UpdateCardWindow(CardWindow window, const std::string& text) override;
  void CloseCardWindow(CardWindow window) override;
  void ShowPadEntry(const std::string& title, const std::string& prompt) override;
  void ClosePadEntry() override;
  KeypadAnswer AskKeypad(const KeypadRequest& request) override;
  SignatureAnswer AskSignature(const SignatureRequest& request) override;
  ListAnswer AskList(const ListRequest& request) override;
  QuestionAnswer AskQuestion(const QuestionRequest& request) override;
  void OpenSignatureWindow(const SignatureWindowSpec& opening, SignatureWindowSink* sink) override;
  void AddSignaturePoint(int x, int y) override;
  void ClearSignature() override;
  void SetSignatureStatus(const SignatureStatus& status) override;
  void EnableSignatureButtons(bool ok, bool reenter) override;
  void CloseSignatureWindow() override;

 private:
  const HeadlessAnswers defaults_{};
  std::mutex sink_mu_;
  SignatureWindowSink* sink_ = nullptr;  // while a signature window is open
};

}  // namespace cardelm

#endif  // MODULE_DISPLAY_HEADLESS_DISPLAY_H_
