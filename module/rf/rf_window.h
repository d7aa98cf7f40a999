#ifndef MODULE_RF_RF_WINDOW_H_
#define MODULE_RF_RF_WINDOW_H_

// The contactless card window every RF card operation runs: the sign-pad port opened for
// the contactless reader, the pad's presence handshake, the mode's prompt on the customer
// display, the mode's command, then a wait for the reader's answer that the customer's
// cancel, the stop command (the sign-pad busy flag cleared) and RF_TIMEOUT end. Runs on the
// caller's thread.

#include <memory>
#include <string>
#include <string_view>

#include "module/core/settings.h"

namespace cardelm {

class DevicePorts;

// Section RF of the configuration file, read by every RF function.
struct RfSettings {
  int timeout_seconds = 30;                          // RF_TIMEOUT clamped to 5..30
  int beep = 1;                                      // RF_BEEP "Y"
  int ticks() const { return timeout_seconds * 2; }  // half seconds
};
// RF_TIMEOUT as the reader takes it: anything but digits counts as 30, clamped to 5..30.
int RfTimeoutSeconds(std::string_view text);
// Loads the module settings and section RF (its defaults written when the file is new).
// 1, or the settings code.
int LoadRfSettings(std::shared_ptr<const Settings>* settings, RfSettings* rf);

// The fifteen window modes.
struct RfMode {
  int mode;
  unsigned char command;
  const char* prompt;      // UTF-8; RF_MSG_CARD replaces it
  bool handshake;          // the presence handshake before the command
  bool timeout_handshake;  // the handshake command goes out before a time-out ends the wait
};
// The row of `mode`, or null for a mode outside 0..14.
const RfMode* RfModeOf(int mode);

struct RfWindowRequest {
  int mode = 0;
  std::string payload;
  int port = 0;
  int baud = 38400;
  bool hidden = false;   // DISP_RF_TRAN 0, or a silent call: no prompt on the screen
  bool refused = false;  // the caller found the command unacceptable: -82 after the handshake
  int timeout_ticks = 60;
  int hold_token = 0;  // the sign-pad busy flag as the caller took it
};

// Runs the window. The whole answer frame in `frame` and its length, or a code: -77, -78,
// -79, -82, -83, -84, -85, -89. The sign-pad role is closed on every path.
int RunRfWindow(DevicePorts& ports, const Settings& s, const RfWindowRequest& request,
                std::string* frame);

// What the first six bytes of an answer make of the wait: a data frame of *total bytes
// (kRfHeaderData), something the window cannot use (kRfHeaderStop), or the reader's
// refusal code (-77, -78, -89).
inline constexpr int kRfHeaderData = 1;
inline constexpr int kRfHeaderStop = 0;
int ClassifyRfHeader(const unsigned char* head, int n, int* total);

// The accepted answer command bytes ('0'-'9', 0x40, 'A', 0x90, 0x92).
bool IsRfDataAnswer(unsigned char command);

}  // namespace cardelm

#endif  // MODULE_RF_RF_WINDOW_H_
