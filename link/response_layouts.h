#ifndef LINK_RESPONSE_LAYOUTS_H_
#define LINK_RESPONSE_LAYOUTS_H_

// The response frames' layouts, once, for both ends of the local link: the terminal's
// server builds every frame from these tables (terminal/service/response_frames.cc), and a
// client that shows a frame's fields (the `ordolink` command) reads them back through the
// same rows. Each row names the field it places; a row without a name continues the named
// field before it (the "20" in front of a cash IC date), and rows that share an offset are
// alternatives of one field (an approval number or spaces).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/layout.h"

namespace ordolink::frames {

inline constexpr size_t kCreditLength = 248;
inline constexpr size_t kCashReceiptLength = 188;
inline constexpr size_t kPointLength = 1058;
inline constexpr size_t kPointYhLength = 358;
inline constexpr size_t kCashIcLength = 199;
inline constexpr size_t kZeroPayLength = 290;
inline constexpr size_t kOpeningLength = 112;
inline constexpr size_t kDkLength = 90;
inline constexpr size_t kMaintenanceLength = 80;
inline constexpr size_t kInputLength = 2064;
inline constexpr size_t kNetworkCancelLength = 102;

// What the server works out for a frame, by slot.
enum Slot {
  kCode,      // response code
  kResult,    // 4-character result field
  kEntry,     // entry code of the handler
  kMasked,    // masked card or identity number
  kAroundRs,  // "YH": from 11 characters before the first RS
  kBeforeRs,  // point: V from 356 up to the first RS
  kAfterRs,   // point: V after that RS up to the next GS
  kData,      // device data
  kDate,      // QA: approval date of the cancelled kind
  kNumber,    // QA: approval number
  kLine1,     // QA: message lines
  kLine2,
  kSlotCount,
};

inline constexpr platform::layout::Flags kApproved = 1 << 0;
inline constexpr platform::layout::Flags kLines02 = 1 << 1;  // credit: V[155..156] is "02"

namespace detail {
using namespace platform::layout::rows;
}  // namespace detail

// Credit, "SA" / "SB" / "SC", 248.
inline constexpr platform::layout::Field kCreditFrame[] = {
    detail::Val(0, 2, kCode).Named("code"),
    detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Text(12, 4, "0000").When(kApproved).Named("result"),
    detail::Ans(12, 4, 78, 81).Unless(kApproved).Named("result"),
    detail::Val(16, 2, kEntry).Named("entry"),
    detail::Val(18, 20, kMasked).Named("card"),
    detail::Ans(38, 8, 36, 43).Named("field 38"),
    detail::Ans(46, 2, 44, 45).Named("field 46"),
    detail::Ans(48, 12, 78, 85).When(kApproved).Named("approval"),
    detail::Blank(48, 12).Unless(kApproved).Named("approval"),
    detail::Ans(60, 16, 86, 101).Named("issuer"),
    detail::Ans(76, 2, 102, 103).Named("field 76"),
    detail::Ans(78, 16, 104, 119).Named("acquirer"),
    detail::Ans(94, 2, 120, 121).Named("field 94"),
    detail::Ans(96, 12, 122, 133).Named("field 96"),
    detail::Ans(108, 2, 134, 135).Named("field 108"),
    detail::Ans(110, 1, 136, 136).Named("field 110"),
    detail::Ans(111, 2, 155, 156).Named("field 111"),
    detail::Ans(113, 32, 46, 61).Named("line 1"),
    detail::Ans(145, 32, 62, 77).Named("line 2"),
    detail::Ans(177, 32, 157, 183).When(kLines02).Named("line 3"),
    detail::Ans(177, 32, 157, 174).Unless(kLines02).Named("line 3"),
    detail::Ans(209, 32, 184, 194).When(kLines02).Named("line 4"),
    detail::Ans(209, 32, 175, 187).Unless(kLines02).Named("line 4"),
    detail::Blank(241, 6).When(kLines02).Named("field 241"),
    detail::Ans(241, 6, 189, 194).Unless(kLines02).Named("field 241"),
    detail::Blank(247, 1).When(kLines02).Named("field 247"),
    detail::Ans(247, 1, 188, 188).Unless(kLines02).Named("field 247"),
};
static_assert(platform::layout::Contiguous(kCreditFrame, 0, kCreditLength));

// Cash receipt, "CA" / "CB", 188.
inline constexpr platform::layout::Field kCashReceiptFrame[] = {
    detail::Val(0, 2, kCode).Named("code"),
    detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Text(12, 4, "0000").When(kApproved).Named("result"),
    detail::Ans(12, 4, 79, 82).Unless(kApproved).Named("result"),
    detail::Val(16, 2, kEntry).Named("entry"),
    detail::Val(18, 20, kMasked).Named("identity"),
    detail::Ans(38, 8, 36, 43).Named("field 38"),
    detail::Ans(46, 2, 44, 45).Named("field 46"),
    detail::Ans(48, 12, 79, 87).When(kApproved).Named("approval"),
    detail::Blank(48, 12).Unless(kApproved).Named("approval"),
    detail::Ans(60, 32, 46, 61).Named("line 1"),
    detail::Ans(92, 32, 62, 77).Named("line 2"),
    detail::Ans(124, 32, 88, 107).Named("line 3"),
    detail::Ans(156, 32, 390, 414).Named("line 4"),
};
static_assert(platform::layout::Contiguous(kCashReceiptFrame, 0, kCashReceiptLength));

// Point and membership, "YA" … "YH": a common head, then the long tail or the "YH" tail.
inline constexpr platform::layout::Field kPointFrame[] = {
    detail::Val(0, 2, kCode).Named("code"),
    detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Text(12, 4, "0000").When(kApproved).Named("result"),
    detail::Ans(12, 4, 78, 81).Unless(kApproved).Named("result"),
    detail::Val(16, 2, kEntry).Named("entry"),
    detail::Val(18, 20, kMasked).Named("card"),
    detail::Ans(38, 10, 36, 45).Named("field 38"),
    detail::Ans(48, 12, 78, 89).When(kApproved).Named("approval"),
    detail::Blank(48, 12).Unless(kApproved).Named("approval"),
    detail::Ans(60, 9, 90, 98).Named("field 60"),
    detail::Ans(69, 9, 99, 107).Named("field 69"),
    detail::Ans(78, 9, 108, 116).Named("field 78"),
    detail::Ans(87, 9, 117, 125).Named("field 87"),
    detail::Ans(96, 15, 126, 140).Named("field 96"),
    detail::Ans(111, 16, 46, 61).Named("line 1"),
    detail::Ans(127, 16, 62, 77).Named("line 2"),
};
static_assert(platform::layout::Contiguous(kPointFrame, 0, 143));

inline constexpr platform::layout::Field kPointTail[] = {
    detail::Ans(143, 160, 141, 300).Named("lines 3-6"),
    detail::Ans(303, 55, 301, 355).Named("field 303"),
    detail::Val(358, 300, kBeforeRs).Named("text 1"),
    detail::Val(658, 400, kAfterRs).Named("text 2"),
};
static_assert(platform::layout::Contiguous(kPointTail, 143, kPointLength));

inline constexpr platform::layout::Field kPointTailYh[] = {
    detail::Blank(143, 160).Named("lines 3-6"),
    detail::Val(303, 55, kAroundRs).Named("field 303"),
};
static_assert(platform::layout::Contiguous(kPointTailYh, 143, kPointYhLength));

// Cash IC card, 199, one table per column of the layout. Offset 12 is a single status
// character ("O" approved), not a result code.
inline constexpr platform::layout::Field kCashIcFrameAB[] = {
    // "HA", "HB"
    detail::Val(0, 2, kCode).Named("code"),
    detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Ans(12, 1, 31, 31).Named("status"),
    detail::Ans(13, 15, 133, 147).Named("field 13"),
    detail::Ans(28, 20, 148, 167).Named("field 28"),
    detail::Text(48, 2, "20").Named("field 48"),
    detail::Ans(50, 10, 32, 41),
    detail::Ans(60, 13, 74, 86).When(kApproved).Named("approval"),
    detail::Blank(60, 13).Unless(kApproved).Named("approval"),
    detail::Ans(73, 23, 87, 109).Named("field 73"),
    detail::Ans(96, 23, 110, 132).Named("field 96"),
    detail::Ans(119, 32, 42, 73).Named("message"),
    detail::Blank(151, 32).Named("field 151"),
    detail::Ans(183, 16, 168, 182).Named("field 183"),
};
static_assert(platform::layout::Contiguous(kCashIcFrameAB, 0, kCashIcLength));

inline constexpr platform::layout::Field kCashIcFrameC[] = {
    // "HC"
    detail::Val(0, 2, kCode).Named("code"),
    detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Ans(12, 1, 31, 31).Named("status"),
    detail::Blank(13, 15).Named("field 13"),
    detail::Ans(28, 20, 142, 161).Named("field 28"),
    detail::Text(48, 2, "20").Named("field 48"),
    detail::Ans(50, 10, 32, 41),
    detail::Ans(60, 13, 106, 118).When(kApproved).Named("approval"),
    detail::Blank(60, 13).Unless(kApproved).Named("approval"),
    detail::Ans(73, 23, 119, 141).Named("field 73"),
    detail::Blank(96, 23).Named("field 96"),
    detail::Ans(119, 32, 42, 73).Named("message"),
    detail::Ans(151, 32, 74, 105).Named("field 151"),
    detail::Ans(183, 16, 174, 174).Named("field 183"),
};
static_assert(platform::layout::Contiguous(kCashIcFrameC, 0, kCashIcLength));

inline constexpr platform::layout::Field kCashIcFrameDE[] = {
    // "HD", "HE"
    detail::Val(0, 2, kCode).Named("code"),
    detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Ans(12, 1, 31, 31).Named("status"),
    detail::Blank(13, 15).Named("field 13"),
    detail::Blank(28, 20).Named("field 28"),
    detail::Text(48, 2, "20").Named("field 48"),
    detail::Ans(50, 10, 32, 41),
    detail::Ans(60, 13, 74, 86).When(kApproved).Named("approval"),
    detail::Blank(60, 13).Unless(kApproved).Named("approval"),
    detail::Blank(73, 23).Named("field 73"),
    detail::Blank(96, 23).Named("field 96"),
    detail::Ans(119, 32, 42, 73).Named("message"),
    detail::Blank(151, 32).Named("field 151"),
    detail::Ans(183, 16, 87, 102).Named("field 183"),
};
static_assert(platform::layout::Contiguous(kCashIcFrameDE, 0, kCashIcLength));

// Zero-pay QR, 290. Offset 12 is the status character again.
inline constexpr platform::layout::Field kZeroPayFrameAB[] = {
    // "ZA", "ZB"
    detail::Val(0, 2, kCode).Named("code"),      detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Ans(12, 1, 31, 31).Named("status"),  detail::Ans(13, 2, 32, 33).Named("field 13"),
    detail::Ans(15, 264, 34, 297).Named("data"), detail::Blank(279, 11).Named("filler"),
};
static_assert(platform::layout::Contiguous(kZeroPayFrameAB, 0, kZeroPayLength));

inline constexpr platform::layout::Field kZeroPayFrameCX[] = {
    // "ZC", "ZX"
    detail::Val(0, 2, kCode).Named("code"),         detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Ans(12, 1, 31, 31).Named("status"),     detail::Ans(13, 2, 32, 33).Named("field 13"),
    detail::Ans(15, 55, 36, 90).Named("data 1"),    detail::Ans(70, 198, 100, 297).Named("data 2"),
    detail::Blank(268, 11).Named("filler"),         detail::Ans(279, 2, 34, 35).Named("field 279"),
    detail::Ans(281, 9, 91, 99).Named("field 281"),
};
static_assert(platform::layout::Contiguous(kZeroPayFrameCX, 0, kZeroPayLength));

// Terminal opening, 112.
inline constexpr platform::layout::Field kOpeningFrame[] = {
    detail::Ans(0, 2, 5, 6).Named("code"),
    detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Ans(12, 4, 58, 61).Named("result"),
    detail::Ans(16, 10, 72, 81).Named("business number"),
    detail::Ans(26, 20, 82, 101).Named("business name"),
    detail::Ans(46, 10, 102, 111).Named("representative"),
    detail::Ans(56, 16, 112, 127).Named("telephone"),
    detail::Ans(72, 40, 128, 167).Named("address"),
};
static_assert(platform::layout::Contiguous(kOpeningFrame, 0, kOpeningLength));

// DK answer, 90.
inline constexpr platform::layout::Field kDkFrame[] = {
    detail::Ans(0, 2, 5, 6).Named("code"),        detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Ans(12, 4, 106, 109).Named("result"), detail::Ans(16, 10, 32, 41).Named("field 16"),
    detail::Ans(26, 64, 42, 105).Named("data"),
};
static_assert(platform::layout::Contiguous(kDkFrame, 0, kDkLength));

// Device maintenance (80) and customer input (2064).
inline constexpr platform::layout::Field kMaintenanceFrame[] = {
    detail::Val(0, 2, kCode).Named("code"),
    detail::Req(2, 10, 2, 11).Named("terminal"),
    detail::Val(12, 4, kResult).Named("result"),
    detail::Val(16, 64, kData).Named("data"),
};
static_assert(platform::layout::Contiguous(kMaintenanceFrame, 0, kMaintenanceLength));
inline constexpr platform::layout::Field kInputFrame[] = {
    detail::Val(0, 2, kCode).Named("code"),
    detail::Req(2, 10, 2, 11).Named("terminal"),
    detail::Val(12, 4, kResult).Named("result"),
    detail::Val(16, 2048, kData).Named("data"),
};
static_assert(platform::layout::Contiguous(kInputFrame, 0, kInputLength));

// Network cancel on request, "QA", 102.
inline constexpr platform::layout::Field kNetworkCancelFrame[] = {
    detail::Text(0, 2, "QA").Named("code"),         detail::Ans(2, 10, 7, 16).Named("terminal"),
    detail::Val(12, 4, kResult).Named("result"),    detail::Val(16, 10, kDate).Named("date"),
    detail::Val(26, 12, kNumber).Named("approval"), detail::Val(38, 32, kLine1).Named("line 1"),
    detail::Val(70, 32, kLine2).Named("line 2"),
};
static_assert(platform::layout::Contiguous(kNetworkCancelFrame, 0, kNetworkCancelLength));

// One field of a frame as read back: its name and its characters.
struct FrameField {
  std::string_view name;
  std::string_view value;
};

// The rows a frame was built from, chosen by its length (every family has its own) and,
// where a family has several layouts, its code. Empty for a text that is no frame of these
// layouts (an error response "XX" and four digits, a control word's answer).
std::vector<std::span<const platform::layout::Field>> LayoutOfFrame(std::string_view frame);

// The frame's fields in order, by the rows above; empty when LayoutOfFrame is.
std::vector<FrameField> DecodeFrame(std::string_view frame);

}  // namespace ordolink::frames

#endif  // LINK_RESPONSE_LAYOUTS_H_
