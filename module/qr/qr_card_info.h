#ifndef MODULE_QR_QR_CARD_INFO_H_
#define MODULE_QR_QR_CARD_INFO_H_

#include <string>
#include <string_view>
#include <vector>

#include "include/cardelm.h"

namespace cardelm::qr {

inline constexpr int kCardRecordSize = 1581;
inline constexpr int kErrNoApp = KALO_ERR_QR_NO_APP;               // -190
inline constexpr int kErrChoiceCancelled = KALO_ERR_QR_CANCELLED;  // -191
inline constexpr int kErrAppData = KALO_ERR_QR_APP_DATA;           // -192

// No QR code holds more than 2953 bytes (version 40, byte mode), so no Base64 text of one
// comes near this; a longer text is refused before it is decoded.
inline constexpr size_t kMaxQrText = 8192;

// A copy of a QR text fit for the log: its first six characters, then one '*' per further
// character (at most 64) and the length when it is longer. A consumer-presented text carries
// the card's track data, a barcode text may be a card number.
std::string MaskQrText(std::string_view text);

// Fields of the decoder's answer (FS-separated), in order.
enum AnswerField {
  kResult,
  kMaskedPan,
  kDateTime,
  kTrack2,
  kMembership,
  kKsn,
  kPanSeq,
  kIssuerData,
  kAid,
  kBrandCode,
  kPosInfo,
  kEmvBlock,
  kFallback,
  kServiceCode,
  kAnswerFields
};

// Writes the card-information record for an encoded application answer into `out` (at least
// kCardRecordSize bytes). Returns 1581, or 1580 when the answer's result is not "00" (the
// result, then blanks). Fields longer than their place are left empty.
int BuildCardRecord(std::string_view answer, char* out);

// The customer's choice among several applications. Returns the 0-based index, or a
// negative number when the customer cancelled.
struct AppChoice {
  std::string title;                // CP949
  std::vector<std::string> labels;  // "1. UPI", ...
  int timeout_seconds = 0;
};

// The whole card-information step after the settings are loaded: decode, application list,
// choice (several applications: the customer display),
// sequence number and clock, application data, record. Returns 1581, 1580, or kErrNoApp,
// kErrChoiceCancelled, kErrAppData. Logs masked copies only.
int QrCardInfo(std::string_view qr_text, std::string_view terminal_id, int amount, char* out);

}  // namespace cardelm::qr

#endif  // MODULE_QR_QR_CARD_INFO_H_
