#include "module/transport/busy_flags.h"

namespace cardelm {
namespace {

// Tokens are handed out in turn across all flags; 0 is skipped, so a token is never "free".
int NextToken() {
  static std::atomic<unsigned> next{1};
  unsigned t;
  do {
    t = next.fetch_add(1) & 0x7FFFFFFFu;
  } while (t == 0);
  return static_cast<int>(t);
}

}  // namespace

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

int TakeBusy(std::atomic<int>& flag) {
  const int token = NextToken();
  int expected = 0;
  return flag.compare_exchange_strong(expected, token) ? token : 0;
}

bool ReleaseBusy(std::atomic<int>& flag, int token) {
  if (token == 0) return false;
  int expected = token;
  return flag.compare_exchange_strong(expected, 0);
}

}  // namespace cardelm
