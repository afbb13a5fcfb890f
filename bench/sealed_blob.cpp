// Sealed blobs: whole-blob sealing and opening against one plain AES-256-GCM pass over the same bytes, and the streaming writer fed in small pieces against the
// same writer fed in full 65,536-byte pieces, in the same run. The writer seals a short last chunk again
// with the next piece so that files keep full chunks; "ratio_small_vs_full_pieces" is what that costs
// (time for 16 KiB pieces over time for 64 KiB pieces, same 8 MiB).

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "database/cipher/profile_key.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/helpers.hpp"
#include "side_by_side.hpp"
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

// The plainest correct sealing of the same bytes: one AES-256-GCM pass over the whole of them, with its nonce
// and tag; `open` checks the tag and gives the bytes back.
struct PlainGcm {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 12> nonce{};
  PlainGcm() {
    qv::random_bytes(key);
    qv::random_bytes(nonce);
  }
  bool run(bool encrypt, const Bytes& in, Bytes& out, std::array<std::uint8_t, 16>& tag) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    out.resize(in.size());
    int len = 0;
    bool ok = ctx != nullptr &&
              EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())) == 1;
    if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, out.data() + len, &len) == 1;
    if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
  }
};

using steady = std::chrono::steady_clock;

// Each iteration seals the 8 MiB, then seals them plainly.
void BM_SealBlobAgainstPlainGcm(benchmark::State& state) {
  auto& f = fixture();
  const PlainGcm plain;
  Bytes out;
  std::array<std::uint8_t, 16> tag{};
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = steady::now();
    auto sealed = qv::database::seal_blob(*f.key, f.data);
    const auto t1 = steady::now();
    const bool ok = plain.run(true, f.data, out, tag);
    const auto t2 = steady::now();
    if (!sealed || !ok) {
      state.SkipWithError("seal");
      return;
    }
    benchmark::DoNotOptimize(sealed);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "seal_blob", "plain_gcm");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

// Each iteration opens the sealed 8 MiB, then opens the plain sealing of them; both give the bytes back.
void BM_OpenSealedBlobAgainstPlainGcm(benchmark::State& state) {
  auto& f = fixture();
  auto blob = qv::database::seal_blob(*f.key, f.data).value();
  const PlainGcm plain;
  Bytes sealed, out;
  std::array<std::uint8_t, 16> tag{};
  if (!plain.run(true, f.data, sealed, tag)) {
    state.SkipWithError("seal");
    return;
  }
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = steady::now();
    auto opened = qv::database::open_sealed_blob(*f.key, blob, kTotal);
    const auto t1 = steady::now();
    const bool ok = plain.run(false, sealed, out, tag);
    const auto t2 = steady::now();
    if (!opened || !ok || out != f.data) {
      state.SkipWithError("open");
      return;
    }
    benchmark::DoNotOptimize(opened);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "open_sealed_blob", "plain_gcm");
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

BENCHMARK(BM_SealBlobAgainstPlainGcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSealedBlobAgainstPlainGcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamSmallPieces)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
