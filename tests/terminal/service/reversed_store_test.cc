// With a module whose calls may come from any thread, a request's emptying of the store
// runs beside the request: StartRequest returns at once, and whatever the store is asked
// next (a load, a save, the end of the request) waits for the emptying first.
#include "terminal/service/reversed_store.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/terminal/service/fake_module.h"

namespace ordovan {
namespace {

// Holds every emptying (all values empty) at a gate until the test opens it.
class GatedModule : public FakeModule {
 public:
  bool CallsFromAnyThread() const override { return true; }
  bool SetFlagsEx(const char* section, const std::vector<FlagValue>& values,
                  const std::string& path) override {
    bool emptying = true;
    for (const FlagValue& v : values) emptying = emptying && v.value.empty();
    if (emptying) {
      std::unique_lock<std::mutex> lock(mu_);
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return open_; });
    }
    bool ok = ModuleAccess::SetFlagsEx(section, values, path);
    std::lock_guard<std::mutex> lock(mu_);
    order_.push_back(emptying ? "empty" : "save");
    return ok;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
    held_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return held_; });
  }
  std::vector<std::string> order() {
    std::lock_guard<std::mutex> lock(mu_);
    return order_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
  bool held_ = false;
  std::vector<std::string> order_;
};

TEST(ReversedStoreTest, TheEmptyingRunsBesideTheRequestAndEveryCallWaitsForIt) {
  GatedModule module;
  ReversedStore store(module, "/nowhere/reversed");
  ReversedEntry entry;
  entry.tran_key = ReversedTranKey("1234567890", 1004, "30012345", "261213");
  entry.request = "REQUEST";
  entry.answer = "ANSWER";
  ASSERT_TRUE(store.Save(entry));

  // A load asked while the emptying is held waits for it, and sees the store empty.
  module.Close();
  std::optional<ReversedStore::RequestScope> scope;
  scope.emplace(store.StartRequest());
  ASSERT_TRUE(module.WaitHeld());
  std::atomic<bool> loaded{false};
  std::string seen = "unset";
  std::thread reader([&] {
    seen = store.Load().request;
    loaded = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(loaded.load());
  module.Open();
  reader.join();
  EXPECT_EQ(seen, "");
  ASSERT_TRUE(store.Save(entry));
  scope.reset();
  EXPECT_EQ(module.order(), (std::vector<std::string>{"save", "empty", "save"}));

  // The request's end waits for its emptying too.
  module.Close();
  std::atomic<bool> ended{false};
  std::thread request([&] {
    { const ReversedStore::RequestScope held = store.StartRequest(); }
    ended = true;
  });
  ASSERT_TRUE(module.WaitHeld());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended.load());
  module.Open();
  request.join();
  EXPECT_EQ(store.Load().answer, "");
}

}  // namespace
}  // namespace ordovan
