/*
 * Turns an approved manual request and its response frame into one record line. LoadMerchantInfo
 * reads the merchant fields from VIRTUAL_TRAN_INFO. BuildRecordLine takes the kind from the
 * request's first two characters and the amounts from the request. It takes the approval data,
 * masked number and message lines from the response. It passes the field views to
 * ComposeRecordLine with the status of an approval or a cancel.
 */
#include "terminal/records/transaction_record.h"

#include "ledger/record_line.h"
#include "platform/layout.h"
#include "terminal/service/module_access.h"
#include "terminal/service/response_frames.h"

namespace ordovan {
namespace {

namespace layout = platform::layout;
using platform::layout::Sub;
using F = RecordField;

std::string ZeroFill(std::string_view v, size_t width) {
  std::string t(platform::TrimRight(v, layout::kSpaces));
  // Trailing blanks are dropped first; a longer value keeps its last `width` characters and a
  // shorter one is padded with zeros, so "500" at width 9 becomes "000000500".
  if (t.size() >= width) return t.substr(t.size() - width);
  return std::string(width - t.size(), '0') + t;
}

// Entry mode code of the response ("01".."08") as the record's type and WCC letter.
char EntryType(std::string_view code) {
  if (code.size() == 2 && code[0] == '0' && code[1] >= '1' && code[1] <= '8') {
    // Codes "01" to "08" map to '0' to '7', for example "03" to '2'; anything else, including an
    // empty code, is '9' and gets a blank WCC letter.
    return static_cast<char>('0' + (code[1] - '1'));
  }
  return '9';
}
std::string_view EntryLetter(std::string_view code) {
  static constexpr std::string_view kLetters = "KSIFRQOB";
  const char type = EntryType(code);
  return type == '9' ? std::string_view(" ") : kLetters.substr(static_cast<size_t>(type - '0'), 1);
}

}  // namespace

MerchantInfo LoadMerchantInfo(ModuleAccess& config) {
  auto get = [&](const char* key) {
    return platform::TrimRight(config.GetFlag("VIRTUAL_TRAN_INFO", key, 256), layout::kSpaces);
  };
  MerchantInfo m;
  m.business_number = get("BIZ_NUM");
  m.terminal_id = get("TID");
  m.name = get("BIZ_NAME");
  m.representative = get("BIZ_MAN");
  m.telephone = get("BIZ_TEL");
  m.address = get("BIZ_ADDR");
  return m;
}

std::string BuildRecordLine(std::string_view request, std::string_view response,
                            std::string_view sign_data, const MerchantInfo& merchant) {
  const std::string_view code = Sub(request, 0, 1);
  char kind;
  if (code == "S0") {
    kind = kKindCreditApproval;
  } else if (code == "S1") {
    kind = kKindCreditCancel;
  } else if (code == "C0") {
    kind = kKindCashApproval;
  } else if (code == "C1") {
    kind = kKindCashCancel;
  } else {
    return {};
  }
  const bool credit = kind == kKindCreditApproval || kind == kKindCreditCancel;
  const bool cancel = kind == kKindCreditCancel || kind == kKindCashCancel;
  const std::string_view entry = Sub(response, 16, 17);
  const std::string_view receipt = Sub(request, 12, 13);
  // Positions 12..13 are the installment of a credit request and the receipt type of a cash one,
  // where "00" gives '0', "01" '1' and anything else '2'; a credit record's type comes from the
  // response's entry mode instead.
  const char type = credit ? EntryType(entry) : receipt == "00" ? '0' : receipt == "01" ? '1' : '2';
  // The one-letter fields need storage of their own because the record values are views; these
  // arrays and the strings below must live until ComposeRecordLine has run.
  const char kind_text[1] = {kind};
  const char type_text[1] = {type};
  const std::string installment = ZeroFill(Sub(request, 12, 13), 2);
  const std::string amount = ZeroFill(Sub(request, 14, 22), 9);
  const std::string service = ZeroFill(Sub(request, 23, 31), 9);
  const std::string vat = ZeroFill(Sub(request, 32, 40), 9);
  // The frame holds the number masked already; a record never relies on that.
  const std::string card =
      credit ? MaskCardNumber(platform::TrimRight(Sub(response, 18, 37), layout::kSpaces))
             : MaskIdentity(platform::TrimRight(Sub(response, 18, 37), layout::kSpaces));
  // The four message lines start here, 32 positions apart: in a credit response the second line is
  // Sub(response, 145, 176).
  const size_t lines_at = credit ? 113 : 60;

  RecordValues v{};
  v[static_cast<size_t>(F::kKind)] = std::string_view(kind_text, 1);
  v[static_cast<size_t>(F::kType)] = std::string_view(type_text, 1);
  v[static_cast<size_t>(F::kDateTime)] = Sub(response, 38, 47);
  v[static_cast<size_t>(F::kTerminalId)] = Sub(response, 2, 11);
  v[static_cast<size_t>(F::kInstallment)] = installment;
  v[static_cast<size_t>(F::kAmount)] = amount;
  v[static_cast<size_t>(F::kServiceCharge)] = service;
  v[static_cast<size_t>(F::kVat)] = vat;
  // The approval date is the first six characters of the date-time field.
  v[static_cast<size_t>(F::kApprovalDate)] = Sub(response, 38, 43);
  v[static_cast<size_t>(F::kApprovalNumber)] = Sub(response, 48, 59);
  v[static_cast<size_t>(F::kWcc)] = EntryLetter(entry);
  v[static_cast<size_t>(F::kCardNumber)] = card;
  if (credit) {
    v[static_cast<size_t>(F::kIssuer)] = Sub(response, 60, 75);
    v[static_cast<size_t>(F::kAcquirer)] = Sub(response, 78, 93);
    v[static_cast<size_t>(F::kSignData)] = sign_data;
  }
  for (size_t i = 0; i < 4; ++i) {
    v[static_cast<size_t>(F::kMessage1) + i] =
        Sub(response, lines_at + 32 * i, lines_at + 32 * i + 31);
  }
  v[static_cast<size_t>(F::kBusinessNumber)] = merchant.business_number;
  v[static_cast<size_t>(F::kMerchantName)] = merchant.name;
  v[static_cast<size_t>(F::kRepresentative)] = merchant.representative;
  v[static_cast<size_t>(F::kTelephone)] = merchant.telephone;
  v[static_cast<size_t>(F::kAddress)] = merchant.address;
  return ComposeRecordLine(cancel ? kStatusCancelled : kStatusActive, v);
}

}  // namespace ordovan
