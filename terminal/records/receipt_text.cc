/*
 * Lays out a transaction record as receipt text. BuildReceiptText reads the record's kind to
 * choose credit or cash and approval or cancel. It then writes the title, merchant block, amounts,
 * masked number, approval data and message lines through Lines, which ends each line with CR LF.
 * Widths are counted in bytes because the text is CP949. A signed credit record only sets
 * `signature`.
 */
#include "terminal/records/receipt_text.h"

#include "platform/text.h"
#include "terminal/service/response_frames.h"

namespace ordovan {
namespace {

using F = RecordField;

const std::string& Separator() {
  static const std::string kLine(kReceiptColumns, '=');
  return kLine;
}

class Lines {
 public:
  void Add(std::string_view line) {
    text_.append(line);
    text_ += "\r\n";
  }
  void Add(const std::string& label, std::string_view value) {
    text_ += label;
    text_.append(value);
    text_ += "\r\n";
  }
  void Sep() { Add(Separator()); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string Title(int blanks, const std::string& title) { return std::string(blanks, ' ') + title; }

void Merchant(Lines& out, const Record& r) {
  out.Add(KO("거래일시 : "), ReceiptDate(r[F::kDateTime]));
  out.Sep();
  out.Add(KO("상    호 : "), r[F::kMerchantName] + " (" + r[F::kBusinessNumber] + ")");
  out.Add(KO("대 표 자 : "), r[F::kRepresentative]);
  out.Add(KO("연 락 처 : "), r[F::kTelephone]);
  out.Add(KO("주    소 : "), r[F::kAddress]);
  out.Sep();
}

void Messages(Lines& out, const Record& r) {
  for (F f : {F::kMessage1, F::kMessage2, F::kMessage3, F::kMessage4}) out.Add(r[f]);
}

// Any type other than "0" and "1" reads as self-issued, matching the '2' BuildRecordLine stores
// for every other receipt type.
std::string ReceiptTypeText(const std::string& type) {
  if (type == "0") return KO("현금영수증(소득공제)");
  if (type == "1") return KO("현금영수증(지출증빙)");
  return KO("현금영수증(자진발급)");
}

}  // namespace

size_t ReceiptColumns(std::string_view cp949) {
  // A CP949 double-byte character is two bytes wide on the page as in the text.
  return cp949.size();
}

std::string ReceiptAmount(std::string_view digits, bool cancel) {
  while (!digits.empty() && digits.front() == '0' && digits.size() > 1) digits.remove_prefix(1);
  std::string plain;
  for (char c : digits) {
    // A single non-digit anywhere makes the whole amount 0, not a partial number.
    if (c < '0' || c > '9') {
      plain = "0";
      break;
    }
    plain += c;
  }
  if (plain.empty()) plain = "0";
  std::string grouped;
  for (size_t i = 0; i < plain.size(); ++i) {
    // A comma goes before each position where the remaining digit count is a multiple of three:
    // for "11000" at i = 2 three digits remain, giving "11,000".
    if (i > 0 && (plain.size() - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  return cancel ? "- " + grouped : grouped;
}

std::string ReceiptDate(std::string_view t) {
  std::string s(t);
  switch (t.size()) {
    case 12:
      return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) +
             ":" + s.substr(10, 2);
    case 10:
      return s.substr(0, 2) + "-" + s.substr(2, 2) + "-" + s.substr(4, 2) + " " + s.substr(6, 2) +
             ":" + s.substr(8, 2);
    case 6:
      return s.substr(0, 2) + "-" + s.substr(2, 2) + "-" + s.substr(4, 2);
    default:
      return s;
  }
}

std::string ReceiptRightAligned(std::string_view label, std::string_view value) {
  std::string line(label);
  const size_t used = ReceiptColumns(label) + ReceiptColumns(value);
  // A label and value that already reach 42 columns get no blanks and the line is longer than the
  // width; a label of 11 columns and a value of 6 get 25 blanks.
  if (used < kReceiptColumns) line.append(kReceiptColumns - used, ' ');
  line.append(value);
  return line;
}

ReceiptText BuildReceiptText(const Record& r) {
  ReceiptText receipt;
  // An invalid record, or any kind other than the four credit and cash kinds, gives shown == false
  // and empty text.
  if (!r.valid()) return receipt;
  const char kind = r.kind();
  const bool credit = kind == kKindCreditApproval || kind == kKindCreditCancel;
  const bool cancel = kind == kKindCreditCancel || kind == kKindCashCancel;
  if (!credit && kind != kKindCashApproval && kind != kKindCashCancel) return receipt;

  // The record holds the number masked; the receipt does not rely on it.
  const std::string number =
      credit ? MaskCardNumber(r[F::kCardNumber]) : MaskIdentity(r[F::kCardNumber]);
  Lines out;
  out.Add("");
  if (credit) {
    out.Add(Title(17, cancel ? KO("신용취소") : KO("신용승인")));
  } else {
    out.Add(Title(14, cancel ? KO("현금영수증 취소") : KO("현금영수증 승인")));
  }
  out.Add("");
  Merchant(out, r);
  // A cancel shows only the total, with a leading "- "; an approval splits it into VAT, service
  // charge and total.
  if (cancel) {
    out.Add(ReceiptRightAligned(KO("금    액 : "), ReceiptAmount(r[F::kAmount], true)));
    out.Sep();
  } else {
    out.Add(ReceiptRightAligned(KO("부 가 세 : "), ReceiptAmount(r[F::kVat], false)));
    out.Add(ReceiptRightAligned(KO("봉 사 료 : "), ReceiptAmount(r[F::kServiceCharge], false)));
    out.Add(ReceiptRightAligned(KO("합    계 : "), ReceiptAmount(r[F::kAmount], false)));
    out.Sep();
  }
  if (credit) {
    out.Add(KO("발 급 사 : "), r[F::kIssuer]);
    out.Add(KO("매 입 사 : "), r[F::kAcquirer]);
    out.Add(KO("카드번호 : "), number);
    out.Add(KO("할    부 : "), cancel ? r[F::kInstallment] + KO(" 개월") : r[F::kInstallment]);
  } else {
    out.Add(KO("거래구분 : "), ReceiptTypeText(r[F::kType]));
    out.Add(KO("카드번호 : "), number);
  }
  out.Add(cancel ? KO("취소일자 : ") : KO("승인일자 : "), ReceiptDate(r[F::kApprovalDate]));
  out.Add(KO("승인번호 : "), r[F::kApprovalNumber]);
  out.Sep();
  Messages(out, r);
  // The signature part needs a credit record with sign data; BuildRecordLine fills that field for
  // credit kinds only.
  if (credit && !r[F::kSignData].empty()) {
    out.Sep();
    out.Add(KO("서    명 : "));
    receipt.signature = true;
  }
  receipt.shown = true;
  receipt.text = out.take();
  return receipt;
}

}  // namespace ordovan
