/*
 * Shows the progress of one download run by a worker and reports its result. On the first show the
 * worker is started and a 100 ms timer begins polling it. Each tick copies the worker's block
 * counts into the bar and the counter. When the worker reports done, Finish stops both the timer
 * and the worker, copies the result and accepts or rejects the dialog by its state. The close
 * button routes through the same Finish while the timer runs, so an early close still collects the
 * worker's result.
 */
#include "terminal/app/ui/tms_update_dialog.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ordovan::ui {

TmsUpdateDialog::TmsUpdateDialog(TmsClient& client, std::string temp_path, QWidget* parent)
    : QDialog(parent), worker_(client, std::move(temp_path)) {
  setObjectName(QStringLiteral("TmsUpdateDialog"));
  setWindowTitle(QStringLiteral("   가상단말기"));
  setModal(true);
  text_ = new QLabel(QStringLiteral("업데이트 할 파일을 검색하고 있습니다."), this);
  text_->setObjectName(QStringLiteral("text"));
  QFont big = text_->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  text_->setFont(big);
  text_->setAlignment(Qt::AlignCenter);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("counter"));
  counter_->setAlignment(Qt::AlignRight);
  close_ = new QPushButton(QStringLiteral("닫기"), this);
  close_->setObjectName(QStringLiteral("close"));
  close_->setAutoDefault(false);
  close_->setFocusPolicy(Qt::NoFocus);  // Space must not press it
  connect(close_, &QPushButton::clicked, this, &TmsUpdateDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(progress_);
  layout->addWidget(counter_);
  layout->addWidget(close_, 0, Qt::AlignRight);
  resize(420, 180);
  // The timer is only created here; showEvent starts it, and only after the worker has started.
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &TmsUpdateDialog::Follow);
}

// Stops the worker even when Finish never ran, for example when the dialog is destroyed without
// being shown.
TmsUpdateDialog::~TmsUpdateDialog() { worker_.Stop(); }

void TmsUpdateDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent runs on every show, so this flag keeps a re-show from starting the worker a second
  // time.
  if (started_) return;
  started_ = true;
  if (!worker_.Start()) {
    // No worker, no download: the window has nothing to show.
    QTimer::singleShot(0, this, [this] { QDialog::reject(); });
    return;
  }
  timer_->start();
}

void TmsUpdateDialog::keyPressEvent(QKeyEvent* event) {
  // These keys are swallowed so none of them can close the dialog or press a button; other keys go
  // to QDialog.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TmsUpdateDialog::Follow() {
  // While blocks is 0 the bar keeps its initial 0..100 range at 0. With 40 blocks and block 10,
  // the bar spans 0..40 at 10 and the counter reads "10/40".
  const int blocks = worker_.blocks(), block = worker_.block();
  if (blocks > 0) {
    progress_->setRange(0, blocks);
    progress_->setValue(block);
    counter_->setText(QStringLiteral("%1/%2").arg(block).arg(blocks));
  }
  // Checked after the update so the last counts are shown before the window closes.
  if (worker_.done()) Finish();
}

void TmsUpdateDialog::Finish() {
  timer_->stop();
  // The worker is stopped before its result is read, so the result cannot change afterwards.
  worker_.Stop();
  result_ = worker_.result();
  if (result_.state == 1) {
    QDialog::accept();
  } else {
    QDialog::reject();
  }
}

void TmsUpdateDialog::reject() {
  // Closing while the worker runs: it is told to stop and waited for.
  if (timer_->isActive()) {
    worker_.Stop();
    Finish();
    return;
  }
  QDialog::reject();
}

}  // namespace ordovan::ui
