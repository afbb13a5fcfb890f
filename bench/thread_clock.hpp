#pragma once
// Shared by the benchmarks that time two ways of doing the same work inside one iteration: the thread's CPU
// time (the machine running them may be shared) and the counters that compare the two.

#include <chrono>
#include <cstdint>
#include <ctime>

#include <benchmark/benchmark.h>

namespace qv::bench {

struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadClock, duration>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec));
  }
};

inline double seconds(ThreadClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Mean milliseconds per iteration of ours and of nlohmann's, and how many times faster ours is.
inline void report_against_nlohmann(benchmark::State& state, double ours, double theirs) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["nlohmann_ms"] = theirs / n * 1e3;
  state.counters["speedup"] = theirs / ours;
}

}  // namespace qv::bench
