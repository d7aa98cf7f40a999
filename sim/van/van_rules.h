#ifndef SIM_VAN_VAN_RULES_H_
#define SIM_VAN_VAN_RULES_H_

#include <mutex>
#include <string>

#include "sim/van/van_answers.h"

namespace sim {

// Whether the host approves a request: decline all, terminal ID, card prefix, amount, in
// this order; everything else is approved, and a cancel always is. Thread-safe.
class VanRules {
 public:
  void ApproveAll();  // every rule off; the merchant stays
  void DeclineAll(bool on);
  void DeclineAmountOver(long amount);                // < 0 turns the rule off
  void DeclineCardPrefix(const std::string& prefix);  // "" turns the rule off
  void DeclineTerminal(const std::string& terminal_id);
  void SetMerchant(const Merchant& merchant);
  Merchant merchant() const;

  // True to approve; else false with the rule that declined in `*reason`.
  bool Decide(const VanRequestInfo& info, std::string* reason) const;

 private:
  mutable std::mutex mu_;
  bool decline_all_ = false;
  long amount_over_ = -1;
  std::string card_prefix_;
  std::string terminal_;
  Merchant merchant_;
};

}  // namespace sim

#endif  // SIM_VAN_VAN_RULES_H_
