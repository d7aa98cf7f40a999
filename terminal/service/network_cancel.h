#ifndef TERMINAL_SERVICE_NETWORK_CANCEL_H_
#define TERMINAL_SERVICE_NETWORK_CANCEL_H_

#include <mutex>
#include <string>
#include <string_view>

#include "terminal/service/request_frame.h"

namespace ordovan {

class ActivityLog;
class ApprovalAccess;
class Dispatcher;
class ModuleAccess;
class OperatorUi;
class PendingApproval;
class ReversalAccess;
class ReversedStore;

// Result codes of the network cancel on request (Q0).
inline constexpr int kErrCancelNothingStored = -61;  // nothing usable in the reversed store
inline constexpr int kErrCancelWrongKind = -62;      // a kind that cannot be cancelled so
inline constexpr int kErrCancelNotApproved = -63;    // the stored transaction was declined
inline constexpr int kErrCancelNoAuthInfo = -64;     // a secured card message without it
inline constexpr int kErrCancelMismatch = -66;       // the request names another transaction
inline constexpr int kErrCancelRefused = -67;        // the cancel was not accepted

// KaloReversal's results that leave the approval standing: the operator must cancel it.
inline constexpr int kReversalNotExchanged = -133;
bool CancelDidNotGoThrough(int reversal_result);

// How long an operator notice about a cancel stays before it closes by itself.
inline constexpr int kCancelNoticeSeconds = 30;

// Approval status of a VAN answer: character 31 for the cash IC and zero-pay answers ("I2",
// "i2"), 35 for all others, must be "O".
bool AnswerApproved(std::string_view answer);

// The operator notice for an approval whose cancel did not go through, by the answer's kind
// (credit, cash receipt, points, cash IC, zero pay) with its approval number and date; ""
// for any other answer and for one that is not approved.
std::string CancelFailedNotice(std::string_view answer);

// Taking back the last approval with the VAN host, in the three ways it happens:
//  - DoReversalProcess: the server loop's automatic cancel when the answer of the connection
//    did not reach the POS program;
//  - HandleQ0: the POS program asks for it, naming the transaction kept in the reversed
//    store;
//  - RecoverUnconfirmed: at start, an approval the reversed store still marks as awaiting the
//    POS program's confirmation (the program died while delivering it).
// All three go through KaloReversal with the VAN communication message shown meanwhile.
class NetworkCancel {
 public:
  NetworkCancel(ModuleAccess& module, ApprovalAccess& approval, ReversalAccess& reversal,
                ReversedStore& store, OperatorUi& ui, ActivityLog* log);

  // After the connection is closed; the result is only logged. -1 when the pending approval
  // is not an approved one (nothing is sent). A cancel that did not go through shows the
  // operator notice (close button, 30 s) on the calling thread.
  int DoReversalProcess(const PendingApproval& pending, const std::string& response);

  // Q0: the "QA" frame's length (102), or -61 … -67.
  int HandleQ0(const ParsedRequest& request, std::string* response);
  void Register(Dispatcher& dispatcher);

  struct Recovery {
    bool acted = false;  // an unconfirmed entry was found
    int result = 0;      // KaloReversal's result, or -1 when it was no approval
    std::string notice;  // for the operator (CP949), "" when there is nothing to tell
  };
  // At start, before the server serves (`at_start`), and before a new request replaces the
  // store's entry: an approval still awaiting the POS program's confirmation (its automatic
  // cancel did not get through) is cancelled now. Logs what it does; the caller shows the
  // notice.
  Recovery RecoverUnconfirmed(bool at_start = true);

 private:
  int Reverse(const std::string& request, const std::string& answer, const std::string& auth,
              std::string* cancel_answer);
  // What the store keeps after the automatic cancel of `answer`.
  void SettleStore(const std::string& answer, int result);

  ModuleAccess& module_;
  ApprovalAccess& approval_;
  ReversalAccess& reversal_;
  ReversedStore& store_;
  OperatorUi& ui_;
  ActivityLog* log_;
  // One cancel at a time: the background cancel, the next request's and a Q0 may meet the
  // same stored approval, and only the first may take it back.
  std::mutex store_mu_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_NETWORK_CANCEL_H_
