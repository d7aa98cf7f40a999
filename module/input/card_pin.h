#ifndef MODULE_INPUT_CARD_PIN_H_
#define MODULE_INPUT_CARD_PIN_H_

#include <string>

#include "module/core/secure_buffer.h"

namespace cardelm {

class DevicePorts;
struct Settings;

// A PIN a card asks for during a reading: what the customer sees and how many digits.
struct CardPinRequest {
  std::string input_text;  // the card field the PIN block is bound to (starred digits as '0')
  std::string title;       // CP949
  std::string label;       // CP949, the entry line
  int min_length = 1;
  int max_length = 8;
  const char* call_name = "";  // the export the keypad's log lines name
  ~CardPinRequest();
};

// On the sign pad when one is configured and free (a reader's port it shares is borrowed),
// else on the screen's keypad. Returns 1 with the PIN block (16 hexadecimal characters) in
// *block, or the entry's negative code with *block empty.
int EnterCardPin(DevicePorts& ports, const Settings& settings, const CardPinRequest& request,
                 SecureBytes* block);

}  // namespace cardelm

#endif  // MODULE_INPUT_CARD_PIN_H_
