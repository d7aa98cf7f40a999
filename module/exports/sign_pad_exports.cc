// The sign pad: signatures on the pad and on the screen, the pad's identity, the currency
// choice and messages.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/exports/export_guard.h"
#include "module/input/sign_pad.h"
#include "module/transport/serial_comm.h"

namespace {

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// Copies a text and its NUL; callers pass 8192 bytes, the sign data never comes near it.
void CopyText(char* out, const std::string& text) {
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

KALO_API int KALO_CALL KaloGetSign(int amount, const char* folder, const char* file, char* out) {
  return cardelm::GuardExport("KaloGetSign", [&] {
    cardelm::PadSignRequest request;
    request.amount = amount;
    request.folder = Text(folder);
    request.file = Text(file);
    std::string text;
    int rc = cardelm::GetPadSignature(cardelm::ModulePorts(), request, &text);
    if (rc > 0) CopyText(out, text);
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetSignEx(const char* line1, const char* line2, const char* line3,
                                     const char* line4, const char* folder, const char* file,
                                     char* out) {
  return cardelm::GuardExport("KaloGetSignEx", [&] {
    cardelm::PadSignRequest request;
    request.ex = true;
    request.lines = {Text(line1), Text(line2), Text(line3), Text(line4)};
    request.folder = Text(folder);
    request.file = Text(file);
    std::string text;
    int rc = cardelm::GetPadSignature(cardelm::ModulePorts(), request, &text);
    if (rc > 0) CopyText(out, text);
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetKioskSign(const char* folder, const char* file, char* out) {
  return cardelm::GuardExport("KaloGetKioskSign", [&] {
    std::string text;
    int rc = cardelm::GetKioskSignature(Text(folder), Text(file), &text);
    if (rc > 0) CopyText(out, text);
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetSignPadInfo(char* out) {
  return cardelm::GuardExport("KaloGetSignPadInfo", [&] {
    std::string identity;
    int rc = cardelm::GetSignPadInfo(cardelm::ModulePorts(), &identity);
    if (rc > 0 && out != nullptr) std::memcpy(out, identity.data(), identity.size());
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetSignPadDcc(const char* line1, const char* line2, const char* line3,
                                         const char* amount1, const char* amount2, int seconds,
                                         char* out) {
  return cardelm::GuardExport("KaloGetSignPadDcc", [&] {
    cardelm::DccRequest request;
    request.lines = {Text(line1), Text(line2), Text(line3)};
    request.amount1 = Text(amount1);
    request.amount2 = Text(amount2);
    request.seconds = seconds;
    char choice = 0;
    int rc = cardelm::GetSignPadDcc(cardelm::ModulePorts(), request, &choice);
    if (rc > 0 && out != nullptr) {
      out[0] = choice;
      out[1] = '\0';
    }
    return rc;
  });
}

KALO_API int KALO_CALL KaloSignPadShowMsg(const char* line1, const char* line2, const char* line3,
                                          const char* line4, int seconds) {
  return cardelm::GuardExport("KaloSignPadShowMsg", [&] {
    return cardelm::SignPadShowMsg(cardelm::ModulePorts(),
                                   {Text(line1), Text(line2), Text(line3), Text(line4)}, seconds);
  });
}
