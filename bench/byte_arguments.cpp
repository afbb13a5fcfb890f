// A file argument as the page sends it (a JSON array of numbers) read into the bytes a command body gets, three
// ways in the same iterations:
// - ours: the request text read with long byte arrays going straight into a byte buffer, then the argument
//   read through the router's byte reader (borrowed, no copy);
// - tree: the same text parsed into a generic value tree (one value per number), then the same byte reader
//   over the array: the way every argument was read before;
// - memcpy of the same bytes: the least any reading can cost.
// Counters: ours_ms, tree_ms and memcpy_ms (medians of the iterations), ours_per_memcpy, tree_per_memcpy,
// text_mib (the request's size), and the memory each way needs on top of the request text it reads (the peak
// resident memory while it runs, reset before it, less what was resident before it): ours_extra_mib,
// tree_extra_mib; peak_rss_mib is the process's peak over the whole run.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "domain/json/json.hpp"
#include "router/bytes.hpp"
#include "smoke.hpp"
#include "thread_clock.hpp"

namespace {

using qv::bench::ThreadClock;

std::string request_text(std::size_t size) {
  std::mt19937 random(42);
  std::string text = R"({"command":"maintenance_save_pdf","args":{"projectId":"p","fileName":"a","pdf":[37,80,68,70,45)";
  text.reserve(size * 4);
  for (std::size_t i = 5; i < size; ++i) {
    text += ',';
    text += std::to_string(random() % 256);
  }
  text += "]}}";
  return text;
}

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024;
  }
  return 0;
}

// The peak resident memory starts again from what is resident now.
void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_ByteArrayArgument(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string text = request_text(size);
  std::vector<std::uint8_t> copy(size);
  std::vector<double> ours, tree, baseline;
  double ours_extra = 0, tree_extra = 0;
  for (auto _ : state) {
    {
      const double before = status_mib("VmRSS");
      reset_peak();
      auto start = ThreadClock::now();
      auto request = qv::router::parse_request_text(text);
      auto bytes = qv::router::read_byte_string((*request)["args"]["pdf"]);
      if (!bytes || bytes->size() != size) state.SkipWithError("bytes not read");
      benchmark::DoNotOptimize(bytes->bytes().data());
      ours.push_back(qv::bench::seconds(ThreadClock::now() - start));
      ours_extra = std::max(ours_extra, status_mib("VmHWM") - before);
      auto middle = ThreadClock::now();
      std::memcpy(copy.data(), bytes->bytes().data(), size);
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
      baseline.push_back(qv::bench::seconds(ThreadClock::now() - middle));
    }
    {
      const double before = status_mib("VmRSS");
      reset_peak();
      auto start = ThreadClock::now();
      auto request = qv::json::parse(text);
      auto bytes = qv::router::read_byte_string((*request)["args"]["pdf"]);
      if (!bytes || bytes->size() != size) state.SkipWithError("bytes not read");
      benchmark::DoNotOptimize(bytes->bytes().data());
      tree.push_back(qv::bench::seconds(ThreadClock::now() - start));
      tree_extra = std::max(tree_extra, status_mib("VmHWM") - before);
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double ours_ms = median(ours) * 1e3, tree_ms = median(tree) * 1e3, memcpy_ms = median(baseline) * 1e3;
  state.counters["ours_ms"] = ours_ms;
  state.counters["tree_ms"] = tree_ms;
  state.counters["memcpy_ms"] = memcpy_ms;
  state.counters["ours_per_memcpy"] = ours_ms / memcpy_ms;
  state.counters["tree_per_memcpy"] = tree_ms / memcpy_ms;
  state.counters["text_mib"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["ours_extra_mib"] = ours_extra;
  state.counters["tree_extra_mib"] = tree_extra;
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

BENCHMARK(BM_ByteArrayArgument)->Arg(qv::bench::sized<std::int64_t>(80, 1))->Iterations(qv::bench::iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
