#ifndef TERMINAL_APP_UI_TMS_UPDATE_DIALOG_H_
#define TERMINAL_APP_UI_TMS_UPDATE_DIALOG_H_

#include <QDialog>
#include <memory>

#include "terminal/tms/tms_update.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ordovan::ui {

// The update window: a large text, a progress bar, the block counter and "닫기". The
// download runs on a worker; the window follows it every 100 ms. Closing it while the
// worker runs asks the worker to stop and waits for it (it stops within one step); it is
// never killed. Enter, Escape and Space do nothing.
class TmsUpdateDialog : public QDialog {
  Q_OBJECT

 public:
  TmsUpdateDialog(TmsClient& client, std::string temp_path, QWidget* parent = nullptr);
  ~TmsUpdateDialog() override;

  // The download state once the window closed: 0 failure, 1 a file, 2 no file.
  int state() const { return result_.state; }
  const TmsDownload& download() const { return result_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void Follow();
  void Finish();

  TmsDownloadWorker worker_;
  TmsDownload result_;
  QLabel* text_;
  QProgressBar* progress_;
  QLabel* counter_;
  QPushButton* close_;
  QTimer* timer_;
  bool started_ = false;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_TMS_UPDATE_DIALOG_H_
