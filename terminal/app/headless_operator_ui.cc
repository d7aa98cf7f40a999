/*
 * Stands in for the operator window when there is no screen. Each UI call becomes one text line,
 * converted from CP949 to UTF-8 and handed to the sink. Messages wait a scaled countdown and then
 * answer with their default, number entry is refused, and app card entry uses the serial scanner
 * when one is configured. CancelCountdowns sets a flag that ends a countdown wait or a scanner
 * loop. Nothing here clears that flag, so every later wait ends at once.
 */
#include "terminal/app/headless_operator_ui.h"

#include <chrono>

#include "platform/text.h"
#include "terminal/app/barcode_scanner.h"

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
    case MessageAnswer::kRetry:
      return "retry";
  }
  // A value outside the enumeration gives "?".
  return "?";
}

// One line per text, so a multi-line notice stays one entry of the service output. CR and
// LF never occur inside a CP949 character, so the bytes can be scanned as they are.
std::string OneLine(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "a\r\nb" becomes "a / b".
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
    : sink_(std::move(sink)), countdown_scale_(countdown_scale) {}

void HeadlessOperatorUi::Emit(const std::string& line) {
  // Converted only for a reader: the server thread passes here a dozen times a request.
  if (sink_) sink_(platform::Cp949ToUtf8(line));
}

void HeadlessOperatorUi::ShowStatus(int line, const std::string& text, StatusStyle) {
  if (line != 1 && line != 2) return;
  Emit("status" + std::to_string(line) + ": " + OneLine(text));
}

void HeadlessOperatorUi::AnnounceMessage(const std::string& text, int countdown_s) {
  Emit("message: " + OneLine(text) + " (" + std::to_string(countdown_s) + " s)");
}

void HeadlessOperatorUi::WaitCountdown(int countdown_s) {
  // A countdown or scale of zero or less skips the wait; with a scale of 0.1, 30 s waits 3 s.
  if (countdown_s <= 0 || countdown_scale_ <= 0) return;
  std::unique_lock<std::mutex> lock(mu_);
  auto wait = std::chrono::duration<double>(countdown_s * countdown_scale_);
  // The predicate returns at once when cancellation already happened.
  cv_.wait_for(lock, wait, [this] { return cancelled_; });
}

void HeadlessOperatorUi::AnnounceAnswer(MessageAnswer answer) {
  Emit(std::string("message answered: ") + AnswerName(answer));
}

MessageAnswer HeadlessOperatorUi::ShowMessage(const std::string& text, MessageButtons,
                                              int countdown_s, MessageAnswer default_answer) {
  // The buttons are ignored, and the default answer is what is announced and returned.
  AnnounceMessage(text, BoundedCountdown(countdown_s));
  WaitCountdown(BoundedCountdown(countdown_s));
  AnnounceAnswer(default_answer);
  return default_answer;
}

void HeadlessOperatorUi::SetControlsEnabled(bool enabled) {
  Emit(enabled ? "controls: enabled" : "controls: disabled");
}

void HeadlessOperatorUi::SetServerRunning(bool running) {
  Emit(running ? "button: " + KO("서버 중지") : "button: " + KO("서버 시작"));
}

void HeadlessOperatorUi::BringToFront() { Emit("window: to front"); }
void HeadlessOperatorUi::HideToTray() { Emit("window: hidden to tray"); }
void HeadlessOperatorUi::ShowSettings() {
  // The settings dialog needs a screen; the service mode has none.
  Emit("settings: not available without a screen");
}

EntryResult HeadlessOperatorUi::AskNumber(const NumberEntryRequest& request, std::atomic<int>&) {
  Emit("keypad: " + OneLine(request.title) + " / " + OneLine(request.prompt) +
       " refused without a screen");
  return EntryResult(kEntryNoScreen, "", false);
}

EntryResult HeadlessOperatorUi::AskAppCard(const AppCardRequest& request, std::atomic<int>& wait) {
  EntryResult result;
  BarcodeScanner scanner;
  if (request.port_path.empty() || !scanner.Open(request.port_path, request.baud)) {
    Emit("app card: no scanner, refused without a screen");
    return result;
  }
  // ReadAttempt reads only while `wait` is nonzero; clearing it from another thread ends the loop.
  wait.store(1);
  Emit("app card: waiting for the scanner (" + std::to_string(request.timeout_s) + " s)");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_s);
  while (wait.load() != 0 && std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Cancellation is looked at before each attempt, about every half second.
      if (cancelled_) break;
    }
    int answer = scanner.ReadAttempt(wait, &result.text);
    // 0 means nothing arrived. Any other code, an error included, ends the entry.
    if (answer != 0) {
      result.code = answer;
      break;
    }
  }
  // Cleared on the way out, so whoever watches `wait` sees that the entry is over.
  wait.store(0);
  scanner.Close();
  // The code only: the digits are a card number.
  Emit("app card answered: " + std::to_string(result.code));
  return result;
}

void HeadlessOperatorUi::CancelCountdowns() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The flag is set under the mutex before the notify, so a waiter between its check and its
    // wait cannot miss it.
    cancelled_ = true;
  }
  cv_.notify_all();
}

}  // namespace ordovan
