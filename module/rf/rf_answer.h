#ifndef MODULE_RF_RF_ANSWER_H_
#define MODULE_RF_RF_ANSWER_H_

// What the contactless reader answers, read without trusting it: every answer is a whole
// sign-pad style frame (STX, two length bytes, command, status, data, ETX, check byte), and
// every reader of it checks the length before it copies. Card data passes through here, so
// the callers wipe what they got.

#include <array>
#include <string>
#include <string_view>

namespace cardelm {

// 1 when the status byte (offset 4) is 0, else -(2000 + status). A frame too short to hold
// one is a reader fault like any status.
int RfStatus(std::string_view frame);
// The card kind (offset 5), or 0 when the frame has none.
char RfKind(std::string_view frame);
// The answer data: offsets 5 .. size - 3 (empty for a frame shorter than 7 bytes).
std::string_view RfData(std::string_view frame);

// The queries that copy a fixed part of the data. Each gives the length with the bytes in
// `out`, or -200 for a kind it does not take or data shorter than the part it copies.
int RfPrepaidCardInfo(std::string_view frame, std::string* out);          // 63 'T', 69 'E'
int RfCommonCardInfo(std::string_view frame, std::string* out);           // 1, 27 'T', 31 'E'
int RfFixedData(std::string_view frame, size_t count, std::string* out);  // SAM ID, employee
// The employee store card: 72 bytes from offset 5. Bytes 1, 18, 35 and 52 are the answer's
// separators, which the caller's buffer does not take.
inline constexpr size_t kRfStoreCardSize = 72;
bool RfStoreCardSkips(size_t index);

// The credit and other-card answers: the data from offset 5 split at FS into 17 slots. A
// field too long for its slot leaves the slot empty. 1, -214 (no STX), -215 (no ETX).
inline constexpr int kRfCreditSlots = 17;
using RfCreditSlots = std::array<std::string, kRfCreditSlots>;
int SplitRfCreditAnswer(std::string_view frame, RfCreditSlots* slots);
// Kinds 'C', 'Q', 'v', 'p', 'j' are contactless chip cards.
bool IsRfChipKind(char kind);

// The contactless credit record: 1668 bytes, 2692 with `extended`.
inline constexpr size_t kRfCreditRecord = 1668;
inline constexpr size_t kRfCreditRecordEx = 2692;
std::string RfCreditRecord(const RfCreditSlots& slots, bool extended);
// What the log shows of it: the kind, the rest starred.
std::string RfCreditRecordLogCopy(std::string_view record);
// The chip items of a chip card's answer before encoding (tests look at them).
std::string RfCreditChipItems(const RfCreditSlots& slots);

// Other cards: 593 bytes; `yymmdd` is the local date.
inline constexpr size_t kRfEtcRecord = 593;
std::string RfEtcRecord(const RfCreditSlots& slots, std::string_view yymmdd);

}  // namespace cardelm

#endif  // MODULE_RF_RF_ANSWER_H_
