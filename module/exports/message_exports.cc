// The waiting message on the POS screen.
#include <string>

#include "include/cardelm.h"
#include "module/core/module_state.h"
#include "module/display/message_window.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"

extern "C" {

// Show is the only one of the three that loads the module settings first; SetMsg and Close act on
// the window instance as Show left it, and a throw in any of them is only logged by the void
// guard.
KALO_API void KALO_CALL KaloMessageShow(const char* text) {
  cardelm::GuardVoidExport("KaloMessageShow", [&] {
    cardelm::LoadModuleSettings();
    cardelm::MessageWindow::Instance().Show(cardelm::CallerString(text));
  });
}

KALO_API void KALO_CALL KaloMessageSetMsg(const char* text) {
  cardelm::GuardVoidExport("KaloMessageSetMsg", [&] {
    cardelm::MessageWindow::Instance().SetText(cardelm::CallerString(text));
  });
}

KALO_API void KALO_CALL KaloMessageClose() {
  cardelm::GuardVoidExport("KaloMessageClose", [&] { cardelm::MessageWindow::Instance().Close(); });
}

}  // extern "C"
