#ifndef TERMINAL_SERVICE_OPERATOR_UI_H_
#define TERMINAL_SERVICE_OPERATOR_UI_H_

#include <cstdint>
#include <string>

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

enum class MessageButtons { kOk, kClose, kYesNo, kSettingsClose };
enum class MessageAnswer { kOk, kClose, kYes, kNo, kSettings };

// Everything the terminal program shows its operator. The server thread and the user
// interface thread both call it; implementations hand the calls to their own thread.
// Texts are CP949. The Qt main window and the headless service implement it.
class OperatorUi {
 public:
  virtual ~OperatorUi() = default;

  // Status line 1 (progress) or 2 (outcome).
  virtual void ShowStatus(int line, const std::string& text, StatusStyle style) = 0;

  // A modal notice. With `countdown_s` > 0 it closes by itself after that many seconds,
  // answering `default_answer`.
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
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_OPERATOR_UI_H_
