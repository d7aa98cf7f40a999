#ifndef TERMINAL_SERVICE_READERS_READER_KIND_H_
#define TERMINAL_SERVICE_READERS_READER_KIND_H_

// The terminal's readers by one name everywhere: the main and the second IC reader and the
// contactless (RF) reader. The numbers are those the POS requests and the module's indexed
// calls use for the IC readers (1, 2); the RF reader follows them as 3.

#include <string_view>

namespace ordovan {

enum class ReaderKind { kMain = 1, kSecond = 2, kRf = 3 };

inline constexpr ReaderKind kAllReaders[] = {ReaderKind::kMain, ReaderKind::kSecond,
                                             ReaderKind::kRf};

// The reader's number (1, 2, 3), the module's index for the IC readers.
constexpr int ReaderNumber(ReaderKind kind) { return static_cast<int>(kind); }
// A reader number as requests and answers carry it: 2 the second reader, 3 the RF reader,
// anything else the main reader.
constexpr ReaderKind ReaderKindOf(int number) {
  return number == 2 ? ReaderKind::kSecond : number == 3 ? ReaderKind::kRf : ReaderKind::kMain;
}
constexpr bool IsReaderNumber(int number) { return number >= 1 && number <= 3; }

// An RF reader call skipped because the RF reader's port could not be swapped in for the
// sign pad's; the integrity log and the R2 frame carry it as it is.
inline constexpr int kRfSwapRefused = -999;
// RF_CREDIT_USE switches the RF reader on with "Y" or "y", at every place that asks (the
// start-up checks, credit mode R, the R requests); trailing blanks do not count.
constexpr bool RfCreditUse(std::string_view value) {
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value == "Y" || value == "y";
}

// The reader's integrity self-test failed.
inline constexpr int kIntegrityFailed = -152;

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_READER_KIND_H_
