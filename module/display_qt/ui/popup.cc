/*
 * Holds the window and button base of the customer windows. Popup keeps a background colour and a
 * corner radius. Reshape turns the radius into a window mask, which is applied again on every
 * resize. quiet_ is set only during CloseQuietly, so closeEvent can tell a programmatic close from
 * the user's. FlatButton paints its own colour, optional frame picture and text. The frame
 * pictures are decoded once and kept in function statics.
 */
#include "module/display_qt/ui/popup.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace cardelm::qtdisplay {

void MakeCustomerWindow(QWidget* w) {
  // Setting the flags replaces every earlier window flag of the widget.
  w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  w->setAttribute(Qt::WA_QuitOnClose, false);
}

Popup::Popup(const QString& object_name) {
  setObjectName(object_name);
  MakeCustomerWindow(this);
}

void Popup::SetCornerRadius(int radius) {
  radius_ = radius;
  Reshape();
}

void Popup::SetBackground(const QColor& colour) {
  background_ = colour;
  update();
}

void Popup::CloseQuietly() {
  // quiet_ is true only for the duration of close(), which is when closeEvent sees it.
  quiet_ = true;
  close();
  quiet_ = false;
}

void Popup::Reshape() {
  // A radius of zero or less clears any earlier mask.
  if (radius_ <= 0) {
    clearMask();
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  // The mask depends on rect(), so it goes stale on resize, which is why resizeEvent calls
  // Reshape.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void Popup::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Reshape();
}

void Popup::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!quiet_ && on_closed_by_user) on_closed_by_user();
}

void Popup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
}

FlatButton::FlatButton(const QString& object_name, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(object_name);
  // Buttons never take keyboard focus, so key presses go to the window that owns them.
  setFocusPolicy(Qt::NoFocus);
}

void FlatButton::SetColours(const QColor& background, const QColor& text) {
  background_ = background;
  text_ = text;
  update();
}

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Disabled buttons are darkened by 130%; pressed ones are darkened by a further 120%.
  QColor fill = isEnabled() ? background_ : background_.darker(130);
  if (isDown()) fill = fill.darker(120);
  p.fillRect(rect(), fill);
  if (!frame_.isNull()) p.drawImage(rect(), frame_);
  p.setFont(font());
  QColor ink = text_;
  if (!isEnabled()) ink.setAlpha(110);
  p.setPen(ink);
  // Pressed: the text moves down a pixel, as flat buttons do.
  p.drawText(rect().adjusted(4, isDown() ? 5 : 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
             text());
}

// Decoded once, as images: QPixmap's own loader keeps a cache whose timer would outlive our
// own GUI thread at exit.
const QImage& MessageFrame() {
  // Loaded from the Qt resource path. A missing resource gives a null image, which FlatButton's
  // paint skips.
  static const QImage frame(QStringLiteral(":/frames/message_frame.png"));
  return frame;
}
const QImage& SignatureFrame() {
  static const QImage frame(QStringLiteral(":/frames/signature_frame.png"));
  return frame;
}

}  // namespace cardelm::qtdisplay
