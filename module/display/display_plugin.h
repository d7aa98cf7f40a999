#ifndef MODULE_DISPLAY_DISPLAY_PLUGIN_H_
#define MODULE_DISPLAY_DISPLAY_PLUGIN_H_

#include <functional>
#include <memory>

#include "module/display/customer_display.h"

namespace cardelm {

struct Settings;

// What the module hands a screen library when it creates its display. Both sides are built
// from the same tree in one build, so C++ types may cross; `version` still guards against a
// library left over from another build.
struct DisplayHost {
  int version = 0;
  // The settings of the last load (the window looks come from section DESIGN).
  std::function<std::shared_ptr<const Settings>()> settings;
  // The customer pressed cancel on a window: ends the module's registered device wait. Does
  // not block.
  std::function<void()> user_cancel;
};

inline constexpr int kDisplayPluginVersion = 1;
// The one symbol a screen library exports: creates its display (never destroyed, the
// library is never unloaded), or returns nullptr when it cannot show windows after all.
inline constexpr char kDisplayPluginEntry[] = "CardelmCreateDisplay";
using DisplayPluginEntry = CustomerDisplay* (*)(const DisplayHost* host);
// The screen library beside libcardelm.so.
inline constexpr char kDisplayPluginFile[] = "libcardelm_qtdisplay.so";

}  // namespace cardelm

#endif  // MODULE_DISPLAY_DISPLAY_PLUGIN_H_
