/*
 * Answers a reader's K2 and K4 requests. K2 derives a loading key from a 16-byte half of the
 * message, issues a challenge and stores its A part under the terminal ID and that half. K4 must
 * find and consume that stored A, and then gets the new key only if the reader's proof holds, so
 * each K4 needs a K2 before it.
 */
#include "sim/van/van_mutual_auth.h"

#include "sim/auth/mutual_auth.h"

namespace sim {
namespace {

constexpr size_t kK2Size = 137;  // what the module sends; the host reads nothing beyond
constexpr size_t kK4Size = 649;

VanMutualAuth::Outcome Decline(const char* code, const char* reason) {
  VanMutualAuth::Outcome o;
  o.decline_code = code;
  o.reason = reason;
  return o;
}

}  // namespace

VanMutualAuth::Outcome VanMutualAuth::Answer(const VanRequestInfo& info, std::string_view msg) {
  // K2 is matched in either case; any other code is handled as K4.
  const bool k2 = info.code == "K2" || info.code == "k2";
  // The length check keeps the fixed offsets below in range: K2 needs 85 bytes and K4 needs 597
  // (85 + 512).
  if (msg.size() < (k2 ? kK2Size : kK4Size)) return Decline(kShortRequest, "request too short");
  const std::string half(msg.substr(35, 16));
  const std::string reader_data(msg.substr(83, 2));
  const std::string loading_key = auth::LoadingKey(half);
  const std::string session = info.terminal_id + "/" + half;
  Outcome o;
  if (k2) {
    auth::HostChallenge c = auth::IssueChallenge(loading_key, reader_data);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A repeated K2 overwrites the stored A, so the session starts afresh.
      challenges_[session] = c.a;
    }
    o.approved = true;
    o.data = c.a + c.b + c.c;
    return o;
  }
  std::string a;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = challenges_.find(session);
    if (it == challenges_.end()) return Decline(kNoSession, "no K2 before");
    a = it->second;
    // The challenge is removed before the proof is checked, so a failed K4 also needs a new K2.
    challenges_.erase(it);  // one answer per challenge
  }
  if (!auth::IssueKey(loading_key, a, reader_data, msg.substr(85, 512), &o.data, &o.key_check)) {
    return Decline(kReaderNotProved, "reader not proved");
  }
  o.approved = true;
  return o;
}

void VanMutualAuth::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  challenges_.clear();
}

}  // namespace sim
