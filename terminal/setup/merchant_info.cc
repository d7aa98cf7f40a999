/*
 * Reads and writes the merchant identity kept in section VIRTUAL_TRAN_INFO through the module, and
 * supplies the code the hidden gate checks. Saving a changed business number or terminal ID
 * empties the merchant details in the same write as the new value. GateCode yields the four digits
 * that HiddenGate::Accepts compares the typed entry against.
 */
#include "terminal/setup/merchant_info.h"

#include "platform/text.h"
#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

constexpr char kSection[] = "VIRTUAL_TRAN_INFO";

// Shared by the configured gate code and Accepts: "123" or "12a4" fails.
bool FourDigits(const std::string& s) { return s.size() == 4 && platform::AllDigits(s); }

}  // namespace

MerchantBoxes LoadMerchantBoxes(ModuleAccess& module) {
  MerchantBoxes m;
  m.business_number = module.GetFlag(kSection, "BIZ_NUM", 11);
  m.terminal_id = module.GetFlag(kSection, "TID", 11);
  // Only trailing spaces and tabs are trimmed; leading blanks stay in the box.
  m.name = platform::TrimRight(module.GetFlag(kSection, "BIZ_NAME", 1024), " \t");
  m.telephone = platform::TrimRight(module.GetFlag(kSection, "BIZ_TEL", 1024), " \t");
  return m;
}

IdentifierSave SaveMerchantIdentifier(ModuleAccess& module, const std::string& config_path,
                                      MerchantField field, const std::string& stored,
                                      const std::string& typed) {
  // Trailing blanks are dropped before the length test, so "1234567890  " counts as 10 characters,
  // while leading blanks count toward the length.
  const std::string value(platform::TrimRight(typed, " \t"));
  if (value.size() != 10) return IdentifierSave::kWrongLength;
  // Compared after trimming: retyping the stored identifier writes nothing and keeps the merchant
  // details.
  if (value == stored) return IdentifierSave::kUnchanged;
  const char* key = field == MerchantField::kBusinessNumber ? "BIZ_NUM" : "TID";
  // The opening has to be repeated for the new identity: its details go with the old one.
  const bool ok = module.SetFlagsEx(kSection,
                                    {{key, value, false},
                                     {"BIZ_NAME", "", false},
                                     {"BIZ_MAN", "", false},
                                     {"BIZ_TEL", "", false},
                                     {"BIZ_ADDR", "", false}},
                                    config_path);
  return ok ? IdentifierSave::kSaved : IdentifierSave::kNotWritten;
}

std::string WrongIdentifierQuestion(MerchantField field) {
  return field == MerchantField::kBusinessNumber
             ? KO("사업자번호 입력에 오류가 있습니다.\r\n수정을 계속 하시겠습니까?")
             : KO("단말기번호 입력에 오류가 있습니다.\r\n수정을 계속 하시겠습니까?");
}

bool HiddenGate::Accepts(int entry_result, const std::string& entered, const std::string& code) {
  // The entry must have succeeded (a positive result), and the code itself must be four digits, so
  // a malformed code passed in rejects every entry.
  return entry_result > 0 && entered.size() == 4 && FourDigits(code) && entered == code;
}

std::string GateCode(ModuleAccess& module, const std::string& config_path) {
  std::string code = module.GetFlagEx("VIRTUAL_POS", "SETUP_GATE_CODE", 16, config_path, true);
  // Anything other than exactly four digits, such as "" or "12345", is wiped from memory and the
  // built-in code is used instead.
  if (FourDigits(code)) return code;
  Wipe(&code);
  return "4917";
}

}  // namespace ordovan
