#ifndef TERMINAL_RECORDS_TAX_FORM_H_
#define TERMINAL_RECORDS_TAX_FORM_H_

// The easy payment settings window's rules, kept apart from its widgets: the VAT and
// service-charge groups, each "use" or "not used" with a rate of 0..99 percent.
#include <optional>
#include <string>
#include <string_view>

namespace ordovan {

class ModuleAccess;

// A rate box's text after a change: "0" for a negative number, "99" for one above 99,
// nothing when the text may stay as typed.
std::optional<std::string> CorrectedRateText(std::string_view text);
// "↑"/"↓": the box's number (non-numeric counts 0) moved by `delta`, held to 0..99.
std::string SteppedRateText(std::string_view text, int delta);
// A rate the settings take: one or two digits.
bool RateTextValid(std::string_view text);

struct TaxForm {
  bool tax_use = false;
  std::string tax_rate;  // the box's text
  bool service_use = false;
  std::string service_rate;
};

enum class TaxFormResult { kSaved, kBadTaxRate, kBadServiceRate };

// Writes the groups to VIRTUAL_TRAN_INFO in the order VAT, service: "Y" and the rate for a
// group in use (stopping at a rate that does not pass), "N" and the rate left as it was
// otherwise.
TaxFormResult SaveTaxForm(ModuleAccess& config, const TaxForm& form);

namespace manual_text {
inline constexpr char kBadTaxRate[] = "부가세율 입력에 오류가 있습니다.";
inline constexpr char kBadServiceRate[] = "봉사료율 입력에 오류가 있습니다.";
}  // namespace manual_text

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_TAX_FORM_H_
