#ifndef BENCH_BENCH_UTIL_H_
#define BENCH_BENCH_UTIL_H_

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

inline void PrintRatio(const char* what, double ours, double base, const char* goal) {
  std::printf("%-48s ours %10.1f us  baseline %10.1f us  ratio %6.2f  (goal %s)\n", what,
              ours / 1000.0, base / 1000.0, base > 0 ? ours / base : 0.0, goal);
}

}  // namespace bench

#endif  // BENCH_BENCH_UTIL_H_
