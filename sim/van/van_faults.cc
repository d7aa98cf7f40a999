/*
 * Maps fault names to VanFault values both ways and keeps the plan the host draws a fault from at
 * the start of each exchange. Every VanFaultPlan method takes the one mutex, so control commands
 * can change the plan while the serving thread takes from it. Take empties the queued sequence
 * first, one entry per exchange, and only then falls back to the standing fault.
 */
#include "sim/van/van_faults.h"

namespace sim {
namespace {

struct FaultName {
  VanFault fault;
  const char* name;
};
// This table drives both lookups: a fault left out prints as "none" and cannot be parsed.
constexpr FaultName kFaultNames[] = {
    {VanFault::kNone, "none"},
    {VanFault::kRefuse, "refuse"},
    {VanFault::kNoAnswer, "no-answer"},
    {VanFault::kNoEot, "no-eot"},
    {VanFault::kBadClosing, "bad-closing"},
    {VanFault::kLateEot, "late-eot"},
    {VanFault::kGarbage, "garbage"},
    {VanFault::kZeroLength, "zero-length"},
    {VanFault::kShortBody, "short-body"},
    {VanFault::kOversize, "oversize"},
    {VanFault::kDelay, "delay"},
    {VanFault::kBadCipher, "bad-cipher"},
    {VanFault::kBadShape, "bad-shape"},
    {VanFault::kShortAnswer, "short-answer"},
    {VanFault::kHoldEot, "hold-eot"},
};

}  // namespace

const char* VanFaultName(VanFault f) {
  for (const auto& n : kFaultNames) {
    if (n.fault == f) return n.name;
  }
  return "none";
}

// Exact, case-sensitive match; `out` is left untouched on failure.
bool ParseVanFault(const std::string& name, VanFault* out) {
  for (const auto& n : kFaultNames) {
    if (name == n.name) {
      *out = n.fault;
      return true;
    }
  }
  return false;
}

void VanFaultPlan::Inject(VanFault fault, int count, int delay_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  fault_ = fault;
  count_ = count;
  delay_ms_ = delay_ms;
}

void VanFaultPlan::InjectSequence(const std::vector<VanFault>& faults) {
  std::lock_guard<std::mutex> lock(mu_);
  sequence_.assign(faults.begin(), faults.end());
}

void VanFaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  fault_ = VanFault::kNone;
  count_ = 0;
  delay_ms_ = 0;
  sequence_.clear();
}

// The standing delay is reported even for a sequence entry: after "fault delay 1 500" and "faults
// delay", the sequenced delay also waits 500 ms.
VanFault VanFaultPlan::Take(int* delay_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  *delay_ms = delay_ms_;
  if (!sequence_.empty()) {
    VanFault next = sequence_.front();
    sequence_.pop_front();
    return next;
  }
  VanFault f = fault_;
  // Refusing is no exchange: it lasts until cleared.
  if (f != VanFault::kNone && f != VanFault::kRefuse && count_ > 0 && --count_ == 0) {
    fault_ = VanFault::kNone;
  }
  return f;
}

bool VanFaultPlan::refusing() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fault_ == VanFault::kRefuse;
}

}  // namespace sim
