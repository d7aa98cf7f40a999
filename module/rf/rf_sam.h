#ifndef MODULE_RF_RF_SAM_H_
#define MODULE_RF_RF_SAM_H_

// The SAM of the contactless reader and the VAN host: the start (registration), the daily
// operating data, and the Payon opening. Each collects the pad's and the SAM's identity,
// exchanges the host messages over the inner approval path, carries the host's data into
// the reader with the SAM commands, and leaves a record in section RF so that a second
// call for the same terminal, pad and SAM (the same day, for operating data) does nothing.

#include <string>
#include <string_view>

namespace cardelm {

class DevicePorts;

struct RfHostHeader {
  std::string terminal_no;
  std::string biz_name;
  std::string doc_seq;
};

// "01" for 'T', "10" for 'E', "" for anything else.
std::string SamTypeCode(std::string_view sam_type);

// The host message: "%04d", STX, code, terminal ID (10), bizName (8), docSeq (6, zero-filled),
// `after_header` (from offset 31), ETX, CR.
std::string BuildRfHostMessage(std::string_view code, const RfHostHeader& h,
                               std::string_view after_header);
// A follow-up message that repeats bytes 7..74 of `first` under a new code.
std::string BuildRfFollowUp(std::string_view code, std::string_view first, std::string_view tail);

// The SAM payload of a "C4" answer: the data from offset 78 up to the first FS, up to the
// second FS, then the 241 bytes after it. False when the answer is not that shape.
bool TmoneySamPayload(std::string_view answer, std::string* payload);
// The blocks of a Cashbee download: blocks for `records` records of at most 8.
int CashbeeBlocks(int records);

// The exports. `out` receives 57 (start) or 47 (operating data) characters.
int RfStart(DevicePorts& ports, const RfHostHeader& h, std::string_view sam_type, std::string* out);
int RfDownOperatingData(DevicePorts& ports, const RfHostHeader& h, std::string_view sam_type,
                        std::string* out);
int RfPayonOpen(DevicePorts& ports, const RfHostHeader& h, std::string_view payon_type);

}  // namespace cardelm

#endif  // MODULE_RF_RF_SAM_H_
