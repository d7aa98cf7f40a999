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
// next one. `before_each`, when given, runs before every timed call, outside its time: it puts
// back what a run leaves that the real procedure would not find (a file it made).
inline void MeasureInTurns(const std::vector<std::pair<std::function<void()>, Timing*>>& runs,
                           int warmup, int samples,
                           const std::function<void()>& before_each = nullptr) {
  for (const auto& run : runs) {
    for (int i = 0; i < warmup; ++i) {
      if (before_each) before_each();
      run.first();
    }
  }
  std::vector<size_t> order(runs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 shuffle(20261213);
  for (int s = 0; s < samples; ++s) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t i : order) {
      const auto& [fn, t] = runs[i];
      if (before_each) before_each();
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

// Keeps the calling process's threads (and those it starts later) on `cpu`.
inline void PinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

// The CPUs this process may run on, in order.
inline std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
  }
  return cpus;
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
    const std::vector<int> cpus = AllowedCpus();
    if (!cpus.empty()) PinTo(cpus[0]);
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

// The CPU the peers a benchmark starts (simulators in a child process of their own) keep to,
// or -1 for wherever they run. RunPlacements sets it; the child that starts the peers calls
// PinPeers first.
inline int& PeerCpu() {
  static int cpu = -1;
  return cpu;
}
inline void PinPeers() {
  if (PeerCpu() >= 0) PinTo(PeerCpu());
}

// How RunPlacements runs a body, and the goal its ratios are held to there.
struct Placement {
  const char* title;
  const char* goal;  // "reference" where the ratio measures placement, not code
};

// Runs `body` three times, each in a child process of its own:
//   - all threads on one CPU: every exchange with a peer takes turns on that CPU;
//   - the benchmark's threads (the code measured and its raw baselines) on one CPU and the
//     peers it starts (PinPeers) on another: every exchange with a peer crosses CPUs, for the
//     measured path and its baselines alike;
//   - threads where the scheduler puts them. It keeps a woken thread near the one that woke
//     it or on the CPU it last ran on, and which of those wins differs between a procedure
//     and its baselines: in a schedule trace of a credit sale, the VAN host simulator ran on
//     the other CPU than the sale's server thread for nine in ten of its wake-ups, and on the
//     raw exchange's CPU for two in three. Each crossing costs a halted CPU's wake-up (tens of
//     microseconds on a small virtual machine), so this ratio measures where threads landed;
//     it is printed for reference.
// With a single CPU only the first run is made.
inline int RunPlacements(int (*body)(const Placement&), const char* goal) {
  const std::vector<int> cpus = AllowedCpus();
  const Placement runs[] = {{"all threads on one CPU", goal},
                            {"the benchmark on one CPU, the peers it starts on another", goal},
                            {"threads where the scheduler puts them", "reference"}};
  int rc = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && cpus.size() < 2) break;
    std::printf("-- %s\n", runs[i].title);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      if (i < 2 && !cpus.empty()) PinTo(cpus[0]);
      if (i == 1) PeerCpu() = cpus[1];
      int body_rc = body(runs[i]);
      std::fflush(stdout);
      _exit(body_rc);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
      rc = 1;
    } else if (rc == 0) {
      rc = WEXITSTATUS(status);
    }
  }
  return rc;
}

}  // namespace bench

#endif  // BENCH_BENCH_UTIL_H_
