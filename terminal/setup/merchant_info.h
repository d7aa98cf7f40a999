#ifndef TERMINAL_SETUP_MERCHANT_INFO_H_
#define TERMINAL_SETUP_MERCHANT_INFO_H_

// The merchant information of the easy payment tab (VIRTUAL_TRAN_INFO) and the hidden gate
// of the security tab to the advanced settings.

#include <string>

namespace ordovan {

class ModuleAccess;

// What the easy payment tab shows of the merchant.
struct MerchantBoxes {
  std::string business_number;  // BIZ_NUM, first 10 characters
  std::string terminal_id;      // TID, first 10 characters
  std::string name;             // BIZ_NAME
  std::string telephone;        // BIZ_TEL
};

MerchantBoxes LoadMerchantBoxes(ModuleAccess& module);

enum class MerchantField { kBusinessNumber, kTerminalId };

enum class IdentifierSave {
  kUnchanged,    // the same 10 characters: nothing written, the details stay
  kSaved,        // written, with the four merchant details emptied in the same write
  kWrongLength,  // not 10 characters after trailing blanks: ask whether to go on editing
  kNotWritten,   // the configuration could not be written: nothing changed
};

// "저장" of the business number or terminal ID box. A changed identifier empties BIZ_NAME,
// BIZ_MAN, BIZ_TEL and BIZ_ADDR in one replacement of the file with the new value: a crash
// never leaves the old merchant's name beside the new number.
IdentifierSave SaveMerchantIdentifier(ModuleAccess& module, const std::string& config_path,
                                      MerchantField field, const std::string& stored,
                                      const std::string& typed);

// The question after a wrong length (CP949).
std::string WrongIdentifierQuestion(MerchantField field);

// The hidden gate: seven clicks on the security tab's version text, then a four-digit code.
class HiddenGate {
 public:
  // True on the seventh click since the last time it was true; the count starts again.
  bool Click() {
    if (++clicks_ < kClicks) return false;
    clicks_ = 0;
    return true;
  }
  // The number entry's outcome: positive, exactly four characters, equal to the code.
  static bool Accepts(int entry_result, const std::string& entered, const std::string& code);

  static constexpr int kClicks = 7;

 private:
  int clicks_ = 0;
};

// The gate's code: a deployment may keep its own in the configuration as the protected
// value VIRTUAL_POS/SETUP_GATE_CODE (written with KaloSetFlagEx); four digits there win
// over the built-in "4917".
std::string GateCode(ModuleAccess& module, const std::string& config_path);

}  // namespace ordovan

#endif  // TERMINAL_SETUP_MERCHANT_INFO_H_
