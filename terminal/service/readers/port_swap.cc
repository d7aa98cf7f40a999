/*
 * Points the sign pad's port keys at a reader's port for the length of one call. ReaderKeysUsable
 * vets the source's keys first. Swap then, holding the mutex, refuses a second swap and records
 * the originals through SavedDeviceKeys::Override before setting active_. Restore hands the
 * originals back and clears active_. With and WithRfReader wrap a call between the two, and each
 * successful Swap needs exactly one Restore before the next Swap can succeed.
 */
#include "terminal/service/readers/port_swap.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/module_access.h"
#include "terminal/service/readers/saved_device_keys.h"

namespace ordovan {
namespace {

// The RF keys are returned after the switch, so any value outside the three kinds also maps to
// them.
std::pair<DeviceKey, DeviceKey> KeysOf(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::kMain:
      return {kReaderPortKey, kReaderBaudKey};
    case ReaderKind::kSecond:
      return {kReaderPort2Key, kReaderBaud2Key};
    case ReaderKind::kRf:
      break;
  }
  return {kRfReaderPortKey, kRfReaderBaudKey};
}

}  // namespace

int ReaderKeysUsable(ModuleAccess& config, ReaderKind kind) {
  auto [port_key, baud_key] = KeysOf(kind);
  // Both keys of one reader live in one section: one read of the file.
  const char* const keys[] = {port_key.key, baud_key.key};
  // values[0] is the port and values[1] is the baud, in the order of keys.
  std::vector<std::string> values = config.GetFlags(port_key.section, keys, 17);
  std::string port = platform::TrimRight(std::move(values[0]));
  std::string baud = platform::TrimRight(std::move(values[1]));
  if (port.empty() || baud.empty()) return kDeviceKeyEmpty;
  if (!platform::AllDigits(port) || !platform::AllDigits(baud)) return kDeviceKeyNotDigits;
  // This runs after the digit check, so port[0] is a digit here. "0" and "05" are both refused.
  if (port[0] == '0' || baud[0] == '0') return kDeviceKeyZero;
  return 1;
}

PortSwap::PortSwap(ModuleAccess& config, SavedDeviceKeys& saved, ActivityLog* log)
    : config_(config), saved_(saved), log_(log) {}

int PortSwap::Swap(ReaderKind source) {
  int ok = ReaderKeysUsable(config_, source);
  if (ok < 0) return ok;
  auto [port_key, baud_key] = KeysOf(source);
  // The key check runs outside the lock. Only the active_ test and the override are guarded, so
  // only one of two concurrent callers can get past the active_ test.
  std::lock_guard<std::mutex> lock(mu_);
  if (active_) return kSwapActive;
  const std::pair<DeviceKey, std::string> values[] = {
      {kSignPortKey, platform::TrimRight(config_.GetFlag(port_key.section, port_key.key, 17))},
      {kSignBaudKey, platform::TrimRight(config_.GetFlag(baud_key.section, baud_key.key, 17))}};
  // If the originals cannot be recorded, nothing is changed and active_ stays false.
  if (!saved_.Override(values)) return kSwapNotRecorded;
  active_ = true;
  return 1;
}

int PortSwap::Restore() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!active_) return kSwapNotActive;
  const DeviceKey keys[] = {kSignPortKey, kSignBaudKey};
  saved_.Restore(keys);
  active_ = false;
  return 1;
}

int PortSwap::With(ReaderKind source, const std::function<int()>& call) {
  int swap = Swap(source);
  if (swap < 0) return swap;
  int rc = call();
  // Restore's own result is dropped and the call's result is returned as it is.
  Restore();
  return rc;
}

int PortSwap::WithRfReader(const std::function<int()>& call) {
  int swap = Swap(ReaderKind::kRf);
  if (swap < 0) {
    if (log_ != nullptr) log_->Write("RF port swap refused", swap);
    // The specific refusal (-1 to -6) goes only to the activity log; the caller sees only
    // kRfSwapRefused.
    return kRfSwapRefused;
  }
  int rc = call();
  Restore();
  return rc;
}

}  // namespace ordovan
