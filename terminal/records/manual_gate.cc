#include "terminal/records/manual_gate.h"

#include "platform/text.h"
#include "terminal/service/readers/reader_checks.h"

namespace ordovan {
namespace {

ManualGate Refuse(const char* text) {
  ManualGate g;
  g.message = platform::Utf8ToCp949(text);
  g.countdown_s = 3;
  return g;
}

bool RfReaderSetUp(const platform::IniSnapshot& ini) {
  return RfCreditEnabled(ini) && ReaderConfigured(ini, ReaderKind::kRf);
}

}  // namespace

ManualGate CheckManualOpening(ManualDialog dialog, const MerchantInfo& merchant,
                              const platform::IniSnapshot& ini, const IntegrityRun& run) {
  for (const std::string* field : {&merchant.business_number, &merchant.terminal_id, &merchant.name,
                                   &merchant.telephone, &merchant.representative}) {
    if (field->empty()) return Refuse(manual_text::kMerchantMissing);
  }
  const bool credit = dialog == ManualDialog::kCredit;
  const bool main = ReaderConfigured(ini, ReaderKind::kMain);
  const bool rf = credit && RfReaderSetUp(ini);
  if (credit ? !(main || rf) : !main) {
    return Refuse(credit ? manual_text::kNoCreditReader : manual_text::kNoCashReader);
  }
  ManualGate g;
  // Every reader the sale may use is checked now: a reader swapped since the start-up
  // checks must not take a card before it has proven itself.
  g.main_passed = main && run && run(ReaderKind::kMain);
  if (ReaderConfigured(ini, ReaderKind::kSecond) && run) run(ReaderKind::kSecond);
  g.rf_passed = rf && run && run(ReaderKind::kRf);
  if (credit ? !(g.main_passed || g.rf_passed) : !g.main_passed) {
    ManualGate refused = Refuse(manual_text::kIntegrityFailed);
    refused.main_passed = g.main_passed;
    refused.rf_passed = g.rf_passed;
    return refused;
  }
  g.open = true;
  return g;
}

std::string HistoryOpeningRefusal(const MerchantInfo& merchant) {
  if (merchant.terminal_id.size() != 10) return platform::Ko(manual_text::kHistoryTerminalId);
  if (merchant.business_number.size() != 10) {
    return platform::Ko(manual_text::kHistoryBusinessNumber);
  }
  return {};
}

std::vector<std::string> SpecialCardEntries(bool main_passed, bool rf_passed) {
  std::vector<std::string> entries;
  if (main_passed) entries.emplace_back("  : 일반");
  if (rf_passed) entries.emplace_back("R : 후불RF카드");
  return entries;
}

}  // namespace ordovan
