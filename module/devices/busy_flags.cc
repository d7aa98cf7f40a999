/*
 * Each device's busy flag is a function-local static shared module-wide; TryTakeBusy claims one
 * with a single compare-and-swap from 0 to 1.
 */
#include "module/devices/busy_flags.h"

namespace cardelm {

std::atomic<int>& ReaderBusyFlag() {
  static std::atomic<int> flag{0};
  return flag;
}

std::atomic<int>& SecondReaderBusyFlag() {
  static std::atomic<int> flag{0};
  return flag;
}

std::atomic<int>& SignPadBusyFlag() {
  static std::atomic<int> flag{0};
  return flag;
}

bool TryTakeBusy(std::atomic<int>& flag) {
  int expected = 0;
  // A flag holding anything but 0 is refused, and `expected` then receives the value found.
  return flag.compare_exchange_strong(expected, 1);
}

}  // namespace cardelm
