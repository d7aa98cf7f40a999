#ifndef MODULE_DISPLAY_CUSTOMER_DISPLAY_H_
#define MODULE_DISPLAY_CUSTOMER_DISPLAY_H_

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class DevicePort;
}  // namespace platform

namespace cardelm {

struct Settings;

// How a question put to the customer ended.
enum class DisplayOutcome {
  kDone,       // answered
  kCancelled,  // the customer pressed cancel (or closed the window)
  kTimedOut,   // nobody answered in time
  kRefused,    // this display cannot ask (headless): the caller fails the step
};

// The on-screen keypad (number or PIN entry). Digits only; `masked` shows '*' per digit.
struct KeypadRequest {
  std::string title;    // CP949; empty for the window's default title
  std::string message;  // CP949; the second layout's message line
  bool second_layout = false;
  bool masked = false;
  int min_length = 0;
  int max_length = 16;
  int timeout_seconds = 0;  // 0: no limit
};
struct KeypadAnswer {
  DisplayOutcome outcome = DisplayOutcome::kRefused;
  std::string digits;  // may be a PIN: the receiver wipes it
};

// The on-screen signature pad.
struct SignatureRequest {
  std::string message;  // CP949 status line
  int timeout_seconds = 0;
  int min_points = 0;  // OK below this shows the too-small message
};
// A point of the on-screen signature in the 128 x 64 image it becomes (the window scales).
struct SignaturePoint {
  int x = 0;
  int y = 0;
  bool pen_down = true;  // false: the stroke ended before this point
};
struct SignatureAnswer {
  DisplayOutcome outcome = DisplayOutcome::kRefused;
  std::vector<SignaturePoint> points;
};

// The live signature window of the sign pad: the POS screen shows what the customer draws
// on the pad, a status line, and the operator's buttons OK (Enter or 1), re-enter (2) and
// cancel (3, Esc). The module drives it from its pad reading thread and its caller's
// thread; the operator's presses come back through a SignatureWindowSink.
enum class SignatureButton { kOk, kReenter, kCancel };
enum class StatusColour { kNormal, kBlue, kRed };
// Where the signature stands, so an adapter (or the headless display) can act on it
// without reading the status text.
enum class SignaturePhase {
  kDrawing,   // waiting for the customer
  kCleared,   // the customer cleared the pad
  kTooSmall,  // fewer points than SIGN_MIN_CNT
  kComplete,  // the pad sent the signature; the operator confirms (OK) or not
  kFailed,    // a communication error, a time-out or a refusal; the window closes
};
struct SignatureStatus {
  std::string text;  // CP949
  StatusColour colour = StatusColour::kNormal;
  SignaturePhase phase = SignaturePhase::kDrawing;
};
struct SignatureWindowSpec {
  std::array<std::string, 4> lines;  // CP949, what the pad shows
  SignatureStatus status;
};
// Receives the operator's presses for one open signature window. The display may call
// OnButton from any thread (its GUI thread, or inside one of the window calls below) from
// OpenSignatureWindow until CloseSignatureWindow returns, never after. OnButton only
// queues the press and returns at once.
class SignatureWindowSink {
 public:
  virtual ~SignatureWindowSink() = default;
  virtual void OnButton(SignatureButton button) = 0;
};

// The list window: pick one of N labels.
struct ListRequest {
  std::string title;
  std::vector<std::string> labels;  // CP949
  int timeout_seconds = 0;
};
struct ListAnswer {
  DisplayOutcome outcome = DisplayOutcome::kRefused;
  int index = -1;  // 0-based, valid with kDone
};

// The customer question (yes or no).
struct QuestionRequest {
  std::string text;  // CP949
  int timeout_seconds = 0;
};
struct QuestionAnswer {
  DisplayOutcome outcome = DisplayOutcome::kRefused;
  bool yes = false;
};

// The two windows that follow a card held to a reader.
enum class CardWindow { kContactless, kCashIc };

// Everything the module shows to or asks of the customer on a screen.
//
// Thread contract: every call may come from any thread (exports run on the POS program's
// threads, a card flow on its worker). An implementation that owns windows on one GUI
// thread marshals each call there (posts it and, for the Ask calls, waits on a future for
// the answer) and must never call back into the module while holding its GUI thread. The
// Show/Update/Close calls return once the change is queued; the Ask calls block the
// calling thread until the customer answers, cancels or the time-out runs out. All texts
// are CP949; the adapter converts at its edge. Implementations are thread-safe.
//
// The customer's cancel: while a flow waits on a device it registers that port with
// ScopedUserCancel; a cancel pressed on screen (the card-reading window's prompt, a
// keypad's cancel) calls UserCancel(), which cancels the port and so ends the blocked
// read at once, as the stop command does.
class CustomerDisplay {
 public:
  virtual ~CustomerDisplay() = default;

  // The waiting message: one at a time. Show replaces a shown one; Update and Close are
  // only called while one is shown.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void UpdateMessage(const std::string& text) = 0;
  virtual void CloseMessage() = 0;

  // The card-reading window: prompt index (which picture) and its text.
  virtual void ShowCardPrompt(int index, const std::string& text) = 0;
  virtual void CloseCardPrompt() = 0;

  // The contactless and cash IC card windows.
  virtual void ShowCardWindow(CardWindow window, const std::string& text) = 0;
  virtual void UpdateCardWindow(CardWindow window, const std::string& text) = 0;
  virtual void CloseCardWindow(CardWindow window) = 0;

  // The pad entry window: while the customer types a PIN, a number or answers a question
  // on the pad, the screen shows its title and prompt (hidden when DISP_PIN_TRAN is 0).
  // The window's cancel is the customer's cancel (UserCancel). A display without such a
  // window shows nothing.
  virtual void ShowPadEntry(const std::string& title, const std::string& prompt) {
    (void)title;
    (void)prompt;
  }
  virtual void ClosePadEntry() {}

  // Modal questions; each blocks until answered (see the thread contract).
  virtual KeypadAnswer AskKeypad(const KeypadRequest& request) = 0;
  virtual SignatureAnswer AskSignature(const SignatureRequest& request) = 0;
  virtual ListAnswer AskList(const ListRequest& request) = 0;
  virtual QuestionAnswer AskQuestion(const QuestionRequest& request) = 0;
  // The stop command: every open Ask window ends as the customer's cancel, so a flow waiting
  // on the customer's choice or entry returns. Returns once queued. Any thread.
  virtual void EndAsks() {}

  // The sign pad's live signature window (one at a time). The calls return once the
  // change is queued. Points are in pad coordinates (x 0..124, y 1..59); the window draws
  // each as a 4 by 4 dot at twice the scale. OK and re-enter start disabled; cancel is
  // always there.
  virtual void OpenSignatureWindow(const SignatureWindowSpec& opening,
                                   SignatureWindowSink* sink) = 0;
  virtual void AddSignaturePoint(int x, int y) = 0;
  virtual void ClearSignature() = 0;
  virtual void SetSignatureStatus(const SignatureStatus& status) = 0;
  virtual void EnableSignatureButtons(bool ok, bool reenter) = 0;
  virtual void CloseSignatureWindow() = 0;

  // The customer pressed cancel: ends the registered device wait, if any. Returns true
  // when a wait was registered. Any thread.
  bool UserCancel();

 private:
  friend class ScopedUserCancel;
  std::mutex cancel_mu_;
  platform::DevicePort* cancel_target_ = nullptr;
  bool cancel_fired_ = false;
};

// Registers `port` as the device wait the customer's cancel ends, for the scope.
// fired() tells the flow afterwards that the wait ended because of the customer (rather
// than a time-out or the stop command).
class ScopedUserCancel {
 public:
  ScopedUserCancel(CustomerDisplay& display, platform::DevicePort* port);
  ~ScopedUserCancel();
  ScopedUserCancel(const ScopedUserCancel&) = delete;
  ScopedUserCancel& operator=(const ScopedUserCancel&) = delete;
  bool fired();

 private:
  CustomerDisplay& display_;
  platform::DevicePort* previous_;
};

// The waiting message during long device steps (the integrity self-test, the mutual
// authentication) when DISP_STATUS is 1, on the current context's display.
class ScopedStatusNotice {
 public:
  ScopedStatusNotice(const Settings& settings, const std::string& cp949_text);
  ~ScopedStatusNotice();
  ScopedStatusNotice(const ScopedStatusNotice&) = delete;
  ScopedStatusNotice& operator=(const ScopedStatusNotice&) = delete;
  // Replaces the shown text (the steps of a longer sequence).
  void Update(const std::string& cp949_text);

 private:
  CustomerDisplay* display_ = nullptr;  // set while shown
};

}  // namespace cardelm

#endif  // MODULE_DISPLAY_CUSTOMER_DISPLAY_H_
