/*
 * Runs the message, card-prompt, cash IC and contactless windows. Each window is one full-size
 * FlatButton that shows text. The card prompt with custom design can instead show a picture, or an
 * animation, with text drawn into a configured rectangle. ApplyLook sets the geometry, colours,
 * font and the window-relative text and cancel rectangles from the settings; Restyle calls it
 * again with new settings. ShowText asks PictureFor whether a prompt index brings a picture and
 * LoadPicture loads it. picture_mode_ decides whether the button or the picture is shown, and
 * whether the corners are rounded.
 */
#include "module/display_qt/ui/prompt_window.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include "module/display_qt/ui/looks.h"

namespace cardelm::qtdisplay {
namespace {

const char* NameOf(PromptWindow::Kind kind) {
  switch (kind) {
    case PromptWindow::Kind::kMessage:
      return "messageWindow";
    case PromptWindow::Kind::kCardPrompt:
      return "cardPromptWindow";
    case PromptWindow::Kind::kCashIc:
      return "cashIcWindow";
    case PromptWindow::Kind::kContactless:
      return "contactlessWindow";
  }
  // Reached only for a value outside the four enumerators.
  return "promptWindow";
}

QString Utf8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

PromptWindow::PromptWindow(Kind kind, std::shared_ptr<const Settings> settings)
    : Popup(QString::fromLatin1(NameOf(kind))), kind_(kind), settings_(std::move(settings)) {
  button_ = new FlatButton(QStringLiteral("promptButton"), this);
  // A click on the button cancels only in the card prompt. In the other kinds, the click does
  // nothing.
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (kind_ == Kind::kCardPrompt && on_user_cancel) on_user_cancel();
  });
  // Closing by the window manager cancels every kind except the plain message.
  on_closed_by_user = [this] {
    if (kind_ != Kind::kMessage && on_user_cancel) on_user_cancel();
  };
  // Picture mode starts on when the installation replaced the insert prompt.
  picture_mode_ = kind_ == Kind::kCardPrompt && custom() && !settings_->ic_msg_card.empty();
  ApplyLook();
}

PromptWindow::~PromptWindow() { DropPicture(); }

void PromptWindow::Restyle(std::shared_ptr<const Settings> settings) {
  settings_ = std::move(settings);
  ApplyLook();
}

void PromptWindow::ApplyLook() {
  const DesignSettings& d = settings_->design;
  const bool c = custom();
  // The card prompt and cash IC keep ic_pos. The message and contactless kinds switch to their own
  // positions in the switch below.
  const std::array<int, 4>* pos = &d.ic_pos.v;
  QColor bg = palette().color(QPalette::Button);
  QColor fg = palette().color(QPalette::ButtonText);
  QFont font = BoldFont(DefaultFace(), 23);
  switch (kind_) {
    case Kind::kMessage:
      pos = &d.msg_pos.v;
      if (c) {
        bg = ColourOf(d.msg_bg, bg);
        fg = ColourOf(d.msg_font_color, fg);
        font = BoldFont(FaceOf(d.msg_font.face), MessageFontHeight(true, d.msg_font));
      }
      break;
    case Kind::kCardPrompt:
    case Kind::kCashIc:
      if (c) {
        bg = ColourOf(d.ic_bg, bg);
        fg = ColourOf(d.ic_font_color, fg);
        font = BoldFont(FaceOf(d.ic_font.face), CardPromptFontHeight(true, d.ic_font));
      }
      break;
    case Kind::kContactless:
      pos = &d.rf_pos.v;
      if (c) {
        bg = ColourOf(d.rf_bg, bg);
        fg = ColourOf(d.rf_font_color, fg);
        font = BoldFont(FaceOf(d.rf_font.face), ContactlessFontHeight(true, d.rf_font));
      }
      break;
  }
  // With the default design every kind is 411 x 130, centred on the primary screen.
  const QRect frame = PlaceWindow(c, *pos, DialogSize(274, 80));
  setGeometry(frame);
  // The configured text and cancel rectangles are screen coordinates of the configured
  // place; a centred window takes them as its own coordinates.
  stored_ = frame.topLeft();
  // In custom design, stored_ is the configured point even when PlaceWindow centred the window
  // because that point was on no screen. A negative left or top gives (0, 0).
  if (c) stored_ = ((*pos)[0] < 0 || (*pos)[1] < 0) ? QPoint(0, 0) : QPoint((*pos)[0], (*pos)[1]);
  text_rect_ = WindowRelative(d.ic_img_text_pos.v, stored_);
  cancel_rect_ = WindowRelative(d.ic_img_cancel_pos.v, stored_);

  button_->SetColours(bg, fg);
  button_->setFont(font);
  // Only the default look stretches the shipped message frame over the button.
  button_->SetFrame(c ? QImage() : MessageFrame());
  SetBackground(c ? ColourOf(d.ic_bg, QColor(255, 255, 255)) : bg);
  button_->setGeometry(rect());
  const bool rounded = kind_ != Kind::kContactless && !picture_mode_;
  SetCornerRadius(rounded ? kCornerRadius : 0);
}

// Returns false when the index has no picture of its own. key is left empty if the design names no
// file for it, which ShowText treats as leaving picture mode.
bool PromptWindow::PictureFor(int index, std::string* key, QString* text) const {
  const DesignSettings& d = settings_->design;
  const Settings& s = *settings_;
  const bool has_card_text = !s.ic_msg_card.empty();
  // The first four may bring a picture by themselves; the rest only while one is up.
  switch (index) {
    case 0:
      *key = d.ic_img_ic;
      *text = has_card_text ? FromCp949(s.ic_msg_card) : Utf8("IC카드를 삽입해 주세요");
      return true;
    case 1:
      *key = d.ic_img_swipe;
      *text = has_card_text ? Utf8("카드를 긁어주세요\n창을 닫으려면 여기를 눌러주세요")
                            : Utf8("카드를 읽혀 주세요");
      return true;
    case 17:
      *key = d.ic_img_barcode;
      *text = Utf8("바코드/QR를 읽혀주세요\n창을 닫으려면 여기를 눌러주세요");
      return true;
    case 18:
      *key = d.ic_img_mst;
      *text = Utf8("리더기에 스마트폰을 접촉해주세요\n창을 닫으려면 여기를 눌러주세요");
      return true;
    case 3:
      if (!picture_mode_) return false;
      *key = d.ic_img_swipe;
      *text = s.ic_msg_fallback.empty() ? Utf8("IC정보 읽기 실패\n카드를 리딩해 주세요")
                                        : FromCp949(s.ic_msg_fallback);
      return true;
    case 5:
      if (!picture_mode_) return false;
      *key = d.ic_img_dip;
      *text = Utf8("카드를 제거해 주세요");
      return true;
    case 6:
      if (!picture_mode_) return false;
      *key = d.ic_img_motor;
      *text = Utf8("카드 읽기 진행중");
      return true;
    default:
      return false;
  }
}

void PromptWindow::ShowText(const QString& text, int index) {
  text_ = text;
  // Only a custom card prompt can use pictures; other windows just show the text on the button.
  if (kind_ == Kind::kCardPrompt && custom()) {
    std::string key;
    QString drawn;
    if (PictureFor(index, &key, &drawn)) {
      // A failed load or an empty key drops any picture shown and returns to the button.
      if (!key.empty() && LoadPicture(key)) {
        picture_mode_ = true;
        text_ = drawn;
      } else {
        LeavePictureMode();
      }
    } else if (picture_mode_ && (!picture_.isNull() || movie_ != nullptr)) {
      // Keep the picture, change only the text drawn on it.
    } else {
      LeavePictureMode();
    }
  }
  // In picture mode the text is drawn by paintEvent, so the button is hidden.
  button_->setText(text_);
  button_->setVisible(!picture_mode_);
  SetCornerRadius(kind_ != Kind::kContactless && !picture_mode_ ? kCornerRadius : 0);
  update();
}

bool PromptWindow::LoadPicture(const std::string& cp949_path) {
  // The format is decided from the file content, and the size is checked from the header before
  // any pixels are decoded. For example, 5000 x 4000 is refused because it is more than 16M
  // pixels.
  QImageReader reader(FromCp949(cp949_path));
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return false;
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
      static_cast<qint64>(size.width()) * size.height() > kMaxPicturePixels) {
    return false;
  }
  // Only a format that animates and holds more than one frame plays as a QMovie; anything else is
  // read as one image.
  const bool animated = reader.supportsAnimation() && reader.imageCount() > 1;
  if (animated) {
    auto* movie = new QMovie(reader.fileName(), QByteArray(), this);
    if (!movie->isValid() || !movie->jumpToFrame(0)) {
      delete movie;
      return false;
    }
    // The old picture is dropped only once the new one proved valid, so a failed load leaves the
    // current picture in place.
    DropPicture();
    movie_ = movie;
    connect(movie_, &QMovie::frameChanged, this, [this] { update(); });
    movie_->start();
    return true;
  }
  QImage image = reader.read();
  if (image.isNull()) return false;
  DropPicture();
  picture_ = std::move(image);
  return true;
}

void PromptWindow::DropPicture() {
  if (movie_ != nullptr) {
    movie_->stop();
    delete movie_;
    movie_ = nullptr;
  }
  picture_ = QImage();
}

void PromptWindow::LeavePictureMode() {
  picture_mode_ = false;
  DropPicture();
}

QSize PromptWindow::picture_size() const {
  // A movie reports the size of its current frame, so the value can change while it plays.
  if (movie_ != nullptr) return movie_->currentImage().size();
  return picture_.size();
}

void PromptWindow::resizeEvent(QResizeEvent* event) {
  Popup::resizeEvent(event);
  button_->setGeometry(rect());
}

void PromptWindow::paintEvent(QPaintEvent* event) {
  Popup::paintEvent(event);
  if (!picture_mode_) return;
  QPainter p(this);
  // The picture is drawn at its own size from the top-left corner, not scaled to the window.
  const QImage frame = movie_ != nullptr ? movie_->currentImage() : picture_;
  p.drawImage(QPoint(0, 0), frame);
  if (text_rect_.isNull()) return;
  // Only what falls on the picture shows.
  p.setClipRect(QRect(QPoint(0, 0), frame.size()).intersected(text_rect_));
  p.setFont(PictureTextFont(settings_->design.ic_font));
  p.setPen(ColourOf(settings_->design.ic_font_color, QColor(0, 0, 0)));
  p.drawText(text_rect_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text_);
}

void PromptWindow::mousePressEvent(QMouseEvent* event) {
  // A left click cancels only inside the configured cancel rectangle, edges included, and only
  // when no_use_cancel_btn is not 1. A null cancel rectangle is never hit.
  if (kind_ == Kind::kCardPrompt && picture_mode_ && event->button() == Qt::LeftButton &&
      settings_->no_use_cancel_btn != 1 &&
      InsideInclusive(cancel_rect_, event->position().toPoint())) {
    if (on_user_cancel) on_user_cancel();
    return;
  }
  Popup::mousePressEvent(event);
}

}  // namespace cardelm::qtdisplay
