/*
 * Builds the sign pad's control text for a multiple-choice question, runs it through the pad's
 * entry window in control mode, and reads the chosen button back out of the answer frame.
 * AskCustomerQuestion first needs a DeviceCall that is ok, because the settings come from it. It
 * then logs the call, takes the pad's busy flag, checks the sign port and hands the flag's token
 * to RunPadEntry. Finish closes the call with the button number, with 0 on a time-out, or with a
 * negative code.
 */
#include "module/input/customer_question.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/core/module_state.h"
#include "module/input/pad_entry.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

// Byte limits, not character limits: Field cuts to them without splitting a double-byte character.
constexpr size_t kTitleMax = 26;
constexpr size_t kButtonMax = 10;
// Five minutes of 500 ms steps: a customer reading four choices needs longer than a PIN.
constexpr int kQuestionIdleSteps = 600;

std::string Field(std::string_view text, size_t max) {
  std::string out(platform::CutWholeChars(text, max));
  for (char& c : out) {
    // A tab (0x09) or CR becomes a space, so it cannot end an FS-separated field early.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

// One digit fields: a value that would take two digits would shift every field after it.
char Digit(int n, int max) { return static_cast<char>('0' + std::clamp(n, 0, max)); }

}  // namespace

std::string QuestionText(const CustomerQuestion& q) {
  std::string t;
  // Out-of-range counts are pinned rather than widened: buttons 5 goes out as '4', and -1 goes out
  // as '0'.
  t += Digit(q.buttons, 4);
  t += ascii::kFs;
  t += Digit(q.service_type, 9);
  t += ascii::kFs;
  t += Field(q.title1, kTitleMax);
  t += ascii::kFs;
  t += Field(q.title2, kTitleMax);
  t += ascii::kFs;
  // All four button texts are always written, empty ones included, so the field always holds three
  // RS bytes: "Yes", "No", "", "" gives Yes RS No RS RS.
  for (size_t i = 0; i < q.button_text.size(); ++i) {
    if (i > 0) t += ascii::kRs;
    t += Field(q.button_text[i], kButtonMax);
  }
  t += ascii::kFs;
  // Written as two digits after clamping: 7 gives "07", and 150 gives "99".
  const int seconds = std::clamp(q.seconds, 0, 99);
  t += static_cast<char>('0' + seconds / 10);
  t += static_cast<char>('0' + seconds % 10);
  t += ascii::kFs;
  // Any nonzero beep value is sent as '1'.
  t += q.beep != 0 ? '1' : '0';
  t += ascii::kFs;
  t += q.extra;  // the firmware's own data, passed on as it is
  return t;
}

int ChosenButton(std::string_view answer) {
  // A digit at offset 8 of a frame at least 11 bytes long; anything else counts as no choice.
  if (answer.size() < 11) return 0;
  const char c = answer[8];
  return (c >= '0' && c <= '9') ? c - '0' : 0;
}

int AskCustomerQuestion(DevicePorts& ports, const CustomerQuestion& q) {
  DeviceCall call("KaloCustomerQuestion");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  char line[1024];
  // The log line shows the caller's raw values, before clamping and cutting, and snprintf stops it
  // at 1023 bytes.
  std::snprintf(line, sizeof line,
                "KaloCustomerQuestion ( btnCnt : %d, serviceType : %d, titleMsg1 : |%s|, "
                "titleMsg2 : |%s|, btnMsg1 : |%s|, btnMsg2 : |%s|, btnMsg3 : |%s|, "
                "btnMsg4 : |%s|, timeout : %d, isBeep : %d, etcData : %s)",
                q.buttons, q.service_type, q.title1.c_str(), q.title2.c_str(),
                q.button_text[0].c_str(), q.button_text[1].c_str(), q.button_text[2].c_str(),
                q.button_text[3].c_str(), q.seconds, q.beep, q.extra.c_str());
  call.LogCall(line);
  // A failed hold or an unset sign port ends the call with the code the call object recorded.
  if (!call.Hold(SignPadDevice()) || !call.PortSet(s->sign_port, kErrPadPortNotSet)) {
    return call.result();
  }
  PadEntryRequest request;
  request.mode = PadEntryMode::kControl;
  request.control_text = QuestionText(q);
  // The entry window on the screen shows the same cut and cleaned titles the pad gets.
  request.title = Field(q.title1, kTitleMax);
  request.lines[0] = Field(q.title2, kTitleMax);
  // Overrides the SIGN_TIMEOUT step count for this entry only.
  request.idle_limit = kQuestionIdleSteps;
  request.hold = &SignPadBusyFlag();
  request.hold_token = call.token();
  SecureBytes answer;
  int rc = RunPadEntry(ports, *s, request, &answer);
  // A time-out means no choice. The entry window also returns this code at once, without reading,
  // when the control text starts with '0' (no buttons).
  if (rc == kErrPadEntryTimeout) {
    rc = 0;
  } else if (rc < 0) {
    Log().Error("Error (Proc_CustomerQuestion)", rc);
  } else {
    rc = ChosenButton(View(answer));
  }
  platform::SecureWipe(&answer);
  return call.Finish(rc, "KaloCustomerQuestion");
}

}  // namespace cardelm
