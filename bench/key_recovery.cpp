// The recovery key file: writing one (Argon2id, then sealing) and opening one, each against one Argon2id
// derivation alone, in the same run; the process's peak resident memory is reported with each (a derivation
// holds 64 MiB while it runs).

#include <sys/resource.h>

#include <openssl/sha.h>

#include <benchmark/benchmark.h>

#include "cloud/key_recovery/recovery_key.hpp"
#include "database/cipher/profile_key.hpp"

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

void BM_WriteRecoveryKey(benchmark::State& state) {
  const auto key = profile_key();
  for (auto _ : state) {
    auto file = qv::cloud::write_recovery_key(key, kPhrase);
    if (!file) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(file);
  }
  peak(state);
}
BENCHMARK(BM_WriteRecoveryKey)->Unit(benchmark::kMillisecond);

void BM_OpenRecoveryKey(benchmark::State& state) {
  const std::string file = *qv::cloud::write_recovery_key(profile_key(), kPhrase);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  for (auto _ : state) {
    auto key = qv::cloud::unseal_recovery_key(bytes, kPhrase, kIdentifier);
    if (!key) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(key);
  }
  peak(state);
}
BENCHMARK(BM_OpenRecoveryKey)->Unit(benchmark::kMillisecond);

// The derivation alone: what the two above cost beyond it is the file's own work.
void BM_Argon2idAlone(benchmark::State& state) {
  const std::array<std::uint8_t, 16> salt{};
  for (auto _ : state) {
    auto key = qv::cloud::derive_recovery_key(kPhrase, salt);
    benchmark::DoNotOptimize(key);
  }
  peak(state);
}
BENCHMARK(BM_Argon2idAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
