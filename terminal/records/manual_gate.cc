#include "terminal/records/manual_gate.h"

#include "platform/text.h"
#include "terminal/service/readers/reader_checks.h"

namespace ordovan {
namespace {

ManualGate Refuse(const std::string& text) {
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
  // checks must not take a card before it has proven itself. The operator learns which one
  // failed and why, not only that the window stays shut.
  std::string failures;
  auto check = [&](ReaderKind kind) {
    if (!run) return false;
    const ReaderChecks::Outcome outcome = run(kind);
    if (outcome.passed()) return true;
    if (!failures.empty()) failures += "\r\n";
    failures += IntegrityFailureText(kind, outcome);
    return false;
  };
  g.main_passed = main && check(ReaderKind::kMain);
  if (ReaderConfigured(ini, ReaderKind::kSecond)) check(ReaderKind::kSecond);
  g.rf_passed = rf && check(ReaderKind::kRf);
  if (credit ? !(g.main_passed || g.rf_passed) : !g.main_passed) {
    // One line per reader right above the refusal: the box grows only from six lines on.
    ManualGate refused = Refuse((failures.empty() ? std::string() : failures + "\r\n") +
                                manual_text::kIntegrityFailed);
    refused.main_passed = g.main_passed;
    refused.rf_passed = g.rf_passed;
    return refused;
  }
  g.open = true;
  if (!failures.empty()) {
    g.message = platform::Utf8ToCp949(failures);
    g.countdown_s = 3;
  }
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
