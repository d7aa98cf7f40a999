#ifndef MODULE_DISPLAY_QT_UI_POPUP_H_
#define MODULE_DISPLAY_QT_UI_POPUP_H_

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>

namespace cardelm::qtdisplay {

// A borderless customer window that stays on top. Closing it any other way than through
// CloseQuietly (the window manager, Alt+F4) calls on_closed_by_user: each window turns that
// into its cancel.
class Popup : public QWidget {
 public:
  explicit Popup(const QString& object_name);

  // 0: rectangular. The shape follows every resize.
  void SetCornerRadius(int radius);
  int corner_radius() const { return radius_; }
  void SetBackground(const QColor& colour);
  QColor background() const { return background_; }
  // Closes without counting as the customer's cancel.
  void CloseQuietly();

  std::function<void()> on_closed_by_user;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Reshape();
  int radius_ = 0;
  QColor background_{0, 0, 0};
  bool quiet_ = false;
};

// The flat owner-drawn button of the customer windows: a colour, an optional picture
// stretched over it, and the text centred on top.
class FlatButton : public QAbstractButton {
 public:
  FlatButton(const QString& object_name, QWidget* parent);
  void SetColours(const QColor& background, const QColor& text);
  void SetFrame(const QImage& frame) {
    frame_ = frame;
    update();
  }
  QColor background() const { return background_; }
  QColor text_colour() const { return text_; }
  QSize sizeHint() const override { return {80, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_{40, 40, 40};
  QColor text_{255, 255, 255};
  QImage frame_;
};

// The frame pictures shipped with the library (drawn by our generator).
const QImage& MessageFrame();
const QImage& SignatureFrame();

// Converts an ordinary window into one of ours: keeps it on top, never quits the host's
// application when it closes.
void MakeCustomerWindow(QWidget* w);

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_POPUP_H_
