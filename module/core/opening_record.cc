/*
 * Writes and checks the terminal opening record in the configuration file.
 * WriteOpeningRecordIfOpened stores it after a successful opening exchange. CheckOpeningRecord
 * reads it back from the loaded snapshot before an approval request goes out. Both build the same
 * padded section and value text, so a record written under one TYPE no longer matches once TYPE
 * changes.
 */
#include "module/core/opening_record.h"

#include <cstdio>

#include "module/core/codecs.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/van_codes.h"
#include "platform/ini/ini_file.h"

namespace cardelm {
namespace {

// Pads with spaces up to `width` but never truncates: "AB" at width 4 gives "AB  ", while a
// five-character TYPE stays five characters.
std::string Padded(std::string_view text, size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

bool NeedsOpeningRecord(std::string_view code) { return VanCodeOf(code).needs_opening; }

std::string OpeningSection(std::string_view terminal_id) {
  return "POS_" + Padded(terminal_id, 10);
}

std::string OpeningValue(std::string_view type, std::string_view terminal_id) {
  return Base64Encode(Padded(type, 4) + Padded(terminal_id, 10));
}

int WriteOpeningRecordIfOpened(const Settings& settings, std::string_view code,
                               std::string_view response) {
  if (FamilyOf(code) != VanFamily::kOpening) return 0;
  // The response needs at least 72 bytes because the terminal ID occupies positions 62 to 71.
  if (response.size() < 72 || response[31] != 'O') return 0;
  std::string_view tid = response.substr(62, 10);
  bool ok = platform::WriteProfileString(settings.config_path, OpeningSection(tid), "INFO",
                                         OpeningValue(settings.type, tid), ModuleFiles());
  return ok ? 1 : -1;
}

int CheckOpeningRecord(const Settings& settings, std::string_view request) {
  const platform::IniSnapshot& ini = settings.ini;
  if (ini.GetString("CONFIG", "KALO_IP", "", 17).size() >= 2 ||
      ini.GetString("CONFIG", "KALO_PORT", "", 1024).size() >= 2) {
    return 1;
  }
  // A request shorter than 17 bytes, or one whose code at positions 5 and 6 needs no opening,
  // passes unchecked.
  if (request.size() < 17 || !NeedsOpeningRecord(request.substr(5, 2))) return 1;
  std::string_view tid = request.substr(7, 10);
  std::string stored = ini.GetString(OpeningSection(tid), "INFO", "", 1024);
  SecureBytes record;
  Base64DecodeLenient(stored, &record, 14);
  std::string_view r = View(record);
  // The decoded bytes must be TYPE padded to 4 followed by the request's terminal ID, for example
  // "TEST1234567890".
  if (r.size() < 14 || r.substr(0, 4) != Padded(settings.type, 4) || r.substr(4, 10) != tid) {
    return kErrNotOpened;
  }
  return 1;
}

int WriteOpeningRecordIfOpened(std::string_view code, std::string_view response) {
  // The shared_ptr returned by CurrentSettings() lives until the end of the statement, so a
  // concurrent reload cannot free the settings mid-call.
  return WriteOpeningRecordIfOpened(*CurrentSettings(), code, response);
}

int CheckOpeningRecord(std::string_view request) {
  return CheckOpeningRecord(*CurrentSettings(), request);
}

}  // namespace cardelm
