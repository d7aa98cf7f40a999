/*
 * Builds the fixed-width request messages of manual credit (S0/S1) and cash (C0/C1) transactions
 * and splits a sale amount into service charge and VAT. Each message is a table of rows at fixed
 * offsets: literal text, a value slot or blanks. The builders fill a Values array of views for the
 * slots, and Lay passes table, values and the cancel flag to platform::layout::Append, where the
 * flag chooses between the When and Unless rows. Numbers are zero-filled before they go into their
 * slots. The tax settings come from the VIRTUAL_TRAN_INFO section, and missing keys are written
 * back with defaults.
 */
#include "terminal/records/manual_messages.h"

#include <array>
#include <cmath>
#include <span>

#include "platform/layout.h"
#include "terminal/service/module_access.h"

namespace ordovan {
namespace {

namespace layout = platform::layout;
using namespace platform::layout::rows;

// Slot numbers index the Values array; a slot a builder leaves unset stays an empty view, as the
// approval number and date do in S0 and C0.
enum Slot {
  kTerminalId,
  kInstallment,  // or the receipt type code
  kAmount,
  kService,
  kVat,
  kApprovalNumber,
  kApprovalDate,
  kSpecial,
  kIdentity,
  kSlotCount,
};
using Values = std::array<std::string_view, kSlotCount>;

// Set for S1 and C1: the Unless rows drop out and the When rows take their place, e.g. the first
// two characters become "S1" instead of "S0".
constexpr layout::Flags kCancel = 1 << 0;

// S0 / S1, 1207 characters.
constexpr Field kCredit[] = {
    Text(0, 2, "S0").Unless(kCancel),
    Text(0, 2, "S1").When(kCancel),
    Val(2, 10, kTerminalId),
    Val(12, 2, kInstallment),
    Val(14, 9, kAmount),
    Val(23, 9, kService),
    Val(32, 9, kVat),
    Val(41, 12, kApprovalNumber),  // blank for S0
    Val(53, 6, kApprovalDate),     // blank for S0
    Blank(59, 6),
    Blank(65, 1),
    Val(66, 1, kSpecial),
    Blank(67, 1140),  // fields of 12, 8, 6, 6, 1, 13, 40, 1024, 20, 10
};
static_assert(layout::Contiguous(kCredit, 0, kManualCreditMessageSize));

// C0 / C1, 210 characters.
constexpr Field kCash[] = {
    Text(0, 2, "C0").Unless(kCancel),
    Text(0, 2, "C1").When(kCancel),
    Val(2, 10, kTerminalId),
    Val(12, 2, kInstallment),  // receipt type code
    Val(14, 9, kAmount),
    Val(23, 9, kService),
    Val(32, 9, kVat),
    Val(41, 12, kApprovalNumber),
    Val(53, 6, kApprovalDate),
    Blank(59, 1).Unless(kCancel),
    Text(59, 1, "1").When(kCancel),
    Blank(60, 67),
    Text(127, 1, "I"),  // the identity is in the request
    Blank(128, 64),     // fields of 12, 8, 6, 6, 2, 30
    Val(192, 18, kIdentity),
};
static_assert(layout::Contiguous(kCash, 0, kManualCashMessageSize));

// "%0Ns": right-justified, zero-filled; a text wider than the field keeps its low end, as
// the amounts are numbers.
std::string ZeroFill(std::string_view v, size_t width) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  // Trailing blanks are removed first; then, e.g., "5000" at width 9 becomes "000005000", and
  // "1234567890" at width 9 keeps "234567890".
  if (v.size() >= width) return std::string(v.substr(v.size() - width));
  return std::string(width - v.size(), '0') + std::string(v);
}
std::string ZeroFill(long long n, size_t width) {
  // A negative number is sent as zero, e.g. -5 at width 9 gives "000000000".
  return ZeroFill(std::to_string(n < 0 ? 0 : n), width);
}

// Values holds only views, so the strings they point into must outlive this call.
std::string Lay(std::span<const Field> rows, const Values& v, layout::Flags flags, size_t size) {
  std::string out;
  out.reserve(size);
  layout::Sources src;
  src.values = v;
  src.flags = flags;
  layout::Append(&out, rows, src, size);
  return out;
}

std::string TrimmedFlag(ModuleAccess& config, const char* key) {
  std::string v = config.GetFlag("VIRTUAL_TRAN_INFO", key, 64);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  return v;
}

}  // namespace

// Leading spaces and one sign are skipped, and the digits stop at the first non-digit, e.g. " 12%"
// gives 12, "150" gives 99, and "-5" or "abc" give 0.
int ClampRate(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long n = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // Growth stops once n reaches 1000, so a long run of digits cannot overflow; the result is
    // held to 99 anyway.
    if (n < 1000) n = n * 10 + (text[i] - '0');
  }
  if (!any || negative) return 0;
  return n > 99 ? 99 : static_cast<int>(n);
}

TaxSettings LoadTaxSettings(ModuleAccess& config) {
  // A missing or blank key is written back with its default, so every key is present after the
  // first load.
  auto text = [&](const char* key, const char* missing) {
    std::string v = TrimmedFlag(config, key);
    if (v.empty()) {
      config.SetFlag("VIRTUAL_TRAN_INFO", key, missing);
      v = missing;
    }
    return v;
  };
  TaxSettings t;
  // The text is never empty here because the defaults are not, so [0] is in range; only a leading
  // 'Y' turns the setting on.
  t.tax_use = text("TAX_USE", "N")[0] == 'Y';
  t.tax_per = ClampRate(text("TAX_PER", "0"));
  t.service_use = text("SERVICE_USE", "N")[0] == 'Y';
  t.service_per = ClampRate(text("SERVICE_PER", "0"));
  return t;
}

AmountSplit SplitAmount(long long amount, const TaxSettings& tax) {
  AmountSplit s;
  const double a = static_cast<double>(amount);
  // Both parts come out of an amount that already includes them. E.g. 11000 with a 10% service
  // charge gives 11000*10/110 = 1000 service, and a 10% tax then gives (11000-1000)*10/110 =
  // 909.09 VAT, cut to 909. A setting that is off, or a rate below 1, leaves its part at 0.
  if (tax.service_use && tax.service_per >= 1) {
    s.service = static_cast<long long>(std::trunc(a * tax.service_per / (tax.service_per + 100)));
  }
  if (tax.tax_use && tax.tax_per >= 1) {
    s.vat = static_cast<long long>(
        std::trunc((a - static_cast<double>(s.service)) * tax.tax_per / (tax.tax_per + 100)));
  }
  return s;
}

std::string_view ReceiptTypeCode(ReceiptType type) {
  switch (type) {
    case ReceiptType::kIncomeDeduction:
      return "00";
    case ReceiptType::kExpenseProof:
      return "01";
    case ReceiptType::kSelfIssued:
      break;
  }
  return "02";
}

std::string BuildCreditApprovalMessage(std::string_view terminal_id, std::string_view installment,
                                       long long amount, long long service, long long vat,
                                       char special) {
  // These are locals because Values holds views into them; they must live until Lay returns.
  const std::string inst = ZeroFill(installment, 2), a = ZeroFill(amount, 9),
                    s = ZeroFill(service, 9), v = ZeroFill(vat, 9);
  // Any special other than 'R' is sent as a blank.
  const char sp[1] = {special == 'R' ? 'R' : ' '};
  Values values{};
  values[kTerminalId] = terminal_id;
  values[kInstallment] = inst;
  values[kAmount] = a;
  values[kService] = s;
  values[kVat] = v;
  values[kSpecial] = std::string_view(sp, 1);
  return Lay(kCredit, values, 0, kManualCreditMessageSize);
}

std::string BuildCreditCancelMessage(const Record& r) {
  using F = RecordField;
  const std::string inst = ZeroFill(r[F::kInstallment], 2), a = ZeroFill(r[F::kAmount], 9),
                    s = ZeroFill(r[F::kServiceCharge], 9), v = ZeroFill(r[F::kVat], 9);
  // A record whose WCC is "R" was a post-paid RF approval, and the cancel carries the same mark.
  const char sp[1] = {r[F::kWcc] == "R" ? 'R' : ' '};
  Values values{};
  values[kTerminalId] = r[F::kTerminalId];
  values[kInstallment] = inst;
  values[kAmount] = a;
  values[kService] = s;
  values[kVat] = v;
  values[kApprovalNumber] = r[F::kApprovalNumber];
  values[kApprovalDate] = r[F::kApprovalDate];
  values[kSpecial] = std::string_view(sp, 1);
  return Lay(kCredit, values, kCancel, kManualCreditMessageSize);
}

std::string BuildCashApprovalMessage(std::string_view terminal_id, ReceiptType type,
                                     long long amount, long long service, long long vat,
                                     std::string_view identity) {
  const std::string a = ZeroFill(amount, 9), s = ZeroFill(service, 9), v = ZeroFill(vat, 9);
  Values values{};
  values[kTerminalId] = terminal_id;
  values[kInstallment] = ReceiptTypeCode(type);
  values[kAmount] = a;
  values[kService] = s;
  values[kVat] = v;
  // A self-issued receipt always goes to the fixed identity, and the typed one is ignored.
  values[kIdentity] = type == ReceiptType::kSelfIssued ? kManualSelfIssuedIdentity : identity;
  return Lay(kCash, values, 0, kManualCashMessageSize);
}

std::string BuildCashCancelMessage(const Record& r, std::string_view type_code,
                                   std::string_view identity) {
  using F = RecordField;
  const std::string a = ZeroFill(r[F::kAmount], 9), s = ZeroFill(r[F::kServiceCharge], 9),
                    v = ZeroFill(r[F::kVat], 9);
  Values values{};
  values[kTerminalId] = r[F::kTerminalId];
  values[kInstallment] = type_code;
  values[kAmount] = a;
  values[kService] = s;
  values[kVat] = v;
  values[kApprovalNumber] = r[F::kApprovalNumber];
  values[kApprovalDate] = r[F::kApprovalDate];
  values[kIdentity] = type_code == "02" ? std::string_view(kManualSelfIssuedIdentity) : identity;
  return Lay(kCash, values, kCancel, kManualCashMessageSize);
}

}  // namespace ordovan
