#include "terminal/service/van_messages.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <span>

#include "platform/ascii.h"
#include "platform/layout.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

namespace ascii = platform::ascii;
namespace layout = platform::layout;
using namespace platform::layout::rows;

using ascii::kEtxCr;
using ascii::kFsText;
using ascii::kGsText;
using ascii::kRsText;
using ascii::kStxText;
constexpr std::string_view kNoPinBlock = "0000000000000000";

// Value slots the tables refer to.
enum Slot {
  kCode,         // message code
  kPosId,        // POS identification as the request carries it
  kSerial,       // message serial as the request carries it
  kClockSerial,  // default of a blank serial
  kCard,         // card data text
  kEntry,        // entry character
  kPinCode,      // PIN block code
  kPinBlock,     // PIN block or the sixteen zeros
  kReference,    // the 13- or 30-character reference field
  kPinMark,      // "E" or R[99]
  kOption,       // option character
  kCardKind,     // mapped card kind character
  kPurpose,      // cash receipt purpose "0" / "1"
  kIcC3,         // cash IC card block parts
  kIcC16,
  kIcC30,
  kIcC132,
  kIcOption,  // "01" / "00"
  kIcMark,    // "C2" / "00"
  kSlotCount,
};

// Condition bits of one run.
constexpr Flags kWholeCard = 1 << 0;  // card data placed whole (encrypted block or short)
constexpr Flags kCancel = 1 << 1;     // S1, C1, and Y1/Y3/Y5 carry the cancelled approval
constexpr Flags kQrTail = 1 << 2;     // Z2: the short zero-pay layout

// ---------------------------------------------------------------------------------------
// Envelope, offsets 0-30 of every message.
constexpr Field kEnvelope[] = {
    Blank(0, 4),  // length field, written once the message is complete
    Text(4, 1, kStxText),
    Val(5, 2, kCode),
    Req(7, 10, 2, 11),                         // terminal ID
    Val(17, 8, kPosId).Trim("VI_KALO "),       // POS identification
    Val(25, 6, kSerial).TrimOr(kClockSerial),  // message serial
};
static_assert(layout::Contiguous(kEnvelope, 0, 31));

// Where a message's POS identification and serial sit in its request (-1: none, so always
// the default).
struct EnvelopeSource {
  int pos_first = -1;
  int pos_last = -1;
  int serial_first = -1;
  int serial_last = -1;
  bool clock_default = true;
};
constexpr EnvelopeSource kFixedEnvelope{};  // "VI_KALO " and the clock serial, always
constexpr EnvelopeSource kCreditEnvelope{79, 86, 87, 92};
constexpr EnvelopeSource kCashReceiptEnvelope{140, 147, 148, 153};
constexpr EnvelopeSource kPointEnvelope{594, 601, 602, 607};
constexpr EnvelopeSource kZeroPayEnvelope{-1, -1, 12, 17, false};

// ---------------------------------------------------------------------------------------
// Terminal opening, DN (104 bytes).
constexpr Field kOpening[] = {
    Blank(31, 16), Text(47, 4, "122C"),  Blank(51, 21), Req(72, 10, 12, 21),  // business number
    Blank(82, 20), Text(102, 2, kEtxCr),
};
static_assert(layout::Contiguous(kOpening, 31, 104));

// DK message (91 bytes).
constexpr Field kDk[] = {
    Req(31, 8, 12, 19), Req(39, 2, 20, 21),  Req(41, 4, 22, 25),
    Req(45, 2, 26, 27), Req(47, 10, 28, 37), Req(57, 6, 38, 43),
    Req(63, 6, 44, 49), Blank(69, 20),       Text(89, 2, kEtxCr),
};
static_assert(layout::Contiguous(kDk, 31, 91));

// ---------------------------------------------------------------------------------------
// Credit approval (S0) and cancel (S1): a shared body up to n+48, then each its own tail.
constexpr Field kCreditBody[] = {
    Text(31, 4, "SP02"),
    Val(35, 1, kEntry),
    Val(36, kVar, kCard).When(kWholeCard),  // "EN…" or at most 2 characters: L = its length
    Val(36, 37, kCard).Unless(kWholeCard),  // otherwise its first 37 characters
    Anchor(),                               // n = 36 + L
    Text(0, 1, kFsText),
    Req(1, 2, 12, 13),   // installment months
    Req(3, 9, 14, 22),   // amount
    Req(12, 9, 23, 31),  // tax
    Text(21, 1, kGsText),
    Req(22, 9, 32, 40),  // service charge
    Val(31, 2, kPinCode),
    Val(33, 16, kPinBlock),
};
static_assert(layout::Contiguous(kCreditBody, 31, 49));

constexpr Field kCreditApprovalTail[] = {
    Req(49, 6, 93, 98).Trim(),
    Val(55, 13, kReference),
    Val(68, 1, kPinMark),
    Req(69, 40, 113, 152).Trim(),
    Req(109, 20, 1177, 1196).Trim(),
    Req(129, 10, 1197, 1206).Trim(),
    Req(139, 4, 59, 62),
    Blank(143, 1),
    Val(144, 1, kOption),
    Blank(145, 1),
    Val(146, 1, kCardKind),
    Text(147, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCreditApprovalTail, 49, 149));

constexpr Field kCreditCancelTail[] = {
    Req(49, 8, 41, 48),  // approval number being cancelled (required)
    Req(57, 6, 53, 58),  // approval date being cancelled (required)
    Req(63, 6, 93, 98).Trim(),
    Val(69, 13, kReference),
    Val(82, 1, kPinMark),
    Req(83, 6, 59, 64),
    Blank(89, 1),
    Val(90, 1, kOption),
    Blank(91, 1),
    Val(92, 1, kCardKind),
    Text(93, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCreditCancelTail, 49, 95));

// ---------------------------------------------------------------------------------------
// Cash receipt, C0 issue "bq" and C1 cancel "bs".
constexpr Field kCashReceipt[] = {
    Text(31, 4, "SP02"),
    Text(35, 1, "0"),
    Val(36, 1, kEntry),
    Val(37, kVar, kCard).When(kWholeCard),
    Val(37, 37, kCard).Unless(kWholeCard),
    Anchor(),  // n = 37 + L
    Text(0, 1, kFsText),
    Text(1, 9, "000000000"),
    Req(10, 9, 32, 40),  // service charge
    Req(19, 9, 23, 31),  // tax
    Req(28, 9, 14, 22),  // amount
    Val(37, 1, kPurpose),
    Req(38, 9, 41, 49).When(kCancel),  // approval number being cancelled (required)
    Blank(47, 12).When(kCancel),
    Req(59, 6, 53, 58).When(kCancel),  // approval date being cancelled (required)
    Anchor(),                          // c = n + 38 (C0) or n + 65 (C1)
    Blank(0, 1),
    Text(1, 1, kFsText),
    Req(2, 6, 154, 159).Trim(),
    Req(8, 2, 160, 161).Trim(),
    Val(10, 30, kReference),
    Req(40, 67, 60, 126).Unless(kCancel),
    Req(40, 1, 59, 59).When(kCancel),
    Req(41, 66, 60, 125).When(kCancel),
    Text(107, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCashReceipt, 31, 109));

// ---------------------------------------------------------------------------------------
// Point and membership, Y0-Y7.
constexpr Field kPoint[] = {
    Text(31, 4, "SP02"),
    Val(35, 1, kEntry),
    Val(36, kVar, kCard).When(kWholeCard),
    Val(36, 37, kCard).Unless(kWholeCard),
    Anchor(),  // n = 36 + L
    Text(0, 1, kFsText),
    Req(1, 9, 17, 25),  // amount
    Req(10, 2, 12, 13),
    Req(12, 12, 32, 43).When(kCancel),  // Y1, Y3, Y5: approval number being cancelled
    Blank(12, 12).Unless(kCancel),
    Req(24, 6, 44, 49).When(kCancel),  // Y1, Y3, Y5: approval date being cancelled
    Blank(24, 6).Unless(kCancel),
    Val(30, 16, kPinBlock),  // Y2 with a PIN block; otherwise the sixteen zeros
    Req(46, 3, 14, 16),
    Req(49, 6, 608, 613).Trim(),
    Req(55, 38, 50, 87),
    Req(93, kVar, 88, 391).Trim(),
    Text(kThen, 1, kRsText),
    Req(kThen, kVar, 392, 591).Trim(),
    Text(kThen, 2, kEtxCr),
};
static_assert(layout::Contiguous(kPoint, 31, kThen));

// ---------------------------------------------------------------------------------------
// Cash IC card, H0-H4. C3, C16, C30 and C132 are the card block's characters 2-4, 5-20,
// 21-50 and 51-182, each trimmed; M is "C2" when its character 183 is "Y", else "00".
constexpr Field kCashIcPurchase[] = {
    // H0 "I1", 265 bytes
    Val(31, 132, kIcC132), Val(163, 30, kIcC30),   Text(193, 1, kFsText), Val(194, 16, kIcC16),
    Val(210, 3, kIcC3),    Val(213, 2, kIcOption), Req(215, 9, 12, 20),   Req(224, 9, 21, 29),
    Req(233, 9, 30, 38),   Val(242, 21, kIcMark),  Text(263, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCashIcPurchase, 31, 265));

constexpr Field kCashIcCancel[] = {
    // H1 "I3", 286 bytes
    Val(31, 132, kIcC132), Val(163, 30, kIcC30), Text(193, 1, kFsText), Val(194, 16, kIcC16),
    Req(210, 9, 12, 20),   Req(219, 9, 21, 29),  Req(228, 9, 30, 38),   Req(237, 8, 52, 59),
    Req(245, 13, 39, 51),  Blank(258, 1),        Val(259, 25, kIcMark), Text(284, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCashIcCancel, 31, 286));

constexpr Field kCashIcBalance[] = {
    // H2 "I5", 235 bytes
    Val(31, 132, kIcC132), Val(163, 30, kIcC30),  Text(193, 1, kFsText), Val(194, 16, kIcC16),
    Val(210, 3, kIcC3),    Val(213, 20, kIcMark), Text(233, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCashIcBalance, 31, 235));

constexpr Field kCashIcShort[] = {
    // H3 "I7" and H4 "I9", 143 bytes
    Val(31, 30, kIcC30), Text(61, 1, kFsText), Val(62, 16, kIcC16), Req(78, 9, 12, 20),
    Req(87, 9, 21, 29),  Req(96, 9, 30, 38),   Req(105, 8, 52, 59), Req(113, 13, 39, 51),
    Blank(126, 15),      Text(141, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCashIcShort, 31, 143));

// ---------------------------------------------------------------------------------------
// Zero-pay QR payment, Z0 "i1" and Z1 "i3" (304 bytes), Z2 "i5" (200 bytes).
constexpr Field kZeroPay[] = {
    Req(31, 1, 18, 18).Unless(kQrTail),  // code kind
    Req(32, 60, 19, 78).Unless(kQrTail),
    Anchor(),  // n = 92 (Z0, Z1) or 31 (Z2)
    Req(0, 50, 79, 128),
    Req(50, 9, 129, 137).Unless(kQrTail),
    Req(59, 9, 138, 146).Unless(kQrTail),
    Req(68, 9, 147, 155).Unless(kQrTail),
    Anchor(),  // m = n + 77 (Z0, Z1) or n + 50 (Z2)
    Req(0, 6, 156, 161),
    Req(6, 13, 162, 174),
    Req(19, 1, 175, 175).Unless(kQrTail),
    Req(20, 113, 176, 288).Unless(kQrTail),
    Text(133, 2, kEtxCr).Unless(kQrTail),
    Req(19, 98, 176, 273).When(kQrTail),
    Text(117, 2, kEtxCr).When(kQrTail),
};
static_assert(layout::ContiguousUnder(kZeroPay, 0, 31, 135));
static_assert(layout::ContiguousUnder(kZeroPay, kQrTail, 31, 119));

// ---------------------------------------------------------------------------------------

using Values = std::array<std::string_view, kSlotCount>;
using Parts = std::initializer_list<std::span<const Field>>;

// The request is long enough and its code is one of `group`'s.
bool Fits(std::string_view request, size_t min_length, HandlerGroup group) {
  const TransactionCode* t = FindTransactionCode(request);
  return request.size() >= min_length && t != nullptr && t->group == group;
}

// Lays out envelope and parts, then writes the length field. Wipes and refuses when the
// message would not fit.
int Lay(std::string_view request, std::string_view code, const EnvelopeSource& env, Values& v,
        Flags flags, Parts parts, const platform::Clock* clock, std::string* out) {
  std::string serial = clock != nullptr && env.clock_default ? ClockSerial(*clock) : "";
  v[kCode] = code;
  v[kPosId] = env.pos_first < 0 ? std::string_view{}
                                : Sub(request, static_cast<size_t>(env.pos_first),
                                      static_cast<size_t>(env.pos_last));
  v[kSerial] = env.serial_first < 0 ? std::string_view{}
                                    : Sub(request, static_cast<size_t>(env.serial_first),
                                          static_cast<size_t>(env.serial_last));
  v[kClockSerial] = serial;
  layout::Sources src{.request = request, .answer = {}, .values = v, .flags = flags};
  bool ok = layout::Append(out, kEnvelope, src, kVanMessageCapacity);
  for (std::span<const Field> part : parts) {
    ok = ok && layout::Append(out, part, src, kVanMessageCapacity);
  }
  if (!ok) {
    Wipe(out);
    return kMessageRefused;
  }
  layout::SetLengthPrefix(out, 4);
  return static_cast<int>(out->size());
}

void Start(std::string* out) {
  Wipe(out);
  out->reserve(kVanMessageCapacity);
}

int Refuse(std::string* out) {
  Wipe(out);
  return kMessageRefused;
}

// Encrypted card blocks and short markers go in whole; card texts are cut or filled to 37.
Flags CardRule(std::string_view card) {
  return card.size() <= 2 || card.starts_with("EN") ? kWholeCard : 0;
}

// The 13-character reference of the credit messages: R[100..112], else "#" and R[67..78].
std::string_view CreditReference(std::string_view r, std::string* hash) {
  std::string_view own = platform::TrimRight(Sub(r, 100, 112), layout::kSpaces);
  if (!own.empty()) return own;
  std::string_view alt = platform::TrimRight(Sub(r, 67, 78), layout::kSpaces);
  if (alt.empty()) return {};
  *hash = "#";
  hash->append(alt);
  return *hash;
}

// The 30-character reference of the cash receipt: "#" and R[128..139], else R[162..191].
std::string_view CashReference(std::string_view r, std::string* hash) {
  std::string_view alt = platform::TrimRight(Sub(r, 128, 139), layout::kSpaces);
  if (alt.empty()) return platform::TrimRight(Sub(r, 162, 191), layout::kSpaces);
  *hash = "#";
  hash->append(alt);
  return *hash;
}

}  // namespace

std::string ClockSerial(const platform::Clock& clock) {
  platform::LocalTime t = clock.Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.minute % 100, t.second % 100,
                t.millisecond % 100);
  return std::string(buf, 6);
}

char MapCardKind(char kind) {
  switch (kind) {
    case 'C':
      return 'B';
    case 'D':
      return 'C';
    case 'J':
    case 'j':
      return 'J';
    case 'P':
    case 'p':
      return 'P';
    case 'Q':
    case 'Y':
      return kind;
    case 'V':
    case 'v':
      return 'V';
    default:
      return ' ';
  }
}

int BuildOpeningMessage(std::string_view r, const platform::Clock& clock, std::string* out) {
  Start(out);
  if (r.size() <= 21 || !r.starts_with("DN")) return Refuse(out);
  Values v{};
  return Lay(r, VanCodeOf("DN"), kFixedEnvelope, v, 0, {kOpening}, &clock, out);
}

int BuildDkMessage(std::string_view r, const platform::Clock& clock, std::string* out) {
  Start(out);
  if (r.size() <= 49 || !r.starts_with("DK")) return Refuse(out);
  Values v{};
  return Lay(r, VanCodeOf("DK"), kFixedEnvelope, v, 0, {kDk}, &clock, out);
}

int BuildCreditMessage(std::string_view r, const VanInputs& in, const platform::Clock& clock,
                       std::string* out) {
  Start(out);
  if (!Fits(r, 22, HandlerGroup::kS)) return Refuse(out);
  const bool cancel = r[1] == '1';
  if (cancel && (IsBlank(Sub(r, 41, 48)) || IsBlank(Sub(r, 53, 58)))) return Refuse(out);

  const bool has_pin = !in.pin_block.empty();
  std::string_view pin_code = !has_pin                        ? "AA"
                              : in.pin_block_code.size() == 2 ? in.pin_block_code
                                                              : "83";
  // "E" tells the VAN host the PIN was entered here and travels encrypted.
  std::string_view pin_mark = has_pin && pin_code == "83" ? "E" : Sub(r, 99, 99);
  std::string hash;
  const char option = in.option;
  const char kind = MapCardKind(in.card_kind);
  const char entry = in.entry;

  Values v{};
  v[kCard] = in.card_data;
  v[kEntry] = std::string_view(&entry, 1);
  v[kPinCode] = pin_code;
  v[kPinBlock] = has_pin ? in.pin_block : kNoPinBlock;
  v[kReference] = CreditReference(r, &hash);
  v[kPinMark] = pin_mark;
  v[kOption] = std::string_view(&option, 1);
  v[kCardKind] = std::string_view(&kind, 1);
  std::span<const Field> tail = cancel ? std::span<const Field>(kCreditCancelTail)
                                       : std::span<const Field>(kCreditApprovalTail);
  return Lay(r, in.message_code, kCreditEnvelope, v, CardRule(in.card_data), {kCreditBody, tail},
             &clock, out);
}

int BuildCashReceiptMessage(std::string_view r, const VanInputs& in, const platform::Clock& clock,
                            std::string* out) {
  Start(out);
  if (!Fits(r, 22, HandlerGroup::kC)) return Refuse(out);
  const bool cancel = r[1] == '1';
  std::string_view purpose_code = Sub(r, 12, 13);
  std::string_view purpose;
  if (purpose_code == "00" || purpose_code == "02") {
    purpose = "0";  // income deduction, or self-issued
  } else if (purpose_code == "01") {
    purpose = "1";  // expense proof
  } else {
    return Refuse(out);
  }
  if (cancel && (IsBlank(Sub(r, 41, 49)) || IsBlank(Sub(r, 53, 58)))) return Refuse(out);

  std::string hash;
  const char entry = in.entry;
  Values v{};
  v[kCard] = in.card_data;
  v[kEntry] = std::string_view(&entry, 1);
  v[kPurpose] = purpose;
  v[kReference] = CashReference(r, &hash);
  Flags flags = CardRule(in.card_data) | (cancel ? kCancel : 0);
  return Lay(r, VanCodeOf(r), kCashReceiptEnvelope, v, flags, {kCashReceipt}, &clock, out);
}

int BuildPointMessage(std::string_view r, const VanInputs& in, const platform::Clock& clock,
                      std::string* out) {
  Start(out);
  if (!Fits(r, 22, HandlerGroup::kY)) return Refuse(out);
  const int sub = r[1] - '0';
  // Y1, Y3 and Y5 cancel an earlier approval and must name it; the others send spaces there.
  const bool cancel = sub == 1 || sub == 3 || sub == 5;
  if (cancel && (IsBlank(Sub(r, 32, 43)) || IsBlank(Sub(r, 44, 49)))) return Refuse(out);

  const char entry = in.entry;
  Values v{};
  v[kCard] = in.card_data;
  v[kEntry] = std::string_view(&entry, 1);
  v[kPinBlock] = sub == 2 && !in.pin_block.empty() ? in.pin_block : kNoPinBlock;
  Flags flags = CardRule(in.card_data) | (cancel ? kCancel : 0);
  return Lay(r, VanCodeOf(r), kPointEnvelope, v, flags, {kPoint}, &clock, out);
}

int BuildCashIcMessage(std::string_view r, const VanInputs& in, const platform::Clock& clock,
                       std::string* out) {
  Start(out);
  if (!Fits(r, 22, HandlerGroup::kH)) return Refuse(out);
  const int sub = r[1] - '0';
  std::string_view block = in.cash_ic_block;
  Values v{};
  v[kIcC3] = platform::TrimRight(Sub(block, 2, 4), layout::kSpaces);
  v[kIcC16] = platform::TrimRight(Sub(block, 5, 20), layout::kSpaces);
  v[kIcC30] = platform::TrimRight(Sub(block, 21, 50), layout::kSpaces);
  v[kIcC132] = platform::TrimRight(Sub(block, 51, 182), layout::kSpaces);
  v[kIcMark] = Sub(block, 183, 183) == "Y" ? "C2" : "00";
  v[kIcOption] = Sub(r, 60, 60) == "Y" ? "01" : "00";
  static constexpr std::span<const Field> kBodies[] = {kCashIcPurchase, kCashIcCancel,
                                                       kCashIcBalance, kCashIcShort, kCashIcShort};
  return Lay(r, VanCodeOf(r), kFixedEnvelope, v, 0, {kBodies[sub]}, &clock, out);
}

int BuildZeroPayMessage(std::string_view r, std::string* out) {
  Start(out);
  if (!Fits(r, 22, HandlerGroup::kZ)) return Refuse(out);
  const int sub = r[1] - '0';
  // Payments and their cancels are matched by this serial; only the inquiry may go without.
  if (sub != 2 && IsBlank(Sub(r, 12, 17))) return Refuse(out);
  Values v{};
  return Lay(r, VanCodeOf(r), kZeroPayEnvelope, v, sub == 2 ? kQrTail : 0, {kZeroPay}, nullptr,
             out);
}

int BuildVanMessage(std::string_view r, const VanInputs& in, const platform::Clock& clock,
                    std::string* out) {
  std::string_view code = r.substr(0, 2);
  if (code == "DN") return BuildOpeningMessage(r, clock, out);
  if (code == "DK") return BuildDkMessage(r, clock, out);
  switch (code.empty() ? '\0' : code[0]) {
    case 'S':
      return BuildCreditMessage(r, in, clock, out);
    case 'C':
      return BuildCashReceiptMessage(r, in, clock, out);
    case 'Y':
      return BuildPointMessage(r, in, clock, out);
    case 'H':
      return BuildCashIcMessage(r, in, clock, out);
    case 'Z':
      return BuildZeroPayMessage(r, out);
    default:
      Wipe(out);
      return kMessageRefused;
  }
}

}  // namespace ordovan
