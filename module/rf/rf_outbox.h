#ifndef MODULE_RF_RF_OUTBOX_H_
#define MODULE_RF_RF_OUTBOX_H_

#include <functional>
#include <string>
#include <vector>

namespace cardelm {

// The messages a prepaid refund still owes the host: a completion (the refund is on the card)
// or a confirmation (what the card showed after a failed end step) that did not get through.
// Without them the host never learns the refund's outcome, and a caller that repeats the
// refund would start a second one. Kept in "rf_outbox" of the module home, section
// RF_OUTBOX, each entry a protected value (the messages carry the card number); every
// change is one replacement of the file, so a crash leaves the old outbox or the new one.
// The outbox file of the module home.
std::string RfOutboxPath();

struct RfOutboxEntry {
  std::string transaction;  // the refunded transaction (RefundTransactionKey)
  std::string message;      // the completion or confirmation message as built
  // An entry whose protected value no longer decodes (a home moved to another machine, a
  // damaged line): its stored text, kept as it is through every rewrite of the outbox, since
  // it may still be owed. It cannot be sent or matched; transaction and message are empty.
  std::string undecoded;
  ~RfOutboxEntry();
};

class RfOutbox {
 public:
  explicit RfOutbox(std::string path = RfOutboxPath()) : path_(std::move(path)) {}

  // Adds the message owed for `transaction`; false when the file could not be written, or
  // is there but could not be read.
  bool Add(const std::string& transaction, const std::string& message);
  // What the outbox holds, undecoded entries among them; empty also when the file cannot be
  // read (see NothingOwed).
  std::vector<RfOutboxEntry> Entries() const;
  // The outbox was read and holds nothing.
  bool NothingOwed() const;
  // A message is still owed for `transaction`, or the outbox cannot be read to tell. An
  // undecoded entry names no transaction and holds up none.
  bool Pending(const std::string& transaction) const;
  // Sends every entry through `send` (> 0: the host had it); each one delivered leaves the
  // outbox in a replacement of its own. The number of entries the outbox still holds (a
  // delivered one that could not be taken out among them; delivery then stops; undecoded
  // ones, which are never sent, too). 1 when the outbox cannot be read.
  int Deliver(const std::function<int(const std::string& message)>& send);

 private:
  // False when the file exists but cannot be read.
  bool Load(std::vector<RfOutboxEntry>* entries) const;
  bool Write(const std::vector<RfOutboxEntry>& entries);
  std::string path_;
};

// A refund's transaction as the caller names it: the earlier transaction's terminal, date and
// time, receipt number and amount.
std::string RefundTransactionKey(const std::string& terminal_no, const std::string& org_date_time,
                                 const std::string& org_receipt_no, const std::string& org_money);

}  // namespace cardelm

#endif  // MODULE_RF_RF_OUTBOX_H_
