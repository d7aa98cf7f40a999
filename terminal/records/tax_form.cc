/*
 * Keeps the VAT and service-charge rate boxes within 0..99 while typing and on the arrows, and
 * writes both groups to VIRTUAL_TRAN_INFO on saving.
 */
#include "terminal/records/tax_form.h"

#include <algorithm>

#include "terminal/records/manual_messages.h"
#include "terminal/service/module_access.h"

namespace ordovan {
namespace {

constexpr int kMaxRate = 99;

}  // namespace

std::optional<std::string> CorrectedRateText(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;  // not a number (yet): the check at closing judges it
  }
  const size_t first = digits.find_first_not_of('0');
  const std::string_view value = first == std::string_view::npos ? "0" : digits.substr(first);
  // A negative number becomes "0" unless it is already zero ("-0", "-00"). A value of three or
  // more digits after the leading zeros, such as "0150", becomes "99". "07" stays as typed.
  if (negative) return value == "0" ? std::nullopt : std::optional<std::string>("0");
  if (value.size() > 2) return std::string("99");
  return std::nullopt;
}

std::string SteppedRateText(std::string_view text, int delta) {
  // A text such as "-3" counts as no number at all, as the box would show it corrected.
  int n = text.empty() || text[0] == '-' ? 0 : ClampRate(text);
  // The stepped value is clamped, so "99" plus one stays "99" and "0" minus one stays "0".
  return std::to_string(std::clamp(n + delta, 0, kMaxRate));
}

bool RateTextValid(std::string_view text) {
  return !text.empty() && text.size() <= 2 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TaxFormResult SaveTaxForm(ModuleAccess& config, const TaxForm& form) {
  struct Group {
    bool use;
    const std::string& rate;
    const char* use_key;
    const char* rate_key;
    TaxFormResult bad;
  };
  const Group groups[] = {
      {form.tax_use, form.tax_rate, "TAX_USE", "TAX_PER", TaxFormResult::kBadTaxRate},
      {form.service_use, form.service_rate, "SERVICE_USE", "SERVICE_PER",
       TaxFormResult::kBadServiceRate},
  };
  for (const Group& g : groups) {
    if (!g.use) {
      config.SetFlag("VIRTUAL_TRAN_INFO", g.use_key, "N");
      continue;
    }
    // The use flag is written before the rate is checked. A bad rate therefore leaves "Y" stored
    // with the earlier rate, and a bad VAT rate returns before the service group is written at
    // all.
    config.SetFlag("VIRTUAL_TRAN_INFO", g.use_key, "Y");
    if (!RateTextValid(g.rate)) return g.bad;
    config.SetFlag("VIRTUAL_TRAN_INFO", g.rate_key, g.rate);
  }
  return TaxFormResult::kSaved;
}

}  // namespace ordovan
