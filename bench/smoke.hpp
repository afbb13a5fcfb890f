#pragma once
// ctest runs every benchmark program once, untimed, so that none breaks unseen: with QV_BENCH_SMOKE set in its
// environment, a benchmark runs one iteration over its smallest inputs. Its figures then mean nothing; its
// checks (both sides agreeing, no error) still hold. `make bench` and a benchmark run by hand measure as usual.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>

namespace qv::bench {

inline bool smoke() {
  static const bool on = [] {
    const char* value = std::getenv("QV_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && *value != '0';
  }();
  return on;
}

// `measured` when measuring, `small` when only run.
template <class T>
T sized(T measured, T small) {
  return smoke() ? small : measured;
}

// The iterations of a benchmark that sets its own count: one when only run.
inline benchmark::IterationCount iterations(benchmark::IterationCount measured) { return smoke() ? 1 : measured; }

// The sizes a benchmark runs at, as its argument: every one when measuring, the smallest alone when only run
// (`BENCHMARK(BM_X)->Apply(qv::bench::sizes<1'000, 10'000>)`).
template <std::int64_t... N>
void sizes(benchmark::internal::Benchmark* b) {
  const std::int64_t all[] = {N...};
  if (smoke()) {
    b->Arg(*std::min_element(std::begin(all), std::end(all)));
    return;
  }
  for (std::int64_t n : all) b->Arg(n);
}

}  // namespace qv::bench
