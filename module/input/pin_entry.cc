/*
 * Runs PIN entry and number entry on the sign pad. Each entry point first wipes its output. It
 * then opens a DeviceCall, returning its result at once when the call is refused, and logs a call
 * line. RunPadCall stops the card listeners, holds the pad and checks its port, clamps the lengths
 * and runs the entry window. An answer of 1 is turned into the PIN block or the digits. The answer
 * buffer is wiped once the call is over, and a positive result is logged only as that many stars.
 */
#include "module/input/pin_entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "module/core/module_state.h"
#include "module/input/pad_entry.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

// Limit on the message shown as the pad's first line; CutWholeChars keeps whole characters within
// it.
constexpr size_t kPadMessageMax = 16;

// The per-entry part of RunPadCall, so that each entry logs its own failure line.
struct PadCall {
  const char* error_text;  // the failure line of a negative window result
};

// Steps 2 to 6 shared by both entries, once the settings are loaded and the call logged.
int RunPadCall(DevicePorts& ports, DeviceCall& frame, const PadCall& call, PadEntryRequest* request,
               SecureBytes* answer) {
  const Settings& s = frame.settings();
  // The card-event listeners hold the readers (and may share the pad's port): they go first.
  StopCardListeners();
  // This only notes a running callback in the log; the entry goes on regardless.
  if (AnyCardCallbackRunning()) Log().Line("Callback IS RUNNING");

  // A failed Hold or unset port returns the frame's result; PortSet is not tried when Hold fails.
  if (!frame.Hold(SignPadDevice()) || !frame.PortSet(s.sign_port, kErrPadPortNotSet)) {
    return frame.result();
  }
  // The request is changed in place, so the caller sees the clamped max_length afterwards
  // (RunPadNumberEntry relies on this). The busy flag and the frame's token travel with the
  // request into the entry window.
  request->max_length = ClampEntryLength(request->max_length);
  request->min_length = kEntryMinLength;
  request->hold = &SignPadBusyFlag();
  request->hold_token = frame.token();
  int rc = RunPadEntry(ports, s, *request, answer);
  // The pad is released before the answer is interpreted, whatever rc is.
  frame.Release();
  if (rc < 0) Log().Error(call.error_text, rc);
  return rc;
}

// Only a positive count is written, and as that many '*' characters, so neither a PIN block nor
// entered digits ever reach the log.
void LogResult(int rc) {
  if (rc <= 0) return;
  const std::string stars(static_cast<size_t>(rc), '*');
  Log().Write(kLogPosSend, rc, stars, rc);
}

}  // namespace

int RunPadPinEntry(DevicePorts& ports, std::string_view input_text, int max_length,
                   SecureBytes* block) {
  // Wiped first, so every failing return leaves `block` empty.
  platform::SecureWipe(block);
  DeviceCall frame("KaloGetPinEx");
  if (!frame.ok()) return frame.result();
  const Settings* s = &frame.settings();
  {
    const std::string shown = MaskedCopy(input_text, 6, input_text.size());
    char line[512];
    std::snprintf(line, sizeof line,
                  "KaloGetPinEx [com_port : %d, baud_rate : %s, timeout : %d, "
                  "input_pin_block : %s, maxLen : %d]",
                  s->sign_port, s->sign_baudrate.c_str(), s->sign_timeout_ticks, shown.c_str(),
                  max_length);
    frame.LogCall(line);
  }
  PadEntryRequest request;
  request.mode = PadEntryMode::kPin;
  request.input_text = std::string(input_text);
  request.max_length = max_length;
  SecureBytes answer;
  int rc = RunPadCall(ports, frame, {"Error (Proc_GetSignpad_Pin)"}, &request, &answer);
  // The copy of the input text is wiped as soon as the pad no longer needs it, before the block is
  // taken out of the answer.
  platform::SecureWipe(&request.input_text);
  if (rc == 1) {
    // A window result of 1 becomes the block length (16) here, or a negative code that is logged
    // with the same failure line.
    rc = PinBlockOfAnswer(View(answer), block);
    if (rc < 0) Log().Error("Error (Proc_GetSignpad_Pin)", rc);
  }
  platform::SecureWipe(&answer);
  LogResult(rc);
  return rc;
}

int RunPadNumberEntry(DevicePorts& ports, int masking_type, int max_length,
                      std::string_view message, SecureBytes* digits) {
  platform::SecureWipe(digits);
  DeviceCall frame("KaloGetMsg");
  if (!frame.ok()) return frame.result();
  const Settings* s = &frame.settings();
  const std::string shown_message(platform::CutWholeChars(message, kPadMessageMax));
  {
    char line[512];
    std::snprintf(line, sizeof line,
                  "KaloGetMsgEx [com_port : %d, baud_rate : %s, timeout : %d, show_msg : %s, "
                  "maskingType : %d ,maxLen : %d]",
                  s->sign_port, s->sign_baudrate.c_str(), s->sign_timeout_ticks,
                  shown_message.c_str(), masking_type, max_length);
    frame.LogCall(line);
  }
  PadEntryRequest request;
  request.mode = masking_type == 0 ? PadEntryMode::kNumber : PadEntryMode::kMaskedNumber;
  request.lines[0] = shown_message;
  request.max_length = max_length;
  SecureBytes answer;
  int rc = RunPadCall(ports, frame, {"Error (Proc_GetSignpad_Msg)"}, &request, &answer);
  if (rc == 1) {
    // request.max_length is the clamped value RunPadCall left in the request, so digits are
    // bounded the same way the pad was.
    rc = DigitsOfAnswer(View(answer), request.max_length, digits);
    if (rc < 0) Log().Error("Error (Proc_GetSignpad_Msg)", rc);
  }
  platform::SecureWipe(&answer);
  LogResult(rc);
  return rc;
}

}  // namespace cardelm
