/*
 * Writes one setting at a time through the module and then mirrors the saved value into the
 * program's loaded settings. Save looks the key up in kSettingRows and passes its effect to Apply;
 * a key missing from the table is still written but changes nothing else. The saver's flags record
 * that some write succeeded and whether a reader's port or speed changed.
 */
#include "terminal/setup/setting_save.h"

#include <strings.h>

#include "terminal/service/module_access.h"

namespace ordovan {
namespace {

bool SameName(std::string_view a, const char* b) {
  // The lengths are compared first because a string_view need not end in a null; then the bytes
  // must match ignoring case.
  return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Any value starting with Y or y counts as yes.
bool Yes(const std::string& v) { return !v.empty() && (v[0] == 'Y' || v[0] == 'y'); }

int Number(const std::string& v) {
  int n = 0;
  for (char c : v) {
    // Reading stops at the first non-digit, and the cap keeps n at most 999999999 within int:
    // "12ab" gives 12, "" gives 0 and "999999999" parses whole.
    if (c < '0' || c > '9' || n > 99999999) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

const SettingRow* FindSettingRow(std::string_view section, std::string_view key) {
  for (const SettingRow& row : kSettingRows) {
    if (SameName(section, row.section) && SameName(key, row.key)) return &row;
  }
  return nullptr;
}

SettingSaver::SettingSaver(ModuleAccess& module, std::string config_path, TerminalSettings& loaded)
    : module_(module), config_path_(std::move(config_path)), loaded_(loaded) {}

bool SettingSaver::Save(const char* section, const char* key, const std::string& value) {
  // Through the module's writer: one locked replacement of the file that reports a failure
  // (the plain flag export answers 1 whatever happened to the file).
  if (!module_.SetFlagsEx(section, {{key, value, false}}, config_path_)) return false;
  // Set only after a successful write.
  saved_any_ = true;
  const SettingRow* row = FindSettingRow(section, key);
  if (row != nullptr) Apply(row->effect, value);
  return true;
}

void SettingSaver::Apply(SettingEffect effect, const std::string& value) {
  switch (effect) {
    case SettingEffect::kNone:
    case SettingEffect::kSignDevice:
      break;
    case SettingEffect::kReaderDevice:
      readers_changed_ = true;
      break;
    case SettingEffect::kAutoRun:
      // AUTO_RUN and START_HIDE are on for any value except exactly "N", whereas LOG needs a
      // leading Y.
      loaded_.auto_run = value != "N";
      break;
    case SettingEffect::kStartHide:
      loaded_.start_hide = value != "N";
      break;
    case SettingEffect::kLog:
      loaded_.log_on = Yes(value);
      // The module keeps its own switch for its log.
      module_.SetFlagsEx("CONFIG", {{"LOG", Yes(value) ? "Y" : "N", false}}, config_path_);
      break;
    case SettingEffect::kSignPath:
      loaded_.sign_path = value;
      break;
    case SettingEffect::kNoCvm:
      // An empty value is kept as "0", while the limit comes from Number, so "999999999" becomes
      // 999999999.
      loaded_.no_cvm = value.empty() ? "0" : value;
      loaded_.no_cvm_limit = Number(value);
      break;
    case SettingEffect::kRfCreditUse:
      loaded_.rf_credit_use = Yes(value);
      break;
    case SettingEffect::kIntegral:
      loaded_.integral_type = Yes(value);
      break;
    case SettingEffect::kIntegral2:
      loaded_.integral_type2 = Yes(value);
      break;
    case SettingEffect::kWatchDog:
      // Only exactly "Y" turns the watchdog on.
      loaded_.watch_dog = value == "Y";
      break;
    case SettingEffect::kServerPort:
      loaded_.server_port = Number(value);
      break;
  }
}

}  // namespace ordovan
