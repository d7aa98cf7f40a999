#ifndef PLATFORM_DIGIT_RUNS_H_
#define PLATFORM_DIGIT_RUNS_H_

// Long digit runs in text meant for people: what a log copy shows of a place its sender
// may have filled with anything. A run of 13 to 19 digits whose last digit is its mod-10
// check digit, or digits joined by "=" to more digits (how magnetic stripe data is
// written), is starred whole, together with the digits and "=" around it.

#include <string>
#include <string_view>

namespace platform {

// Stars such runs in `text` from `from` up to (not including) `to`.
void StarCheckDigitRuns(std::string* text, size_t from = 0, size_t to = std::string::npos);

// The mod-10 check over all of `digits` (digits only, else false).
bool PassesMod10(std::string_view digits);

}  // namespace platform

#endif  // PLATFORM_DIGIT_RUNS_H_
