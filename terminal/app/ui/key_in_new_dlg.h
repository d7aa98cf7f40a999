#ifndef TERMINAL_APP_UI_KEY_IN_NEW_DLG_H_
#define TERMINAL_APP_UI_KEY_IN_NEW_DLG_H_

#include <atomic>
#include <utility>
#include <vector>

#include "terminal/app/ui/entry_dialog.h"
#include "terminal/service/operator_ui.h"

class QLabel;

namespace ordovan::ui {

// The number entry window: a keypad for touch screens above every other window. Closes
// with 1 on "확인"/Enter and with -4 on "취소", Esc, closing, the entry timeout (on the tick
// after it) or when its wait flag is cleared (checked every tick). Closing leaves the flag
// to the number race. Without the kiosk design it keeps its template layout; with it every
// control is scaled from the template to the configured size.
class KeyInNewDlg : public EntryDialog {
  Q_OBJECT

 public:
  KeyInNewDlg(const NumberEntryRequest& request, std::atomic<int>& wait,
              const KioskDesign& design = KioskDesign(), QWidget* parent = nullptr);

  // One timer step in ms (1000; tests shorten it).
  static void SetTickMs(int ms);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void Refresh() override;

 private:
  QLabel* display_ = nullptr;
  // Each control with its place in the template (dialog units of 240 x 260).
  std::vector<std::pair<QWidget*, QRect>> template_;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_KEY_IN_NEW_DLG_H_
