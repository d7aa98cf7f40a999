#ifndef TESTS_SUPPORT_CARD_EVENT_RECORDER_H_
#define TESTS_SUPPORT_CARD_EVENT_RECORDER_H_

// What the module's card-event callback was given, in order, for a test to wait on. The
// callback is a plain C function and cannot capture: a test keeps one recorder where its
// callback finds it.
//
//   testing_support::CardEventRecorder g_seen;
//   void Record(int event, const char* data) { g_seen.Add(event, data); }

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct CardEventRecorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<int, std::string>> events;  // guarded by mu

  void Add(int event, const char* data) {
    std::lock_guard<std::mutex> lock(mu);
    events.emplace_back(event, data != nullptr ? data : "");
    cv.notify_all();
  }
  // True once `n` events have come, false when `ms` milliseconds passed first.
  bool WaitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return events.size() >= n; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mu);
    return events.size();
  }
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CARD_EVENT_RECORDER_H_
