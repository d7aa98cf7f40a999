#include "module/core/cancel_request.h"

#include <array>
#include <span>

#include "module/core/van_codes.h"
#include "module/core/van_link.h"
#include "platform/layout.h"

namespace cardelm {
namespace {

namespace layout = platform::layout;
using namespace platform::layout::rows;

using platform::ascii::kEtxCr;
using platform::ascii::kGsText;
using platform::ascii::kStxText;
constexpr char kChipPart[] = {kFs, kFs, kFs, kFs, kFs, kFs, kFs, kFs, kGs};

constexpr Flags kSecured = 1 << 0;   // "SP" layout
constexpr Flags kGsBlock = 1 << 1;   // credit: a 10-character GS block follows the card part
constexpr Flags kChipAuth = 1 << 2;  // secured chip approval: an empty chip part before the auth

enum Slot { kCode, kCard, kRest, kAuth, kSlotCount };
using Values = std::array<std::string_view, kSlotCount>;

// Every cancel starts alike: the cancel code, the terminal ID, "99999999" as POS
// identification, the serial, and "SP02" for the secured layout.
constexpr Field kHead[] = {
    Blank(0, 4),  // length field
    Text(4, 1, kStxText), Val(5, 2, kCode),
    Req(7, 10, 7, 16),    Text(17, 8, "99999999"),
    Req(25, 6, 25, 30),   Req(31, 4, 31, 34).When(kSecured),
};
static_assert(layout::ContiguousUnder(kHead, 0, 0, 31));
static_assert(layout::ContiguousUnder(kHead, kSecured, 0, 35));

// Cash IC purchase (I1): C132, C30, FS, C16 as they were; the three amounts; the approval's
// date (with the century) and number; the M field widened to the cancel's 25 characters.
constexpr Field kCashIc[] = {
    Anchor(),
    Req(0, 179, 31, 209),
    Req(179, 27, 215, 241),
    Text(206, 2, "20"),
    Ans(208, 6, 32, 37),
    Ans(214, 13, 74, 86),
    Blank(227, 1),
    Req(228, 21, 242, 262),
    Blank(249, 4),
    Text(253, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCashIc, 0, 255));

// Zero pay (i1): the approval's shape; its date (the answer's YYMMDD at 34) and number (76)
// go into the 6- and 13-character fields after the 50-character block.
constexpr Field kZeroPay[] = {
    Anchor(),
    Req(0, 138, 31, 168),
    Ans(138, 6, 34, 39),
    Ans(144, 13, 76, 88),
    Val(157, kVar, kRest),  // R[188 ..] up to the earlier ETX
    Text(kThen, 2, kEtxCr),
};
static_assert(layout::Contiguous(kZeroPay, 0, kThen));

// The card families copy the earlier card field up to its FS (the request offsets below
// count from that FS, the answer offsets from the answer's header end).
// Cash receipt: purpose and amounts as they were, then the approval number (9), 12 blanks and
// the approval date, then the rest of the earlier block.
constexpr Field kCashReceipt[] = {
    Val(0, kVar, kCard),    Anchor(),           Req(0, 37, 1, 37),    Ans(37, 9, 75, 83),
    Blank(46, 12),          Ans(58, 6, 32, 37), Val(64, kVar, kRest),  // R[FS+38 ..]
    Text(kThen, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCashReceipt, 0, kThen));

// Easy pay: amount and type as they were, then the approval number (12) and date in the
// fields the approval left blank, then the rest.
constexpr Field kEasyPay[] = {
    Val(0, kVar, kCard),    Anchor(),           Req(0, 11, 1, 11),
    Ans(11, 12, 74, 85),    Ans(23, 6, 32, 37), Val(29, kVar, kRest),  // R[FS+30 ..]
    Text(kThen, 2, kEtxCr),
};
static_assert(layout::Contiguous(kEasyPay, 0, kThen));

// Credit: the fixed block up to its GS block, then (counting from the block after it, "g")
// the fields the cancel keeps, the approval number and date, and the secured tail.
constexpr Field kCreditCard[] = {
    Val(0, kVar, kCard),
    Anchor(),
    Req(0, 20, 1, 20),
    Req(20, 10, 21, 30).When(kGsBlock),
};
static_assert(layout::ContiguousUnder(kCreditCard, 0, 0, 20));
static_assert(layout::ContiguousUnder(kCreditCard, kGsBlock, 0, 30));

constexpr Field kCreditBlock[] = {
    Req(0, 18, 0, 17),
    Ans(18, 8, 74, 81),  // approval number
    Ans(26, 6, 32, 37),  // approval date
    Req(32, 6, 18, 23),
    Req(38, 12, 24, 35),
    Req(50, 2, 36, 37),
    Req(52, 4, 108, 111),
    Blank(56, 2),
    Req(58, 4, 112, 115),
    Text(62, 9, std::string_view(kChipPart, 9)).When(kSecured | kChipAuth),
    Anchor(),
    Text(0, 1, kGsText).When(kSecured),
    Val(1, 52, kAuth).When(kSecured),
    Text(53, 2, kEtxCr).When(kSecured),
    Text(0, 2, kEtxCr).Unless(kSecured),
};
static_assert(layout::ContiguousUnder(kCreditBlock, 0, 0, 2));
static_assert(layout::ContiguousUnder(kCreditBlock, kSecured, 0, 55));

// `t` from `from` up to `end`, empty when it holds nothing there.
std::string_view Part(std::string_view t, size_t from, size_t end) {
  return from < end && from < t.size() ? t.substr(from, end - from) : std::string_view{};
}

// Messages travel with their length and may carry binary blocks: every byte is kept.
void Lay(std::span<const Field> rows, std::string_view request, std::string_view answer,
         const Values& values, Flags flags, std::string* out) {
  layout::Sources src{
      .request = request, .answer = answer, .values = values, .flags = flags, .keep_nul = true};
  layout::Append(out, rows, src, std::string::npos);
}

}  // namespace

std::string CancelCodeFor(std::string_view code) { return std::string(VanCodeOf(code).cancel); }

bool AutoCancelled(std::string_view code) { return VanCodeOf(code).auto_cancel; }

std::string AuthBlock(std::string_view auth) {
  std::string a(auth.substr(0, 48));
  a.resize(48, ' ');
  return a + "0000";
}

std::string TrailingAuthBlock(std::string_view r) {
  if (r.size() < 36 + 52 + 2) return "";
  return std::string(r.substr(r.size() - 2 - 52, 52));
}

int BuildCancelRequest(std::string_view r, std::string_view s, std::string_view auth52,
                       std::string* out) {
  const std::string code(r.size() >= 7 ? r.substr(5, 2) : std::string_view());
  const VanCode& row = VanCodeOf(code);
  if (row.cancel.empty() || r.size() < 35) return kErrNotCancellable;
  const bool secured = r.substr(31, 2) == "SP";
  const size_t h = secured ? 35 : 31;  // end of the header
  const std::string_view answer = Part(s, secured ? 4 : 0, s.size());
  // The earlier request ends with ETX CR; its body never includes them.
  const size_t body_end = r.size() >= 2 ? r.size() - 2 : r.size();

  Values v{};
  v[kCode] = row.cancel;
  Flags flags = secured ? kSecured : 0;
  std::string m;
  Lay(kHead, r, {}, v, flags, &m);

  if (row.family == VanFamily::kCashIc || row.family == VanFamily::kZeroPay) {
    const bool cash_ic = row.family == VanFamily::kCashIc;
    v[kRest] = Part(r, 188, body_end);
    // These messages carry their answer fields at fixed places whatever the layout.
    Lay(cash_ic ? std::span<const Field>(kCashIc) : std::span<const Field>(kZeroPay), r, s, v,
        flags, &m);
    layout::SetLengthPrefix(&m, 4);
    *out = std::move(m);
    return 1;
  }

  size_t f = r.find(kFs, h);
  if (f == std::string_view::npos || f >= body_end) return kErrNotCancellable;
  v[kCard] = r.substr(h, f + 1 - h);
  const std::string_view from_fs = r.substr(f);

  if (row.family == VanFamily::kCashReceipt) {
    v[kRest] = Part(r, f + 38, body_end);
    Lay(kCashReceipt, from_fs, answer, v, flags, &m);
  } else if (row.family == VanFamily::kEasyPay) {
    v[kRest] = Part(r, f + 30, body_end);
    Lay(kEasyPay, from_fs, answer, v, flags, &m);
  } else {
    const bool gs_block = secured || (f + 21 < r.size() && r[f + 21] == kGs);
    const size_t g = gs_block ? f + 31 : f + 21;
    const std::string auth = auth52.size() == 52 ? std::string(auth52) : AuthBlock(auth52);
    v[kAuth] = auth;
    if (gs_block) flags |= kGsBlock;
    if (row.card == CardRequest::kChipApproval) flags |= kChipAuth;
    Lay(kCreditCard, from_fs, answer, v, flags, &m);
    Lay(kCreditBlock, Part(r, g, r.size()), answer, v, flags, &m);
  }
  layout::SetLengthPrefix(&m, 4);
  *out = std::move(m);
  return 1;
}

}  // namespace cardelm
