#ifndef TERMINAL_APP_UI_MOBILE_APP_DLG_H_
#define TERMINAL_APP_UI_MOBILE_APP_DLG_H_

#include <QDialog>
#include <atomic>
#include <string>
#include <thread>

#include "terminal/app/barcode_scanner.h"
#include "terminal/app/entry_line.h"
#include "terminal/service/operator_ui.h"

class QLineEdit;
class QTimer;

namespace ordovan::ui {

// The app card window: the 21-digit code from the barcode scanner on its serial port, or
// typed on its own keypad. Results: 1 typed and confirmed, 2 scanned, -4 cancelled, timed
// out or wait flag cleared, and the scanner's failures (-1, -5, -6, -7), which close the
// window too. A scan replaces whatever was typed. Closing clears the wait flag and ends
// the scanner's reads before the window goes.
class MobileAppDlg : public QDialog {
  Q_OBJECT

 public:
  MobileAppDlg(const AppCardRequest& request, std::atomic<int>& wait, QWidget* parent = nullptr);
  ~MobileAppDlg() override;

  int result_code() const { return result_; }
  bool scanner_running() const { return reader_.joinable(); }
  std::string TakeValue() { return line_.TakeValue(); }
  const EntryLine& line() const { return line_; }

  static void SetTickMs(int ms);
  // The scanner's waits (tests shorten them).
  static void SetScannerTimings(BarcodeScanner::Timings timings);

  void done(int r) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Append(char c);
  void Refresh();
  void Tick();
  void Finish(int result);
  void OnScannerAnswer();
  void StopScanner();

  std::atomic<int>& wait_;
  int timeout_s_;
  EntryLine line_;
  int result_ = -1;
  int seconds_ = 0;
  bool answered_ = false;  // result_ holds an answer (-1 is the port error, not "none yet")
  bool closing_ = false;
  QLineEdit* entry_ = nullptr;
  QTimer* timer_ = nullptr;

  BarcodeScanner scanner_;
  std::thread reader_;
  std::atomic<int> reader_answer_{0};
  std::string scanned_;  // written by the reader thread before it posts its answer
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_MOBILE_APP_DLG_H_
