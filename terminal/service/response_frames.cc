#include "terminal/service/response_frames.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "link/response_layouts.h"
#include "platform/ascii.h"
#include "platform/layout.h"
#include "terminal/service/transaction_codes.h"

namespace ordovan {
namespace {

namespace layout = platform::layout;
using namespace platform::layout::rows;

using ordolink::frames::kAfterRs;
using ordolink::frames::kAroundRs;
using ordolink::frames::kBeforeRs;
using ordolink::frames::kCode;
using ordolink::frames::kData;
using ordolink::frames::kDate;
using ordolink::frames::kEntry;
using ordolink::frames::kLine1;
using ordolink::frames::kLine2;
using ordolink::frames::kMasked;
using ordolink::frames::kNumber;
using ordolink::frames::kResult;
using ordolink::frames::kSlotCount;
using Values = std::array<std::string_view, kSlotCount>;

using ordolink::frames::kApproved;
using ordolink::frames::kLines02;

// The layouts themselves are shared with the clients that read the frames back.
using ordolink::frames::kCashIcFrameAB;
using ordolink::frames::kCashIcFrameC;
using ordolink::frames::kCashIcFrameDE;
using ordolink::frames::kCashReceiptFrame;
using ordolink::frames::kCreditFrame;
using ordolink::frames::kDkFrame;
using ordolink::frames::kInputFrame;
using ordolink::frames::kMaintenanceFrame;
using ordolink::frames::kNetworkCancelFrame;
using ordolink::frames::kOpeningFrame;
using ordolink::frames::kPointFrame;
using ordolink::frames::kPointTail;
using ordolink::frames::kPointTailYh;
using ordolink::frames::kZeroPayFrameAB;
using ordolink::frames::kZeroPayFrameCX;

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
