#pragma once
// Two ways of doing the same work timed in the same iterations (ours, then the plainest correct way), each
// iteration kept, so that a run reports the minimum and the median of both and the ratio of the medians.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace qv::bench {

class SideBySide {
 public:
  using clock = std::chrono::steady_clock;

  void add(clock::duration ours, clock::duration plain) {
    ours_.push_back(ms(ours));
    plain_.push_back(ms(plain));
  }

  // Counters "<ours>_min_ms", "<ours>_median_ms", the same for `plain`, and "<ours>_per_<plain>" (medians).
  void report(benchmark::State& state, const std::string& ours, const std::string& plain) const {
    if (ours_.empty()) return;
    state.counters[ours + "_min_ms"] = min(ours_);
    state.counters[ours + "_median_ms"] = median(ours_);
    state.counters[plain + "_min_ms"] = min(plain_);
    state.counters[plain + "_median_ms"] = median(plain_);
    const double p = median(plain_);
    state.counters[ours + "_per_" + plain] = p > 0 ? median(ours_) / p : 0;
  }

 private:
  static double ms(clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
  static double min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::vector<double> ours_, plain_;
};

// One iteration of a reply beside the same reply written plainly: a failed side, or two texts that differ,
// stop the run (false); else both times are kept.
inline bool add_same_reply(benchmark::State& state, SideBySide& times, bool listed, const std::string& ours,
                           const std::optional<std::string>& plain, SideBySide::clock::duration ours_time,
                           SideBySide::clock::duration plain_time) {
  if (!listed || !plain) {
    state.SkipWithError("listing failed");
    return false;
  }
  if (ours != *plain) {
    state.SkipWithError("different listings");
    return false;
  }
  benchmark::DoNotOptimize(ours);
  benchmark::DoNotOptimize(*plain);
  times.add(ours_time, plain_time);
  return true;
}

}  // namespace qv::bench
