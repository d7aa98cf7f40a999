/*
 * Collects a card's PIN as a PIN block, on the sign pad when a sign port is configured and its
 * busy flag can be taken, otherwise on the screen's keypad. Both paths wipe *block first and wipe
 * their copies of the input text afterwards. Any negative result leaves *block empty, and every
 * success is reported as 1.
 */
#include "module/input/card_pin.h"

#include "module/core/settings.h"
#include "module/input/keypad_entry.h"
#include "module/input/pad_entry.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_codes.h"
#include "module/transport/serial_comm.h"
#include "platform/wipe.h"

namespace cardelm {

// The request carries the card text the block is bound to, so it is wiped when the request goes
// away.
CardPinRequest::~CardPinRequest() { platform::SecureWipe(&input_text); }

int EnterCardPin(DevicePorts& ports, const Settings& s, const CardPinRequest& r,
                 SecureBytes* block) {
  platform::SecureWipe(block);
  if (s.sign_port >= 1) {
    // If another holder has the pad's flag, the entry falls through to the keypad; the token goes
    // into the entry so that clearing the flag ends it as a cancel.
    BusyHold pad(SignPadBusyFlag());
    if (pad.ok()) {
      PadEntryRequest entry;
      entry.mode = PadEntryMode::kPin;
      entry.input_text = r.input_text;
      entry.title = r.title;
      entry.lines[0] = r.label;
      entry.min_length = r.min_length;
      entry.max_length = r.max_length;
      entry.hold = &SignPadBusyFlag();
      entry.hold_token = pad.token();
      SecureBytes answer;
      int rc = RunPadEntry(ports, s, entry, &answer);
      platform::SecureWipe(&entry.input_text);
      // A successful entry returns 1 with the answer frame, which becomes 16 uppercase hex
      // characters; the parse returns 16 or -168.
      if (rc == 1) rc = PinBlockOfAnswer(View(answer), block);
      platform::SecureWipe(&answer);
      if (rc == 0) rc = kErrSignParseEtx;  // an answer without a block is no PIN
      if (rc < 0) platform::SecureWipe(block);
      // Turns the 16 of either path into 1.
      return rc < 0 ? rc : 1;
    }
  }
  KeypadEntryCall call;
  call.name = r.call_name;
  call.error_text = "Error (Proc_GetKiosk_Pin)";
  call.pin = true;
  call.title = r.title;
  call.message = r.label;
  call.input_text = r.input_text;
  call.max_length = r.max_length;
  int rc = KeypadEntry(s, call, block);
  platform::SecureWipe(&call.input_text);
  if (rc < 0) platform::SecureWipe(block);
  return rc < 0 ? rc : 1;
}

}  // namespace cardelm
