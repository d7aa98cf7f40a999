#ifndef MODULE_DISPLAY_QT_UI_QT_DISPLAY_H_
#define MODULE_DISPLAY_QT_UI_QT_DISPLAY_H_

#include <QPointer>
#include <condition_variable>
#include <mutex>

#include "module/display/customer_display.h"
#include "module/display/display_plugin.h"

namespace cardelm::qtdisplay {

class PromptWindow;
class PadEntryWindow;
class PadSignatureWindow;

// The customer display on Qt widgets. Every call may come from any thread: window work is
// queued to the GUI thread in call order; the Ask calls wait for the answer (on the GUI
// thread itself they run a local event loop instead). Nothing here calls back into the
// module on the GUI thread but the sink's OnButton (which only queues); the customer's
// cancel goes to the host from a pool thread.
class QtDisplay : public CustomerDisplay {
 public:
  // Call StartGuiThread() first.
  explicit QtDisplay(const DisplayHost& host);
  // Waits for the work already queued for the GUI thread (it refers to this display) and
  // closes the windows left open, so nothing on the GUI thread reads the display afterwards.
  ~QtDisplay() override;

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
  void EndAsks() override;

 private:
  std::shared_ptr<const Settings> SettingsNow() const;
  void CustomerCancelled() const;
  void ShowPrompt(QPointer<PromptWindow>* slot, int kind, int index, const std::string& text);
  void ClosePrompt(QPointer<PromptWindow>* slot);

  const DisplayHost host_;
  // GUI thread only.
  QPointer<PromptWindow> message_, prompt_, contactless_, cash_ic_;
  QPointer<PadEntryWindow> pad_entry_;
  QPointer<PadSignatureWindow> signature_;
  // The open signature window's receiver; presses of an older window (generation) are
  // dropped.
  std::mutex sink_mu_;
  SignatureWindowSink* sink_ = nullptr;
  unsigned sink_generation_ = 0;
  // The customer's cancels on their way to the host (see CustomerCancelled).
  mutable std::mutex cancel_mu_;
  mutable std::condition_variable cancel_cv_;
  mutable int cancels_running_ = 0;
};

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_QT_DISPLAY_H_
