#include "module/display_qt/ui/gui_thread.h"
#include "module/display_qt/ui/qt_display.h"

// The library's one export.
extern "C" __attribute__((visibility("default"))) cardelm::CustomerDisplay* CardelmCreateDisplay(
    const cardelm::DisplayHost* host) {
  if (host == nullptr || host->version != cardelm::kDisplayPluginVersion) return nullptr;
  if (!cardelm::qtdisplay::StartGuiThread()) return nullptr;
  // Created once per load and never destroyed: the module keeps it for the process.
  return new cardelm::qtdisplay::QtDisplay(*host);
}
