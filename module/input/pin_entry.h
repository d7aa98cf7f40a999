#ifndef MODULE_INPUT_PIN_ENTRY_H_
#define MODULE_INPUT_PIN_ENTRY_H_

#include <string_view>

#include "module/core/secure_buffer.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// A PIN on the sign pad: settings, call log (input text starred after 6 characters), the
// card-event listeners stopped, the pad's busy flag, the entry window in PIN mode. 16 with
// the pad's PIN block (16 hexadecimal characters) in *block, or a negative code.
int RunPadPinEntry(DevicePorts& ports, std::string_view input_text, int max_length,
                   SecureBytes* block);

// A number on the sign pad (masking type 0 plain, anything else masked); the message is the
// pad's first line, cut to 16 bytes. The digit count with the digits, or a negative code.
int RunPadNumberEntry(DevicePorts& ports, int masking_type, int max_length,
                      std::string_view message, SecureBytes* digits);

}  // namespace cardelm

#endif  // MODULE_INPUT_PIN_ENTRY_H_
