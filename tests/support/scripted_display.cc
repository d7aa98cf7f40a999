/*
 * Records each display call as a text line under one mutex, and one condition variable wakes every
 * waiter, so WaitForEvent sees lines added from any thread. The Ask calls go through Take, which
 * records the request and then waits for a queued answer of that kind or an unused cancel press,
 * for up to ask_limit_. The Queue calls and PressCancel feed Take. The signature window keeps the
 * sink it was opened with, so button presses and auto-confirm can call it until the window closes.
 */
#include "tests/support/scripted_display.h"

#include <algorithm>

namespace testing_support {
namespace {

const char* WindowName(cardelm::CardWindow w) {
  return w == cardelm::CardWindow::kContactless ? "contactless" : "cash-ic";
}

}  // namespace

// The notify comes after the lock is released, so a woken waiter does not block on mu_ straight
// away.
void ScriptedDisplay::Record(std::string line) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(line));
  }
  cv_.notify_all();
}

void ScriptedDisplay::QueueKeypad(cardelm::KeypadAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    keypads_.push_back(std::move(answer));
  }
  cv_.notify_all();
}

void ScriptedDisplay::QueueSignature(cardelm::SignatureAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    signatures_.push_back(std::move(answer));
  }
  cv_.notify_all();
}

void ScriptedDisplay::QueueList(cardelm::ListAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    lists_.push_back(answer);
  }
  cv_.notify_all();
}

void ScriptedDisplay::QueueQuestion(cardelm::QuestionAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    questions_.push_back(answer);
  }
  cv_.notify_all();
}

// A press counts toward cancel_presses_ only while an Ask is waiting, so a press with nothing
// waiting cannot cancel a later Ask; it still reaches UserCancel for a device wait.
bool ScriptedDisplay::PressCancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back("cancel pressed");
    if (waiting_asks_ > 0) ++cancel_presses_;
  }
  cv_.notify_all();
  return UserCancel();
}

std::vector<std::string> ScriptedDisplay::events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

bool ScriptedDisplay::WaitForEvent(const std::string& prefix,
                                   std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mu_);
  // rfind(prefix, 0) == 0 is a starts-with test over all lines, including those recorded before
  // this call, so an event already seen returns true at once.
  return cv_.wait_for(lock, limit, [&] {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  });
}

void ScriptedDisplay::ShowMessage(const std::string& text) { Record("message show " + text); }
void ScriptedDisplay::UpdateMessage(const std::string& text) { Record("message update " + text); }
void ScriptedDisplay::CloseMessage() { Record("message close"); }
void ScriptedDisplay::ShowPadEntry(const std::string& title, const std::string& prompt) {
  Record("pad entry " + title + "|" + prompt);
}
void ScriptedDisplay::ClosePadEntry() { Record("pad entry close"); }

void ScriptedDisplay::ShowCardPrompt(int index, const std::string& text) {
  Record("prompt " + std::to_string(index) + " " + text);
}
void ScriptedDisplay::CloseCardPrompt() { Record("prompt close"); }

void ScriptedDisplay::ShowCardWindow(cardelm::CardWindow window, const std::string& text) {
  Record(std::string(WindowName(window)) + " show " + text);
}
void ScriptedDisplay::UpdateCardWindow(cardelm::CardWindow window, const std::string& text) {
  Record(std::string(WindowName(window)) + " update " + text);
}
void ScriptedDisplay::CloseCardWindow(cardelm::CardWindow window) {
  Record(std::string(WindowName(window)) + " close");
}

// The request line is recorded and notified before the wait, so a test waiting for "keypad
// <title>" sees it before it queues the answer; waiting_asks_ tells PressCancel that a press has a
// taker.
template <typename Answer>
Answer ScriptedDisplay::Take(std::deque<Answer>* queue, const std::string& line) {
  std::unique_lock<std::mutex> lock(mu_);
  events_.push_back(line);
  cv_.notify_all();
  ++waiting_asks_;
  const bool ready =
      cv_.wait_for(lock, ask_limit_, [&] { return !queue->empty() || cancel_presses_ > 0; });
  --waiting_asks_;
  Answer answer{};
  if (!ready) {
    answer.outcome = cardelm::DisplayOutcome::kTimedOut;
  } else if (!queue->empty()) {
    answer = std::move(queue->front());
    queue->pop_front();
  } else {
    // Uses one press only; two presses during one waiting Ask leave one, and the next Ask then
    // ends cancelled at once.
    --cancel_presses_;
    answer.outcome = cardelm::DisplayOutcome::kCancelled;
  }
  return answer;
}

cardelm::KeypadRequest ScriptedDisplay::last_keypad() const {
  std::lock_guard<std::mutex> lock(mu_);
  return last_keypad_;
}

int ScriptedDisplay::keypads_asked() const {
  std::lock_guard<std::mutex> lock(mu_);
  return keypads_asked_;
}

// The request and the count are stored before the wait, so a test can read them while the Ask
// still waits for its answer.
cardelm::KeypadAnswer ScriptedDisplay::AskKeypad(const cardelm::KeypadRequest& request) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    last_keypad_ = request;
    ++keypads_asked_;
  }
  return Take(&keypads_, "keypad " + request.title);
}

cardelm::SignatureAnswer ScriptedDisplay::AskSignature(const cardelm::SignatureRequest& request) {
  return Take(&signatures_, "signature " + request.message);
}

cardelm::ListAnswer ScriptedDisplay::AskList(const cardelm::ListRequest& request) {
  return Take(&lists_, "list " + request.title);
}

cardelm::QuestionAnswer ScriptedDisplay::AskQuestion(const cardelm::QuestionRequest& request) {
  return Take(&questions_, "question " + request.text);
}

bool ScriptedDisplay::PressSignatureButton(cardelm::SignatureButton button) {
  static const char* const kNames[] = {"ok", "reenter", "cancel"};
  std::lock_guard<std::mutex> lock(mu_);
  events_.push_back(std::string("sigwin press ") + kNames[static_cast<int>(button)]);
  cv_.notify_all();
  // The press is recorded even when no window is open; only the sink call depends on one.
  if (sink_ == nullptr) return false;
  sink_->OnButton(button);
  return true;
}

void ScriptedDisplay::AutoConfirmSignature(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  auto_confirm_ = on;
}

void ScriptedDisplay::OpenSignatureWindow(const cardelm::SignatureWindowSpec& opening,
                                          cardelm::SignatureWindowSink* sink) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sink_ = sink;
  }
  Record("sigwin open " + opening.lines[0]);
}

void ScriptedDisplay::AddSignaturePoint(int x, int y) {
  Record("sigwin point " + std::to_string(x) + " " + std::to_string(y));
}

void ScriptedDisplay::ClearSignature() { Record("sigwin clear"); }

// Record takes mu_ itself, so it runs before the lock here; auto-confirm then presses OK only in
// the complete phase and only while a window is open.
void ScriptedDisplay::SetSignatureStatus(const cardelm::SignatureStatus& status) {
  const bool blue = status.colour == cardelm::StatusColour::kBlue;
  Record(std::string("sigwin status ") + (blue ? "blue " : "") + status.text);
  std::lock_guard<std::mutex> lock(mu_);
  if (auto_confirm_ && sink_ != nullptr && status.phase == cardelm::SignaturePhase::kComplete) {
    sink_->OnButton(cardelm::SignatureButton::kOk);
  }
}

void ScriptedDisplay::EnableSignatureButtons(bool ok, bool reenter) {
  Record("sigwin buttons " + std::to_string(ok ? 1 : 0) + " " + std::to_string(reenter ? 1 : 0));
}

// Clearing sink_ makes later button presses return false and stops auto-confirm for this window.
void ScriptedDisplay::CloseSignatureWindow() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    sink_ = nullptr;
  }
  Record("sigwin close");
}

}  // namespace testing_support
