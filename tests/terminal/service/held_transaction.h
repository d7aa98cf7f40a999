#ifndef TESTS_TERMINAL_SERVICE_HELD_TRANSACTION_H_
#define TESTS_TERMINAL_SERVICE_HELD_TRANSACTION_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "terminal/service/dispatcher.h"

namespace ordovan {

// A transaction handler that holds the server thread until the test lets it go, to look
// at everything that happens while a transaction runs. Its state outlives the test body,
// so a server thread still inside the handler never touches a dead stack.
class HeldTransaction {
 public:
  HeldTransaction() : state_(std::make_shared<State>()) {}
  ~HeldTransaction() { Release(); }

  // Answers "SA" + the terminal ID of the request + "0000" once released.
  Handler handler() const {
    std::shared_ptr<State> s = state_;
    return [s](const ParsedRequest& r, std::string* out) {
      std::unique_lock<std::mutex> lock(s->mu);
      s->entered = true;
      s->cv.notify_all();
      s->cv.wait(lock, [&] { return s->released; });
      *out = "SA" + (r.message + std::string(12, ' ')).substr(2, 10) + "0000";
      return static_cast<int>(out->size());
    };
  }
  bool AwaitEntered(int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(state_->mu);
    return state_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return state_->entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->released = true;
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ordovan

#endif  // TESTS_TERMINAL_SERVICE_HELD_TRANSACTION_H_
