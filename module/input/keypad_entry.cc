/*
 * Runs PIN or number entry on the screen's keypad through the customer display, checks the digits
 * and their count, and for a PIN turns them at once into an encrypted PIN block bound to the input
 * text. KeypadEntry is the bare step for callers that already hold settings. RunKeypadEntry wraps
 * it with the call's settings, a starred log line and a failure line.
 */
#include "module/input/keypad_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/input/pad_entry.h"
#include "module/input/pin_block.h"
#include "module/transport/device_call.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {

int KeypadEntry(const Settings& s, const KeypadEntryCall& call, SecureBytes* result) {
  platform::SecureWipe(result);
  // Refused before anything is shown, because a PIN block cannot be bound to nothing.
  if (call.pin && call.input_text.empty()) return kErrKeypadNoInput;
  KeypadRequest request;
  request.title = call.title.empty() ? KO("비밀번호를 입력해 주세요") : call.title;
  request.message = call.message;
  request.second_layout = call.second_layout;
  request.masked = true;
  // The caller cannot lower the minimum: at least one digit is always required.
  request.min_length = kEntryMinLength;
  // A maximum of 0 becomes 1, and 40 becomes 16.
  request.max_length = ClampEntryLength(call.max_length);
  // The window ticks once a second; SIGN_TIMEOUT is held in half-second steps.
  request.timeout_seconds = std::max(1, s.sign_timeout_ticks / 2);

  KeypadAnswer answer = Context().display->AskKeypad(request);
  int rc = 0;
  // Cancel, time-out and no screen all come back as something other than kDone, and all map to -4.
  if (answer.outcome != DisplayOutcome::kDone) {
    rc = kErrKeypadCancelled;
  } else if (!platform::AllDigits(answer.digits) ||
             answer.digits.size() > static_cast<size_t>(request.max_length) ||
             answer.digits.size() < static_cast<size_t>(request.min_length)) {
    // Rejects letters and counts outside 1..max, so MakePinBlock only ever sees plain digits.
    rc = kErrPadCancelled;
  } else if (call.pin) {
    char block[17] = {};
    if (MakePinBlock(answer.digits, call.input_text, block) == kPinBlockHexLength) {
      *result = ToSecure(std::string_view(block, kPinBlockHexLength));
      rc = kPinBlockHexLength;
    } else {
      // Digits were checked above, so only the cipher can have failed: nothing the
      // customer did, and no code of the keypad's own says so.
      rc = KALO_ERR_INTERNAL;
    }
    // The clear hex stays on the stack only as long as the copy into *result takes.
    platform::SecureWipe(block, sizeof block);
  } else {
    *result = ToSecure(answer.digits);
    // For a number, the result is the digit count: "1234" gives 4.
    rc = static_cast<int>(answer.digits.size());
  }
  platform::SecureWipe(&answer.digits);
  return rc;
}

int RunKeypadEntry(const KeypadEntryCall& call, SecureBytes* result) {
  platform::SecureWipe(result);
  DeviceCall frame(call.name);
  if (!frame.ok()) return frame.result();
  const Settings* s = &frame.settings();
  char line[512];
  if (call.pin) {
    const std::string shown = MaskedCopy(call.input_text, 6, call.input_text.size());
    std::snprintf(line, sizeof line, "%s [timeout : %d, input_pin_block : %s, maxLen : %d]",
                  call.name, s->sign_timeout_ticks, shown.c_str(), call.max_length);
  } else {
    std::snprintf(line, sizeof line, "%s [timeout : %d, maxLen : %d]", call.name,
                  s->sign_timeout_ticks, call.max_length);
  }
  frame.LogCall(line, kLogKioskRecv);
  int rc = KeypadEntry(*s, call, result);
  // Failures are logged with the caller's error_text and skip Finish.
  if (rc <= 0) {
    Log().Error(call.error_text, rc);
    return rc;
  }
  // The logged result is stars of the result's length: 16 for a PIN block, four for "1234", so no
  // digit reaches the log.
  return frame.Finish(rc, std::string(static_cast<size_t>(rc), '*'), kLogKioskSend);
}

}  // namespace cardelm
