// The kiosk look of the entry windows read from any configuration text: whatever the file
// holds, the sizes stay within what a screen can show and the font size within its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/setup/kiosk_design.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = "[CONFIG]\nKIOSK_CUSTOM_SET=Y\n";
  text.append(reinterpret_cast<const char*>(data), size);
  ordovan::KioskDesign d = ordovan::LoadKioskDesign(platform::IniSnapshot::FromText(text));
  if (d.custom) {
    if (d.width < ordovan::KioskDesign::kMinSide || d.width > ordovan::KioskDesign::kMaxSide ||
        d.height < ordovan::KioskDesign::kMinSide || d.height > ordovan::KioskDesign::kMaxSide ||
        d.font_size > ordovan::KioskDesign::kMaxFontSize || d.font_face.empty()) {
      abort();
    }
  }
  return 0;
}
