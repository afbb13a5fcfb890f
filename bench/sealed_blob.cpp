// Sealed blobs: whole-blob sealing and opening, and the streaming writer fed in small pieces against the
// same writer fed in full 65,536-byte pieces, in the same run. The writer seals a short last chunk again
// with the next piece so that files keep full chunks; "ratio_small_vs_full_pieces" is what that costs
// (time for 16 KiB pieces over time for 64 KiB pieces, same 8 MiB).

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "database/cipher/profile_key.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/helpers.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
using qv::database::Bytes;

constexpr std::size_t kTotal = 8u << 20;

struct Fixture {
  fs::path dir;
  std::shared_ptr<const qv::database::ProfileKey> key;
  Bytes data;

  Fixture() {
    dir = fs::temp_directory_path() / ("bench-sealed-" + qv::new_id());
    fs::create_directories(dir);
    std::array<std::uint8_t, 64> record{};
    qv::random_bytes(record);
    key = std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record));
    (void)qv::database::register_profile_key(dir, key);
    data.resize(kTotal);
    qv::random_bytes(data);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds_to_stream(std::size_t piece) {
  auto& f = fixture();
  auto start = std::chrono::steady_clock::now();
  auto writer = qv::database::open_sealed_file(f.dir / "stream.part", false);
  for (std::size_t at = 0; at < f.data.size(); at += piece) {
    auto part = std::span(f.data).subspan(at, std::min(piece, f.data.size() - at));
    if (!qv::database::append_sealed_file(*writer, part)) std::abort();
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count();
}

void BM_SealBlob(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(qv::database::seal_blob(*f.key, f.data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_OpenSealedBlob(benchmark::State& state) {
  auto& f = fixture();
  auto blob = qv::database::seal_blob(*f.key, f.data).value();
  for (auto _ : state) benchmark::DoNotOptimize(qv::database::open_sealed_blob(*f.key, blob, kTotal));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_StreamSmallPieces(benchmark::State& state) {
  double small = 0;
  double full = 0;
  for (auto _ : state) {
    full += seconds_to_stream(65'536);
    small += seconds_to_stream(16'384);
  }
  state.counters["ratio_small_vs_full_pieces"] = small / full;
}

BENCHMARK(BM_SealBlob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSealedBlob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamSmallPieces)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
