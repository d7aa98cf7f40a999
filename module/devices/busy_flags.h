#ifndef MODULE_DEVICES_BUSY_FLAGS_H_
#define MODULE_DEVICES_BUSY_FLAGS_H_

#include <atomic>

namespace cardelm {

// One flag per device. An operation takes its device's flag, fails at once when someone
// else holds it, and gives it back on every return path. Another thread (the stop command,
// a listener's stop routine) may clear a flag to tell the holder to give up.
std::atomic<int>& ReaderBusyFlag();        // main reader; RF maintenance uses it too
std::atomic<int>& SecondReaderBusyFlag();  // reader index 2
std::atomic<int>& SignPadBusyFlag();

// Takes `flag` when it is clear (atomically, so two callers racing for a free device
// never both win). Returns false when it was already set.
bool TryTakeBusy(std::atomic<int>& flag);

// Holds a flag for a scope. Refusal is reported by ok(); the flag is cleared on
// destruction only when this holder took it.
class BusyHold {
 public:
  explicit BusyHold(std::atomic<int>& flag) : flag_(flag), ok_(TryTakeBusy(flag)) {}
  ~BusyHold() {
    if (ok_) flag_.store(0);
  }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  bool ok() const { return ok_; }
  // The flag value for the refusal log line ("IC READER IS RUNNING [%d]").
  int seen() const { return flag_.load(); }

 private:
  std::atomic<int>& flag_;
  bool ok_;
};

}  // namespace cardelm

#endif  // MODULE_DEVICES_BUSY_FLAGS_H_
