#ifndef MODULE_DISPLAY_QT_UI_SIGNATURE_WINDOWS_H_
#define MODULE_DISPLAY_QT_UI_SIGNATURE_WINDOWS_H_

#include <QImage>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "module/core/settings.h"
#include "module/display/customer_display.h"
#include "module/display_qt/ui/popup.h"

namespace cardelm::qtdisplay {

// Where the customer draws on the kiosk screen; strokes follow the left button and stay
// inside the area.
class DrawingArea : public QWidget {
 public:
  explicit DrawingArea(QWidget* parent);
  // The strokes in the 128 x 64 image they become.
  std::vector<SignaturePoint> Points() const;
  int point_count() const { return static_cast<int>(strokes_.size()); }
  void Clear();
  std::function<void()> on_stroke;  // after every new point

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Add(QPointF at, bool pen_down);
  struct Dot {
    QPointF at;  // fractions of the area, 0..1
    bool pen_down;
  };
  std::vector<Dot> strokes_;
  bool drawing_ = false;
};

// The on-screen signature of a kiosk: drawing area, status line, OK, re-enter, cancel.
class KioskSignatureWindow : public Popup {
 public:
  KioskSignatureWindow(const SignatureRequest& request, std::shared_ptr<const Settings> settings);
  std::function<void(SignatureAnswer)> on_done;
  QLabel* status() const { return status_; }
  DrawingArea* area() const { return area_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetStatus(const QString& text, const QColor& colour);
  void Ok();
  void Tick();
  void Finish(DisplayOutcome outcome);
  void LayOut();

  const SignatureRequest request_;
  std::shared_ptr<const Settings> settings_;
  QColor text_colour_;
  DrawingArea* area_;
  QLabel* status_;
  FlatButton* ok_;
  FlatButton* reenter_;
  FlatButton* cancel_;
  QTimer timer_;
  int ticks_ = 0;
  int quiet_ticks_ = 0;  // since the last stroke
  bool done_ = false;
};

// The live signature window of the sign pad on the POS screen: what the customer draws on
// the pad, a status line and the operator's three buttons.
class PadSignatureWindow : public Popup {
 public:
  explicit PadSignatureWindow(const SignatureWindowSpec& opening);
  std::function<void(SignatureButton)> on_button;

  void AddPoint(int x, int y);
  void Clear();
  void SetStatus(const SignatureStatus& status);
  void EnableButtons(bool ok, bool reenter);
  const QImage& drawing() const { return drawing_; }
  QLabel* status() const { return status_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Press(SignatureButton button);
  QRect DrawingRect() const;
  QImage drawing_;  // 250 x 120: the pad's 125 x 60 at twice the scale
  QLabel* lines_;
  QLabel* status_;
  FlatButton* ok_;
  FlatButton* reenter_;
  FlatButton* cancel_;
  QPoint drag_from_;
};

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_SIGNATURE_WINDOWS_H_
