#ifndef MODULE_CORE_MESSAGE_WINDOW_H_
#define MODULE_CORE_MESSAGE_WINDOW_H_

#include <functional>
#include <mutex>
#include <string>

namespace cardelm {

// The waiting message shown on the POS screen while the module works. One at a time. The
// module runs headless here: the window is a state that the on-screen adapter (when one is
// plugged in) draws, and that tests read.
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

  // An adapter that draws the window: called with (shown, text) after every change.
  using Observer = std::function<void(bool shown, const std::string& text)>;
  void SetObserver(Observer observer);

 private:
  void Notify();

  mutable std::mutex mu_;
  bool shown_ = false;
  std::string text_;
  Observer observer_;
};

}  // namespace cardelm

#endif  // MODULE_CORE_MESSAGE_WINDOW_H_
