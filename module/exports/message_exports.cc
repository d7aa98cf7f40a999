// The waiting message on the POS screen.
#include <string>

#include "include/cardelm.h"
#include "module/core/message_window.h"
#include "module/core/module_state.h"

extern "C" {

KALO_API void KALO_CALL KaloMessageShow(const char* text) {
  try {
    cardelm::LoadModuleSettings();
    cardelm::MessageWindow::Instance().Show(text != nullptr ? text : "");
  } catch (...) {
  }
}

KALO_API void KALO_CALL KaloMessageSetMsg(const char* text) {
  try {
    cardelm::MessageWindow::Instance().SetText(text != nullptr ? text : "");
  } catch (...) {
  }
}

KALO_API void KALO_CALL KaloMessageClose() {
  try {
    cardelm::MessageWindow::Instance().Close();
  } catch (...) {
  }
}

}  // extern "C"
