/*
 * Turns the design settings into checked sizes, places, colours and fonts. Out-of-range values
 * fall back to defaults here, so windows can use the results as they come. PlaceWindow reads the
 * real screens and hands them to PlaceWindowOn, which holds the placing rules. The font helpers
 * use FaceOf and DefaultFace for the face and BoldFont to build the font. Configured text goes
 * through FromCp949.
 */
#include "module/display_qt/ui/looks.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include "platform/text.h"

namespace cardelm::qtdisplay {

// Integer division truncates: 274 x 80 units give 411 x 130 pixels.
QSize DialogSize(int width_units, int height_units) {
  return {width_units * 3 / 2, height_units * 13 / 8};
}

QRect PlaceWindowOn(bool custom, const std::array<int, 4>& pos, QSize default_size,
                    const QRect& primary, const QRect& all_screens) {
  QSize size = default_size;
  bool centre = true;
  QPoint at;
  if (custom) {
    // Width and height are checked one at a time, so a bad width can sit next to a good height.
    const int w = pos[2];
    const int h = pos[3];
    if (w >= 1 && w <= kMaxWindowSide) size.setWidth(w);
    if (h >= 1 && h <= kMaxWindowSide) size.setHeight(h);
    // A place is used only when both left and top are non-negative. It is still dropped for the
    // centre when the whole rectangle meets no screen; touching any screen is enough to keep it.
    if (pos[0] >= 0 && pos[1] >= 0) {
      at = QPoint(pos[0], pos[1]);
      centre = !QRect(at, size).intersects(all_screens);
    }
  }
  if (centre) {
    at = QPoint(primary.x() + (primary.width() - size.width()) / 2,
                primary.y() + (primary.height() - size.height()) / 2);
  }
  return QRect(at, size);
}

QRect PlaceWindow(bool custom, const std::array<int, 4>& pos, QSize default_size) {
  // Falls back to 1024 x 768 at the origin when there is no primary screen. With no screens at
  // all, the primary rectangle is the whole area.
  QRect primary(0, 0, 1024, 768);
  QRect all;
  if (QScreen* s = QGuiApplication::primaryScreen()) primary = s->geometry();
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  if (all.isNull()) all = primary;
  return PlaceWindowOn(custom, pos, default_size, primary, all);
}

QColor ColourOf(const Rgb& rgb, const QColor& fallback) {
  // Each component must lie in 0..255; one bad component rejects the whole colour.
  auto ok = [](int v) { return v >= 0 && v <= 255; };
  if (!ok(rgb.r) || !ok(rgb.g) || !ok(rgb.b)) return fallback;
  return QColor(rgb.r, rgb.g, rgb.b);
}

QString DefaultFace() {
  // Chosen once per process and kept in a function static. The first of the listed faces that is
  // installed wins; otherwise the application's default font family is used.
  static const QString face = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* f : {"NanumGothic", "NanumBarunGothic", "NanumSquareRound"}) {
      if (families.contains(QString::fromLatin1(f))) return QString::fromLatin1(f);
    }
    return QFont().family();
  }();
  return face;
}

QString FaceOf(const std::string& face) {
  // A name of zero or one byte never names a face here.
  if (face.size() <= 1) return DefaultFace();
  const QString name = FromCp949(face);
  return QFontDatabase::hasFamily(name) ? name : DefaultFace();
}

QFont BoldFont(const QString& face, int pixel_height) {
  QFont f(face);
  f.setPixelSize(std::max(1, pixel_height));
  f.setBold(true);
  return f;
}

KeypadFonts KeypadFontSizes(bool custom, const FontSpec& font) {
  // Sizes above kMaxFontHeight, or no custom design, give controls 20 and window 23. Sizes of 4 or
  // less give 5 and 8. A size of 12 gives 12 and 15.
  if (!custom || font.size > kMaxFontHeight) return {20, 23};
  if (font.size <= 4) return {5, 8};
  return {font.size, font.size + 3};
}

int MessageFontHeight(bool custom, const FontSpec& font) {
  if (!custom) return 23;
  return font.size > 9 && font.size <= kMaxFontHeight ? font.size : 20;
}

int CardPromptFontHeight(bool custom, const FontSpec& font) {
  if (!custom) return 23;
  return font.size >= 5 && font.size <= kMaxFontHeight ? font.size : 10;
}

int ContactlessFontHeight(bool custom, const FontSpec& font) {
  if (!custom) return 23;
  return font.size > 9 && font.size <= kMaxFontHeight ? font.size : 20;
}

int SignatureFontHeight(bool custom, const FontSpec& font) {
  if (!custom) return 15;
  return font.size > 4 && font.size <= kMaxFontHeight ? font.size : 15;
}

QFont PictureTextFont(const FontSpec& font) {
  // Any one of an empty face, a size below 2, or a size above 200 gives Arial at 20.
  if (font.face.empty() || font.size < 2 || font.size > kMaxFontHeight) {
    return BoldFont(QStringLiteral("Arial"), 20);
  }
  return BoldFont(FaceOf(font.face), font.size);
}

QRect WindowRelative(const std::array<int, 4>& r, QPoint stored) {
  // A stored place of (100, 50) turns the configured rectangle (130, 70, 40, 20) into (30, 20, 40,
  // 20).
  if (r[2] <= 0 || r[3] <= 0) return {};
  return QRect(r[0] - stored.x(), r[1] - stored.y(), r[2], r[3]);
}

// A null rectangle contains no point. With left 10 and width 20, x = 30 is still inside.
bool InsideInclusive(const QRect& r, QPoint p) {
  if (r.isNull()) return false;
  // QRect's right() is left + width - 1; the configured area includes its far edges.
  return p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() &&
         p.y() <= r.top() + r.height();
}

QString FromCp949(const std::string& cp949) {
  const std::string utf8 = platform::Cp949ToUtf8(cp949);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace cardelm::qtdisplay
