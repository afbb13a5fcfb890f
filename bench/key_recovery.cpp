// The recovery key file: writing one (Argon2id, then sealing) and opening one, each against one Argon2id
// derivation alone, in the same run; the process's peak resident memory is reported with each (a derivation
// holds 64 MiB while it runs).

#include <sys/resource.h>

#include <openssl/sha.h>

#include <benchmark/benchmark.h>

#include "cloud/key_recovery/recovery_key.hpp"
#include "database/cipher/profile_key.hpp"
#include "side_by_side.hpp"

namespace {

const std::string kIdentifier(64, 'c');
const std::string kPhrase = "un cheval vert traverse la gare de Metz";

qv::database::ProfileKey profile_key() {
  std::array<std::uint8_t, 32> key{}, id{};
  key.fill(7);
  SHA256(reinterpret_cast<const unsigned char*>(kIdentifier.data()), kIdentifier.size(), id.data());
  return qv::database::ProfileKey(std::span<const std::uint8_t, 32>(key), std::span<const std::uint8_t, 32>(id));
}

void peak(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

using steady = qv::bench::SideBySide::clock;
const std::array<std::uint8_t, 16> kSalt{};

// Each iteration writes a key file, then runs one derivation alone: what the file costs beyond it is its own work.
void BM_WriteRecoveryKeyAgainstArgon2id(benchmark::State& state) {
  const auto key = profile_key();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = steady::now();
    auto file = qv::cloud::write_recovery_key(key, kPhrase);
    const auto t1 = steady::now();
    auto derived = qv::cloud::derive_recovery_key(kPhrase, kSalt);
    const auto t2 = steady::now();
    if (!file) {
      state.SkipWithError("write failed");
      return;
    }
    benchmark::DoNotOptimize(file);
    benchmark::DoNotOptimize(derived);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "write", "argon2id");
  peak(state);
}
BENCHMARK(BM_WriteRecoveryKeyAgainstArgon2id)->Unit(benchmark::kMillisecond);

// Each iteration opens the key file, then runs one derivation alone.
void BM_OpenRecoveryKeyAgainstArgon2id(benchmark::State& state) {
  const std::string file = *qv::cloud::write_recovery_key(profile_key(), kPhrase);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = steady::now();
    auto key = qv::cloud::unseal_recovery_key(bytes, kPhrase, kIdentifier);
    const auto t1 = steady::now();
    auto derived = qv::cloud::derive_recovery_key(kPhrase, kSalt);
    const auto t2 = steady::now();
    if (!key) {
      state.SkipWithError("open failed");
      return;
    }
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(derived);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "open", "argon2id");
  peak(state);
}
BENCHMARK(BM_OpenRecoveryKeyAgainstArgon2id)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
