#ifndef SIM_VAN_VAN_HOST_SIM_H_
#define SIM_VAN_VAN_HOST_SIM_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/van/van_answers.h"
#include "sim/van/van_control.h"
#include "sim/van/van_faults.h"
#include "sim/van/van_ledger.h"
#include "sim/van/van_listener.h"
#include "sim/van/van_mutual_auth.h"
#include "sim/van/van_rules.h"

namespace sim {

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

  // The records a Cashbee operating-data download hands out (0..99).
  void SetCashbeeRecords(int n) { cashbee_records_.store(n); }
  // The next prepaid refund answers carry `code` instead of "CD"/"ED" ("" for the right one)
  // and are cut to `size` bytes before their ETX (-1: whole).
  void SetRefundAnswer(const std::string& code, int size);

  // Plays `fault` on the next `count` exchanges (count <= 0: until cleared).
  void InjectFault(VanFault fault, int count = 1, int delay_ms = 0);
  void ClearFaults();
  // One fault per exchange, in this order, before any fault set by InjectFault (kNone lets
  // an exchange through untouched).
  void InjectFaultSequence(const std::vector<VanFault>& faults);
  // The exchanges now holding their EOT (kHoldEot), and their release: every held EOT goes
  // out, and later kHoldEot exchanges hold again.
  int held_eots() const { return held_eots_.load(); }
  void ReleaseHeldEot();

  // Points and membership: whether the answer to a password inquiry ("yw") tells the
  // terminal to ask the customer's point password (the text after its RS, "PWDCHK" and
  // "Y" or "N"). Off by default.
  void SetPointPasswordNeeded(bool on) { point_password_.store(on); }

  // How the next answers are spoilt on purpose, one per exchange in this order: cut to
  // `cut_to` characters in all (0: not cut), or without their RS and GS separators. The
  // answer stays well-formed (length digits, STX, ETX, CR), so the terminal reads it.
  struct AnswerShape {
    size_t cut_to = 0;
    bool drop_separators = false;
  };
  void ShapeNextAnswers(const std::vector<AnswerShape>& shapes);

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
  // One exchange on an accepted connection: request, decision, ledger, answer, closing.
  void Serve(int fd);
  void HostLog(const std::string& line);

  VanSimOptions options_;
  std::string error_;
  std::atomic<int> port_{0};
  std::atomic<int> control_port_{-1};
  std::atomic<bool> running_{false};
  std::atomic<int> exchanges_{0};
  std::atomic<int> cashbee_records_{3};
  std::atomic<bool> point_password_{false};
  std::atomic<int> held_eots_{0};
  std::mutex hold_mu_;
  std::condition_variable hold_cv_;
  long hold_releases_ = 0;  // guarded by hold_mu_
  std::thread serve_thread_, control_thread_;
  std::shared_ptr<void> key_;  // EVP_PKEY, kept opaque here

  VanListener listener_;
  VanControlPort control_;
  VanRules rules_;
  VanFaultPlan faults_;
  VanLedger ledger_;
  VanMutualAuth mutual_auth_;

  mutable std::mutex mu_;  // guards the five below
  std::vector<std::string> log_lines_;
  std::string last_request_;
  std::vector<AnswerShape> shapes_;
  std::string refund_code_;
  int refund_size_ = -1;
};

// Where the test key pair lives in the source tree.
std::string DefaultVanSimKeyPath();

}  // namespace sim

#endif  // SIM_VAN_VAN_HOST_SIM_H_
