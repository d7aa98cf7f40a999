#ifndef TERMINAL_RECORDS_MANUAL_MESSAGES_H_
#define TERMINAL_RECORDS_MANUAL_MESSAGES_H_

// The request messages of the cashier's own transactions, built exactly as a POS program
// would send them, and the sale amount's VAT and service-charge split.
#include <string>
#include <string_view>

#include "ledger/record_line.h"

namespace ordovan {

class ModuleAccess;

inline constexpr size_t kManualCreditMessageSize = 1207;  // S0, S1
inline constexpr size_t kManualCashMessageSize = 210;     // C0, C1

// The number a self-issued cash receipt is issued to.
inline constexpr char kManualSelfIssuedIdentity[] = "01000001234";

// VIRTUAL_TRAN_INFO: TAX_USE, TAX_PER, SERVICE_USE, SERVICE_PER.
struct TaxSettings {
  bool tax_use = false;
  int tax_per = 0;
  bool service_use = false;
  int service_per = 0;
};

// A rate box's text as a rate: leading digits (none counts 0), held to 0..99.
int ClampRate(std::string_view text);
// Loads the settings (trailing blanks removed), writing "N" and "0" for missing keys.
TaxSettings LoadTaxSettings(ModuleAccess& config);

// Both are parts of the amount, which is sent unchanged.
struct AmountSplit {
  long long service = 0;
  long long vat = 0;
};
AmountSplit SplitAmount(long long amount, const TaxSettings& tax);

// The cash receipt types the cashier picks from.
enum class ReceiptType { kIncomeDeduction, kExpenseProof, kSelfIssued };
// "00", "01", "02".
std::string_view ReceiptTypeCode(ReceiptType type);

// S0: `installment` "00" for none, `special` 'R' for a post-paid RF card or ' '. Every
// number must fit its field (the callers check); a value too wide is cut, never shifting
// what follows.
std::string BuildCreditApprovalMessage(std::string_view terminal_id, std::string_view installment,
                                       long long amount, long long service, long long vat,
                                       char special);
// S1 from the credit approval's record.
std::string BuildCreditCancelMessage(const Record& approval);
// C0.
std::string BuildCashApprovalMessage(std::string_view terminal_id, ReceiptType type,
                                     long long amount, long long service, long long vat,
                                     std::string_view identity);
// C1 from the cash approval's record and the identity typed again (or the fixed one).
std::string BuildCashCancelMessage(const Record& approval, std::string_view type_code,
                                   std::string_view identity);

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_MANUAL_MESSAGES_H_
