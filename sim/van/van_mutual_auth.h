#ifndef SIM_VAN_VAN_MUTUAL_AUTH_H_
#define SIM_VAN_VAN_MUTUAL_AUTH_H_

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "sim/van/van_answers.h"

namespace sim {

// The host's side of a reader's mutual authentication (K2, K4). K2 opens a session for the
// terminal and the reader model and hands out the challenge; K4 must prove the reader knows
// the model's loading key for that challenge, and then carries the reader's new key. Thread-
// safe; a K2 for the same terminal and reader starts the session afresh.
class VanMutualAuth {
 public:
  struct Outcome {
    bool approved = false;
    std::string decline_code;  // when not approved
    std::string reason;        // for the host log
    std::string data;          // K2: A, B and C (640); K4: D (512)
    std::string key_check;     // K4: the check value of the key handed over
  };

  // The answer data for a K2 or K4 request `msg` (without the "2" prefix).
  Outcome Answer(const VanRequestInfo& info, std::string_view msg);
  void Reset();

  // Decline codes of the host.
  static constexpr const char* kShortRequest = "8100";
  static constexpr const char* kReaderNotProved = "8101";
  static constexpr const char* kNoSession = "8102";

 private:
  std::mutex mu_;
  std::map<std::string, std::string> challenges_;  // terminal + reader half -> A
};

}  // namespace sim

#endif  // SIM_VAN_VAN_MUTUAL_AUTH_H_
