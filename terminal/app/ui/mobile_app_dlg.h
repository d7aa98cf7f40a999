#ifndef TERMINAL_APP_UI_MOBILE_APP_DLG_H_
#define TERMINAL_APP_UI_MOBILE_APP_DLG_H_

#include <atomic>
#include <string>
#include <thread>

#include "terminal/app/barcode_scanner.h"
#include "terminal/app/ui/entry_dialog.h"
#include "terminal/service/operator_ui.h"

class QLineEdit;

namespace ordovan::ui {

// The app card window: the 21-digit code from the barcode scanner on its serial port, or
// typed on its own keypad. Results: 1 typed and confirmed, 2 scanned, -4 cancelled, timed
// out or wait flag cleared, and the scanner's failures (-1, -5, -6, -7), which close the
// window too. A scan replaces whatever was typed. Closing clears the wait flag and ends
// the scanner's reads before the window goes. With the kiosk design its colours, font
// and place follow the design (loaded again for every opening).
class MobileAppDlg : public EntryDialog {
  Q_OBJECT

 public:
  MobileAppDlg(const AppCardRequest& request, std::atomic<int>& wait,
               const KioskDesign& design = KioskDesign(), QWidget* parent = nullptr);
  ~MobileAppDlg() override;

  bool scanner_running() const { return reader_.joinable(); }

  static void SetTickMs(int ms);
  // The scanner's waits (tests shorten them).
  static void SetScannerTimings(BarcodeScanner::Timings timings);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void Refresh() override;
  void OnClosing() override;

 private:
  void OnScannerAnswer();
  void StopScanner();

  QLineEdit* entry_ = nullptr;
  BarcodeScanner scanner_;
  std::thread reader_;
  std::atomic<int> reader_answer_{0};
  std::string scanned_;  // written by the reader thread before it posts its answer
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_MOBILE_APP_DLG_H_
