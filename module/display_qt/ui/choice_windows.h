#ifndef MODULE_DISPLAY_QT_UI_CHOICE_WINDOWS_H_
#define MODULE_DISPLAY_QT_UI_CHOICE_WINDOWS_H_

#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>

#include "module/core/settings.h"
#include "module/display/customer_display.h"
#include "module/display_qt/ui/popup.h"

namespace cardelm::qtdisplay {

// A window with a title, a column of buttons and a time limit: the list ("item0", ...,
// "cancel") and the yes/no question ("yes", "no"). `on_done` gets the pressed button's
// index (-1 for a cancel, -2 for the time-out) once.
class ChoiceWindow : public Popup {
 public:
  ChoiceWindow(const QString& object_name, const QString& title, const QStringList& labels,
               const QStringList& names, bool with_cancel, int timeout_seconds);
  std::function<void(int)> on_done;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Finish(int index);
  QTimer timer_;
  int ticks_ = 0;
  int timeout_;
  bool done_ = false;
};

// The pad entry window: the title and prompt the customer follows on the pad; its cancel
// button is the customer's cancel.
class PadEntryWindow : public Popup {
 public:
  PadEntryWindow(const QString& title, const QString& prompt);
  void SetTexts(const QString& title, const QString& prompt);
  std::function<void()> on_cancel;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* title_;
  QLabel* prompt_;
};

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_CHOICE_WINDOWS_H_
