#ifndef MODULE_DISPLAY_QT_UI_PROMPT_WINDOW_H_
#define MODULE_DISPLAY_QT_UI_PROMPT_WINDOW_H_

#include <QImage>
#include <QMovie>
#include <QPointer>
#include <functional>
#include <memory>

#include "module/core/settings.h"
#include "module/display_qt/ui/popup.h"

namespace cardelm::qtdisplay {

// The one-text windows: the waiting message, the card-reading window, the cash IC and the
// contactless card windows. A prompt button fills the window; the card-reading window can
// show a picture instead, with the prompt text drawn on it.
class PromptWindow : public Popup {
 public:
  enum class Kind { kMessage, kCardPrompt, kCashIc, kContactless };
  PromptWindow(Kind kind, std::shared_ptr<const Settings> settings);
  ~PromptWindow() override;

  // Takes the looks of `settings` (a window shown again).
  void Restyle(std::shared_ptr<const Settings> settings);
  // Shows `text` (the card-reading window: for prompt `index`).
  void ShowText(const QString& text, int index = -1);

  // Clicking the prompt button of the card-reading window, the cancel area of its picture,
  // or closing a card window from the window manager.
  std::function<void()> on_user_cancel;

  Kind kind() const { return kind_; }
  bool picture_mode() const { return picture_mode_; }
  QString text() const { return text_; }
  // Window coordinates of the text drawn on the picture and of the cancel area.
  QRect text_rect() const { return text_rect_; }
  QRect cancel_rect() const { return cancel_rect_; }
  QSize picture_size() const;
  bool animated() const { return movie_ != nullptr; }
  FlatButton* button() const { return button_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool custom() const { return settings_->kiosk_custom; }
  void ApplyLook();
  // The picture of a prompt and the text drawn on it; false: no picture for this prompt.
  bool PictureFor(int index, std::string* key, QString* text) const;
  bool LoadPicture(const std::string& cp949_path);
  void DropPicture();
  void LeavePictureMode();

  const Kind kind_;
  std::shared_ptr<const Settings> settings_;
  FlatButton* button_;
  QPoint stored_;  // the place the configured rectangles are taken relative to
  bool picture_mode_ = false;
  QImage picture_;
  QMovie* movie_ = nullptr;
  QString text_;
  QRect text_rect_;
  QRect cancel_rect_;
};

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_PROMPT_WINDOW_H_
