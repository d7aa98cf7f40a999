#include "terminal/app/ui/receipt_dlg.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_text.h"

namespace ordovan::ui {
namespace {

constexpr int kSignWidth = 256;  // the pad's 128 x 64 at twice its scale
constexpr int kSignHeight = 128;

QFont ReceiptFont() {
  QFont f(QStringLiteral("Fixedsys"));
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setPixelSize(14);
  if (!QFontInfo(f).fixedPitch()) {
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    system.setPixelSize(14);
    return system;
  }
  return f;
}

}  // namespace

QImage SignatureImage(const Record& record, const SignBmpWriter& writer) {
  const SignatureBitmap bmp = MakeSignatureBitmap(record[RecordField::kSignData], writer);
  if (bmp.bytes.empty()) return {};
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bmp.bytes.data()),
                          static_cast<int>(bmp.bytes.size()), "BMP")) {
    return {};
  }
  return image;
}

QImage RenderReceipt(const QString& text, const QImage& signature, bool signature_block) {
  const QFont font = ReceiptFont();
  const QFontMetrics metrics(font);
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  const int line_height = metrics.lineSpacing();
  const int margin = 12;
  // Forty-two columns of the font's half-width character.
  const int width =
      std::max(metrics.horizontalAdvance(QString(42, QChar('0'))), kSignWidth) + 2 * margin;
  const int sign_height = signature_block ? kSignHeight + margin : 0;
  QImage image(width, 2 * margin + line_height * static_cast<int>(lines.size()) + sign_height,
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font);
  p.setPen(Qt::black);
  int y = margin + metrics.ascent();
  for (const QString& line : lines) {
    p.drawText(margin, y, line);
    y += line_height;
  }
  if (signature_block && !signature.isNull()) {
    p.drawImage(QRect(margin, y - metrics.ascent(), kSignWidth, kSignHeight), signature);
  }
  return image;
}

ReceiptDlg::ReceiptDlg(const Record& record, const SignBmpWriter& writer, QWidget* parent)
    : QDialog(parent), receipt_(BuildReceiptText(record)) {
  setObjectName(QStringLiteral("ReceiptDlg"));
  setWindowTitle(QStringLiteral("영수증"));
  text_ = FromCp949(receipt_.text);
  if (receipt_.shown && receipt_.signature) signature_ = SignatureImage(record, writer);

  box_ = new QPlainTextEdit(this);
  box_->setObjectName(QStringLiteral("receiptText"));
  box_->setReadOnly(true);
  box_->setFont(ReceiptFont());
  box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  box_->setPlainText(QString(text_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  const QFontMetrics m(box_->font());
  box_->setMinimumWidth(m.horizontalAdvance(QString(44, QChar('0'))) + 30);
  box_->setMinimumHeight(m.lineSpacing() * 27);

  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("signaturePicture"));
  picture_->setFixedSize(kSignWidth, kSignHeight);
  picture_->setAutoFillBackground(true);
  QPalette white = picture_->palette();
  white.setColor(QPalette::Window, Qt::white);
  picture_->setPalette(white);
  picture_->setVisible(receipt_.signature);
  if (!signature_.isNull()) {
    picture_->setPixmap(QPixmap::fromImage(signature_).scaled(kSignWidth, kSignHeight));
  }

  auto* save = new QPushButton(QStringLiteral("그림으로 저장"), this);
  save->setObjectName(QStringLiteral("saveButton"));
  save->setAutoDefault(false);
  auto* close = new QPushButton(QStringLiteral("닫기"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setAutoDefault(false);
  connect(save, &QPushButton::clicked, this, &ReceiptDlg::AskAndSave);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box_, 1);
  layout->addWidget(picture_, 0, Qt::AlignHCenter);
  layout->addLayout(buttons);
}

int ReceiptDlg::exec() {
  // An invalid record, or a kind without a receipt: nothing to show.
  if (!receipt_.shown) return QDialog::Rejected;
  return QDialog::exec();
}

QImage ReceiptDlg::Picture() const { return RenderReceipt(text_, signature_, receipt_.signature); }

bool ReceiptDlg::SaveAsPicture(const QString& path) const {
  return receipt_.shown && Picture().save(path, "PNG");
}

void ReceiptDlg::AskAndSave() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("그림으로 저장"),
                                   QStringLiteral("receipt.png"), QStringLiteral("PNG (*.png)"));
  if (path.isEmpty()) return;
  if (!SaveAsPicture(path)) {
    NimMessageBox::Show(0, QStringLiteral("영수증 그림을 저장하지 못했습니다."), 3, this);
  }
}

}  // namespace ordovan::ui
