#ifndef TERMINAL_APP_UI_KEY_IN_NEW_DLG_H_
#define TERMINAL_APP_UI_KEY_IN_NEW_DLG_H_

#include <QDialog>
#include <atomic>

#include "terminal/app/entry_line.h"
#include "terminal/service/operator_ui.h"

class QLabel;
class QTimer;

namespace ordovan::ui {

// Which character a key gives on the number entry windows: digits from the main row and
// the number pad, "=", and with Shift the characters of the main row's digit keys ("!",
// "@" ... and "~" from the backquote key). 0 for every other key; with Ctrl nothing.
char EntryCharOfKey(const QKeyEvent& event, bool shifted_allowed);

// The number entry window: a keypad for touch screens above every other window. Closes
// with 1 on "확인"/Enter and with -4 on "취소", Esc, closing, the entry timeout (on the tick
// after it) or when its wait flag is cleared (checked every tick).
class KeyInNewDlg : public QDialog {
  Q_OBJECT

 public:
  KeyInNewDlg(const NumberEntryRequest& request, std::atomic<int>& wait, QWidget* parent = nullptr);

  int result_code() const { return result_; }
  bool separator() const { return line_.separator(); }
  const EntryLine& line() const { return line_; }
  // The typed text, handed over once.
  std::string TakeValue() { return line_.TakeValue(); }
  int seconds_counted() const { return seconds_; }

  // One timer step in ms (1000; tests shorten it).
  static void SetTickMs(int ms);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Append(char c, bool from_keyboard);
  void Refresh();
  void Tick();
  void Finish(int result);

  std::atomic<int>& wait_;
  int timeout_s_;
  EntryLine line_;
  int result_ = -1;
  int seconds_ = 0;
  QLabel* display_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_KEY_IN_NEW_DLG_H_
