#ifndef TERMINAL_SETUP_KIOSK_DESIGN_H_
#define TERMINAL_SETUP_KIOSK_DESIGN_H_

#include <string>

#include "platform/ini/ini_file.h"
#include "terminal/service/operator_ui.h"

namespace ordovan {

// The look of the on-screen entry windows on an unattended kiosk (CONFIG/KIOSK_CUSTOM_SET
// "Y"), read from section DESIGN as the module reads it. Every value is checked on its own:
// one that is malformed keeps its default.
struct KioskDesign {
  bool custom = false;
  // KIOSK_PIN_DIALOG_POS "left,top,width,height": a negative left or top centres the window;
  // width and height are at least 400 and at most kMaxSide.
  int left = -1;
  int top = -1;
  int width = 400;
  int height = 400;
  Rgb background{0, 0, 0};           // KIOSK_PIN_BG_COLOR
  Rgb button{255, 255, 255};         // KIOSK_PIN_BTN_COLOR
  Rgb text{255, 255, 255};           // KIOSK_PIN_FONT_COLOR
  Rgb button_text{0, 0, 0};          // KIOSK_PIN_BTN_FONT_COLOR
  std::string font_face = "System";  // KIOSK_PIN_FONT "face,size" (face CP949)
  int font_size = 15;

  static constexpr int kMinSide = 400;
  static constexpr int kMaxSide = 16384;
  static constexpr int kMaxFontSize = 200;
};

KioskDesign LoadKioskDesign(const platform::IniSnapshot& ini);
KioskDesign LoadKioskDesign(const std::string& config_path);

}  // namespace ordovan

#endif  // TERMINAL_SETUP_KIOSK_DESIGN_H_
