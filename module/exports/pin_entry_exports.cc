// PIN and number entry: on the sign pad and on the on-screen keypad.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/core/secure_buffer.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/input/keypad_entry.h"
#include "module/input/pin_entry.h"
#include "module/transport/serial_comm.h"
#include "platform/wipe.h"

namespace {

using cardelm::KeypadEntryCall;
using cardelm::SecureBytes;

// Maximum entry length for the forms that take no maxLen: KaloGetPin, KaloGetMsg, KaloGetKioskPin
// and KaloGetKioskMsg.
constexpr int kDefaultMax = 16;

// The result's bytes go to the caller without a terminator: a PIN block or at most 16 digits
// (the PIN buffer is 16 bytes).
constexpr size_t kEntryOut = 16;
// Copies the entry result to out only when rc is positive, with kEntryOut as the cap and no
// terminator; on zero or a negative code out is left as the caller gave it, and rc passes through
// unchanged.
int CopyOut(int rc, SecureBytes& value, char* out) {
  if (rc > 0) cardelm::CopyOut(&value, out, kEntryOut, cardelm::Nul::kNone);
  return rc;
}

// Both KaloGetPin and KaloGetPinEx come here, so both log faults as KaloGetPinEx. The input is
// copied into a local string so that it can be wiped, together with the PIN block, once the block
// has been copied out.
int PadPin(const char* input, int max_length, char* out) {
  return cardelm::GuardExport("KaloGetPinEx", [&] {
    std::string text = cardelm::CallerString(input);
    SecureBytes block;
    int rc = CopyOut(cardelm::RunPadPinEntry(cardelm::ModulePorts(), text, max_length, &block),
                     block, out);
    platform::SecureWipe(&text);
    platform::SecureWipe(&block);
    return rc;
  });
}

// Shared by all three GetMsg forms, which therefore log faults under one name; masking and
// max_length go to the pad unchanged, and the digits are wiped after the copy.
int PadNumber(int masking, int max_length, const char* message, char* out) {
  return cardelm::GuardExport("KaloGetMsgEx", [&] {
    SecureBytes digits;
    int rc = CopyOut(cardelm::RunPadNumberEntry(cardelm::ModulePorts(), masking, max_length,
                                                cardelm::CallerString(message), &digits),
                     digits, out);
    platform::SecureWipe(&digits);
    return rc;
  });
}

// Takes the call by value so that its copy of the input text can be wiped here along with the
// result; faults are logged under call.name.
int Keypad(KeypadEntryCall call, char* out) {
  return cardelm::GuardExport(call.name, [&] {
    SecureBytes result;
    int rc = CopyOut(cardelm::RunKeypadEntry(call, &result), result, out);
    platform::SecureWipe(&call.input_text);
    platform::SecureWipe(&result);
    return rc;
  });
}

// Builds a PIN call for the keypad; a null title, message or input is passed through CallerString
// like any other caller text.
KeypadEntryCall KioskPin(const char* name, const char* error_text, bool second_layout,
                         const char* title, const char* message, const char* input, int max) {
  KeypadEntryCall call;
  call.name = name;
  call.error_text = error_text;
  call.pin = true;
  call.second_layout = second_layout;
  call.title = cardelm::CallerString(title);
  call.message = cardelm::CallerString(message);
  call.input_text = cardelm::CallerString(input);
  call.max_length = max;
  return call;
}

// The same for number entry: pin and input_text keep their defaults.
KeypadEntryCall KioskMsg(const char* name, const char* error_text, bool second_layout,
                         const char* title, const char* message, int max) {
  KeypadEntryCall call;
  call.name = name;
  call.error_text = error_text;
  call.second_layout = second_layout;
  call.title = cardelm::CallerString(title);
  call.message = cardelm::CallerString(message);
  call.max_length = max;
  return call;
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloGetPin(const char* input, char* out) {
  return PadPin(input, kDefaultMax, out);
}

KALO_API int KALO_CALL KaloGetPinEx(const char* input, int maxLen, char* out) {
  return PadPin(input, maxLen, out);
}

// KaloGetMsg2 and KaloGetMsgEx below make the same call; this form fixes the length at
// kDefaultMax.
KALO_API int KALO_CALL KaloGetMsg(int maskingType, const char* message, char* out) {
  return PadNumber(maskingType, kDefaultMax, message, out);
}

KALO_API int KALO_CALL KaloGetMsg2(int maskingType, int maxLen, const char* message, char* out) {
  return PadNumber(maskingType, maxLen, message, out);
}

KALO_API int KALO_CALL KaloGetMsgEx(int maskingType, int maxLen, const char* message, char* out) {
  return PadNumber(maskingType, maxLen, message, out);
}

// The three kiosk PIN forms without a message share one log name and error text and differ only in
// title and length; this one has neither title nor length and uses kDefaultMax.
KALO_API int KALO_CALL KaloGetKioskPin(const char* input, char* out) {
  return Keypad(KioskPin("KaloGetKioskPinExTitle", "Error (Proc_GetKiosk_Pin)", false, nullptr,
                         nullptr, input, kDefaultMax),
                out);
}

KALO_API int KALO_CALL KaloGetKioskPinEx(const char* input, int maxLen, char* out) {
  return Keypad(KioskPin("KaloGetKioskPinExTitle", "Error (Proc_GetKiosk_Pin)", false, nullptr,
                         nullptr, input, maxLen),
                out);
}

KALO_API int KALO_CALL KaloGetKioskPinExTitle(const char* title, const char* input, int maxLen,
                                              char* out) {
  return Keypad(KioskPin("KaloGetKioskPinExTitle", "Error (Proc_GetKiosk_Pin)", false, title,
                         nullptr, input, maxLen),
                out);
}

// Only the New form selects the second layout and passes a message, under its own log name and
// error text.
KALO_API int KALO_CALL KaloGetKioskPinExNew(const char* title, const char* message,
                                            const char* input, int maxLen, char* out) {
  return Keypad(KioskPin("KaloGetKioskPinExNew", "Error (Proc_GetKiosk_Pin_Ex_New)", true, title,
                         message, input, maxLen),
                out);
}

// The kiosk number forms follow the same pattern as the PIN forms above, but carry no input text.
KALO_API int KALO_CALL KaloGetKioskMsg(char* out) {
  return Keypad(KioskMsg("KaloGetKioskMsgExTitle", "Error (Proc_GetKiosk_Msg)", false, nullptr,
                         nullptr, kDefaultMax),
                out);
}

KALO_API int KALO_CALL KaloGetKioskMsgEx(int maxLen, char* out) {
  return Keypad(KioskMsg("KaloGetKioskMsgExTitle", "Error (Proc_GetKiosk_Msg)", false, nullptr,
                         nullptr, maxLen),
                out);
}

KALO_API int KALO_CALL KaloGetKioskMsgExTitle(const char* title, int maxLen, char* out) {
  return Keypad(KioskMsg("KaloGetKioskMsgExTitle", "Error (Proc_GetKiosk_Msg)", false, title,
                         nullptr, maxLen),
                out);
}

KALO_API int KALO_CALL KaloGetKioskMsgExNew(const char* title, const char* message, int maxLen,
                                            char* out) {
  return Keypad(KioskMsg("KaloGetKioskMsgExNew", "Error (Proc_GetKiosk_Msg_Ex_New)", true, title,
                         message, maxLen),
                out);
}

}  // extern "C"
