// A file argument as the page sends it (a JSON array of numbers) read through the router into the bytes a
// command body gets: the request text parsed with long byte arrays kept as bytes, then the argument read.
// Compared in the same run with memcpy of the same bytes, the least any reading can cost. Counters:
// ours_ms and memcpy_ms per iteration, ratio (ours over memcpy), text_mib (the request's size) and
// peak_rss_mib (the process's peak resident memory so far: the request text plus one copy of the bytes).

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "thread_clock.hpp"
#include "router/bytes.hpp"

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

void BM_ByteArrayArgument(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string text = request_text(size);
  std::vector<std::uint8_t> copy(size);
  double ours = 0;
  double baseline = 0;
  for (auto _ : state) {
    auto start = ThreadClock::now();
    auto request = qv::router::parse_request_text(text);
    auto bytes = qv::router::read_byte_string((*request)["args"]["pdf"]);
    if (!bytes || bytes->size() != size) state.SkipWithError("bytes not read");
    benchmark::DoNotOptimize(bytes->bytes().data());
    auto middle = ThreadClock::now();
    std::memcpy(copy.data(), bytes->bytes().data(), size);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    auto end = ThreadClock::now();
    ours += qv::bench::seconds(middle - start);
    baseline += qv::bench::seconds(end - middle);
  }
  const double n = static_cast<double>(state.iterations());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["memcpy_ms"] = baseline / n * 1e3;
  state.counters["ratio"] = ours / baseline;
  state.counters["text_mib"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

BENCHMARK(BM_ByteArrayArgument)->Arg(40)->Arg(80)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
