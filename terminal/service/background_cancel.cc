/*
 * Runs approval cancels on one worker thread and operator notices on a second thread, both guarded
 * by one mutex and woken by one condition variable. Owe and ConnectionOver decide when a run
 * starts. StartLocked either starts the worker or marks it to run once more. Run repeats attempts
 * with pauses and hands any notice to Tell. The destructor calls Stop, so both threads are joined
 * before the members go.
 */
#include "terminal/service/background_cancel.h"

#include <chrono>

#include "terminal/service/activity_log.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/reversed_store.h"

namespace ordovan {

BackgroundCancel::BackgroundCancel(NetworkCancel& cancel, ReversedStore& store, OperatorUi& ui,
                                   ActivityLog* log, BackgroundCancelPlan plan)
    : cancel_(cancel), store_(store), ui_(ui), log_(log), plan_(plan) {}

BackgroundCancel::~BackgroundCancel() { Stop(); }

void BackgroundCancel::Owe() {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return;
  // The POS program hears of the failure first; a cancel now would hold its answer up.
  if (store_.in_link_request()) {
    owed_ = true;
    return;
  }
  StartLocked();
}

void BackgroundCancel::ConnectionOver() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!owed_ || stopping_) return;
  owed_ = false;
  StartLocked();
}

void BackgroundCancel::StartLocked() {
  // A second Owe while a run is going does not start another thread; again_ makes the running
  // worker loop once more when it finishes.
  if (running_) {
    again_ = true;
    return;
  }
  // A worker that finished has let go of the lock for good: joining it here cannot wait on us.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  again_ = false;
  worker_ = std::thread([this] { Run(); });
}

void BackgroundCancel::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    owed_ = false;
    worker = std::move(worker_);
  }
  // Wakes a worker pausing between attempts, whose wait predicate then sees stopping_ so Run
  // returns. The join is outside the lock because Run takes mu_ to finish.
  wake_.notify_all();
  if (worker.joinable()) worker.join();
  std::thread notices;
  {
    std::lock_guard<std::mutex> lock(mu_);
    notices = std::move(notice_thread_);
  }
  wake_.notify_all();
  // A notice box already on screen is waited out; notices still queued are dropped, since the loop
  // returns on stopping_.
  if (notices.joinable()) notices.join();
}

void BackgroundCancel::Tell(std::string notice) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return;
  notices_.push_back(std::move(notice));
  if (!notice_thread_.joinable()) notice_thread_ = std::thread([this] { ShowNotices(); });
  wake_.notify_all();
}

void BackgroundCancel::ShowNotices() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !notices_.empty(); });
    if (stopping_) return;
    std::string notice = std::move(notices_.front());
    notices_.pop_front();
    showing_ = true;
    // The lock is dropped while the box shows, so Owe, Tell and idle are not held up; showing_
    // keeps idle false meanwhile.
    lock.unlock();
    ui_.ShowMessage(notice, MessageButtons::kClose, kCancelNoticeSeconds, MessageAnswer::kClose);
    lock.lock();
    showing_ = false;
  }
}

bool BackgroundCancel::idle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !owed_ && !running_ && notices_.empty() && !showing_;
}

void BackgroundCancel::Run() {
  for (;;) {
    NetworkCancel::Recovery last;
    for (int attempt = 1; attempt <= plan_.attempts; ++attempt) {
      if (log_ != nullptr) log_->Write("Unconfirmed Approval Background Cancel", attempt);
      last = cancel_.RecoverUnconfirmed(/*at_start=*/false);
      // Taken back, refused for good, or already handled by the next request: done. Only an
      // attempt the host never saw leaves the approval awaiting.
      if (!last.acted || store_.LoadDelivery() != Delivery::kAwaiting) break;
      // There is no pause after the last attempt. With the default plan that is three attempts and
      // two pauses of 10 seconds.
      if (attempt == plan_.attempts) break;
      std::unique_lock<std::mutex> lock(mu_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(plan_.pause_ms),
                         [this] { return stopping_; })) {
        running_ = false;
        return;
      }
    }
    if (last.acted && !last.notice.empty()) Tell(std::move(last.notice));
    std::lock_guard<std::mutex> lock(mu_);
    if (again_ && !stopping_) {
      again_ = false;
      continue;
    }
    running_ = false;
    return;
  }
}

}  // namespace ordovan
