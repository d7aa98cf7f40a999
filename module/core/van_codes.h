#ifndef MODULE_CORE_VAN_CODES_H_
#define MODULE_CORE_VAN_CODES_H_

// The VAN message codes the module (and the VAN host simulator) treats in a way of their own,
// one row per code as it travels at positions 5..6 of a message. Everything the module
// decides by code reads this table: which family a message belongs to, which code cancels
// it, whether an approval that lost its closing EOT is taken back at once, where the sign
// block of a card request sits, whether the terminal must be opened first, and what a log
// copy stars out. Codes missing here are passed on unchanged.
//
// Upper and lower case spellings are rows of their own: most pairs behave alike, but not all
// ("na" is cancelled by "IC", the upper-case "NA" by "NC"; "I1" is a cash IC purchase,
// "i1" a zero-pay payment).

#include <cstdint>
#include <span>
#include <string_view>

namespace cardelm {

enum class VanFamily : uint8_t {
  kCredit,         // card approvals and their cancels
  kOtherApproval,  // further approvals in the credit layout (SA, SC, SE, SG, SI)
  kCashReceipt,    // BQ issue, BS cancel
  kEasyPay,        // easy pay, points and membership (the Y… codes)
  kCashIc,         // cash IC card (I1 … I9)
  kZeroPay,        // zero-pay QR (i1, i3, i5)
  kOpening,        // terminal opening (DN)
  kKeyDownload,    // key download (DK)
  kMutualAuth,     // mutual authentication steps (K2, K4)
  kRefused,        // codes the module never sends (LI, WL)
  kOther,          // not in the table
};

// What a card request carries where; decides the IcPos completion and the sign block.
enum class CardRequest : uint8_t {
  kNone,
  kSwipeApproval,  // NA: 146-character fixed block, extra data after the sign block
  kSwipeCancel,    // NC: 92-character fixed block
  kChipApproval,   // IA: chip fields in the approval order, extra data after the sign block
  kChipCancel,     // IC, IY: chip fields in the cancel order
};

// `count` characters from `offset` (count 0: nothing).
struct MaskRange {
  int offset = 0;
  int count = 0;
};

struct VanCode {
  std::string_view code;
  std::string_view other_case;  // the same message spelt in the other case, "" when none
  VanFamily family = VanFamily::kOther;
  std::string_view cancel;     // the code that cancels an approval of this code, "" when none
  bool is_cancel = false;      // this message takes an earlier approval back
  bool auto_cancel = false;    // an approval whose closing EOT was lost is cancelled at once
  bool needs_opening = false;  // refused (-18) until the terminal is opened
  CardRequest card = CardRequest::kNone;
  bool forced_cancel = false;  // IY: the forced cancel of a chip approval the card refused
  bool converts_sign = false;  // an outside request's Base64 sign text is converted to bytes
  // Log copies. The request's card field runs from `card_mask` (0: none) up to the first FS
  // found from `card_mask` - 4; `after_fs` counts from that FS; `request` and `response` are
  // fixed ranges.
  int card_mask = 0;
  MaskRange after_fs;
  // The customer's point password, which the point use message carries in clear after the
  // card field's FS where other messages send zeros: starred like the card data.
  MaskRange secret_after_fs;
  MaskRange request;
  MaskRange response;
};

namespace van_codes {

constexpr VanCode Credit(std::string_view code, std::string_view other, std::string_view cancel,
                         bool is_cancel, CardRequest card, bool converts) {
  VanCode c;
  c.code = code;
  c.other_case = other;
  c.family = VanFamily::kCredit;
  c.cancel = cancel;
  c.is_cancel = is_cancel;
  c.auto_cancel = !cancel.empty();
  c.needs_opening = true;
  c.card = card;
  c.forced_cancel = code == "IY" || code == "iy";
  c.converts_sign = converts;
  c.card_mask = 40;
  return c;
}
constexpr VanCode Plain(std::string_view code, std::string_view other, VanFamily family,
                        std::string_view cancel = {}, bool is_cancel = false) {
  VanCode c;
  c.code = code;
  c.other_case = other;
  c.family = family;
  c.cancel = cancel;
  c.is_cancel = is_cancel;
  c.auto_cancel = !cancel.empty();
  return c;
}
constexpr VanCode Approval(std::string_view code, std::string_view other, VanFamily family,
                           int card_mask, std::string_view cancel = {}, bool is_cancel = false) {
  VanCode c = Plain(code, other, family, cancel, is_cancel);
  c.needs_opening = true;
  c.card_mask = card_mask;
  if (family == VanFamily::kEasyPay) c.after_fs = {61, 16};
  if (code == "yo" || code == "YO") c.secret_after_fs = {30, 16};
  return c;
}
// Never sent, so never held back for a missing opening either; logged like a credit request.
constexpr VanCode Refused(std::string_view code, std::string_view other) {
  VanCode c = Plain(code, other, VanFamily::kRefused);
  c.card_mask = 40;
  return c;
}
constexpr VanCode WithRequestMask(VanCode c, int offset, int count) {
  c.request = {offset, count};
  return c;
}
constexpr VanCode WithResponseMask(VanCode c, int offset, int count) {
  c.response = {offset, count};
  return c;
}

using F = VanFamily;
using C = CardRequest;

inline constexpr VanCode kTable[] = {
    // Credit: swipe or key entry (N…) and chip (I…), approvals and cancels.
    Credit("NA", "na", "NC", false, C::kSwipeApproval, true),
    Credit("na", "NA", "IC", false, C::kSwipeApproval, false),
    Credit("NC", "nc", {}, true, C::kSwipeCancel, true),
    Credit("nc", "NC", {}, true, C::kSwipeCancel, false),
    Credit("IA", "ia", "IC", false, C::kChipApproval, true),
    Credit("ia", "IA", "IC", false, C::kChipApproval, false),
    Credit("IC", "ic", {}, true, C::kChipCancel, true),
    Credit("ic", "IC", {}, true, C::kChipCancel, false),
    Credit("IY", "iy", {}, true, C::kChipCancel, true),
    Credit("iy", "IY", {}, true, C::kChipCancel, false),
    Approval("SA", "sa", F::kOtherApproval, 40),
    Approval("sa", "SA", F::kOtherApproval, 40),
    Approval("SC", "sc", F::kOtherApproval, 40),
    Approval("sc", "SC", F::kOtherApproval, 40),
    Approval("SE", "se", F::kOtherApproval, 40),
    Approval("se", "SE", F::kOtherApproval, 40),
    Approval("SG", "sg", F::kOtherApproval, 40),
    Approval("sg", "SG", F::kOtherApproval, 40),
    Approval("SI", "si", F::kOtherApproval, 40),
    Approval("si", "SI", F::kOtherApproval, 40),
    // Cash receipt: the card or identity field starts one later (purpose character).
    Approval("BQ", "bq", F::kCashReceipt, 41, "bs"),
    Approval("bq", "BQ", F::kCashReceipt, 41, "bs"),
    Approval("BS", "bs", F::kCashReceipt, 41, {}, true),
    Approval("bs", "BS", F::kCashReceipt, 41, {}, true),
    // Easy pay, points and membership: a second card number 61 after the first FS.
    Approval("YK", "yk", F::kEasyPay, 40, "YM"),
    Approval("yk", "YK", F::kEasyPay, 40, "ym"),
    Approval("YM", "ym", F::kEasyPay, 40, {}, true),
    Approval("ym", "YM", F::kEasyPay, 40, {}, true),
    Approval("YO", "yo", F::kEasyPay, 40, "YQ"),
    Approval("yo", "YO", F::kEasyPay, 40, "yq"),
    Approval("YQ", "yq", F::kEasyPay, 40, {}, true),
    Approval("yq", "YQ", F::kEasyPay, 40, {}, true),
    Approval("YS", "ys", F::kEasyPay, 40, "YU"),
    Approval("ys", "YS", F::kEasyPay, 40, "yu"),
    Approval("YU", "yu", F::kEasyPay, 40, {}, true),
    Approval("yu", "YU", F::kEasyPay, 40, {}, true),
    Approval("YW", "yw", F::kEasyPay, 40),
    Approval("yw", "YW", F::kEasyPay, 40),
    Approval("YY", "yy", F::kEasyPay, 40),
    Approval("yy", "YY", F::kEasyPay, 40),
    // Key download is refused like an approval until the terminal is opened.
    Approval("DK", "dk", F::kKeyDownload, 40),
    Approval("dk", "DK", F::kKeyDownload, 40),
    Plain("DN", "dn", F::kOpening),
    Plain("dn", "DN", F::kOpening),
    // Mutual authentication: the answers carry key material, K4 requests too.
    WithResponseMask(Plain("K2", "k2", F::kMutualAuth), 83, 640),
    WithResponseMask(Plain("k2", "K2", F::kMutualAuth), 83, 640),
    WithResponseMask(WithRequestMask(Plain("K4", "k4", F::kMutualAuth), 85, 512), 83, 512),
    WithResponseMask(WithRequestMask(Plain("k4", "K4", F::kMutualAuth), 85, 512), 83, 512),
    // Refused codes are still logged with the card field of the credit layout they share.
    Refused("LI", "li"),
    Refused("li", "LI"),
    Refused("WL", "wl"),
    Refused("wl", "WL"),
    // Cash IC: the card's number travels in the clear after its encrypted block.
    WithRequestMask(Plain("I1", {}, F::kCashIc, "I3"), 194, 16),
    WithRequestMask(Plain("I3", {}, F::kCashIc, {}, true), 194, 16),
    WithRequestMask(Plain("I5", {}, F::kCashIc), 194, 16),
    WithRequestMask(Plain("I7", {}, F::kCashIc), 62, 16),
    WithRequestMask(Plain("I9", {}, F::kCashIc), 62, 16),
    // Zero pay shares the cash IC codes' letters in lower case, but not their layouts.
    Plain("i1", {}, F::kZeroPay, "i3"),
    Plain("i3", {}, F::kZeroPay, {}, true),
    Plain("i5", {}, F::kZeroPay),
    // Prepaid card refunds and uploads: the prepaid card's number travels in the clear.
    WithRequestMask(Plain("CC", {}, F::kOther), 51, 16),
    WithRequestMask(Plain("EC", {}, F::kOther), 61, 16),
    WithRequestMask(Plain("CE", {}, F::kOther), 61, 16),
    WithRequestMask(Plain("EE", {}, F::kOther), 48, 16),
    WithRequestMask(Plain("CA", {}, F::kOther), 55, 16),
    WithRequestMask(Plain("EA", {}, F::kOther), 33, 16),
};

inline constexpr VanCode kUnknown{};

}  // namespace van_codes

// The table itself, for tests and tools.
constexpr std::span<const VanCode> VanCodes() { return van_codes::kTable; }

// The row of `code`, or null when the code is passed on without rules of its own.
constexpr const VanCode* FindVanCode(std::string_view code) {
  for (const VanCode& c : van_codes::kTable) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// The row of `code`, or an empty row of family kOther.
constexpr const VanCode& VanCodeOf(std::string_view code) {
  const VanCode* c = FindVanCode(code);
  return c != nullptr ? *c : van_codes::kUnknown;
}

constexpr VanFamily FamilyOf(std::string_view code) { return VanCodeOf(code).family; }

// Whether the request `code` belongs to the credit family (approvals, cancels, forced cancel).
constexpr bool IsCreditCode(std::string_view code) { return FamilyOf(code) == VanFamily::kCredit; }

// The table is consistent: every cancel code is a row that cancels, in the cancelled code's
// family, and every other-case spelling names a row that points back.
constexpr bool VanCodesConsistent() {
  for (const VanCode& c : van_codes::kTable) {
    if (!c.cancel.empty()) {
      const VanCode* k = FindVanCode(c.cancel);
      if (k == nullptr || !k->is_cancel || k->family != c.family || c.is_cancel) return false;
    }
    if (!c.other_case.empty()) {
      const VanCode* o = FindVanCode(c.other_case);
      if (o == nullptr || o->other_case != c.code || o->family != c.family) return false;
    }
    if (FindVanCode(c.code) != &c) return false;  // no code twice
  }
  return true;
}
static_assert(VanCodesConsistent());

}  // namespace cardelm

#endif  // MODULE_CORE_VAN_CODES_H_
