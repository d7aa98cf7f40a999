/*
 * Builds the number entry keypad from a fixed template in dialog units: title, rule, prompt,
 * display, two rows of digit keys, delete and clear keys, and cancel and confirm buttons. Each
 * control gets the default layout through Du and is recorded with its template rectangle. When the
 * kiosk design is custom, resizeEvent rescales every recorded control to the window. Buttons call
 * the base class's editing methods and Finish, and Refresh shows the line's display text. The
 * constructor places the window and calls Open last, so the wait flag and timer start only once
 * the controls exist.
 */
#include "terminal/app/ui/key_in_new_dlg.h"

#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>

#include "terminal/app/ui/qt_text.h"

namespace ordovan::ui {
namespace {

// Read by each dialog as it is built; SetTickMs affects only dialogs constructed afterwards.
int g_tick_ms = 1000;
constexpr int kFontSize = 17;  // s without the kiosk design
constexpr int kTemplateW = 240, kTemplateH = 260;

// Dialog units of the template to pixels of the default layout.
QRect Du(QRect r) {
  // Horizontal units scale by 3/2, vertical by 13/8 rounded to nearest. Edges are converted rather
  // than sizes, so controls that touch in the template still touch: (7,14,226,16) becomes x 10, y
  // 23, width 339, height 26, and the whole 240x260 template becomes 360x423.
  auto px = [](int v) { return v * 3 / 2; };
  auto py = [](int v) { return (v * 13 + 4) / 8; };
  return QRect(px(r.x()), py(r.y()), px(r.right() + 1) - px(r.x()), py(r.bottom() + 1) - py(r.y()));
}

}  // namespace

KeyInNewDlg::KeyInNewDlg(const NumberEntryRequest& request, std::atomic<int>& wait,
                         const KioskDesign& design, QWidget* parent)
    : EntryDialog("KeyInNewDlg", wait, request.timeout_s, request.max_length, request.display_mode,
                  design, kFontSize,
                  {.shifted_signs = true, .separator_from_keys = true, .raise_every_tick = true},
                  parent) {
  // Without the design the keys are black text on white.
  const Rgb button_colour = design.custom ? design.button : Rgb{255, 255, 255};
  const Rgb button_text = design.custom ? design.button_text : Rgb{0, 0, 0};
  ApplyColours(button_colour, button_text, "display");
  // Small sizes fall back to fixed heights so the keys stay legible.
  const bool tiny = s_ <= 4;
  // At s 17 the body is 17 px, title 20, display 19 and the two-line keys 15; at s 4 or below the
  // fixed sizes 5, 8, 7 and 3 apply.
  const int body = tiny ? 5 : s_, title_px = tiny ? 8 : s_ + 3, display_px = tiny ? 7 : s_ + 2,
            small = tiny ? 3 : s_ - 2;

  // Records each control with its template rectangle for resizeEvent, then applies the default
  // layout.
  auto place = [this](QWidget* w, QRect du) {
    template_.emplace_back(w, du);
    w->setGeometry(Du(du));
  };
  auto* title = new QLabel(LabelText(request.title), this);
  title->setObjectName(QStringLiteral("title"));
  title->setAlignment(Qt::AlignCenter);
  title->setFont(Font(title_px));
  place(title, QRect(7, 14, 226, 16));
  auto* rule = new QLabel(this);
  rule->setObjectName(QStringLiteral("separatorLine"));
  rule->setStyleSheet(QStringLiteral("background-color: %1;")
                          .arg(design.custom ? QStringLiteral("rgb(%1,%2,%3)")
                                                   .arg(design.text.r)
                                                   .arg(design.text.g)
                                                   .arg(design.text.b)
                                             : QStringLiteral("white")));
  // A label one unit high, in the text colour, draws the rule under the title.
  place(rule, QRect(28, 46, 185, 1));
  auto* prompt = new QLabel(LabelText(request.prompt), this);
  prompt->setObjectName(QStringLiteral("prompt"));
  prompt->setAlignment(Qt::AlignCenter);
  prompt->setFont(Font(body));
  place(prompt, QRect(7, 62, 226, 16));
  display_ = new QLabel(this);
  display_->setObjectName(QStringLiteral("display"));
  display_->setAlignment(Qt::AlignCenter);
  display_->setFont(Font(display_px));
  place(display_, QRect(28, 92, 185, 28));

  auto button = [&](const QString& name, const QString& text, QRect du, int size) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setFont(Font(size));
    b->setFocusPolicy(Qt::NoFocus);  // keys always reach the window's own handling
    b->setAutoDefault(false);
    place(b, du);
    return b;
  };
  // Digits fill two rows of five in key order, 1 to 5 then 6 to 0: i=9 gives '0' at (156,172).
  // Each key is 34 units with a 2 unit gap.
  const char digits[] = "1234567890";
  for (int i = 0; i < 10; ++i) {
    char d = digits[i];
    QRect du(12 + 36 * (i % 5), i < 5 ? 136 : 172, 34, 34);
    // Button presses pass from_keyboard false, so they never set the separator flag.
    connect(button(QStringLiteral("digit%1").arg(QChar(d)), QString(QChar(d)), du, body),
            &QPushButton::clicked, this, [this, d] { Append(d, false); });
  }
  connect(button(QStringLiteral("deleteOne"), QStringLiteral("하나\n지움"), QRect(192, 136, 34, 34),
                 small),
          &QPushButton::clicked, this, [this] { DeleteOne(); });
  connect(button(QStringLiteral("clearAll"), QStringLiteral("전체\n지움"), QRect(192, 172, 34, 34),
                 small),
          &QPushButton::clicked, this, [this] { ClearAll(); });
  connect(
      button(QStringLiteral("cancelButton"), QStringLiteral("취소"), QRect(50, 222, 64, 26), body),
      &QPushButton::clicked, this, [this] { Finish(kEntryCancelled); });
  connect(button(QStringLiteral("confirmButton"), QStringLiteral("확인"), QRect(125, 222, 64, 26),
                 body),
          &QPushButton::clicked, this, [this] { Finish(kEntryConfirmed); });

  // The window's natural size is the whole template through Du, 360x423, unless the design gives
  // its own size.
  setGeometry(PlaceEntryWindow(design, Du(QRect(0, 0, kTemplateW, kTemplateH)).size()));
  // Open comes last, so the wait flag is set only once the window is fully built and placed.
  Open(g_tick_ms);
}

void KeyInNewDlg::SetTickMs(int ms) { g_tick_ms = ms; }

// The display text is taken as Latin-1 bytes.
void KeyInNewDlg::Refresh() { display_->setText(QString::fromLatin1(line_.display().c_str())); }

// Without the design the Du geometry from the constructor stays; the rounded mask is applied in
// both cases.
void KeyInNewDlg::resizeEvent(QResizeEvent* event) {
  EntryDialog::resizeEvent(event);
  if (design_.custom) {
    // The kiosk layout: the template scaled to the window; the prompt is 12/260 tall.
    const int w = width(), h = height();
    for (auto& [widget, du] : template_) {
      // Each edge is scaled on its own and sizes come from the difference, so neighbouring
      // controls keep sharing edges. At 480x520 the key at (12,136,34,34) lands at (24,272) with
      // size 68x68.
      int x = du.x() * w / kTemplateW, y = du.y() * h / kTemplateH;
      int cw = (du.x() + du.width()) * w / kTemplateW - x;
      int ch = (du.y() + du.height()) * h / kTemplateH - y;
      // The prompt takes 12/260 of the height instead of its 16 template units, e.g. 24 px at
      // height 520; no height falls below 1.
      if (widget == findChild<QWidget*>(QStringLiteral("prompt"))) ch = 12 * h / kTemplateH;
      widget->setGeometry(x, y, cw, ch < 1 ? 1 : ch);
    }
  }
  // The mask clips the frameless window to a rectangle with 20 px rounded corners; it is rebuilt
  // here because it depends on the size.
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 20, 20);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace ordovan::ui
