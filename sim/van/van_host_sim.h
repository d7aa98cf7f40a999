#ifndef SIM_VAN_VAN_HOST_SIM_H_
#define SIM_VAN_VAN_HOST_SIM_H_

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/van/van_answers.h"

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
};
const char* VanFaultName(VanFault f);
bool ParseVanFault(const std::string& name, VanFault* out);

struct LedgerEntry {
  int seq = 0;
  std::string code;  // request code
  std::string terminal_id;
  std::string masked_card;
  long amount = -1;
  bool approved = false;
  std::string approval_number;  // issued for an approval
  bool cancel = false;
  std::string cancels;     // approval number a cancel refers to ("" when none matched)
  bool cancelled = false;  // an approval that a later cancel took back
  std::string delivery;    // "ACK", "NAK", "none" (the terminal never confirmed)
};

struct VanSimOptions {
  std::string bind_address = "127.0.0.1";
  int port = 0;                 // 0: any free port
  std::string private_key_pem;  // defaults to the test key of the source tree
  int control_port = -1;        // -1: no control port; 0: any free port
  bool echo_log = false;        // host log lines also go to stderr
};

// The VAN host as the module meets it: RSA-wrapped key block, SEED-encrypted messages, the
// ACK/NAK/EOT procedure, answers where the terminal reads them, steerable approvals, a
// ledger and injectable faults. One connection at a time, on its own thread.
class VanHostSim {
 public:
  VanHostSim();
  ~VanHostSim();
  VanHostSim(const VanHostSim&) = delete;
  VanHostSim& operator=(const VanHostSim&) = delete;

  // Loads the key and starts listening. False (with a reason in error()) when it cannot.
  bool Start(const VanSimOptions& options);
  void Stop();
  int port() const { return port_.load(); }
  int control_port() const { return control_port_.load(); }
  const std::string& error() const { return error_; }

  // Approval rules, tested in this order: decline all, terminal ID, card prefix, amount.
  void ApproveAll();
  void DeclineAll(bool on);
  void DeclineAmountOver(long amount);                // < 0 turns the rule off
  void DeclineCardPrefix(const std::string& prefix);  // "" turns the rule off
  void DeclineTerminal(const std::string& terminal_id);
  void SetMerchant(const Merchant& merchant);

  // Plays `fault` on the next `count` exchanges (count <= 0: until cleared).
  void InjectFault(VanFault fault, int count = 1, int delay_ms = 0);
  void ClearFaults();
  // One fault per exchange, in this order, before any fault set by InjectFault (kNone lets
  // an exchange through untouched).
  void InjectFaultSequence(const std::vector<VanFault>& faults);

  std::vector<LedgerEntry> Ledger() const;
  // Approvals no cancel has taken back.
  std::vector<LedgerEntry> OpenApprovals() const;
  void ResetLedger();
  int exchanges() const { return exchanges_.load(); }
  std::vector<std::string> LogLines() const;
  // The last request as it arrived, decrypted and without its "2" prefix (tests only).
  std::string LastRequest() const;
  // The approval numbers look like this; a test may check a number came from us.
  static std::string LedgerLine(const LedgerEntry& e);

  // One control command (see README): returns the reply lines, the last one "OK", "END" or
  // "ERR ...".
  std::string Control(const std::string& line);

 private:
  struct Rules {
    bool decline_all = false;
    long amount_over = -1;
    std::string card_prefix;
    std::string terminal;
    Merchant merchant;
  };
  bool Listen();
  void ServeLoop();
  void ControlLoop();
  void Serve(int fd);
  VanFault TakeFault(int* delay_ms);
  void HostLog(const std::string& line);
  bool Decide(const VanRequestInfo& info, std::string* reason) const;

  VanSimOptions options_;
  std::string error_;
  std::atomic<int> port_{0};
  std::atomic<int> control_port_{-1};
  std::atomic<bool> running_{false};
  std::atomic<int> exchanges_{0};
  std::atomic<int> listen_fd_{-1};
  int control_fd_ = -1;
  std::thread serve_thread_, control_thread_;
  std::shared_ptr<void> key_;  // EVP_PKEY, kept opaque here

  mutable std::mutex mu_;  // guards everything below
  Rules rules_;
  VanFault fault_ = VanFault::kNone;
  int fault_count_ = 0;
  int fault_delay_ms_ = 0;
  std::deque<VanFault> fault_sequence_;
  std::vector<LedgerEntry> ledger_;
  std::vector<std::string> log_lines_;
  std::string last_request_;
  long next_approval_ = 70000001;
};

// Where the test key pair lives in the source tree.
std::string DefaultVanSimKeyPath();

}  // namespace sim

#endif  // SIM_VAN_VAN_HOST_SIM_H_
