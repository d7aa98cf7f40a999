#ifndef MODULE_READERS_DONGLE_LOGON_H_
#define MODULE_READERS_DONGLE_LOGON_H_

#include <string>

#include "include/cardelm.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// Result codes of the reader log-on: the pad's "no answer" and "another answer".
inline constexpr int kErrLogonNoAnswer = KALO_ERR_PAD_NO_ANSWER;   // -76
inline constexpr int kErrLogonAnswer = KALO_ERR_PAD_WRONG_ANSWER;  // -100
inline constexpr int kLogonRecordLength = 96;

struct DongleLogonRequest {
  int index = -1;               // -1 the sign-pad port, 1 the main reader's, 2 the second reader's
  std::string command;          // 2 characters
  std::string business_number;  // 10
  std::string terminal_id;      // 10
  std::string filler;
};

// The 0xE2 exchange on the sign-pad channel. On a reader's port (index 1 or 2) the
// presence handshake is skipped. 96 with the answer record in *record, or -76 (no answer),
// -100 (another command byte), -101 (port not set), -162 (pad busy), -167..-169 (answer
// malformed). The port is closed and the skip mark cleared on every path.
int DongleLogon(DevicePorts& ports, const DongleLogonRequest& request, std::string* record);

// The 96-character record of a parsed answer's fields 1 to 7: widths 2, 20, 16, 10, 6, 2, 40,
// each left-justified, blank-filled and cut at its width.
class DeviceResponse;
std::string LogonRecord(const DeviceResponse& answer);

}  // namespace cardelm

#endif  // MODULE_READERS_DONGLE_LOGON_H_
