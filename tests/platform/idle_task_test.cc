// One job at a time beside the caller: its effect is there after Wait, a second job starts
// after the first has ended, and a task going away finishes what was posted.
#include "platform/idle_task.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(IdleTaskTest, JobsRunOneAfterTheOtherAndWaitSeesTheirEffect) {
  IdleTask task;
  std::vector<int> order;  // written by the jobs, read here only after Wait
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 50; ++i) {
    task.Post([&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      inside.fetch_sub(1);
    });
  }
  task.Wait();
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(IdleTaskTest, RunsBesideTheCallerAndFinishesWhenDestroyed) {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  std::thread::id ran_on;
  {
    IdleTask task;
    task.Post([&] {
      ran_on = std::this_thread::get_id();
      started = true;
      while (!release.load()) std::this_thread::yield();
      done = true;
    });
    // While this thread waits the worker gets the CPU and starts the job on its own thread.
    for (int i = 0; i < 20000 && !started.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started.load());
    EXPECT_FALSE(done.load());
    release = true;
  }
  EXPECT_TRUE(done.load());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace platform
