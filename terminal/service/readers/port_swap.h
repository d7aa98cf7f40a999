#ifndef TERMINAL_SERVICE_READERS_PORT_SWAP_H_
#define TERMINAL_SERVICE_READERS_PORT_SWAP_H_

// The module drives the RF reader through its sign pad channel: for an RF call the sign
// pad's port keys (SIGN_PORT, SIGN_BAUDRATE) hold the RF reader's port, or for an RF card
// held to an IC reader that reader's port, and get their own values back afterwards. This is
// the program's only way to do that. The originals are recorded in the saved device keys
// before SIGN_PORT changes, so a program killed inside the call finds them at its next start
// (SavedDeviceKeys::RecoverAtStart) instead of leaving the sign pad on the reader's port.

#include <functional>
#include <mutex>

#include "terminal/service/readers/reader_kind.h"

namespace ordovan {

class ActivityLog;
class ModuleAccess;
class SavedDeviceKeys;

// Results of the configuration checks and the port swap.
inline constexpr int kDeviceKeyEmpty = -1;
inline constexpr int kDeviceKeyNotDigits = -2;
inline constexpr int kDeviceKeyZero = -3;
inline constexpr int kSwapActive = -4;
inline constexpr int kSwapNotActive = -5;
inline constexpr int kSwapNotRecorded = -6;  // the record of the saved keys could not be written

// 1 when the reader's port and baud keys are set, all digits and not "0…"; else
// kDeviceKeyEmpty, kDeviceKeyNotDigits or kDeviceKeyZero.
int ReaderKeysUsable(ModuleAccess& config, ReaderKind kind);

class PortSwap {
 public:
  PortSwap(ModuleAccess& config, SavedDeviceKeys& saved, ActivityLog* log);

  // Puts the port keys of `source` (the RF reader, or an IC reader) into the sign pad's.
  // 1, or the refusal: the source's keys unusable (-1, -2, -3), a swap already active (-4),
  // the originals not recorded (-6). A refused swap changes nothing.
  int Swap(ReaderKind source);
  // Puts the sign pad's keys back: 1, or kSwapNotActive.
  int Restore();
  // Runs `call` inside a swap from `source`: call's result, or the swap's refusal (< 0)
  // without running it.
  int With(ReaderKind source, const std::function<int()>& call);
  // Runs `call` inside a swap from the RF reader: call's result, or kRfSwapRefused without
  // running it (the refusal logged as "RF port swap refused").
  int WithRfReader(const std::function<int()>& call);

 private:
  ModuleAccess& config_;
  SavedDeviceKeys& saved_;
  ActivityLog* log_;
  std::mutex mu_;
  bool active_ = false;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_PORT_SWAP_H_
