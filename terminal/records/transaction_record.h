#ifndef TERMINAL_RECORDS_TRANSACTION_RECORD_H_
#define TERMINAL_RECORDS_TRANSACTION_RECORD_H_

// The record of a completed manual transaction, made from its request message and the
// response frame it got.
#include <string>
#include <string_view>

namespace ordovan {

// The merchant as the configuration holds it when the record is written.
struct MerchantInfo {
  std::string business_number;  // BIZ_NUM
  std::string terminal_id;      // TID
  std::string name;             // BIZ_NAME
  std::string representative;   // BIZ_MAN
  std::string telephone;        // BIZ_TEL
  std::string address;          // BIZ_ADDR
};

class ModuleAccess;
MerchantInfo LoadMerchantInfo(ModuleAccess& config);

// The record line of an approved S0, S1, C0 or C1: approvals active ("0"), cancels
// cancelled ("1"). The card number or identity goes in masked whatever the response held.
// `sign_data` is the credit handler's kept sign data (credit kinds only). Empty when the
// request is none of the four codes.
std::string BuildRecordLine(std::string_view request, std::string_view response,
                            std::string_view sign_data, const MerchantInfo& merchant);

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_TRANSACTION_RECORD_H_
