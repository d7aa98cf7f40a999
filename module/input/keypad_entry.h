#ifndef MODULE_INPUT_KEYPAD_ENTRY_H_
#define MODULE_INPUT_KEYPAD_ENTRY_H_

#include <string>

#include "module/core/secure_buffer.h"
#include "module/core/settings.h"

namespace cardelm {

// One on-screen keypad entry (the kiosk families): a PIN turned into a PIN block at once,
// or a number.
struct KeypadEntryCall {
  const char* name = "";        // log name: "KaloGetKioskPinExTitle", ...
  const char* error_text = "";  // failure line: "Error (Proc_GetKiosk_Pin)", ...
  bool pin = false;
  bool second_layout = false;  // the New forms
  std::string title;           // CP949; empty for the default title
  std::string message;         // CP949; second layout only
  std::string input_text;      // PIN: the text the block is bound to
  int max_length = 16;
};

// The keypad step on its own, with settings already loaded: -95 for a PIN without input
// text (nothing shown), -4 cancelled, timed out or no screen, -84 fewer digits than the
// minimum; else 16 with the PIN block, or the count with the digits, in *result.
int KeypadEntry(const Settings& settings, const KeypadEntryCall& call, SecureBytes* result);

// The whole call: settings, call log (input text starred after 6 characters), the step,
// the failure line. Results as KeypadEntry, or the settings code.
int RunKeypadEntry(const KeypadEntryCall& call, SecureBytes* result);

}  // namespace cardelm

#endif  // MODULE_INPUT_KEYPAD_ENTRY_H_
