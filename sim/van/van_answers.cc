#include "sim/van/van_answers.h"

#include <cstdio>
#include <cstring>
#include <mutex>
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

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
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

// A fixed-layout answer under construction; every position not written stays a blank.
class Layout {
 public:
  explicit Layout(size_t body_end) : buf_(body_end, ' ') {}
  // Text cut or blank-filled to `width` (counted in bytes, as on the wire). A cut never
  // splits a double-byte character.
  void Put(size_t pos, std::string_view text, size_t width) {
    if (pos + width > buf_.size()) buf_.resize(pos + width, ' ');
    size_t n = 0;
    while (n < text.size() && n < width) {
      bool lead = static_cast<unsigned char>(text[n]) >= 0x81;
      if (lead && n + 1 >= width) break;
      n += lead ? 2 : 1;
    }
    if (n > text.size()) n = text.size();
    std::memcpy(&buf_[pos], text.data(), n);
  }
  void Ko(size_t pos, std::string_view utf8, size_t width) { Put(pos, Cp949(utf8), width); }
  void Zero(size_t pos, std::string_view digits, size_t width) {
    std::string s(digits);
    if (s.size() > width) s = s.substr(s.size() - width);
    Put(pos, std::string(width - s.size(), '0') + s, width);
  }
  std::string Finish(std::string_view header) {
    std::memcpy(&buf_[0], header.data(), std::min(header.size(), buf_.size()));
    buf_ += kEtx;
    buf_ += kCr;
    platform::layout::SetLengthPrefix(&buf_, 4);
    return buf_;
  }
  std::string& raw() { return buf_; }

 private:
  std::string buf_;
};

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
    r.inquired_number = TrimRight(r.code == "NA" ? Sub(p, 184, 8) : Sub(p, 161, 9));
    while (!r.inquired_number.empty() && r.inquired_number[0] == '0') {
      r.inquired_number.erase(0, 1);
    }
  }
  r.cancel = cardelm::VanCodeOf(r.code).is_cancel;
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
      r.card = TrimRight(Sub(p, 194, 16));
      r.amount = Digits(Sub(p, r.code == "I1" ? 215 : 210, 9));
      break;
    case Family::kZeroPay:
      if (r.code != "i5") r.amount = Digits(Sub(p, 142, 9));
      break;
    case Family::kOpening:
      r.business_number = TrimRight(Sub(p, 72, 10));
      break;
    default:
      break;
  }
  return r;
}

bool IsCancellableApproval(std::string_view code) {
  return !cardelm::VanCodeOf(code).cancel.empty();
}

size_t ResultPos(const VanRequestInfo& info) { return info.secured ? 35 : 31; }

std::string BuildVanAnswer(std::string_view plain, const VanRequestInfo& info,
                           const AnswerFacts& facts) {
  const bool ok = facts.approved;
  const std::string ox = ok ? "O" : "X";
  const size_t b = ResultPos(info);
  std::string header = Header(plain, info.secured);
  switch (FamilyOf(info.code)) {
    case Family::kOpening: {
      Layout a(168);
      a.Put(31, ox, 1);
      a.Put(32, facts.when, 10);
      a.Ko(42, ok ? "개시거래 정상" : "미등록 단말기", 16);
      a.Put(58, ok ? "0000" : facts.decline_code, 4);
      a.Put(62, info.terminal_id, 10);
      a.Put(72, info.business_number, 10);
      if (ok) {
        a.Ko(82, facts.merchant.name, 20);
        a.Ko(102, facts.merchant.representative, 10);
        a.Ko(112, facts.merchant.telephone, 16);
        a.Ko(128, facts.merchant.address, 40);
      }
      return a.Finish(header);
    }
    case Family::kDk: {
      Layout a(110);
      a.Put(31, ox, 1);
      a.Put(32, facts.when, 10);
      std::string block;
      for (int i = 0; i < 64; ++i) block += "0123456789ABCDEF"[(i * 7 + 3) % 16];
      a.Put(42, ok ? block : std::string(), 64);
      a.Put(106, ok ? "0000" : facts.decline_code, 4);
      return a.Finish(header);
    }
    case Family::kAuth: {
      // As much key material as the module stars out of its log copy.
      size_t n = static_cast<size_t>(cardelm::VanCodeOf(info.code).response.count);
      Layout a(83 + n);
      a.Put(31, ox, 1);
      a.Put(32, facts.when, 10);
      std::string data;
      for (size_t i = 0; i < n; ++i) data += "0123456789ABCDEF"[(i * 5 + 1) % 16];
      a.Put(83, data, n);
      return a.Finish(header);
    }
    case Family::kCash: {
      Layout a(415);
      a.Put(b, ox, 1);
      a.Put(b + 1, facts.when, 10);
      a.Ko(b + 11, ok ? "현금영수증 승인" : "현금영수증 거절", 16);
      a.Ko(b + 27, "국세청 126", 16);
      if (ok) {
        a.Zero(b + 44, facts.approval_number, 9);
      } else {
        a.Put(b + 44, facts.decline_code, 4);
      }
      a.Ko(b + 53, ok ? "정상 처리되었습니다" : "거래 거절", 20);
      a.Ko(390, "감사합니다", 25);
      if (!facts.inquiry_code.empty()) a.Put(75, facts.inquiry_code, 4);
      return a.Finish(header);
    }
    case Family::kPoints: {
      Layout a(356);
      a.Put(b, ox, 1);
      a.Put(b + 1, facts.when, 10);
      a.Ko(b + 11, ok ? "포인트 승인" : "포인트 거절", 16);
      a.Ko(b + 27, "칼로포인트", 16);
      if (ok) {
        a.Zero(b + 43, facts.approval_number, 12);
      } else {
        a.Put(b + 43, facts.decline_code, 4);
      }
      a.Zero(90, "100", 9);
      a.Zero(99, "1000", 9);
      a.Zero(108, "0", 9);
      a.Zero(117, "900", 9);
      a.Put(126, "KALOPOINT", 15);
      a.Ko(141, "적립 포인트 100점", 40);
      a.Ko(181, "가용 포인트 900점", 40);
      a.Put(301, "", 55);
      std::string& raw = a.raw();
      raw += Cp949("포인트 안내");
      raw += kRs;
      raw += Cp949("이용해 주셔서 감사합니다");
      raw += kGs;
      return a.Finish(header);
    }
    case Family::kCashIc: {
      Layout a(183);
      a.Put(31, ox, 1);
      a.Put(32, facts.when, 10);
      a.Ko(42, ok ? "현금IC 승인" : "현금IC 거절", 32);
      size_t approval_at = info.code == "I5" ? 106 : 74;
      if (ok) a.Zero(approval_at, facts.approval_number, 13);
      a.Put(87, info.amount >= 0 ? std::to_string(info.amount) : "", 23);
      a.Ko(110, "칼로은행", 23);
      a.Put(133, "KALOBANK", 15);
      a.Put(148, MaskCard(info.card), 20);
      return a.Finish(header);
    }
    case Family::kZeroPay: {
      Layout a(298);
      a.Put(31, ox, 1);
      a.Put(32, ok ? "00" : "99", 2);
      a.Put(34, facts.when, 6);
      if (ok) a.Zero(40, facts.approval_number, 13);
      a.Ko(53, ok ? "제로페이 승인" : "제로페이 거절", 40);
      return a.Finish(header);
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
  Layout a(b + 160);
  a.Put(b, ox, 1);
  a.Put(b + 1, facts.when, 10);
  a.Ko(b + 11, ok ? "정상승인" : "승인거절", 16);
  a.Ko(b + 27, ok ? "감사합니다" : "카드사 문의", 16);
  if (ok) {
    a.Zero(b + 43, facts.approval_number, 8);
  } else {
    a.Put(b + 43, facts.decline_code, 4);
  }
  a.Ko(b + 51, "칼로카드", 16);
  a.Put(b + 67, "01", 2);
  a.Ko(b + 69, "칼로카드", 16);
  a.Put(b + 85, "01", 2);
  a.Put(b + 87, "123456789012", 12);
  a.Put(b + 99, "00", 2);
  a.Put(b + 101, "0", 1);
  a.Put(b + 120, "01", 2);
  a.Ko(b + 122, "서명 감사합니다", 18);
  a.Ko(b + 140, "KALO VAN", 13);
  if (!facts.inquiry_code.empty()) {
    a.Put(74, facts.inquiry_code, 4);
    a.Put(100, "0000000000050000", 16);
    a.Put(116, "00", 2);
    a.Put(184, "100", 3);
  }
  return a.Finish(header);
}

}  // namespace sim
