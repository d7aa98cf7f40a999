// The sign pad: signatures on the pad and on the screen, the pad's identity, the currency
// choice and messages.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/input/sign_pad.h"
#include "module/transport/serial_comm.h"

namespace {

// The documented buffers: the sign text and its NUL in 8192 bytes (the sign data never comes
// near it), the pad's 121 identity bytes alone.
constexpr size_t kSignTextOut = 8192;
// The pad's identity is copied as 121 bytes with no NUL, unlike the sign text, which always gets
// one.
constexpr size_t kIdentityOut = 121;

// Copies a text and its NUL.
void CopyText(char* out, std::string& text) {
  // The NUL is always written within kSignTextOut, so a text that reaches the limit is cut to make
  // room for it.
  cardelm::CopyOut(&text, out, kSignTextOut, cardelm::Nul::kAlways);
}

}  // namespace

KALO_API int KALO_CALL KaloGetSign(int amount, const char* folder, const char* file, char* out) {
  return cardelm::GuardExport("KaloGetSign", [&] {
    cardelm::PadSignRequest request;
    // The amount form fills only the amount, folder and file; ex stays unset and no display lines
    // are sent.
    request.amount = amount;
    request.folder = cardelm::CallerString(folder);
    request.file = cardelm::CallerString(file);
    std::string text;
    int rc = cardelm::GetPadSignature(cardelm::ModulePorts(), request, &text);
    // `out` is written only on success; a failure leaves the caller's buffer as it was.
    if (rc > 0) CopyText(out, text);
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetSignEx(const char* line1, const char* line2, const char* line3,
                                     const char* line4, const char* folder, const char* file,
                                     char* out) {
  return cardelm::GuardExport("KaloGetSignEx", [&] {
    cardelm::PadSignRequest request;
    // The Ex form sends four display lines instead of an amount.
    request.ex = true;
    request.lines = {cardelm::CallerString(line1), cardelm::CallerString(line2),
                     cardelm::CallerString(line3), cardelm::CallerString(line4)};
    request.folder = cardelm::CallerString(folder);
    request.file = cardelm::CallerString(file);
    std::string text;
    int rc = cardelm::GetPadSignature(cardelm::ModulePorts(), request, &text);
    if (rc > 0) CopyText(out, text);
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetKioskSign(const char* folder, const char* file, char* out) {
  return cardelm::GuardExport("KaloGetKioskSign", [&] {
    std::string text;
    // The kiosk signature takes only folder and file and is called without ModulePorts.
    int rc = cardelm::GetKioskSignature(cardelm::CallerString(folder), cardelm::CallerString(file),
                                        &text);
    if (rc > 0) CopyText(out, text);
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetSignPadInfo(char* out) {
  return cardelm::GuardExport("KaloGetSignPadInfo", [&] {
    std::string identity;
    int rc = cardelm::GetSignPadInfo(cardelm::ModulePorts(), &identity);
    // The identity is copied only on success.
    if (rc > 0) cardelm::CopyOut(&identity, out, kIdentityOut, cardelm::Nul::kNone);
    return rc;
  });
}

KALO_API int KALO_CALL KaloGetSignPadDcc(const char* line1, const char* line2, const char* line3,
                                         const char* amount1, const char* amount2, int seconds,
                                         char* out) {
  return cardelm::GuardExport("KaloGetSignPadDcc", [&] {
    cardelm::DccRequest request;
    request.lines = {cardelm::CallerString(line1), cardelm::CallerString(line2),
                     cardelm::CallerString(line3)};
    request.amount1 = cardelm::CallerString(amount1);
    request.amount2 = cardelm::CallerString(amount2);
    request.seconds = seconds;
    // The pad's currency choice arrives as a single character. A null `out` is accepted: the
    // choice is then dropped but rc is still returned.
    char choice = 0;
    int rc = cardelm::GetSignPadDcc(cardelm::ModulePorts(), request, &choice);
    if (rc > 0 && out != nullptr) {
      // Writes exactly two bytes, the choice and a NUL, so the caller's buffer needs at least two.
      out[0] = choice;
      out[1] = '\0';
    }
    return rc;
  });
}

KALO_API int KALO_CALL KaloSignPadShowMsg(const char* line1, const char* line2, const char* line3,
                                          const char* line4, int seconds) {
  return cardelm::GuardExport("KaloSignPadShowMsg", [&] {
    // The four lines are passed as one braced list, together with the display time in seconds; the
    // result code is the whole answer.
    return cardelm::SignPadShowMsg(cardelm::ModulePorts(),
                                   {cardelm::CallerString(line1), cardelm::CallerString(line2),
                                    cardelm::CallerString(line3), cardelm::CallerString(line4)},
                                   seconds);
  });
}
