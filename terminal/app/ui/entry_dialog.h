#ifndef TERMINAL_APP_UI_ENTRY_DIALOG_H_
#define TERMINAL_APP_UI_ENTRY_DIALOG_H_

#include <QDialog>
#include <QFont>
#include <QRect>
#include <atomic>
#include <string>

#include "terminal/app/entry_line.h"
#include "terminal/setup/kiosk_design.h"

class QKeyEvent;
class QTimer;

namespace ordovan::ui {

// Which character a key gives on the number entry windows: digits from the main row and
// the number pad, "=", and with Shift the characters of the main row's digit keys ("!",
// "@" ... and "~" from the backquote key). 0 for every other key; with Ctrl nothing.
char EntryCharOfKey(const QKeyEvent& event, bool shifted_allowed);

// Where a keypad window goes: without the kiosk design `natural` centred on the primary
// screen; with it the configured rectangle, or the configured size centred when its left or
// top is negative. A rectangle that lies on no screen is centred, and one larger than the
// screen shrinks to it, so the customer can always reach the window.
QRect PlaceEntryWindow(const KioskDesign& design, QSize natural);

// The shared body of the two keypad windows: the typed line, the keys, the one-second
// timer with its wait flag and entry timeout, the colours and fonts of the kiosk design,
// placement, and the result. A window that closes in any way other than confirming or a
// scanner answer (Esc, "취소", Alt+F4, the window manager, the timeout, the flag) ends
// with -4. The subclasses build their controls and lay them out.
class EntryDialog : public QDialog {
  Q_OBJECT

 public:
  struct Keys {
    bool shifted_signs;        // Shift+digit gives its sign (else any Shift/Ctrl key is ignored)
    bool separator_from_keys;  // keyboard entries may set the separator flag
    bool raise_every_tick;     // bring the window back to the top each second
  };

  int result_code() const { return result_; }
  const EntryLine& line() const { return line_; }
  bool separator() const { return line_.separator(); }
  // The typed text, handed over once.
  std::string TakeValue() { return line_.TakeValue(); }
  int seconds_counted() const { return seconds_; }
  // The font size s the window's fonts derive from.
  int font_size() const { return s_; }
  const KioskDesign& design() const { return design_; }

  void done(int r) override;

 protected:
  EntryDialog(const char* object_name, std::atomic<int>& wait, int timeout_s, int max_length,
              int display_mode, const KioskDesign& design, int default_font_size, Keys keys,
              QWidget* parent);

  // Sets the wait flag and starts the timer: the window is now open for its callers.
  void Open(int tick_ms);
  // The look: background, texts and buttons in the design's colours (`button` and
  // `button_text` for the keys), a thin border round `display_name`.
  void ApplyColours(Rgb button, Rgb button_text, const char* display_name);
  // Bold in the design's face (the default face without the design, or when that face is
  // not installed), `pixels` high (at least 1).
  QFont Font(int pixels) const;

  void Append(char c, bool from_keyboard);
  void DeleteOne();
  void ClearAll();
  void Finish(int result);
  // Shows the line on the window.
  virtual void Refresh() = 0;
  // Runs once as the window closes, after its result is settled.
  virtual void OnClosing() {}

  void keyPressEvent(QKeyEvent* event) override;

  std::atomic<int>& wait_;
  EntryLine line_;
  KioskDesign design_;
  int s_;
  int result_ = -1;
  bool closing_ = false;

 private:
  void Tick();

  int timeout_s_;
  Keys keys_;
  int seconds_ = 0;
  bool answered_ = false;
  QTimer* timer_ = nullptr;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_ENTRY_DIALOG_H_
