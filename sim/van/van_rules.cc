/*
 * Holds the host's decline rules under one mutex. Each setter changes one rule, and Decide reads
 * them all under the same lock, so a decision never mixes old and new settings.
 */
#include "sim/van/van_rules.h"

namespace sim {

void VanRules::ApproveAll() {
  std::lock_guard<std::mutex> lock(mu_);
  decline_all_ = false;
  amount_over_ = -1;
  card_prefix_.clear();
  terminal_.clear();
}

void VanRules::DeclineAll(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  decline_all_ = on;
}

void VanRules::DeclineAmountOver(long amount) {
  std::lock_guard<std::mutex> lock(mu_);
  amount_over_ = amount;
}

void VanRules::DeclineCardPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mu_);
  card_prefix_ = prefix;
}

void VanRules::DeclineTerminal(const std::string& terminal_id) {
  std::lock_guard<std::mutex> lock(mu_);
  terminal_ = terminal_id;
}

void VanRules::SetMerchant(const Merchant& merchant) {
  std::lock_guard<std::mutex> lock(mu_);
  merchant_ = merchant;
}

Merchant VanRules::merchant() const {
  std::lock_guard<std::mutex> lock(mu_);
  return merchant_;
}

bool VanRules::Decide(const VanRequestInfo& info, std::string* reason) const {
  std::lock_guard<std::mutex> lock(mu_);
  // A cancel is approved before any rule is looked at, so no decline rule can block it.
  if (info.cancel) return true;  // a cancel of our own approval is always taken back
  if (decline_all_) {
    *reason = "decline all";
    return false;
  }
  // rfind with position 0 is a prefix test: a rule of "1234" declines terminal "12345678".
  if (!terminal_.empty() && info.terminal_id.rfind(terminal_, 0) == 0) {
    *reason = "terminal";
    return false;
  }
  if (!card_prefix_.empty() && info.card.rfind(card_prefix_, 0) == 0) {
    *reason = "card prefix";
    return false;
  }
  // The test is strictly greater: with a limit of 10000, 10000 is approved and 10001 declined.
  if (amount_over_ >= 0 && info.amount > amount_over_) {
    *reason = "amount";
    return false;
  }
  // `*reason` is written only on a decline.
  return true;
}

}  // namespace sim
