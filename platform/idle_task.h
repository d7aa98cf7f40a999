#ifndef PLATFORM_IDLE_TASK_H_
#define PLATFORM_IDLE_TASK_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Runs one job at a time beside the caller, on a worker thread of idle scheduling priority:
// the job gets the CPU while the caller waits on a device or the network, and never takes
// it from anyone else. Whoever needs the job's effect calls Wait(): a job the worker has not
// started yet runs on the waiting thread instead (on a busy machine an idle-priority thread
// may wait long for the CPU), one already running is waited for.
class IdleTask {
 public:
  IdleTask() = default;
  // Waits for the job and stops the worker.
  ~IdleTask();
  IdleTask(const IdleTask&) = delete;
  IdleTask& operator=(const IdleTask&) = delete;

  // Hands `job` to the worker, after an earlier job has ended. When no worker can be started
  // the job runs here and now.
  void Post(std::function<void()> job);
  // Returns once no job is waiting or running.
  void Wait();

 private:
  void Loop();
  // With the lock held and a job waiting: runs it on this thread.
  void RunTaken(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> job_;  // posted, not started
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace platform

#endif  // PLATFORM_IDLE_TASK_H_
