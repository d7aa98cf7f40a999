/*
 * Stands in for a screen by writing each window's text to the module log and answering questions
 * from fixed defaults. Card, message, prompt and pad windows only log, and keypad and signature
 * requests always come back refused. The list and yes/no questions answer from the HeadlessAnswers
 * given at construction, or refuse. The signature window keeps its sink between open and close so
 * that a complete status can press OK on the customer's behalf.
 */
#include "module/display/headless_display.h"

#include "module/core/module_state.h"

namespace cardelm {
namespace {

// The module log is thread-safe (one append per entry), so the headless display needs no
// lock of its own.
void Show(const std::string& what, const std::string& text) {
  Log().Line("[Display] " + what + " [" + text + "]");
}

// Any value other than kContactless is named as the cash IC card.
const char* WindowName(CardWindow w) {
  return w == CardWindow::kContactless ? "contactless card" : "cash IC card";
}

}  // namespace

void HeadlessDisplay::ShowMessage(const std::string& text) { Show("message", text); }
void HeadlessDisplay::UpdateMessage(const std::string& text) { Show("message", text); }
void HeadlessDisplay::CloseMessage() { Log().Line("[Display] message closed"); }

void HeadlessDisplay::ShowCardPrompt(int index, const std::string& text) {
  Show("card prompt " + std::to_string(index), text);
}
void HeadlessDisplay::CloseCardPrompt() { Log().Line("[Display] card prompt closed"); }

void HeadlessDisplay::ShowCardWindow(CardWindow window, const std::string& text) {
  Show(WindowName(window), text);
}
void HeadlessDisplay::UpdateCardWindow(CardWindow window, const std::string& text) {
  Show(WindowName(window), text);
}
void HeadlessDisplay::CloseCardWindow(CardWindow window) {
  Log().Line(std::string("[Display] ") + WindowName(window) + " closed");
}

void HeadlessDisplay::ShowPadEntry(const std::string& title, const std::string& prompt) {
  Show("pad entry " + title, prompt);
}
void HeadlessDisplay::ClosePadEntry() { Log().Line("[Display] pad entry closed"); }

KeypadAnswer HeadlessDisplay::AskKeypad(const KeypadRequest& request) {
  Show("keypad refused (no screen)", request.title);
  return {DisplayOutcome::kRefused, {}};
}

SignatureAnswer HeadlessDisplay::AskSignature(const SignatureRequest& request) {
  Show("signature refused (no screen)", request.message);
  return {DisplayOutcome::kRefused, {}};
}

ListAnswer HeadlessDisplay::AskList(const ListRequest& request) {
  const int n = static_cast<int>(request.labels.size());
  // The default index must fall inside the request's labels. With the default -1, or with 3
  // against a three-label list, the list is refused with index -1.
  if (defaults_.list_index < 0 || defaults_.list_index >= n) {
    Show("list refused (no screen)", request.title);
    return {DisplayOutcome::kRefused, -1};
  }
  Show("list answered " + std::to_string(defaults_.list_index), request.title);
  return {DisplayOutcome::kDone, defaults_.list_index};
}

QuestionAnswer HeadlessDisplay::AskQuestion(const QuestionRequest& request) {
  if (defaults_.question < 0) {
    Show("question refused (no screen)", request.text);
    return {DisplayOutcome::kRefused, false};
  }
  // Only a default of 1 answers yes; 0 and any value above 1 answer no.
  const bool yes = defaults_.question == 1;
  Show(yes ? "question answered yes" : "question answered no", request.text);
  return {DisplayOutcome::kDone, yes};
}

void HeadlessDisplay::OpenSignatureWindow(const SignatureWindowSpec& opening,
                                          SignatureWindowSink* sink) {
  {
    std::lock_guard<std::mutex> lock(sink_mu_);
    // The lock keeps a close and a status update coming from different threads from racing on the
    // pointer.
    sink_ = sink;
  }
  Show("signature window", opening.lines[0]);
}

// The points are what the customer draws; the log is no place for them.
void HeadlessDisplay::AddSignaturePoint(int, int) {}

void HeadlessDisplay::ClearSignature() { Log().Line("[Display] signature cleared"); }

void HeadlessDisplay::SetSignatureStatus(const SignatureStatus& status) {
  Show("signature status", status.text);
  // Only the kComplete phase presses OK, and only while a sink is registered; earlier phases just
  // log.
  if (status.phase != SignaturePhase::kComplete) return;
  std::lock_guard<std::mutex> lock(sink_mu_);
  if (sink_ != nullptr) sink_->OnButton(SignatureButton::kOk);
}

void HeadlessDisplay::EnableSignatureButtons(bool, bool) {}

void HeadlessDisplay::CloseSignatureWindow() {
  {
    std::lock_guard<std::mutex> lock(sink_mu_);
    sink_ = nullptr;
  }
  Log().Line("[Display] signature window closed");
}

}  // namespace cardelm
