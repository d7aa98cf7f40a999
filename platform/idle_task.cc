/*
 * Runs posted jobs one at a time on a single idle-priority worker. Post, Wait and the destructor
 * each first run any job not yet started on the calling thread, then wait until none is running.
 * One mutex guards every field, and one condition variable announces both new jobs and finished
 * ones.
 */
#include "platform/idle_task.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>
#include <utility>

namespace platform {

IdleTask::~IdleTask() {
  std::unique_lock<std::mutex> lock(mu_);
  if (job_) RunTaken(lock);
  cv_.wait(lock, [&] { return !running_; });
  stop_ = true;
  cv_.notify_all();
  lock.unlock();
  if (thread_.joinable()) thread_.join();
}

void IdleTask::Post(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mu_);
  if (job_) RunTaken(lock);
  // A new job may be stored only once no job is waiting or running.
  cv_.wait(lock, [&] { return !running_; });
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      // Thread creation failed: the job runs here, without the lock.
      lock.unlock();
      job();
      return;
    }
  }
  job_ = std::move(job);
  cv_.notify_all();
}

void IdleTask::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  if (job_) RunTaken(lock);
  cv_.wait(lock, [&] { return !running_; });
}

void IdleTask::RunTaken(std::unique_lock<std::mutex>& lock) {
  std::function<void()> job = std::move(job_);
  // A moved-from std::function has an unspecified state, so it is cleared.
  job_ = nullptr;
  running_ = true;
  lock.unlock();
  job();
  lock.lock();
  running_ = false;
  cv_.notify_all();
}

void IdleTask::Loop() {
  // Refused (a container without the right): the worker then runs at normal priority.
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || job_ != nullptr; });
    if (job_) {
      RunTaken(lock);
      continue;
    }
    // Reached only once stop_ is set and no job is waiting.
    return;
  }
}

}  // namespace platform
