#include "sim/van/van_answers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <span>
#include <unordered_map>

#include "module/core/van_codes.h"
#include "platform/ascii.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace sim {
namespace {

using platform::ascii::kCr;
using platform::ascii::kEtx;
using platform::ascii::kFs;
using platform::ascii::kGs;
using platform::ascii::kRs;
using platform::ascii::kStx;

// The answer layouts the host knows; the message families come from the module's catalogue.
enum class Family { kCredit, kCash, kPoints, kCashIc, kZeroPay, kOpening, kDk, kAuth, kOther };

Family FamilyOf(std::string_view code) {
  switch (cardelm::FamilyOf(code)) {
    case cardelm::VanFamily::kCredit:
    case cardelm::VanFamily::kOtherApproval:
      return Family::kCredit;
    case cardelm::VanFamily::kCashReceipt:
      return Family::kCash;
    case cardelm::VanFamily::kEasyPay:
      return Family::kPoints;
    case cardelm::VanFamily::kCashIc:
      return Family::kCashIc;
    case cardelm::VanFamily::kZeroPay:
      return Family::kZeroPay;
    case cardelm::VanFamily::kOpening:
      return Family::kOpening;
    case cardelm::VanFamily::kKeyDownload:
      return Family::kDk;
    case cardelm::VanFamily::kMutualAuth:
      return Family::kAuth;
    case cardelm::VanFamily::kRefused:
    case cardelm::VanFamily::kOther:
      break;
  }
  return Family::kOther;
}

std::string Sub(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return std::string(s.substr(pos, n));
}

long Digits(std::string_view s) {
  if (s.empty()) return -1;
  long v = 0;
  for (char c : s) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > 999999999L) return -1;
  }
  return v;
}

// The host answers with a handful of fixed texts; each is converted to CP949 once.
const std::string& Cp949(std::string_view utf8) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::string> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(std::string(utf8));
  if (it == cache.end()) {
    it = cache.emplace(std::string(utf8), platform::Utf8ToCp949(utf8)).first;
  }
  return it->second;
}

namespace layout = platform::layout;
using namespace platform::layout::rows;

using platform::ascii::kGsText;
using platform::ascii::kRsText;

constexpr Flags kSecured = 1 << 0;     // "SP" layout: the family's fields start at 35
constexpr Flags kI5Approved = 1 << 1;  // cash IC balance approved (see kCashIc)
constexpr Flags kPreInquiry = 1 << 2;  // cash IC pre-inquiry: the host field at 142

enum Slot {
  kOx,     // "O" approved, "X" declined
  kWhen,   // YYMMDDhhmm
  kLine1,  // message lines (CP949)
  kLine2,
  kNumber,  // zero-filled approval number, or the decline code
  kResult,  // "0000" or the decline code
  kTid,
  kBiz,
  kName,
  kRepresentative,
  kTelephone,
  kAddress,
  kBlock,  // key material
  kAmount,
  kIssuer,  // issuer texts
  kIssuer2,
  kCard,
  kHead,  // cash IC balance: parts of the approval number other fields leave visible
  kLast,
  kHostField,  // cash IC pre-inquiry
  kNotice,     // points: the two texts of their own length
  kThanks,
  kSlotCount,
};
using Values = std::array<std::string_view, kSlotCount>;

// Each family's answer after the header (the header's 31 or 35 characters are blanks here and
// written over at the end). Credit, cash receipt and points fields count from the result
// character, which moves with the secured layout.
constexpr Field kOpening[] = {
    Blank(0, 31),
    Val(31, 1, kOx),
    Val(32, 10, kWhen),
    Val(42, 16, kLine1),
    Val(58, 4, kResult),
    Val(62, 10, kTid),
    Val(72, 10, kBiz),
    Val(82, 20, kName),
    Val(102, 10, kRepresentative),
    Val(112, 16, kTelephone),
    Val(128, 40, kAddress),
};
static_assert(layout::Contiguous(kOpening, 0, 168));

constexpr Field kKeyDownload[] = {
    Blank(0, 31), Val(31, 1, kOx), Val(32, 10, kWhen), Val(42, 64, kBlock), Val(106, 4, kResult),
};
static_assert(layout::Contiguous(kKeyDownload, 0, 110));

// The mutual authentication steps travel in the secured layout: the result at 35, the code at
// 79, the key material from 83 (K2: A, B and C; K4: D), a trailer at 723.
constexpr Flags kKeyBlock = 1 << 3;  // K4: one block of key material
constexpr Field kMutualAuth[] = {
    Blank(0, 35),
    Val(35, 1, kOx),
    Val(36, 10, kWhen),
    Val(46, 16, kLine1),
    Blank(62, 17),
    Val(79, 4, kResult),
    Val(83, 640, kBlock).Unless(kKeyBlock),
    Val(83, 512, kBlock).When(kKeyBlock),
    Blank(595, 128).When(kKeyBlock),
    Text(723, 50, "KSIM VAN MUTUAL AUTHENTICATION"),
};
static_assert(layout::Contiguous(kMutualAuth, 0, 773));

constexpr Field kResultHead[] = {
    Blank(0, 31).Unless(kSecured),
    Blank(0, 35).When(kSecured),
    Anchor(),  // b: the result character
    Val(0, 1, kOx),
    Val(1, 10, kWhen),
    Val(11, 16, kLine1),
    Val(27, 16, kLine2),
};

constexpr Field kCashReceipt[] = {
    Blank(43, 1),
    Val(44, 9, kNumber),
    Val(53, 20, kIssuer),
    Blank(73, 286).Unless(kSecured),
    Val(359, 25, kThanks).Unless(kSecured),  // at 390
    Blank(73, 282).When(kSecured),
    Val(355, 25, kThanks).When(kSecured),
};
static_assert(layout::ContiguousUnder(kCashReceipt, 0, 43, 384));
static_assert(layout::ContiguousUnder(kCashReceipt, kSecured, 43, 380));

constexpr Field kPoints[] = {
    Val(43, 12, kNumber),
    Blank(55, 4).Unless(kSecured),
    Anchor(),  // 90 in both layouts
    Text(0, 9, "000000100"),
    Text(9, 9, "000001000"),
    Text(18, 9, "000000000"),
    Text(27, 9, "000000900"),
    Text(36, 15, "KALOPOINT"),
    Val(51, 40, kIssuer),
    Val(91, 40, kIssuer2),
    Blank(131, 135),
    Val(266, kVar, kNotice),  // from 356: two texts of their own length
    Text(kThen, 1, kRsText),
    Val(kThen, kVar, kThanks),
    Text(kThen, 1, kGsText),
};
static_assert(layout::ContiguousUnder(kPoints, 0, 43, kThen));
static_assert(layout::ContiguousUnder(kPoints, kSecured, 43, kThen));

constexpr Field kCredit[] = {
    Val(43, 8, kNumber), Val(51, 16, kIssuer),         Text(67, 2, "01"),     Val(69, 16, kIssuer2),
    Text(85, 2, "01"),   Text(87, 12, "123456789012"), Text(99, 2, "00"),     Text(101, 1, "0"),
    Blank(102, 18),      Text(120, 2, "01"),           Val(122, 18, kNotice), Val(140, 13, kThanks),
    Blank(153, 7),
};
static_assert(layout::Contiguous(kCredit, 43, 160));

// Cash IC: a balance answer (I5) carries its approval number at 106, under the amount and
// bank fields; only what their shorter texts leave free shows (the amount has at most nine
// digits, the bank's name is eight bytes).
constexpr Field kCashIc[] = {
    Blank(0, 31),
    Val(31, 1, kOx),
    Val(32, 10, kWhen),
    Val(42, 32, kLine1),
    Val(74, 13, kNumber),  // blank unless approved (and never for I5)
    Val(87, 23, kAmount).Unless(kI5Approved),
    Val(110, 23, kIssuer).Unless(kI5Approved),
    Val(87, 19, kAmount).When(kI5Approved),
    Val(106, 4, kHead).When(kI5Approved),
    Val(110, 8, kIssuer).When(kI5Approved),
    Val(118, 1, kLast).When(kI5Approved),
    Blank(119, 14).When(kI5Approved),
    Text(133, 15, "KALOBANK").Unless(kPreInquiry),
    Val(148, 20, kCard).Unless(kPreInquiry),
    Blank(168, 15).Unless(kPreInquiry),
    Text(133, 9, "KALOBANK").When(kPreInquiry),
    Val(142, 32, kHostField).When(kPreInquiry),
    Blank(174, 9).When(kPreInquiry),
};
static_assert(layout::Contiguous(kCashIc, 0, 183));

// Zero pay: the cash IC shape two characters on (a two-character result after the status):
// the approval's date and time at 34, its message at 44, its number at 76.
constexpr Field kZeroPay[] = {
    Blank(0, 31),        Val(31, 1, kOx),      Val(32, 2, kResult), Val(34, 10, kWhen),
    Val(44, 32, kLine1), Val(76, 13, kNumber), Blank(89, 209),
};
static_assert(layout::Contiguous(kZeroPay, 0, 298));

// Digits right-aligned in `width`, zero-filled; the last `width` of longer ones.
std::string Zeros(std::string_view digits, size_t width) {
  std::string d(digits.size() > width ? digits.substr(digits.size() - width) : digits);
  return std::string(width - d.size(), '0') + d;
}

// Lays `parts` out, writes the header over the first characters, then ETX, CR and the length.
std::string Lay(std::initializer_list<std::span<const Field>> parts, const Values& v, Flags flags,
                std::string_view header,
                std::initializer_list<std::pair<size_t, std::string_view>> overlays = {}) {
  std::string buf;
  layout::Sources src{.request = {},
                      .answer = {},
                      .values = v,
                      .flags = flags,
                      .keep_nul = true,
                      .whole_chars = true};
  for (std::span<const Field> part : parts) layout::Append(&buf, part, src, std::string::npos);
  // An inquiry's answer carries its findings over fields the approval layout placed.
  for (const auto& [pos, text] : overlays) buf.replace(pos, text.size(), text);
  std::memcpy(&buf[0], header.data(), std::min(header.size(), buf.size()));
  buf += kEtx;
  buf += kCr;
  platform::layout::SetLengthPrefix(&buf, 4);
  return buf;
}

// The answer's header: the request's own 31 (plain) or 35 (secured) characters with the
// answer code in place of the request code.
std::string Header(std::string_view plain, bool secured) {
  std::string h = Sub(plain, 0, secured ? 35 : 31);
  h.resize(secured ? 35 : 31, ' ');
  h[4] = kStx;
  std::string code = AnswerCode(Sub(plain, 5, 2));
  h.replace(5, 2, code);
  return h;
}

}  // namespace

std::string AnswerCode(std::string_view code) {
  std::string a(code);
  if (a.size() != 2) return "00";
  if (a[1] == '9') {
    a[1] = '0';
  } else if (a[1] == 'z') {
    a[1] = 'a';
  } else if (a[1] == 'Z') {
    a[1] = 'A';
  } else {
    ++a[1];
  }
  return a;
}

std::string MaskCard(std::string_view card) {
  std::string m(card.substr(0, card.find('=')));
  for (size_t i = 6; i < m.size(); ++i) m[i] = '*';
  return m;
}

VanRequestInfo ParseVanRequest(std::string_view p) {
  VanRequestInfo r;
  if (p.size() < 7) return r;
  r.code = Sub(p, 5, 2);
  r.terminal_id = Sub(p, 7, 10);
  r.secured = p.size() >= 35 && p.substr(31, 2) == "SP";
  r.well_formed = p.size() >= 9 && p[4] == kStx && p[p.size() - 2] == kEtx &&
                  p[p.size() - 1] == kCr && Digits(p.substr(0, 4)) == long(p.size()) - 4;
  Family f = FamilyOf(r.code);
  r.inquiry = Sub(p, 17, 8) == "INQUIRY ";
  if (r.inquiry) {
    r.inquired_number = platform::TrimRight(r.code == "NA" ? Sub(p, 184, 8) : Sub(p, 161, 9));
    while (!r.inquired_number.empty() && r.inquired_number[0] == '0') {
      r.inquired_number.erase(0, 1);
    }
  }
  r.cancel = cardelm::VanCodeOf(r.code).is_cancel;
  r.cash_pre_inquiry = r.code == "I5" && Sub(p, 213, 2) == "C1";
  size_t fs = p.find(kFs);
  switch (f) {
    case Family::kCredit:
    case Family::kPoints:
    case Family::kCash: {
      if (fs == std::string_view::npos) break;
      size_t card_at = (r.secured ? 36 : 32) + (f == Family::kCash ? 1 : 0);
      if (fs > card_at) r.card = std::string(p.substr(card_at, fs - card_at));
      r.card = r.card.substr(0, r.card.find('='));
      size_t amount_at = f == Family::kCredit ? fs + 3 : f == Family::kCash ? fs + 28 : fs + 1;
      r.amount = Digits(Sub(p, amount_at, 9));
      break;
    }
    case Family::kCashIc:
      r.card = platform::TrimRight(Sub(p, 194, 16));
      r.amount = Digits(Sub(p, r.code == "I1" ? 215 : 210, 9));
      break;
    case Family::kZeroPay:
      if (r.code != "i5") r.amount = Digits(Sub(p, 142, 9));
      break;
    case Family::kOpening:
      r.business_number = platform::TrimRight(Sub(p, 72, 10));
      break;
    default:
      break;
  }
  return r;
}

std::string ReshapeAnswer(std::string_view answer, size_t cut_to, bool drop_separators) {
  // The body between the length digits and ETX, CR.
  std::string body(answer.size() >= 6 ? answer.substr(4, answer.size() - 6) : std::string_view());
  if (cut_to > 0) body.resize(std::min(body.size(), cut_to > 6 ? cut_to - 6 : 0));
  if (drop_separators) std::erase_if(body, [](char c) { return c == kRs || c == kGs; });
  body += kEtx;
  body += kCr;
  std::string out;
  platform::layout::AppendLengthPrefixed(&out, body, 4);
  return out;
}

std::string CashPreInquiryField(std::string_view approval_number, std::string_view terminal_id) {
  std::string tid(terminal_id.substr(0, 10));
  tid.resize(10, '0');
  return "HF" + Zeros(approval_number, 14) + tid + "KSIMCI";
}

bool IsCancellableApproval(std::string_view code) {
  return !cardelm::VanCodeOf(code).cancel.empty();
}

size_t ResultPos(const VanRequestInfo& info) { return info.secured ? 35 : 31; }

std::string BuildVanAnswer(std::string_view plain, const VanRequestInfo& info,
                           const AnswerFacts& facts) {
  const bool ok = facts.approved;
  const std::string header = Header(plain, info.secured);
  const Flags secured = info.secured ? kSecured : 0;
  Values v{};
  v[kOx] = ok ? "O" : "X";
  v[kWhen] = facts.when;
  v[kResult] = ok ? std::string_view("0000") : std::string_view(facts.decline_code);
  switch (FamilyOf(info.code)) {
    case Family::kOpening: {
      v[kLine1] = Cp949(ok ? "개시거래 정상" : "미등록 단말기");
      v[kTid] = info.terminal_id;
      v[kBiz] = info.business_number;
      std::string name, representative, telephone, address;
      if (ok) {
        // The merchant's texts are the caller's: converted per answer, not kept.
        name = platform::Utf8ToCp949(facts.merchant.name);
        representative = platform::Utf8ToCp949(facts.merchant.representative);
        telephone = platform::Utf8ToCp949(facts.merchant.telephone);
        address = platform::Utf8ToCp949(facts.merchant.address);
      }
      v[kName] = name;
      v[kRepresentative] = representative;
      v[kTelephone] = telephone;
      v[kAddress] = address;
      return Lay({kOpening}, v, 0, header);
    }
    case Family::kDk: {
      std::string block;
      for (int i = 0; i < 64; ++i) block += "0123456789ABCDEF"[(i * 7 + 3) % 16];
      if (ok) v[kBlock] = block;
      return Lay({kKeyDownload}, v, 0, header);
    }
    case Family::kAuth: {
      v[kLine1] = Cp949(ok ? "상호인증 정상" : "상호인증 거절");
      if (ok) v[kBlock] = facts.auth_data;
      const bool k4 = info.code == "K4" || info.code == "k4";
      return Lay({kMutualAuth}, v, k4 ? kKeyBlock : 0, header);
    }
    case Family::kCash: {
      const std::string number = ok ? Zeros(facts.approval_number, 9) : facts.decline_code;
      v[kLine1] = Cp949(ok ? "현금영수증 승인" : "현금영수증 거절");
      v[kLine2] = Cp949("국세청 126");
      v[kNumber] = number;
      v[kIssuer] = Cp949(ok ? "정상 처리되었습니다" : "거래 거절");
      v[kThanks] = Cp949("감사합니다");
      if (facts.inquiry_code.empty()) return Lay({kResultHead, kCashReceipt}, v, secured, header);
      return Lay({kResultHead, kCashReceipt}, v, secured, header, {{75, facts.inquiry_code}});
    }
    case Family::kPoints: {
      const std::string number = ok ? Zeros(facts.approval_number, 12) : facts.decline_code;
      v[kLine1] = Cp949(ok ? "포인트 승인" : "포인트 거절");
      v[kLine2] = Cp949("칼로포인트");
      v[kNumber] = number;
      v[kIssuer] = Cp949("적립 포인트 100점");
      v[kIssuer2] = Cp949("가용 포인트 900점");
      v[kNotice] = Cp949("포인트 안내");
      v[kThanks] = Cp949("이용해 주셔서 감사합니다");
      // The password inquiry tells at the seventh character after the RS whether the
      // customer's point password is to be asked.
      if (info.code == "yw" || info.code == "YW") {
        v[kThanks] = ok && facts.point_password ? "PWDCHKY" : "PWDCHKN";
      }
      return Lay({kResultHead, kPoints}, v, secured, header);
    }
    case Family::kCashIc: {
      const std::string number = ok ? Zeros(facts.approval_number, 13) : std::string();
      const std::string amount = info.amount >= 0 ? std::to_string(info.amount) : "";
      const std::string card = MaskCard(info.card);
      const bool balance = info.code == "I5";
      v[kLine1] = Cp949(ok ? "현금IC 승인" : "현금IC 거절");
      if (!balance) v[kNumber] = number;
      v[kAmount] = amount;
      v[kIssuer] = Cp949("칼로은행");
      v[kCard] = card;
      const std::string_view n = number;
      if (balance && ok) {
        v[kHead] = n.substr(0, 4);
        v[kLast] = n.substr(12, 1);
      }
      Flags flags = balance && ok ? kI5Approved : 0;
      if (info.cash_pre_inquiry) {
        flags |= kPreInquiry;
        if (ok) v[kHostField] = facts.host_field;
      }
      return Lay({kCashIc}, v, flags, header);
    }
    case Family::kZeroPay: {
      const std::string number = ok ? Zeros(facts.approval_number, 13) : std::string();
      v[kResult] = ok ? "00" : "99";
      v[kNumber] = number;
      v[kLine1] = Cp949(ok ? "제로페이 승인" : "제로페이 거절");
      return Lay({kZeroPay}, v, 0, header);
    }
    case Family::kCredit:
    case Family::kOther:
      break;
  }
  if (!info.well_formed || plain.size() < 31) {
    // A message family the host does not know the shape of: a plain acknowledgement.
    std::string body = "0000" + std::string(ok ? "O" : "X") + facts.when;
    std::string out;
    platform::layout::AppendLengthPrefixed(&out, body, 4);
    return out;
  }
  const std::string number = ok ? Zeros(facts.approval_number, 8) : facts.decline_code;
  v[kLine1] = Cp949(ok ? "정상승인" : "승인거절");
  v[kLine2] = Cp949(ok ? "감사합니다" : "카드사 문의");
  v[kNumber] = number;
  v[kIssuer] = Cp949("칼로카드");
  v[kIssuer2] = Cp949("칼로카드");
  v[kNotice] = Cp949("서명 감사합니다");
  v[kThanks] = Cp949("KALO VAN");
  if (facts.inquiry_code.empty()) return Lay({kResultHead, kCredit}, v, secured, header);
  return Lay({kResultHead, kCredit}, v, secured, header,
             {{74, facts.inquiry_code}, {100, "0000000000050000"}, {116, "00"}, {184, "100"}});
}

}  // namespace sim
