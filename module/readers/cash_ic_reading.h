#ifndef MODULE_READERS_CASH_IC_READING_H_
#define MODULE_READERS_CASH_IC_READING_H_

#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/core/secure_buffer.h"
#include "module/core/settings.h"
#include "module/transport/device_frame.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// Result codes of the cash IC card reading (the port, busy and send codes of the reader
// layer pass through).
inline constexpr int kErrCashCancelled = KALO_ERR_CASH_CANCELLED;                     // -118
inline constexpr int kErrCashNoCard = KALO_ERR_CASH_NO_CARD;                          // -119
inline constexpr int kErrCashReadError = KALO_ERR_CASH_READ_ERROR;                    // -120
inline constexpr int kErrCashReaderAnswer = KALO_ERR_CASH_READER_ANSWER;              // -149
inline constexpr int kErrCashBadAnswer = KALO_ERR_CASH_BAD_ANSWER;                    // -151
inline constexpr int kErrCashWrongPin = KALO_ERR_CASH_WRONG_PIN;                      // -156
inline constexpr int kErrCashPreInquiry = KALO_ERR_CASH_PREINQUIRY;                   // -4343
inline constexpr int kErrCashPreInquiryDeclined = KALO_ERR_CASH_PREINQUIRY_DECLINED;  // -4344

// The record handed to the caller: result code (2), bank code (3), account (16), holder
// (30), the reader's encrypted block (132), "Y"/"N" for a host field from the pre-inquiry.
inline constexpr int kCashIcRecordLength = 184;
inline constexpr int kCashHostFieldLength = 32;
// The pre-inquiry message is this long (length digits included); its answer must hold at
// least the approval character and the host field.
inline constexpr int kCashPreInquiryLength = 235;
inline constexpr int kCashPreInquiryMinAnswer = 175;

// The pre-inquiry for `terminal_id` (ten characters; shorter ones are filled with '0' on
// the left), stamped with the local time `hms` (hhmmss).
std::string BuildCashPreInquiry(std::string_view terminal_id, std::string_view hms);
// The host field out of the host's answer: 1, kErrCashPreInquiry (answer too short) or
// kErrCashPreInquiryDeclined (not approved).
int HostFieldOfPreInquiry(std::string_view answer, std::string* field);
// The record of a final S9 answer; a result other than "00" gives the code and spaces.
std::string CashIcRecord(const DeviceResponse& s9, bool host_field);
// The log copy of a record: everything between the result code and the last mark starred.
std::string CashIcRecordLogCopy(std::string_view record);

// The whole reading once the settings are loaded, the call logged and the main reader's busy
// flag held: the pre-inquiry when `terminal_id` holds ten characters before its trailing
// blanks, then the cash card window over `ports`. 184 with the record in *record, or a
// negative code. Every reader role it opened is closed again on every path.
// `reader_token` is the token the caller took the main reader's flag with (0: judge a stop by
// the flag being clear).
int RunCashIcReading(DevicePorts& ports, const Settings& settings, int tran_type,
                     std::string_view terminal_id, std::string* record, int reader_token = 0);

// KaloIcCashReaderCardInfo: settings, call log, card-event listeners stopped, busy flag,
// port check, the reading, result log.
int CashIcReaderCardInfo(DevicePorts& ports, int tran_type, std::string_view terminal_id,
                         std::string* record);

}  // namespace cardelm

#endif  // MODULE_READERS_CASH_IC_READING_H_
