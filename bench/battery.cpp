// `extract_bench_frames` over 10 MB of recorded bench bytes, fed in the reader's 256-byte chunks, against
// the plainest correct way: a byte-at-a-time state machine building each frame. Reported in MB/s.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "smoke.hpp"
#include "thread_clock.hpp"
#include "commands/battery/bench.hpp"

namespace {

// What a talking bench sends: one measurement frame a line, a little noise between frames.
std::string recorded_bytes(std::size_t size) {
  std::string out;
  // The loop overshoots by at most one frame, which is under 64 bytes, so the extra room lets the
  // text grow without a second allocation.
  out.reserve(size + 64);
  for (int i = 0; out.size() < size; ++i) {
    char frame[64];
    // Each frame takes 34 bytes with its start and end bytes and the CRLF, as in
    // U=12.00;I=1.00;T=20.0;N=000000. The count keeps six digits over 10 MB, near 294,000 frames.
    std::snprintf(frame, sizeof frame, "\x01U=%05.2f;I=%04.2f;T=%04.1f;N=%06d\x02\r\n", 12.0 + (i % 100) / 100.0,
                  1.0 + (i % 7) / 10.0, 20.0 + (i % 50) / 10.0, i);
    out += frame;
  }
  // The cut can fall inside a frame: 10,000,000 bytes hold 294,117 whole frames and 22 bytes of
  // one that never ends, which is not counted.
  out.resize(size);
  return out;
}

std::size_t plain_frames(const std::string& bytes, std::size_t chunk) {
  std::size_t count = 0;
  // Both variables outlive a chunk because frames straddle the reads: 256 bytes are seven frames
  // and 18 bytes of the eighth.
  bool in_frame = false;
  std::string current;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t end = std::min(bytes.size(), at + chunk);
    for (std::size_t i = at; i < end; ++i) {
      const char b = bytes[i];
      if (!in_frame) {
        if (b == '\x01') {
          in_frame = true;
          current.clear();
        }
      } else if (b == '\x02') {
        ++count;
        benchmark::DoNotOptimize(current);
        in_frame = false;
      } else {
        current.push_back(b);
        // The added one stands for the start byte, which is not stored. Past the limit the frame
        // is dropped, and its remaining bytes are skipped until the next start byte.
        if (current.size() + 1 > qv::commands::battery::kMaxPartialFrameBytes) in_frame = false;
      }
    }
  }
  return count;
}

std::size_t our_frames(const std::string& bytes, std::size_t chunk) {
  std::size_t count = 0;
  std::string accumulator;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    // Nothing here empties the accumulator. The count is right only if the extraction takes out
    // the frames it returns and leaves the unfinished tail for the next chunk.
    accumulator.append(bytes, at, std::min(chunk, bytes.size() - at));
    auto frames = qv::commands::battery::extract_bench_frames(accumulator);
    count += frames.size();
    benchmark::DoNotOptimize(frames);
  }
  return count;
}

void BM_ExtractBenchFrames(benchmark::State& state) {
  const std::string bytes = recorded_bytes(10'000'000);
  double ours = 0;
  double plain = 0;
  for (auto _ : state) {
    auto t0 = qv::bench::ThreadClock::now();
    const std::size_t a = our_frames(bytes, qv::commands::battery::kReadChunkBytes);
    auto t1 = qv::bench::ThreadClock::now();
    const std::size_t b = plain_frames(bytes, qv::commands::battery::kReadChunkBytes);
    auto t2 = qv::bench::ThreadClock::now();
    if (a != b) state.SkipWithError("the two ways disagree");
    ours += qv::bench::seconds(t1 - t0);
    plain += qv::bench::seconds(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  state.counters["ours_MB_per_s"] = mb * n / ours;
  state.counters["plain_MB_per_s"] = mb * n / plain;
  state.counters["speedup"] = plain / ours;
}
BENCHMARK(BM_ExtractBenchFrames)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
