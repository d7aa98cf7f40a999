#include "terminal/service/response_frames.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/ascii.h"
#include "platform/layout.h"
#include "terminal/service/transaction_codes.h"

namespace ordovan {
namespace {

namespace layout = platform::layout;
using layout::Ans;
using layout::Blank;
using layout::Field;
using layout::Flags;
using layout::Req;
using layout::Sub;
using layout::Text;
using layout::Val;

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
using Values = std::array<std::string_view, kSlotCount>;

constexpr Flags kApproved = 1 << 0;
constexpr Flags kLines02 = 1 << 1;  // credit: V[155..156] is "02"

// ---------------------------------------------------------------------------------------
// Credit, "SA" / "SB" / "SC", 248.
constexpr Field kCreditFrame[] = {
    Val(0, 2, kCode),
    Ans(2, 10, 7, 16),  // terminal ID
    Text(12, 4, "0000").When(kApproved),
    Ans(12, 4, 78, 81).Unless(kApproved),
    Val(16, 2, kEntry),
    Val(18, 20, kMasked),
    Ans(38, 8, 36, 43),
    Ans(46, 2, 44, 45),
    Ans(48, 12, 78, 85).When(kApproved),  // approval number
    Blank(48, 12).Unless(kApproved),
    Ans(60, 16, 86, 101),  // issuer name
    Ans(76, 2, 102, 103),
    Ans(78, 16, 104, 119),  // acquirer name
    Ans(94, 2, 120, 121),
    Ans(96, 12, 122, 133),
    Ans(108, 2, 134, 135),
    Ans(110, 1, 136, 136),
    Ans(111, 2, 155, 156),
    Ans(113, 32, 46, 61),  // message line 1
    Ans(145, 32, 62, 77),  // message line 2
    Ans(177, 32, 157, 183).When(kLines02),
    Ans(177, 32, 157, 174).Unless(kLines02),
    Ans(209, 32, 184, 194).When(kLines02),
    Ans(209, 32, 175, 187).Unless(kLines02),
    Blank(241, 6).When(kLines02),
    Ans(241, 6, 189, 194).Unless(kLines02),
    Blank(247, 1).When(kLines02),
    Ans(247, 1, 188, 188).Unless(kLines02),
};
static_assert(layout::Contiguous(kCreditFrame, 0, kCreditFrameLength));

// Cash receipt, "CA" / "CB", 188.
constexpr Field kCashReceiptFrame[] = {
    Val(0, 2, kCode),
    Ans(2, 10, 7, 16),
    Text(12, 4, "0000").When(kApproved),
    Ans(12, 4, 79, 82).Unless(kApproved),
    Val(16, 2, kEntry),
    Val(18, 20, kMasked),
    Ans(38, 8, 36, 43),
    Ans(46, 2, 44, 45),
    Ans(48, 12, 79, 87).When(kApproved),  // approval number
    Blank(48, 12).Unless(kApproved),
    Ans(60, 32, 46, 61),
    Ans(92, 32, 62, 77),
    Ans(124, 32, 88, 107),
    Ans(156, 32, 390, 414),
};
static_assert(layout::Contiguous(kCashReceiptFrame, 0, kCashReceiptFrameLength));

// Point and membership, "YA" … "YH": a common head, then the long tail or the "YH" tail.
constexpr Field kPointFrame[] = {
    Val(0, 2, kCode),
    Ans(2, 10, 7, 16),
    Text(12, 4, "0000").When(kApproved),
    Ans(12, 4, 78, 81).Unless(kApproved),
    Val(16, 2, kEntry),
    Val(18, 20, kMasked),
    Ans(38, 10, 36, 45),
    Ans(48, 12, 78, 89).When(kApproved),
    Blank(48, 12).Unless(kApproved),
    Ans(60, 9, 90, 98),
    Ans(69, 9, 99, 107),
    Ans(78, 9, 108, 116),
    Ans(87, 9, 117, 125),
    Ans(96, 15, 126, 140),
    Ans(111, 16, 46, 61),
    Ans(127, 16, 62, 77),
};
static_assert(layout::Contiguous(kPointFrame, 0, 143));

constexpr Field kPointTail[] = {
    Ans(143, 160, 141, 300),  // four 40-character lines
    Ans(303, 55, 301, 355),
    Val(358, 300, kBeforeRs),
    Val(658, 400, kAfterRs),
};
static_assert(layout::Contiguous(kPointTail, 143, kPointFrameLength));

constexpr Field kPointTailYh[] = {
    Blank(143, 160),
    Val(303, 55, kAroundRs),
};
static_assert(layout::Contiguous(kPointTailYh, 143, kPointYhFrameLength));

// Cash IC card, 199, one table per column of the layout.
constexpr Field kCashIcFrameAB[] = {
    // "HA", "HB"
    Val(0, 2, kCode),
    Ans(2, 10, 7, 16),
    Ans(12, 1, 31, 31),  // status, "O" approved
    Ans(13, 15, 133, 147),
    Ans(28, 20, 148, 167),
    Text(48, 2, "20"),
    Ans(50, 10, 32, 41),
    Ans(60, 13, 74, 86).When(kApproved),
    Blank(60, 13).Unless(kApproved),
    Ans(73, 23, 87, 109),
    Ans(96, 23, 110, 132),
    Ans(119, 32, 42, 73),
    Blank(151, 32),
    Ans(183, 16, 168, 182),
};
static_assert(layout::Contiguous(kCashIcFrameAB, 0, kCashIcFrameLength));

constexpr Field kCashIcFrameC[] = {
    // "HC"
    Val(0, 2, kCode),
    Ans(2, 10, 7, 16),
    Ans(12, 1, 31, 31),
    Blank(13, 15),
    Ans(28, 20, 142, 161),
    Text(48, 2, "20"),
    Ans(50, 10, 32, 41),
    Ans(60, 13, 106, 118).When(kApproved),
    Blank(60, 13).Unless(kApproved),
    Ans(73, 23, 119, 141),
    Blank(96, 23),
    Ans(119, 32, 42, 73),
    Ans(151, 32, 74, 105),
    Ans(183, 16, 174, 174),
};
static_assert(layout::Contiguous(kCashIcFrameC, 0, kCashIcFrameLength));

constexpr Field kCashIcFrameDE[] = {
    // "HD", "HE"
    Val(0, 2, kCode),
    Ans(2, 10, 7, 16),
    Ans(12, 1, 31, 31),
    Blank(13, 15),
    Blank(28, 20),
    Text(48, 2, "20"),
    Ans(50, 10, 32, 41),
    Ans(60, 13, 74, 86).When(kApproved),
    Blank(60, 13).Unless(kApproved),
    Blank(73, 23),
    Blank(96, 23),
    Ans(119, 32, 42, 73),
    Blank(151, 32),
    Ans(183, 16, 87, 102),
};
static_assert(layout::Contiguous(kCashIcFrameDE, 0, kCashIcFrameLength));

// Zero-pay QR, 290.
constexpr Field kZeroPayFrameAB[] = {
    // "ZA", "ZB"
    Val(0, 2, kCode),   Ans(2, 10, 7, 16),     Ans(12, 1, 31, 31),
    Ans(13, 2, 32, 33), Ans(15, 264, 34, 297), Blank(279, 11),
};
static_assert(layout::Contiguous(kZeroPayFrameAB, 0, kZeroPayFrameLength));

constexpr Field kZeroPayFrameCX[] = {
    // "ZC", "ZX"
    Val(0, 2, kCode),   Ans(2, 10, 7, 16),   Ans(12, 1, 31, 31),
    Ans(13, 2, 32, 33), Ans(15, 55, 36, 90), Ans(70, 198, 100, 297),
    Blank(268, 11),     Ans(279, 2, 34, 35), Ans(281, 9, 91, 99),
};
static_assert(layout::Contiguous(kZeroPayFrameCX, 0, kZeroPayFrameLength));

// Terminal opening, 112; kOpeningFields in the header names the stored ones.
constexpr Field kOpeningFrame[] = {
    Ans(0, 2, 5, 6),       Ans(2, 10, 7, 16),
    Ans(12, 4, 58, 61),    Ans(16, 10, 72, 81),  // business number
    Ans(26, 20, 82, 101),                        // business name
    Ans(46, 10, 102, 111),                       // representative
    Ans(56, 16, 112, 127),                       // telephone
    Ans(72, 40, 128, 167),                       // address
};
static_assert(layout::Contiguous(kOpeningFrame, 0, kOpeningFrameLength));

// DK answer, 90.
constexpr Field kDkFrame[] = {
    Ans(0, 2, 5, 6),     Ans(2, 10, 7, 16),    Ans(12, 4, 106, 109),
    Ans(16, 10, 32, 41), Ans(26, 64, 42, 105),
};
static_assert(layout::Contiguous(kDkFrame, 0, kDkFrameLength));

// Device maintenance (80) and customer input (2064).
constexpr Field kMaintenanceFrame[] = {
    Val(0, 2, kCode),
    Req(2, 10, 2, 11),
    Val(12, 4, kResult),
    Val(16, 64, kData),
};
static_assert(layout::Contiguous(kMaintenanceFrame, 0, kMaintenanceFrameLength));
constexpr Field kInputFrame[] = {
    Val(0, 2, kCode),
    Req(2, 10, 2, 11),
    Val(12, 4, kResult),
    Val(16, 2048, kData),
};
static_assert(layout::Contiguous(kInputFrame, 0, kInputFrameLength));

// Network cancel on request, "QA", 102.
constexpr Field kNetworkCancelFrame[] = {
    Text(0, 2, "QA"),     Ans(2, 10, 7, 16),   Val(12, 4, kResult), Val(16, 10, kDate),
    Val(26, 12, kNumber), Val(38, 32, kLine1), Val(70, 32, kLine2),
};
static_assert(layout::Contiguous(kNetworkCancelFrame, 0, kNetworkCancelFrameLength));

// Where each kind of cancelled transaction keeps its result and message lines in its answer
// (approval and cancel answer codes alike); its status, date and number are where its
// transaction code's row says. -1: not carried.
struct CancelKind {
  HandlerGroup group;
  int result_first, result_last;
  int line1_first, line1_last;
  int line2_first, line2_last;
};
constexpr CancelKind kCancelKinds[] = {
    {HandlerGroup::kS, 78, 81, 46, 61, 62, 77}, {HandlerGroup::kC, 79, 82, 46, 61, 62, 77},
    {HandlerGroup::kY, 78, 81, 46, 61, 62, 77}, {HandlerGroup::kH, -1, -1, 42, 73, -1, -1},
    {HandlerGroup::kZ, -1, -1, 44, 75, -1, -1},
};

// Whether the answer is approved by its family's layout (status "O").
bool FamilyApproved(std::string_view answer, HandlerGroup group) {
  return StatusApproved(answer, FamilyAnswerPlaces(group).status);
}

std::string_view Range(std::string_view v, int first, int last) {
  if (first < 0) return {};
  return Sub(v, static_cast<size_t>(first), static_cast<size_t>(last));
}

std::string Lay(std::initializer_list<std::span<const Field>> parts, std::string_view request,
                std::string_view answer, const Values& values, Flags flags) {
  std::string out;
  out.reserve(kInputFrameLength);
  layout::Sources src{.request = request, .answer = answer, .values = values, .flags = flags};
  for (std::span<const Field> part : parts) layout::Append(&out, part, src, kInputFrameLength);
  return out;
}

std::string_view AnswerCode(std::string_view answer) { return Sub(answer, 5, 6); }

}  // namespace

std::string MaskCardNumber(std::string_view card_text) {
  std::string s(card_text.substr(0, card_text.find('=')));
  for (size_t i = 6; i < s.size(); ++i) s[i] = '*';
  if (s.size() > 20) s.resize(20);
  return s;
}

std::string MaskIdentity(std::string_view identity) {
  std::string s(identity.substr(0, identity.find('=')));
  auto star = [&s](size_t from, size_t to) {
    for (size_t i = from; i <= to && i < s.size(); ++i) s[i] = '*';
  };
  const size_t n = s.size();
  if (n == 10 && s.starts_with("01")) {
    star(3, 5);  // mobile number without its leading 0: 010-***-1234 style
  } else if (n == 10) {
    star(2, 5);
  } else if (n == 11) {
    star(3, 6);
  } else if (n == 18 && s.starts_with("158800")) {
    star(8, 11);
  } else if (n >= 7) {
    star(6, n - 1);
  }
  if (s.size() > 20) s.resize(20);
  return s;
}

std::string CreditFrame(std::string_view answer, bool cancel, std::string_view entry_code,
                        std::string_view card_text) {
  std::string_view code = AnswerCode(answer);
  std::string masked = MaskCardNumber(card_text);
  Values v{};
  // A cancel the host answered as one is "SB"; anything else that came back is "SC".
  static constexpr const TransactionCode* kSale = FindTransactionCode("S0");
  static constexpr const TransactionCode* kCancel = FindTransactionCode("S1");
  v[kCode] = !cancel ? kSale->frame : FindByAnswerCode(code) == kCancel ? kCancel->frame : "SC";
  v[kEntry] = entry_code;
  v[kMasked] = masked;
  Flags flags = (FamilyApproved(answer, HandlerGroup::kS) ? kApproved : 0) |
                (Sub(answer, 155, 156) == "02" ? kLines02 : 0);
  return Lay({kCreditFrame}, {}, answer, v, flags);
}

std::string CashReceiptFrame(std::string_view answer, std::string_view entry_code,
                             std::string_view identity) {
  std::string masked = MaskIdentity(identity);
  Values v{};
  // Anything but the answer to an issue is shown as a cancel.
  v[kCode] = FrameCodeForAnswer(AnswerCode(answer), HandlerGroup::kC, "CB");
  v[kEntry] = entry_code;
  v[kMasked] = masked;
  return Lay({kCashReceiptFrame}, {}, answer, v,
             FamilyApproved(answer, HandlerGroup::kC) ? kApproved : 0);
}

std::string PointFrame(std::string_view answer, std::string_view entry_code,
                       std::string_view card_text) {
  std::string_view code = AnswerCode(answer);
  std::string_view frame_code = FrameCodeForAnswer(code, HandlerGroup::kY, code);
  std::string masked = MaskCardNumber(card_text);
  Values v{};
  v[kCode] = frame_code;
  v[kEntry] = entry_code;
  v[kMasked] = masked;
  Flags flags = FamilyApproved(answer, HandlerGroup::kY) ? kApproved : 0;

  // The answer's tail holds two texts of their own length: up to an RS, then up to a GS.
  const size_t rs_from_356 =
      answer.size() > 356 ? answer.find(platform::ascii::kRs, 356) : answer.npos;
  if (frame_code == "YH") {
    // "YH" keeps the 11 characters in front of the first RS and what follows them.
    const size_t rs = answer.find(platform::ascii::kRs);
    if (rs == answer.npos) {
      v[kAroundRs] = Sub(answer, 301, 355);
    } else {
      v[kAroundRs] = answer.substr(rs >= 11 ? rs - 11 : 0);
    }
    return Lay({kPointFrame, kPointTailYh}, {}, answer, v, flags);
  }
  if (answer.size() > 356) {
    v[kBeforeRs] = answer.substr(356, rs_from_356 == answer.npos ? answer.npos : rs_from_356 - 356);
  }
  if (rs_from_356 != answer.npos) {
    std::string_view after = answer.substr(rs_from_356 + 1);
    v[kAfterRs] = after.substr(0, after.find(platform::ascii::kGs));
  }
  return Lay({kPointFrame, kPointTail}, {}, answer, v, flags);
}

std::string CashIcFrame(std::string_view answer) {
  std::string_view code = AnswerCode(answer);
  Values v{};
  // Purchase and cancel, balance, and the two short inquiries each have their columns; an
  // answer nobody asked for is shown as the last inquiry.
  const std::string_view frame = FrameCodeForAnswer(code, HandlerGroup::kH, "HE");
  v[kCode] = frame;
  std::span<const Field> rows = frame == "HA" || frame == "HB"
                                    ? std::span<const Field>(kCashIcFrameAB)
                                : frame == "HC" ? std::span<const Field>(kCashIcFrameC)
                                                : std::span<const Field>(kCashIcFrameDE);
  return Lay({rows}, {}, answer, v, FamilyApproved(answer, HandlerGroup::kH) ? kApproved : 0);
}

std::string ZeroPayFrame(std::string_view answer) {
  std::string_view code = AnswerCode(answer);
  Values v{};
  // Payment and cancel share their columns; the inquiry and anything unknown ("ZX") theirs.
  const TransactionCode* sent = FindByAnswerCode(code);
  const bool known = sent != nullptr && sent->group == HandlerGroup::kZ;
  v[kCode] = known ? sent->frame : "ZX";
  if (known && sent->reversible) return Lay({kZeroPayFrameAB}, {}, answer, v, 0);
  return Lay({kZeroPayFrameCX}, {}, answer, v, 0);
}

std::string OpeningFrame(std::string_view answer) {
  return Lay({kOpeningFrame}, {}, answer, Values{}, 0);
}

std::string DkFrame(std::string_view answer) { return Lay({kDkFrame}, {}, answer, Values{}, 0); }

std::string DeviceFrame(std::string_view request, int result, std::string_view data) {
  // I0-I7 → "IA" … "IH", R0-R5 → "RA" … "RF", P0/P1 → "PA"/"PB"; anything else "XX".
  const TransactionCode* t = FindTransactionCode(request);
  const bool device =
      t != nullptr && (t->group == HandlerGroup::kI || t->group == HandlerGroup::kR ||
                       t->group == HandlerGroup::kP);
  const std::string_view code = device ? t->frame : "XX";
  const bool input = device && t->group == HandlerGroup::kP;
  char digits[24] = "0000";
  if (result < 0) {
    // Device codes are four digits; a wider value is cut like any text field.
    std::snprintf(digits, sizeof digits, "%04lld", -static_cast<long long>(result));
  }
  Values v{};
  v[kCode] = code;
  v[kResult] = device ? std::string_view(digits) : std::string_view{};
  v[kData] = data;
  return Lay(
      {input ? std::span<const Field>(kInputFrame) : std::span<const Field>(kMaintenanceFrame)},
      request, {}, v, 0);
}

namespace {

// The kind of a cancellable answer and the row of the message it answers, or null.
const CancelKind* CancelKindOf(std::string_view answer, const TransactionCode** sent_row) {
  const TransactionCode* sent = FindByAnswerCode(AnswerCode(answer));
  for (const CancelKind& k : kCancelKinds) {
    if (sent != nullptr && sent->reversible && sent->group == k.group) {
      *sent_row = sent;
      return &k;
    }
  }
  return nullptr;
}

}  // namespace

bool ApprovalPlacesOf(std::string_view answer, ApprovalPlaces* places) {
  const TransactionCode* sent = nullptr;
  if (CancelKindOf(answer, &sent) == nullptr) return false;
  const AnswerPlaces& a = sent->answer;
  *places = {static_cast<size_t>(a.status), static_cast<size_t>(a.number_first),
             static_cast<size_t>(a.number_last), static_cast<size_t>(a.date_first),
             static_cast<size_t>(a.date_last)};
  return true;
}

std::string NetworkCancelFrame(std::string_view answer) {
  const TransactionCode* sent = nullptr;
  const CancelKind* kind = CancelKindOf(answer, &sent);
  Values v{};
  if (kind == nullptr) {
    v[kResult] = "XXXX";
    return Lay({kNetworkCancelFrame}, {}, answer, v, 0);
  }
  const AnswerPlaces& places = sent->answer;
  std::string_view status = Range(answer, places.status, places.status);
  if (status == "O") {
    v[kResult] = "0000";
  } else if (kind->result_first >= 0) {
    v[kResult] = Range(answer, kind->result_first, kind->result_last);
  } else {
    v[kResult] = status;  // cash IC and zero pay carry only their status character
  }
  v[kDate] = Range(answer, places.date_first, places.date_last);
  v[kNumber] = Range(answer, places.number_first, places.number_last);
  v[kLine1] = Range(answer, kind->line1_first, kind->line1_last);
  v[kLine2] = Range(answer, kind->line2_first, kind->line2_last);
  return Lay({kNetworkCancelFrame}, {}, answer, v, 0);
}

}  // namespace ordovan
