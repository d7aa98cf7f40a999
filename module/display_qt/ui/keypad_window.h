#ifndef MODULE_DISPLAY_QT_UI_KEYPAD_WINDOW_H_
#define MODULE_DISPLAY_QT_UI_KEYPAD_WINDOW_H_

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/core/settings.h"
#include "module/display/customer_display.h"
#include "module/display_qt/ui/popup.h"

namespace cardelm::qtdisplay {

// The on-screen keypad, both layouts. Digits from the buttons and the keyboard; the digits
// typed live only in this window's buffer (wiped when it goes) and the answer.
class KeypadWindow : public Popup {
 public:
  KeypadWindow(const KeypadRequest& request, std::shared_ptr<const Settings> settings);
  ~KeypadWindow() override;

  // Called once with the outcome; the digits are the receiver's to wipe.
  std::function<void(KeypadAnswer)> on_done;

  QString shown() const;  // what the entry field shows
  int ticks() const { return ticks_; }
  bool second_layout() const { return request_.second_layout; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  FlatButton* AddButton(const QString& name, const QString& text);
  void Append(char digit);
  void DeleteOne();
  void ClearAll();
  void Finish(DisplayOutcome outcome);
  void Refresh();
  void LayOut();
  void Tick();

  const KeypadRequest request_;
  std::shared_ptr<const Settings> settings_;
  QLabel* title_;
  QLabel* message_ = nullptr;
  QFrame* separator_ = nullptr;
  QLabel* entry_;
  std::array<FlatButton*, 10> digits_{};
  FlatButton* delete_one_;
  FlatButton* clear_all_ = nullptr;
  FlatButton* ok_;
  FlatButton* cancel_;
  std::string typed_;
  QTimer timer_;
  int ticks_ = 0;
  bool done_ = false;
};

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_KEYPAD_WINDOW_H_
