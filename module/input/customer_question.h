#ifndef MODULE_INPUT_CUSTOMER_QUESTION_H_
#define MODULE_INPUT_CUSTOMER_QUESTION_H_

#include <array>
#include <string>

#include "module/transport/serial_comm.h"

namespace cardelm {

// A multiple-choice question on the pad: up to four buttons under two title lines.
struct CustomerQuestion {
  int buttons = 0;
  int service_type = 0;
  std::string title1, title2;              // CP949, cut to 26 bytes
  std::array<std::string, 4> button_text;  // CP949, cut to 10 bytes
  int seconds = 0;                         // 0..99 on the pad
  int beep = 0;                            // 0 or 1
  std::string extra;
};

// The pad's control text: count, FS, service type, FS, title 1, FS, title 2, FS, the button
// texts joined by RS, FS, "%02d" seconds, FS, beep, FS, extra data. Texts are cut without
// splitting a double-byte character; control bytes inside them go out as spaces.
std::string QuestionText(const CustomerQuestion& question);

// The chosen button of the pad's answer frame: the digit at position 8, 0 when the answer
// is shorter than 11 bytes or the byte there is not a digit.
int ChosenButton(std::string_view answer);

// The whole call: settings, call log, the pad's busy flag, the entry window in control mode
// with a five-minute idle limit. The chosen button, 0 for none (time-out or no buttons), or
// a negative code.
int AskCustomerQuestion(DevicePorts& ports, const CustomerQuestion& question);

}  // namespace cardelm

#endif  // MODULE_INPUT_CUSTOMER_QUESTION_H_
