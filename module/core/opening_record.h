#ifndef MODULE_CORE_OPENING_RECORD_H_
#define MODULE_CORE_OPENING_RECORD_H_

#include <string>
#include <string_view>

#include "module/core/settings.h"

namespace cardelm {

inline constexpr int kErrNotOpened = -18;

// The terminal opening record: section "POS_<terminal ID>", key INFO, the Base64 text of TYPE
// (4 characters) and the terminal ID (10). It proves that this terminal was opened with the VAN
// host of the configured TYPE, and approvals for a terminal that was not are refused before
// anything goes on the wire.

// After a terminal-opening exchange ("DN"/"dn"): when the response holds "O" at position 31,
// writes the record for the terminal ID at response position 62 into the configuration file
// of `settings`. Returns 1 when written, 0 when the exchange did not open the terminal (other
// code, no "O", response too short), -1 when the file cannot be written.
int WriteOpeningRecordIfOpened(const Settings& settings, std::string_view code,
                               std::string_view response);

// Before an exchange: 1 when the request may go, kErrNotOpened when its code needs an opened
// terminal and the record of its terminal ID (position 7) is missing or names another TYPE or
// terminal. Requests to an explicitly configured host (KALO_IP or KALO_PORT written with at
// least two characters) are not checked. Reads the file `settings` was loaded from.
int CheckOpeningRecord(const Settings& settings, std::string_view request);

// The same against the settings of the last load (what the approval path calls).
int WriteOpeningRecordIfOpened(std::string_view code, std::string_view response);
int CheckOpeningRecord(std::string_view request);

// Whether a transaction code needs an opened terminal.
bool NeedsOpeningRecord(std::string_view code);

// The section name and value of a record ("POS_%-10s", Base64 of "%-4s%-10s").
std::string OpeningSection(std::string_view terminal_id);
std::string OpeningValue(std::string_view type, std::string_view terminal_id);

}  // namespace cardelm

#endif  // MODULE_CORE_OPENING_RECORD_H_
