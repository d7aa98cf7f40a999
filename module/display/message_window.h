#ifndef MODULE_DISPLAY_MESSAGE_WINDOW_H_
#define MODULE_DISPLAY_MESSAGE_WINDOW_H_

#include <mutex>
#include <string>

namespace cardelm {

// The waiting message shown on the POS screen while the module works. One at a time. The
// window itself is the current context's customer display; this keeps what the exports
// promise about it (a text change or a close without a shown window does nothing) and
// lets callers ask whether one is shown.
class MessageWindow {
 public:
  static MessageWindow& Instance();

  // Closes a shown window and opens one with `text` (CP949).
  void Show(const std::string& text);
  // Replaces the text of the shown window; does nothing without one.
  void SetText(const std::string& text);
  void Close();

  bool shown() const;
  std::string text() const;

 private:
  // Held across the display call too, so two threads' changes reach the screen in the
  // order they changed the state.
  mutable std::mutex mu_;
  bool shown_ = false;
  std::string text_;
};

}  // namespace cardelm

#endif  // MODULE_DISPLAY_MESSAGE_WINDOW_H_
