#ifndef SIM_VAN_VAN_LEDGER_H_
#define SIM_VAN_VAN_LEDGER_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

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
  std::string host_field;  // cash IC pre-inquiry: the field handed to the terminal
  std::string key_check;   // mutual authentication (K4): the check value of the reader's key
};

// What the host did with every request, and the approval numbers it issued. Thread-safe.
//
// A host left running for days of POS testing must not grow without end: the ledger keeps
// the latest `kept` entries (200,000 unless told otherwise) and forgets the oldest beyond
// that, approvals included; an inquiry about a forgotten approval answers "unknown" and a
// cancel does not find it. Approvals are found by number through an index, so a cancel or an
// inquiry costs the same with a long ledger as with a short one.
class VanLedger {
 public:
  static constexpr size_t kKeptEntries = 200000;

  explicit VanLedger(size_t kept = kKeptEntries);

  // The next approval number (they count up from 70000001 for the host's life).
  std::string IssueApprovalNumber();
  // How an inquiry about `number` is answered: 80ZZ approved, 80ZY cancelled since, 80ZX
  // unknown.
  std::string InquiryCode(const std::string& number) const;
  // Marks the first open approval whose number occurs in `message` from `from` on as
  // cancelled; its number, or "" when none matched.
  std::string TakeBack(std::string_view message, size_t from);
  // Adds an entry with the next sequence number.
  void Append(LedgerEntry entry);

  std::vector<LedgerEntry> Entries() const;
  // Approvals no cancel has taken back.
  std::vector<LedgerEntry> OpenApprovals() const;
  void Reset();

  // One entry as the control port lists it.
  static std::string Line(const LedgerEntry& e);

 private:
  struct NumberHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  size_t PlaceLocked(int seq) const;

  mutable std::mutex mu_;
  const size_t kept_;
  std::deque<LedgerEntry> entries_;  // consecutive sequence numbers, oldest first
  int next_seq_ = 1;
  // The entries that carry each approval number, oldest first.
  std::unordered_map<std::string, std::vector<int>, NumberHash, std::equal_to<>> approvals_;
  std::set<size_t> number_lengths_;  // the lengths of the numbers in `approvals_`
  long next_approval_ = 70000001;
};

}  // namespace sim

#endif  // SIM_VAN_VAN_LEDGER_H_
