#ifndef SIM_VAN_VAN_FAULTS_H_
#define SIM_VAN_VAN_FAULTS_H_

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// Faults the host can play on the next exchanges.
enum class VanFault {
  kNone,
  kRefuse,      // no listener: connections are refused
  kNoAnswer,    // reads the request, closes without answering
  kNoEot,       // answers, reads the ACK, closes without the closing EOT
  kBadClosing,  // answers, reads the ACK, sends three bytes none of which is EOT
  kLateEot,     // closing answer of one other byte and then EOT (a correct closing)
  kGarbage,     // a length header that is not digits
  kZeroLength,  // length header "000000"
  kShortBody,   // announces more bytes than it sends, then goes quiet
  kOversize,    // announces more than any buffer holds
  kDelay,       // answers only after `delay_ms`
  kBadCipher,   // a body that does not decrypt
  kBadShape,    // a body that decrypts to an answer without its final CR
  // A well-formed answer that ends after its 31-character header (code, terminal, POS
  // identification, serial): no status, no fields.
  kShortAnswer,
  // Answers, reads the ACK (the exchange is in the ledger then) and holds its closing EOT
  // until released (VanHostSim::ReleaseHeldEot) or stopped: the terminal sits between the
  // host's answer and its EOT for as long as a test needs, to be killed there.
  kHoldEot,
};
const char* VanFaultName(VanFault f);
bool ParseVanFault(const std::string& name, VanFault* out);

// Which fault the next exchanges play: a sequence (one per exchange) first, then a fault
// that lasts a number of exchanges or until cleared. Thread-safe.
class VanFaultPlan {
 public:
  // Plays `fault` on the next `count` exchanges (count <= 0: until cleared).
  void Inject(VanFault fault, int count, int delay_ms);
  void InjectSequence(const std::vector<VanFault>& faults);
  void Clear();
  // The fault of the exchange that starts now, and the delay set with it.
  VanFault Take(int* delay_ms);
  // True while connections are to be refused (the listener stays closed).
  bool refusing() const;

 private:
  mutable std::mutex mu_;
  VanFault fault_ = VanFault::kNone;
  int count_ = 0;
  int delay_ms_ = 0;
  std::deque<VanFault> sequence_;
};

}  // namespace sim

#endif  // SIM_VAN_VAN_FAULTS_H_
