#include "terminal/app/ui/receipt_dlg.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_text.h"

namespace ordovan::ui {
namespace {

constexpr int kSignWidth = 256;  // the pad's 128 x 64 at twice its scale
constexpr int kSignHeight = 128;

// A fixed-pitch font that also writes Korean, so a Korean character takes two columns as on
// the printed slip and no glyph has to be looked up in a fallback font at every line.
QFont MatchReceiptFont() {
  QString family;
  const QStringList korean = QFontDatabase::families(QFontDatabase::Korean);
  if (QFontDatabase::hasFamily(QStringLiteral("Fixedsys"))) {
    family = QStringLiteral("Fixedsys");
  } else {
    for (const QString& f : korean) {
      if (QFontDatabase::isFixedPitch(f) || f.contains(QStringLiteral("Coding")) ||
          f.contains(QStringLiteral("Mono"))) {
        family = f;
        break;
      }
    }
  }
  QFont f = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
  // A slip is black on white: plain glyph bitmaps, no smoothing to blend.
  f.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);
  f.setPixelSize(14);
  return f;
}

// Matched once: the font database's search is most of a receipt's drawing time otherwise.
const QFont& ReceiptFont() {
  static const QFont font = MatchReceiptFont();
  return font;
}

}  // namespace

QImage SignatureImage(const Record& record, const SignBmpWriter& writer) {
  const SignatureBitmap bmp = MakeSignatureBitmap(record[RecordField::kSignData], writer);
  if (bmp.bytes.empty()) return {};
  // MakeSignatureBitmap checked the layout (62-byte header, 128 x 64, 1 bit, two palette
  // entries), so the rows are taken as they stand: bottom-up, 16 bytes each.
  const auto* b = reinterpret_cast<const uchar*>(bmp.bytes.data());
  QImage image(128, 64, QImage::Format_Mono);
  QList<QRgb> palette;
  for (int i = 0; i < 2; ++i)
    palette.append(qRgb(b[54 + 4 * i + 2], b[54 + 4 * i + 1], b[54 + 4 * i]));
  image.setColorTable(palette);
  for (int y = 0; y < 64; ++y) std::memcpy(image.scanLine(y), b + 62 + (63 - y) * 16, 16);
  return image;
}

namespace {

// The receipt is a grid of 42 columns in which a Korean character (any non-ASCII one, as in
// its CP949 text) takes two. Each character is drawn once into a cell of the grid and kept;
// a receipt is then cells copied row by row, instead of text shaped and drawn line by line,
// which cost several times the signature's own export.
class GlyphCells {
 public:
  // A drawn character and the rows that hold ink (only those are copied).
  struct Cell {
    int width = 0;
    int pitch = 0;  // bytes a row: the width rounded up to a whole 16 bytes, white beyond it
    int first_ink = 0;
    int end_ink = 0;
    std::vector<uchar> pixels;  // pitch bytes a row, every row of the cell
  };
  static GlyphCells& Get() {
    static GlyphCells cells;
    return cells;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  std::mutex& mu() { return mu_; }
  // Under mu().
  const Cell& Of(char32_t c) {
    if (c < ascii_.size() && ascii_[c] != nullptr) return *ascii_[c];
    auto it = cells_.find(c);
    if (it == cells_.end()) it = cells_.emplace(c, Draw(c)).first;
    if (c < ascii_.size()) ascii_[c] = &it->second;
    return it->second;
  }

 private:
  GlyphCells() {
    const QFontMetrics m(ReceiptFont());
    width_ = std::max(1, m.horizontalAdvance(QChar('0')));
    height_ = m.lineSpacing();
    ascent_ = m.ascent();
  }
  Cell Draw(char32_t c) const {
    const bool wide = c > 0x7F;
    QImage image(wide ? 2 * width_ : width_, height_, QImage::Format_Grayscale8);
    image.fill(255);
    {
      QPainter p(&image);
      p.setFont(ReceiptFont());
      p.setPen(Qt::black);
      p.drawText(0, ascent_, QString::fromUcs4(&c, 1));
    }
    Cell cell;
    cell.width = image.width();
    cell.pitch = (cell.width + 15) / 16 * 16;
    cell.first_ink = height_;
    for (int y = 0; y < height_; ++y) {
      const uchar* row = image.constScanLine(y);
      cell.pixels.insert(cell.pixels.end(), row, row + cell.width);
      cell.pixels.insert(cell.pixels.end(), static_cast<size_t>(cell.pitch - cell.width), 255);
      if (std::any_of(row, row + cell.width, [](uchar v) { return v != 255; })) {
        cell.first_ink = std::min(cell.first_ink, y);
        cell.end_ink = y + 1;
      }
    }
    return cell;
  }

  std::mutex mu_;
  std::unordered_map<char32_t, Cell> cells_;  // nodes stay put: ascii_ points into them
  std::array<const Cell*, 128> ascii_{};
  int width_ = 0, height_ = 0, ascent_ = 0;
};

// Where the cells go: the picture's pixels, written without a call per row.
struct Canvas {
  uchar* base;
  qsizetype stride;
  int width;
  int height;
};

// Copies the inked rows of `cell` to (x0, y0), clipped to the canvas. Where the canvas has
// room, whole 16-byte pieces go (a fixed-size copy is a single move; a copy of a glyph's odd
// width is a library call): the white beyond the glyph lands where the line is still blank
// or is drawn over by the next character, as lines are drawn left to right.
void CopyCell(const Canvas& to, const GlyphCells::Cell& cell, int x0, int y0) {
  const int end = std::min(cell.end_ink, to.height - y0);
  const uchar* src = cell.pixels.data() + static_cast<size_t>(cell.first_ink) * cell.pitch;
  uchar* dst = to.base + (y0 + cell.first_ink) * to.stride + x0;
  if (x0 + cell.pitch <= to.width) {
    for (int y = cell.first_ink; y < end; ++y, src += cell.pitch, dst += to.stride) {
      for (int at = 0; at < cell.pitch; at += 16) std::memcpy(dst + at, src + at, 16);
    }
    return;
  }
  const int w = std::min(cell.width, to.width - x0);
  if (w <= 0) return;
  for (int y = cell.first_ink; y < end; ++y, src += cell.pitch, dst += to.stride) {
    std::memcpy(dst, src, static_cast<size_t>(w));
  }
}

// The pad's 128 x 64 signature at twice its size, pixel for pixel. The bitmap loads as a
// two-colour image; its bits are read directly (a general conversion costs more than the
// whole text).
void CopyDoubled(QImage* dst, const QImage& signature, int x0, int y0) {
  const QImage mono = signature.format() == QImage::Format_Mono
                          ? signature
                          : signature.convertToFormat(QImage::Format_Mono);
  const QList<QRgb> colours = mono.colorTable();
  uchar gray[2] = {0, 255};
  for (int i = 0; i < 2 && i < colours.size(); ++i) gray[i] = static_cast<uchar>(qGray(colours[i]));
  const int w = std::min(mono.width(), (dst->width() - x0) / 2);
  const int h = std::min(mono.height(), (dst->height() - y0) / 2);
  // Four source pixels (a half byte, first pixel in the high bit) as the eight doubled
  // output pixels, so a byte of the bitmap is two table reads instead of eight bit tests.
  uchar doubled[16][8];
  for (int n = 0; n < 16; ++n) {
    for (int i = 0; i < 4; ++i)
      doubled[n][2 * i] = doubled[n][2 * i + 1] = gray[(n >> (3 - i)) & 1];
  }
  uchar* base = dst->bits();
  const qsizetype stride = dst->bytesPerLine();
  for (int y = 0; y < h; ++y) {
    const uchar* src = mono.constScanLine(y);
    uchar* d0 = base + (y0 + 2 * y) * stride + x0;
    int x = 0;
    for (; x + 8 <= w; x += 8) {
      const uchar byte = src[x >> 3];
      std::memcpy(d0 + 2 * x, doubled[byte >> 4], 8);
      std::memcpy(d0 + 2 * x + 8, doubled[byte & 15], 8);
    }
    for (; x < w; ++x) {
      d0[2 * x] = d0[2 * x + 1] = gray[(src[x >> 3] >> (7 - (x & 7))) & 1];
    }
    std::memcpy(d0 + stride, d0, static_cast<size_t>(2 * w));
  }
}

}  // namespace

QImage RenderReceipt(const QString& text, const QImage& signature, bool signature_block) {
  GlyphCells& cells = GlyphCells::Get();
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  const int margin = 12;
  const int cw = cells.width();
  const int ch = cells.height();
  const int width = std::max(static_cast<int>(kReceiptColumns) * cw, kSignWidth) + 2 * margin;
  const int sign_height = signature_block ? kSignHeight + margin : 0;
  QImage image(width, 2 * margin + ch * static_cast<int>(lines.size()) + sign_height,
               QImage::Format_Grayscale8);
  image.fill(255);
  const Canvas canvas{image.bits(), image.bytesPerLine(), image.width(), image.height()};
  int y = margin;
  {
    std::lock_guard<std::mutex> lock(cells.mu());
    for (const QString& line : lines) {
      int x = margin;
      for (char32_t c : line.toUcs4()) {
        if (c == U' ') {
          x += cw;
          continue;
        }
        const GlyphCells::Cell& cell = cells.Of(c);
        CopyCell(canvas, cell, x, y);
        x += cell.width;
      }
      y += ch;
    }
  }
  if (signature_block && !signature.isNull()) CopyDoubled(&image, signature, margin, y);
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
