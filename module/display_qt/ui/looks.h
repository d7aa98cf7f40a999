#ifndef MODULE_DISPLAY_QT_UI_LOOKS_H_
#define MODULE_DISPLAY_QT_UI_LOOKS_H_

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <string>

#include "module/core/settings.h"

// How the customer windows look: sizes, places, colours and fonts from section DESIGN,
// with every value checked. A value that is malformed, out of range or names something that
// is not there gives the default look for that value, never a window off every screen.
namespace cardelm::qtdisplay {

inline constexpr int kCornerRadius = 20;
inline constexpr int kPadWindowCornerRadius = 35;
// Sizes beyond this are no window size anybody configured on purpose.
inline constexpr int kMaxWindowSide = 16384;
// Font heights beyond this are taken as malformed.
inline constexpr int kMaxFontHeight = 200;
// Pictures beyond these are refused unread (a file is not allowed to exhaust memory).
inline constexpr int kMaxPictureSide = 8192;
inline constexpr qint64 kMaxPicturePixels = 16LL * 1024 * 1024;

// Dialog templates are sized in dialog units; at the system font one unit is 1.5 pixels
// across and 1.625 down.
QSize DialogSize(int width_units, int height_units);

// The frame of a window: `pos` is left, top, width, height from the configuration (custom
// design), or unused without it. Without custom design the window takes `default_size`,
// centred on `screen`. With it: a width or height below 1 or beyond kMaxWindowSide keeps
// the default for that side; a negative left or top centres the window; a place that
// would put the window on no screen at all centres it too.
QRect PlaceWindow(bool custom, const std::array<int, 4>& pos, QSize default_size);
// The same against explicit screens (tests).
QRect PlaceWindowOn(bool custom, const std::array<int, 4>& pos, QSize default_size,
                    const QRect& primary, const QRect& all_screens);

// A configured colour, or `fallback` when a component lies outside 0..255.
QColor ColourOf(const Rgb& rgb, const QColor& fallback);

// The face for a configured name: used only when longer than one character and installed;
// otherwise the default face (a Hangul face when one is installed).
QString FaceOf(const std::string& face);
QString DefaultFace();
// A bold font of `pixel_height` in `face`.
QFont BoldFont(const QString& face, int pixel_height);

// Font heights by window, after the rules of each window.
struct KeypadFonts {
  int controls;
  int window;  // title and entry line
};
KeypadFonts KeypadFontSizes(bool custom, const FontSpec& font);
int MessageFontHeight(bool custom, const FontSpec& font);
int CardPromptFontHeight(bool custom, const FontSpec& font);  // card-reading, cash IC
int ContactlessFontHeight(bool custom, const FontSpec& font);
int SignatureFontHeight(bool custom, const FontSpec& font);
// The text drawn on a card-reading picture: the face and size of KIOSK_IC_FONT, "Arial" at
// 20 when the face is empty or the size below 2.
QFont PictureTextFont(const FontSpec& font);

// A rectangle of the configuration (left, top, width, height) moved by the window's
// stored place, in window coordinates; null when width or height is not positive.
QRect WindowRelative(const std::array<int, 4>& screen_rect, QPoint stored);
// Edges included.
bool InsideInclusive(const QRect& r, QPoint p);

// CP949 at the seam, UTF-8 inside Qt.
QString FromCp949(const std::string& cp949);

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_LOOKS_H_
