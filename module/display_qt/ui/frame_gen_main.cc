// Draws the frame pictures shipped with the customer windows into PNG files:
//   frame_gen <out dir>
// message_frame.png: the 480 x 120 white rounded frame the prompt buttons carry (what lies
// outside the frame is transparent); signature_frame.png: the frame around the drawing
// areas of the signature windows.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

bool MessageFrame(const QString& path) {
  QImage image(480, 120, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(1, 1, 478, 118), 20, 20);
  QPainterPath inner;
  inner.addRoundedRect(QRectF(8, 8, 464, 104), 14, 14);
  p.fillPath(outer.subtracted(inner), QColor(255, 255, 255));
  p.setPen(QPen(QColor(200, 200, 200), 1.5));
  p.drawPath(outer);
  p.setPen(QPen(QColor(170, 170, 170), 1));
  p.drawPath(inner);
  p.end();
  return image.save(path, "PNG");
}

bool SignatureFrame(const QString& path) {
  QImage image(96, 96, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(0.5, 0.5, 95, 95), 8, 8);
  QPainterPath inner;
  inner.addRect(QRectF(6, 6, 84, 84));
  QLinearGradient shade(0, 0, 0, 96);
  shade.setColorAt(0, QColor(120, 130, 150));
  shade.setColorAt(1, QColor(70, 80, 100));
  p.fillPath(outer.subtracted(inner), shade);
  p.end();
  return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: frame_gen <out dir>\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  const bool ok = MessageFrame(out.filePath(QStringLiteral("message_frame.png"))) &&
                  SignatureFrame(out.filePath(QStringLiteral("signature_frame.png")));
  return ok ? 0 : 1;
}
