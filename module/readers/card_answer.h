#ifndef MODULE_READERS_CARD_ANSWER_H_
#define MODULE_READERS_CARD_ANSWER_H_

#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"
#include "module/transport/device_frame.h"

namespace cardelm {

// The card answer record a card reading hands to its caller: 1584 characters, 1588 with the
// reader index, 2788 with the extended block.
inline constexpr int kCardAnswerLength = 1584;
inline constexpr int kCardAnswerIndexLength = 1588;
inline constexpr int kCardAnswerExtendedLength = 2788;

// Window results that carry a record (the result selects where each field comes from).
inline constexpr int kCardResultRead = 1;          // stripe, smartphone, barcode read
inline constexpr int kCardResultFallbackRead = 2;  // stripe read after a chip failure
inline constexpr int kCardResultChip = 3;          // chip transaction
inline constexpr int kCardResultNoBlock = 4;       // read without encrypted data
inline constexpr int kCardResultChipA0 = 5;        // chip transaction, result "A0"
inline constexpr int kCardResultChipA1 = 6;        // "A1" .. "A3": no encrypted block
inline constexpr int kCardResultChipA3 = 8;
// Fallback needed while automatic fallback is off: no record, the call returns 0.
inline constexpr int kCardResultFallbackNeeded = 7777;

struct CardAnswerShape {
  bool index_suffix = false;
  bool extended = false;
  int reader_index = 1;  // 1 main reader, 2 second
  // Result 3 when the module kept the PIN block itself: the additional data becomes
  // "PASS" and the block.
  std::string_view pin_pass;
};

// Offsets of the record.
namespace card_answer {
inline constexpr int kResult = 0;
inline constexpr int kState = 2;
inline constexpr int kKind = 3;
inline constexpr int kCardType = 4;
inline constexpr int kEncrypted = 6;
inline constexpr int kChipData = 518;
inline constexpr int kNumber = 1030;
inline constexpr int kShort = 1067;
inline constexpr int kAdditional = 1072;
inline constexpr int kIndex = 1584;
inline constexpr int kExtended = 1588;
}  // namespace card_answer

// The record of window result `result` (1..8) from the final answer. Returns its length
// (1584, 1588 or 2788) with the record in *out, or -1 for a result that carries no record.
// Every field is cut to its width and space-filled, so any answer gives a record of exactly
// that length.
int BuildCardAnswer(int result, const DeviceResponse& answer, const CardAnswerShape& shape,
                    SecureBytes* out);

// The record as the module log may show it: the encrypted and chip blocks, the card number
// after its first six characters and a kept PIN block starred.
std::string CardAnswerLogCopy(std::string_view record);

}  // namespace cardelm

#endif  // MODULE_READERS_CARD_ANSWER_H_
