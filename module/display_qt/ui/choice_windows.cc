/*
 * Builds two popup windows: a button-list chooser with a once-per-second timer, and a pad entry
 * window with two labels and a cancel button. ChoiceWindow reports a single result through
 * on_done, routing button clicks, Escape, a user close and the time-out into Finish.
 * PadEntryWindow has no result of its own and forwards every cancel path to on_cancel. Both
 * callbacks are set by the caller after construction.
 */
#include "module/display_qt/ui/choice_windows.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "module/display_qt/ui/looks.h"

namespace cardelm::qtdisplay {

ChoiceWindow::ChoiceWindow(const QString& object_name, const QString& title,
                           const QStringList& labels, const QStringList& names, bool with_cancel,
                           int timeout_seconds)
    : Popup(object_name), timeout_(timeout_seconds) {
  SetBackground(QColor(0, 0, 0));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(8);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("title"));
  heading->setAlignment(Qt::AlignCenter);
  heading->setWordWrap(true);
  heading->setFont(BoldFont(DefaultFace(), 23));
  heading->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  layout->addWidget(heading);
  const QFont font = BoldFont(DefaultFace(), 20);
  auto add = [&](const QString& name, const QString& text, int index) {
    auto* b = new FlatButton(name, this);
    b->setText(text);
    b->setFont(font);
    b->setMinimumHeight(48);
    // Each button captures its list index by value, so the result is the position in labels, not
    // the button's name.
    connect(b, &QAbstractButton::clicked, this, [this, index] { Finish(index); });
    layout->addWidget(b);
  };
  for (int i = 0; i < labels.size(); ++i) add(names[i], labels[i], i);
  if (with_cancel) add(QStringLiteral("cancel"), QString::fromUtf8("취소"), -1);
  on_closed_by_user = [this] { Finish(-1); };
  // The width comes from DialogSize while the height follows the layout's hint, so a longer list
  // gives a taller window.
  const QSize size(DialogSize(274, 80).width(), layout->sizeHint().height());
  setGeometry(PlaceWindow(false, {-1, -1, -1, -1}, size));
  SetCornerRadius(kCornerRadius);
  setFocusPolicy(Qt::StrongFocus);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] {
    raise();
    // Each tick also raises the window to the front. With a timeout of 5, the fifth tick calls
    // Finish(-2); a timeout of 0 or less never expires.
    if (timeout_ > 0 && ++ticks_ >= timeout_) Finish(-2);
  });
  timer_.start();
}

void ChoiceWindow::Finish(int index) {
  // done_ blocks a second report, so a click arriving after the time-out, or an Escape after a
  // button, is ignored.
  if (done_) return;
  done_ = true;
  timer_.stop();
  CloseQuietly();
  if (on_done) on_done(index);
}

void ChoiceWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Finish(-1);
    return;
  }
  Popup::keyPressEvent(event);
}

PadEntryWindow::PadEntryWindow(const QString& title, const QString& prompt)
    : Popup(QStringLiteral("padEntryWindow")) {
  SetBackground(QColor(255, 255, 255));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("title"));
  title_->setFont(BoldFont(DefaultFace(), 20));
  prompt_ = new QLabel(this);
  prompt_->setObjectName(QStringLiteral("prompt"));
  prompt_->setFont(BoldFont(DefaultFace(), 16));
  for (QLabel* l : {title_, prompt_}) {
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    layout->addWidget(l);
  }
  auto* cancel = new FlatButton(QStringLiteral("cancel"), this);
  cancel->setText(QString::fromUtf8("취소"));
  cancel->setFont(BoldFont(DefaultFace(), 16));
  cancel->setMinimumHeight(40);
  connect(cancel, &QAbstractButton::clicked, this, [this] {
    if (on_cancel) on_cancel();
  });
  layout->addWidget(cancel);
  on_closed_by_user = [this] {
    if (on_cancel) on_cancel();
  };
  SetTexts(title, prompt);
  setGeometry(PlaceWindow(false, {-1, -1, -1, -1}, DialogSize(274, 110)));
  SetCornerRadius(kCornerRadius);
}

void PadEntryWindow::SetTexts(const QString& title, const QString& prompt) {
  title_->setText(title);
  prompt_->setText(prompt);
}

void PadEntryWindow::keyPressEvent(QKeyEvent* event) {
  // Without an on_cancel set, Escape falls through to the Popup's own handling.
  if (event->key() == Qt::Key_Escape && on_cancel) {
    on_cancel();
    return;
  }
  Popup::keyPressEvent(event);
}

}  // namespace cardelm::qtdisplay
