#ifndef TERMINAL_SERVICE_WIPE_H_
#define TERMINAL_SERVICE_WIPE_H_

#include <cstddef>
#include <string>

namespace ordovan {

// Overwrites every byte the string owns (its whole capacity, not just its length) with a
// wipe the compiler cannot drop, then empties it. For buffers that held card data, PIN
// blocks or VAN messages.
void Wipe(std::string* s);

// Wipes a work buffer (or `count` of them side by side) when the scope ends, whichever way
// it ends: early refusals of a handler leave no card data or message behind.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string* s, size_t count = 1) : s_(s), count_(count) {}
  ~WipeOnExit() {
    for (size_t i = 0; i < count_; ++i) Wipe(&s_[i]);
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string* s_;
  size_t count_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_WIPE_H_
