#ifndef BENCH_BENCH_UTIL_H_
#define BENCH_BENCH_UTIL_H_

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace bench {

// Per-call nanoseconds of `fn`, sampled `samples` times over `batch` calls each.
struct Timing {
  std::vector<double> ns;
  double Median() const { return Quantile(0.5); }
  double Quantile(double q) const {
    if (ns.empty()) return 0;
    std::vector<double> v = ns;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    return v[i];
  }
};

inline Timing Measure(const std::function<void()>& fn, int samples, int batch = 1) {
  Timing t;
  for (int i = 0; i < batch; ++i) fn();  // warm up
  for (int s = 0; s < samples; ++s) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) fn();
    auto end = std::chrono::steady_clock::now();
    t.ns.push_back(std::chrono::duration<double, std::nano>(end - start).count() / batch);
  }
  return t;
}

// Runs each function `warmup` times, then `samples` times in turns (one call of each, then
// the next call of each), recording every call's nanoseconds in its Timing. Functions that
// exchange with other threads are compared this way: load from outside the benchmark comes in
// bursts, and in turns a burst weighs on every function alike. Each turn takes the functions
// in a fresh order (shuffled from a fixed seed, the same in every run), so every function
// follows every other one about equally often: what one leaves behind (a synced file, a
// worker still busy, a peer's thread woken on another CPU) must not always land on the same
// next one.
inline void MeasureInTurns(const std::vector<std::pair<std::function<void()>, Timing*>>& runs,
                           int warmup, int samples) {
  for (const auto& run : runs) {
    for (int i = 0; i < warmup; ++i) run.first();
  }
  std::vector<size_t> order(runs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 shuffle(20261213);
  for (int s = 0; s < samples; ++s) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t i : order) {
      const auto& [fn, t] = runs[i];
      auto start = std::chrono::steady_clock::now();
      fn();
      auto end = std::chrono::steady_clock::now();
      t->ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
  }
}

inline void PrintRatio(const char* what, double ours, double base, const char* goal) {
  std::printf("%-48s ours %10.1f us  baseline %10.1f us  ratio %6.2f  (goal %s)\n", what,
              ours / 1000.0, base / 1000.0, base > 0 ? ours / base : 0.0, goal);
}

// Runs `body` twice, once in a child process whose threads all share one CPU, then here as
// the scheduler places them. Exchanges between threads pay a cross-CPU wake-up per round
// trip; on a small virtual machine with idle CPUs that wake-up costs tens of microseconds
// and swamps what the code itself does, more so for a procedure with more round trips than
// its baseline. The first figure measures the code, the second what this machine adds.
inline int RunPinnedAndSpread(int (*body)()) {
  std::printf("-- all threads on one CPU\n");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        break;
      }
    }
    int rc = body();
    std::fflush(stdout);
    _exit(rc);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  std::printf("-- threads spread over the CPUs\n");
  std::fflush(stdout);
  int rc = body();
  return rc != 0 ? rc : (WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace bench

#endif  // BENCH_BENCH_UTIL_H_
