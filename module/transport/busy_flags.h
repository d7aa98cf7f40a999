#ifndef MODULE_TRANSPORT_BUSY_FLAGS_H_
#define MODULE_TRANSPORT_BUSY_FLAGS_H_

#include <atomic>

namespace cardelm {

// One flag per device. An operation takes its device's flag, fails at once when someone
// else holds it, and gives it back on every return path. Another thread (the stop command,
// a listener's stop routine) may clear a flag to tell the holder to give up.
//
// A flag is 0 when free; a holder stores a token of its own (never 0) in it. Giving the flag
// back clears it only when it still holds that token: when the stop command cleared it and
// a new operation took it meanwhile, the old holder's exit leaves the new holder's flag
// alone. Clearing with store(0) (the stop command) still works on any holder.
std::atomic<int>& ReaderBusyFlag();        // main reader; RF maintenance uses it too
std::atomic<int>& SecondReaderBusyFlag();  // reader index 2
std::atomic<int>& SignPadBusyFlag();

// Takes `flag` when it is clear (compare-and-swap, so two callers racing for a free device
// never both win). Returns the holder's token (never 0), or 0 when the flag was set.
int TakeBusy(std::atomic<int>& flag);
// Clears `flag` only when it still holds `token`. True when it did.
bool ReleaseBusy(std::atomic<int>& flag, int token);
// True when `flag` still holds `token` (nobody cleared it since it was taken).
inline bool HoldsBusy(const std::atomic<int>& flag, int token) {
  return token != 0 && flag.load() == token;
}
// TakeBusy as a yes/no, for callers that do not give the flag back themselves.
inline bool TryTakeBusy(std::atomic<int>& flag) { return TakeBusy(flag) != 0; }

// Holds a flag for a scope. Refusal is reported by ok(); on destruction the flag is cleared
// only when it still holds this holder's token.
class BusyHold {
 public:
  explicit BusyHold(std::atomic<int>& flag) : flag_(flag), token_(TakeBusy(flag)) {}
  ~BusyHold() { Release(); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  bool ok() const { return token_ != 0; }
  int token() const { return token_; }
  // Still ours: nobody cleared the flag since it was taken.
  bool held() const { return HoldsBusy(flag_, token_); }
  // Gives the flag back early (once).
  void Release() {
    if (token_ != 0) ReleaseBusy(flag_, token_);
    token_ = 0;
  }
  // Hands the flag over to the caller (a thread that goes on after this scope): the token,
  // which the caller gives back with ReleaseBusy; this holder no longer clears the flag.
  int Detach() {
    const int token = token_;
    token_ = 0;
    return token;
  }
  // The flag value for the refusal log line ("IC READER IS RUNNING [%d]"): 1 while set.
  int seen() const { return flag_.load() != 0 ? 1 : 0; }

 private:
  std::atomic<int>& flag_;
  int token_;
};

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_BUSY_FLAGS_H_
