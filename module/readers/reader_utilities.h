#ifndef MODULE_READERS_READER_UTILITIES_H_
#define MODULE_READERS_READER_UTILITIES_H_

#include <string>
#include <string_view>

#include "module/transport/serial_comm.h"

namespace cardelm {

// One-command reader functions on the main reader role. Each runs the maintenance frame
// (settings, call log, main reader busy flag, port check, result log) and answers the
// record's length or a negative code. Caller texts that would break the frame (control
// bytes, FS, ETX) are refused with -104 before anything is sent.

inline constexpr int kEncryptRecord = 551;
inline constexpr int kIssuerRecord = 68;
inline constexpr int kIssuerRecordEx = 1092;
inline constexpr int kExhaustRecord = 29;
inline constexpr int kExhaustSetTimeRecord = 12;
// The caller's card text the reader encrypts (the record shows 37 characters of it).
inline constexpr size_t kEncryptCardMax = 512;

// Stops the card-event listeners first; T1 unless NO_USE_IC_INIT, then U7 with the card
// text. 551 and "00" + "EN02" block (512) + the card text starred after its sixth character
// (37); -1 for any other answer.
int CardEncrypt(DevicePorts& ports, std::string_view card_text, std::string* record);

// Reset unless NO_USE_IC_INIT, then U8 with the wait: 1 card event, 0 none, -1 other answer.
int CardEventStatus(DevicePorts& ports, int wait_seconds);

// The issuer check through U6 on reader `index` (2 the second reader), or with `rf` on the
// RF reader on the sign-pad port (the data text then logged too). `field1`/`field6`
// null for the plain form ("00" and an empty field; 68 characters). `data` must be four
// FS-separated parts (-121). Once the data is accepted the answer is the record length
// whatever the reader did: "00" and spaces when it gave nothing.
int CardIssuer(DevicePorts& ports, const char* name, int index, bool rf, const char* field1,
               std::string_view data, const char* field6, std::string* record);

// T6 (ejection) and T7 (timed ejection) with the caller's fields: 29 / 12 characters, -1
// for another answer code.
int CardExhaust(DevicePorts& ports, int tran_type, int media_type, std::string_view maintain_type,
                std::string_view back_feeding, std::string_view etc_data, std::string* record);
int CardExhaustSetTime(DevicePorts& ports, int tran_type, int media_type, int msec_time,
                       std::string_view set_value, std::string_view etc_data, std::string* record);

// The card text as the log may show it: the first six characters, the rest '*'.
std::string StarAfterSix(std::string_view text);

}  // namespace cardelm

#endif  // MODULE_READERS_READER_UTILITIES_H_
