#ifndef TERMINAL_SERVICE_BACKGROUND_CANCEL_H_
#define TERMINAL_SERVICE_BACKGROUND_CANCEL_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ordovan {

class ActivityLog;
class NetworkCancel;
class OperatorUi;
class ReversedStore;

// How hard the background cancel tries before it leaves the approval to the backstops (the
// next request and the next start): attempts in all, and the pause between two.
struct BackgroundCancelPlan {
  int attempts = 3;
  int pause_ms = 10000;
};

// Takes back, on a thread of its own, an approval the approval step kept awaiting its cancel
// (the host approved, its closing EOT and the module's own cancel were both lost). Waiting
// for the next request or start would leave the customer charged for as long as the
// terminal stays idle.
//
// The approval step calls Owe() when it keeps such an approval. Inside a link request the
// cancel starts once the connection is over, so the POS program has its answer first; outside
// one (the manual transactions) at once. Each attempt goes through
// NetworkCancel::RecoverUnconfirmed, which the next request and the start-up pass use too:
// whichever comes first takes the approval back, the others find nothing awaiting. An attempt
// the host never saw (the store still awaits) is repeated after a pause, up to the plan's
// count; the outcome is logged and told to the operator.
class BackgroundCancel {
 public:
  BackgroundCancel(NetworkCancel& cancel, ReversedStore& store, OperatorUi& ui, ActivityLog* log,
                   BackgroundCancelPlan plan = {});
  ~BackgroundCancel();
  BackgroundCancel(const BackgroundCancel&) = delete;
  BackgroundCancel& operator=(const BackgroundCancel&) = delete;

  // An approval was kept awaiting its cancel.
  void Owe();
  // The link connection is over (its response and network cancel included).
  void ConnectionOver();
  // Ends the pauses and waits for an attempt in progress; nothing starts afterwards.
  void Stop();
  // True while nothing is owed, no attempt runs or waits and no notice waits or shows.
  bool idle() const;

 private:
  void StartLocked();
  void Run();
  // The operator's notices go to a thread of their own: a box that stays half a minute must
  // not hold up the next cancel.
  void Tell(std::string notice);
  void ShowNotices();

  NetworkCancel& cancel_;
  ReversedStore& store_;
  OperatorUi& ui_;
  ActivityLog* log_;
  const BackgroundCancelPlan plan_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool owed_ = false;     // kept during a link request, starts when it is over
  bool running_ = false;  // the worker is attempting or pausing
  bool again_ = false;    // owed again while the worker ran
  bool stopping_ = false;
  std::thread worker_;
  std::deque<std::string> notices_;
  bool showing_ = false;
  std::thread notice_thread_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_BACKGROUND_CANCEL_H_
