#ifndef TERMINAL_SERVICE_OPERATOR_UI_H_
#define TERMINAL_SERVICE_OPERATOR_UI_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/service/wipe.h"

namespace ordovan {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Colours of a status line: text on background.
struct StatusStyle {
  Rgb text;
  Rgb background;
  bool operator==(const StatusStyle&) const = default;
};

// The looks of the main window's two status lines.
namespace status_style {
inline constexpr StatusStyle kStopped{{250, 250, 250}, {155, 155, 155}};
inline constexpr StatusStyle kAlert{{255, 0, 0}, {0, 255, 255}};    // waiting, early failures
inline constexpr StatusStyle kBusy{{255, 255, 0}, {0, 0, 255}};     // receiving, working
inline constexpr StatusStyle kSending{{255, 0, 255}, {0, 255, 0}};  // response on its way
inline constexpr StatusStyle kFailed{{0, 255, 255}, {255, 0, 0}};   // line 2 "거래 실패"
}  // namespace status_style

enum class MessageButtons { kOk, kClose, kYesNo, kSettingsClose, kRetryClose };
enum class MessageAnswer { kOk, kClose, kYes, kNo, kSettings, kRetry };

// On-screen entry of a number ("KeyInNewDlg"): what the caller asks for.
struct NumberEntryRequest {
  std::string title;   // CP949
  std::string prompt;  // CP949
  int max_length = 18;
  // 0: the first four characters as typed, later ones as "*"; 1: every one as "*";
  // 2 (and any other value): as typed. Characters other than digits always show as "*".
  int display_mode = 2;
  int timeout_s = 30;  // the settings' entry timeout (see EntryTimeoutSeconds)
};

// The keypad's time-out from SIGN_TIMEOUT: its leading digits, 30 when there are none or
// they make 0, kept to 5-30 seconds.
constexpr int EntryTimeoutSeconds(std::string_view sign_timeout) {
  int seconds = 0;
  for (char c : sign_timeout) {
    if (c < '0' || c > '9') break;
    seconds = seconds * 10 + (c - '0');
    if (seconds > 30) return 30;
  }
  if (seconds == 0) return 30;
  return seconds < 5 ? 5 : seconds;
}

// The app card barcode ("MobileAppDlg"): a scanner on a serial port and the keypad.
struct AppCardRequest {
  std::string port_path;  // the scanner's device; empty: keypad only
  int baud = 0;           // line rate (0 keeps the line's)
  int timeout_s = 30;
};

// Result codes of the entry windows.
inline constexpr int kEntryConfirmed = 1;     // "확인" or Enter
inline constexpr int kEntryScanned = 2;       // 21 digits from the scanner
inline constexpr int kEntryCancelled = -4;    // cancel, time-out, wait flag cleared, no screen
inline constexpr int kEntryPortError = -1;    // the scanner's port failed while reading
inline constexpr int kEntryNotDigits = -5;    // scanned text not all digits
inline constexpr int kEntryWrongLength = -6;  // scanned text not 21 characters
inline constexpr int kEntryShortRead = -7;    // fewer than 21 bytes after three more tries
inline constexpr int kEntryNoScreen = -8;     // no screen to show the window on
inline constexpr int kAppCardLength = 21;

// What an entry window gives back. The text may be a card or identity number: it is wiped
// when the result goes, so it is moved, never copied.
struct EntryResult {
  int code = kEntryCancelled;
  std::string text;        // CP949 digits (and "=" or shifted characters from a keyboard)
  bool separator = false;  // a keyboard entry reached 17 characters on a non-digit, not "="
  EntryResult() = default;
  EntryResult(int c, std::string t, bool sep) : code(c), text(std::move(t)), separator(sep) {}
  EntryResult(EntryResult&&) = default;
  EntryResult& operator=(EntryResult&&) = default;
  EntryResult(const EntryResult&) = delete;
  EntryResult& operator=(const EntryResult&) = delete;
  ~EntryResult() { Wipe(&text); }
};

// The process-wide waits of the two entry windows. A window sets its flag when it opens and
// closes within a second of the flag being cleared: by the number race when another source
// won, or by the stop-process command.
struct EntryWaits {
  std::atomic<int> keypad{0};
  std::atomic<int> app_card{0};
  void ClearAll() {
    keypad.store(0);
    app_card.store(0);
  }
};

// Every message box counts down and closes by itself: one opened from the server thread
// holds every later POS request until it closes, and a kiosk may have nobody to click it.
// Callers pass at least this; the implementations raise anything shorter to it.
inline constexpr int kMinMessageSeconds = 1;
constexpr int BoundedCountdown(int countdown_s) {
  return countdown_s < kMinMessageSeconds ? kMinMessageSeconds : countdown_s;
}
// How long the questions and notices of the server's path stay open: a device that does
// not open (the operator checks the cable while the POS program gets its error), the
// question whether to go on without a signature (answered "no" when nobody answers), and a
// server that does not start.
inline constexpr int kDeviceNoticeSeconds = 3;
inline constexpr int kServerQuestionSeconds = 10;
inline constexpr int kServerNoticeSeconds = 5;

// Everything the terminal program shows its operator. The server thread and the user
// interface thread both call it; implementations hand the calls to their own thread.
// Texts are CP949. The Qt main window and the headless service implement it.
class OperatorUi {
 public:
  virtual ~OperatorUi() = default;

  // Status line 1 (progress) or 2 (outcome).
  virtual void ShowStatus(int line, const std::string& text, StatusStyle style) = 0;

  // A modal notice. It closes by itself after `countdown_s` seconds (at least
  // kMinMessageSeconds), answering `default_answer`.
  virtual MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons,
                                    int countdown_s, MessageAnswer default_answer) = 0;

  // Main window and its four buttons (server start/stop, settings, minimise, exit).
  virtual void SetControlsEnabled(bool enabled) = 0;
  // Caption of the start button: "서버 중지" while the server runs, else "서버 시작".
  virtual void SetServerRunning(bool running) = 0;
  // Focus, foreground and topmost without activating, moving or resizing.
  virtual void BringToFront() = 0;
  virtual void HideToTray() = 0;
  virtual void ShowSettings() = 0;

  // The number entry window, modal on the calling thread's behalf; it sets `wait` when it
  // opens. Without a screen nobody can type: kEntryNoScreen at once (the number race then
  // goes on with its other sources).
  virtual EntryResult AskNumber(const NumberEntryRequest& request, std::atomic<int>& wait) {
    (void)request;
    (void)wait;
    return EntryResult(kEntryNoScreen, "", false);
  }
  // The app card window with its scanner; sets `wait` when it opens and clears it when it
  // closes.
  virtual EntryResult AskAppCard(const AppCardRequest& request, std::atomic<int>& wait) {
    (void)request;
    (void)wait;
    return EntryResult();
  }
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_OPERATOR_UI_H_
