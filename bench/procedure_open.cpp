// `procedure_open` of an uncached revision: a package of about 30 MB with 100 pictures, served by the
// documentary server's fake, on a file database. Beside the whole open, a probe thread measures the longest
// wait for the Store while the open runs: the store must never be held across a request, only around the
// catalogue reads, the image lookups and the one installation.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "cloud/central_session.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "fakes/procedure_server.hpp"
#include "file_profile.hpp"
#include "platform/peers.hpp"
#include "smoke.hpp"
#include "support/procedure_documents.hpp"

namespace {

namespace proc = qv::reference_protocol::procedure;

class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton", "preuve", ""};
  }
};

proc::Document large_document() {
  proc::Document d = procedure_docs::valid_document("proc-large", "rev-large");
  auto& blocks = d.sections[0].blocks;
  for (int i = 0; i < 300; ++i)
    blocks.push_back(procedure_docs::block("t" + std::to_string(i), proc::Kind::kRichText, std::string(100'000, 'x')));
  for (int i = 0; i < 99; ++i) {
    proc::Block b = procedure_docs::block("i" + std::to_string(i), proc::Kind::kImage, "Figure");
    b.image = procedure_docs::png_asset(procedure_docs::png_bytes(10'000 + i, 'f'));
    blocks.push_back(std::move(b));
  }
  return d;
}

void BM_OpenUncachedLargePackage(benchmark::State& st) {
  qv::fakes::ProcedureServer server;
  const auto item = server.publish(large_document());
  server.set_manifest(server.manifest("2026-05-28T10:00:00Z", {item}));
  const std::string pem = server.key().public_pem();
  using clock = std::chrono::steady_clock;
  clock::duration open_time{}, longest_wait{};
  for (auto _ : st) {
    st.PauseTiming();
    qv::bench::FileProfile profile("procedure-open");
    qv::App app;
    qv::platform::PeerSettings peers;
    peers.documentary_base = server.url();
    FixedCentralSession central;
    app.state = profile.state.get();
    app.peers = &peers;
    app.central_sessions = &central;
    profile.sign_in();
    const qv::commands::procedure::Settings settings{pem, [](std::chrono::milliseconds) {}, nullptr};
    if (!profile.ok() || !qv::commands::procedure::sync_procedures(app, settings)) {
      st.SkipWithError("fixture");
      break;
    }
    st.ResumeTiming();
    std::atomic<bool> done{false};
    clock::duration worst{};
    std::thread probe([&] {
      while (!done.load()) {
        const auto t0 = clock::now();
        { auto lock = profile.state->store.lock(); }
        worst = std::max(worst, clock::now() - t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto t0 = clock::now();
    auto opened = qv::commands::procedure::open_procedure(app, "rev-large", settings);
    open_time += clock::now() - t0;
    done = true;
    probe.join();
    longest_wait = std::max(longest_wait, worst);
    if (!opened) {
      st.SkipWithError("open failed");
      break;
    }
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["open_ms"] = std::chrono::duration<double, std::milli>(open_time).count() / n;
  st.counters["longest_store_wait_ms"] = std::chrono::duration<double, std::milli>(longest_wait).count();
}
BENCHMARK(BM_OpenUncachedLargePackage)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(2));

}  // namespace

BENCHMARK_MAIN();
