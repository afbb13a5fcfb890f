// The native vault on the real Secret Service: a 131,072-byte record written then read back as 67 entries
// (main entry and 66 chunks) against the same bytes written then read as one entry, in the same run.
// Needs a Secret Service on the session bus (run under tests/scripts/with_keyring.sh); skipped otherwise.

#include <benchmark/benchmark.h>

#include "cloud/vault/credential_store.hpp"
#include "cloud/vault/vault.hpp"
#include "side_by_side.hpp"
#include "domain/helpers.hpp"
#include "platform/vault/vault.hpp"

namespace {

constexpr std::size_t kRecord = 131'072;

std::string record() {
  std::string out(kRecord, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

const std::string kMain = std::string(64, '1') + ":" + std::string(64, 'b');

struct Service {
  std::string name = "com.quentrovia.studio.bench." + qv::new_id();
  ~Service() {
    auto& vault = qv::platform::native_vault();
    if (auto items = vault.list(name)) {
      for (const auto& i : *items) (void)vault.erase(name, i.account);
    }
  }
};

// Each iteration writes and reads the record chunked, then the same bytes as one secret (the plainest way).
void BM_ChunkedVaultWriteReadAgainstOneEntry(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  auto& vault = qv::platform::native_vault();
  if (!vault.available()) {
    state.SkipWithError("no Secret Service on this session");
    return;
  }
  Service service;
  Service plain;
  qv::cloud::CredentialStore store(vault);
  (void)store.set_service_name(service.name);
  const std::string bytes = record();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = clock::now();
    if (!qv::cloud::vault_write(store, kMain, bytes)) {
      state.SkipWithError("write failed");
      return;
    }
    auto read = qv::cloud::vault_read_chunked(store, kMain);
    const auto t1 = clock::now();
    if (!read || !*read || **read != bytes) {
      state.SkipWithError("read failed");
      return;
    }
    const auto t2 = clock::now();
    if (!vault.write(plain.name, kMain, bytes)) {
      state.SkipWithError("write failed");
      return;
    }
    auto one = vault.read(plain.name, kMain);
    const auto t3 = clock::now();
    if (!one || !*one || **one != bytes) {
      state.SkipWithError("read failed");
      return;
    }
    times.add(t1 - t0, t3 - t2);
  }
  times.report(state, "chunked", "one_entry");
}
BENCHMARK(BM_ChunkedVaultWriteReadAgainstOneEntry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
