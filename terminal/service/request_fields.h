#ifndef TERMINAL_SERVICE_REQUEST_FIELDS_H_
#define TERMINAL_SERVICE_REQUEST_FIELDS_H_

// Small readers of the fixed-layout texts the handlers take apart: the POS request message,
// the card answers of the reader and the VAN answers. Positions past a text's end read as
// nothing, so a short text is never read past. Trimming and the digit check are
// platform::TrimRight and platform::AllDigits.

#include <string>
#include <string_view>

namespace ordovan {

// `n` characters of `s` from `pos` (fewer, or none, where `s` ends first).
std::string FieldAt(std::string_view s, size_t pos, size_t n);

// An amount field: its digits as they stand; a minus sign in front of digits (blanks around
// them allowed) makes `*negative` true and the amount 0; anything else counts as 0.
int ParseAmount(std::string_view field, bool* negative);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_REQUEST_FIELDS_H_
