#ifndef TERMINAL_SERVICE_RESPONSE_FRAMES_H_
#define TERMINAL_SERVICE_RESPONSE_FRAMES_H_

// Response frames: the fixed-layout answers POS programs parse, built from the VAN answer V
// (as KaloIcPos returns it) or from a device result. The layouts are tables in
// link/response_layouts.h, which the clients read frames back with.
//
// Every frame has its fixed length whatever the answer holds: answer positions past the
// answer's end are spaces, a NUL in the answer becomes a space, and nothing is read past
// the answer. Frames carry masked card and identity numbers only.

#include <string>
#include <string_view>

#include "link/response_layouts.h"

namespace ordovan {

inline constexpr size_t kCreditFrameLength = ordolink::frames::kCreditLength;
inline constexpr size_t kCashReceiptFrameLength = ordolink::frames::kCashReceiptLength;
inline constexpr size_t kPointFrameLength = ordolink::frames::kPointLength;
inline constexpr size_t kPointYhFrameLength = ordolink::frames::kPointYhLength;
inline constexpr size_t kCashIcFrameLength = ordolink::frames::kCashIcLength;
inline constexpr size_t kZeroPayFrameLength = ordolink::frames::kZeroPayLength;
inline constexpr size_t kOpeningFrameLength = ordolink::frames::kOpeningLength;
inline constexpr size_t kDkFrameLength = ordolink::frames::kDkLength;
inline constexpr size_t kMaintenanceFrameLength = ordolink::frames::kMaintenanceLength;
inline constexpr size_t kInputFrameLength = ordolink::frames::kInputLength;
inline constexpr size_t kNetworkCancelFrameLength = ordolink::frames::kNetworkCancelLength;

// Credit, 248: "SA" for an approval (S0); for a cancel (S1) "SB" when the answer's code is
// "ND" or "ID", else "SC". `entry_code` is the handler's 2-character entry code and
// `card_text` the source of the masked card number.
std::string CreditFrame(std::string_view answer, bool cancel, std::string_view entry_code,
                        std::string_view card_text);

// Cash receipt, 188: "CA" for answer code "br", else "CB". `identity` is the number the
// customer gave (masked here).
std::string CashReceiptFrame(std::string_view answer, std::string_view entry_code,
                             std::string_view identity);

// Point and membership: "YA" … "YH" for answer codes "yl" … "yz", any other code as it is;
// 1058 characters, "YH" 358.
std::string PointFrame(std::string_view answer, std::string_view entry_code,
                       std::string_view card_text);

// Cash IC card, 199: "HA" … "HD" for answer codes "I2" … "I8", else "HE".
std::string CashIcFrame(std::string_view answer);

// Zero-pay QR, 290: "ZA", "ZB", "ZC" for answer codes "i2", "i4", "i6", else "ZX".
std::string ZeroPayFrame(std::string_view answer);

// Terminal opening (answer to DN), 112. The DN handler stores its fields (see the
// Opening* offsets) when the result code at 12 is "0000".
std::string OpeningFrame(std::string_view answer);
struct OpeningField {
  const char* key;  // VIRTUAL_TRAN_INFO key
  int offset;
  int width;
};
inline constexpr OpeningField kOpeningFields[] = {
    {"TID", 2, 10},      {"BIZ_NUM", 16, 10}, {"BIZ_NAME", 26, 20},
    {"BIZ_MAN", 46, 10}, {"BIZ_TEL", 56, 16}, {"BIZ_ADDR", 72, 40},
};

// DK answer, 90.
std::string DkFrame(std::string_view answer);

// Device maintenance (I0-I7 → "IA" … "IH", R0-R5 → "RA" … "RF"; 80 characters) and
// customer input (P0, P1 → "PA", "PB"; 2064 characters), from the request (code letters
// and terminal ID), the device result (negative: failure, its absolute value goes in as
// "%04d") and the operation's data (spaces when empty). Any other code gives "XX" with a
// blank result and the 80-character layout.
std::string DeviceFrame(std::string_view request, int result, std::string_view data);

// Network cancel on request, "QA", 102, from the cancel's answer: "0000" when approved,
// "XXXX" when the answer is of no kind the terminal program knows.
std::string NetworkCancelFrame(std::string_view answer);

// Where an answer of a kind a network cancel can name (credit, cash receipt, points, cash
// IC, zero pay; approvals and cancels alike) keeps its approval status, approval number and
// approval date, as offsets into the answer. False for any other answer code.
struct ApprovalPlaces {
  size_t status;
  size_t number_first, number_last;
  size_t date_first, date_last;
};
bool ApprovalPlacesOf(std::string_view answer, ApprovalPlaces* places);

// Card text up to the first "=": the first six characters kept, the rest "*", at most 20.
std::string MaskCardNumber(std::string_view card_text);
// Cash receipt identity up to the first "=", masked by its length (mobile numbers,
// business numbers, card-like numbers), at most 20.
std::string MaskIdentity(std::string_view identity);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_RESPONSE_FRAMES_H_
