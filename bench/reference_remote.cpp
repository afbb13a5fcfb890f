// The remote reference library on a file profile, each side by side with the same work done plainly in the
// same iterations (minimum, median and the ratio of the medians are counters):
// - `reference_search_text` over 100,000 indexed blocks (100 files of 1,000 blocks on 10 pages), against a bare
//   FTS5 MATCH of the same words on the same table returning the same hits (file and page, best first, at
//   most 50), without the term filter, the best block or the coverage;
// - a full `reference_remote_sync` of a 1,000-document catalogue from a loopback documentary server, a new
//   catalogue version at each iteration, against the plainest correct road for the same catalogue: the same
//   request, the signature and catalogue checks, and one INSERT per document row in one transaction.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/fakes/loopback_server.hpp"
#include "../tests/unit/reference_protocol/test_keys.hpp"
#include "app/app.hpp"
#include "cloud/documentary_client.hpp"
#include "commands/references/remote_catalog.hpp"
#include "commands/references/remote_search.hpp"
#include "commands/references/remote_sync.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "reference_protocol/loading.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
namespace rp = qv::reference_protocol;
using nlohmann::json;
using SysClock = std::chrono::system_clock;

// Formats in UTC to the second, as in 2026-11-01T08:00:00Z. That is 20 characters and the
// terminator, which fit in the buffer.
std::string rfc3339(SysClock::time_point t) {
  const std::time_t secs = SysClock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// The dates are relative to now, published one hour ago and expiring in ten days, so the catalogue
// is current whenever the benchmark runs. The caller adds the documents.
rp::Catalog empty_catalog(std::uint64_t version) {
  rp::Catalog c;
  c.schema_version = 5;
  c.library_id = std::string(rp::kLibraryId);
  c.library_version = version;
  c.published_at = rfc3339(SysClock::now() - std::chrono::hours(1));
  c.expires_at = rfc3339(SysClock::now() + std::chrono::hours(240));
  return c;
}

// Builds one document with one edition, one file and one approved validation, all named from i: 7
// gives doc-7, "IN 1007", ed-7 and val-7. The dates are fixed, so the same i gives the same
// document in each catalogue version.
rp::Document document(std::size_t i, rp::File file, rp::Metadata metadata = {}) {
  const rp::Author who{"u-1", "Jeanne Martin"};
  rp::Edition e;
  e.id = "ed-" + std::to_string(i);
  e.label = "Version 1";
  e.revision = 1;
  e.author = who;
  e.updated_at = "2026-11-01T08:00:00Z";
  e.files = {std::move(file)};
  e.metadata = std::move(metadata);
  e.validations = {{"val-" + std::to_string(i), 1, 1, "approved", "Tout", who, "2026-11-02T09:00:00Z"}};
  return {"doc-" + std::to_string(i), "IN " + std::to_string(1000 + i), "Notice " + std::to_string(i), {}, 1, who,
          "2026-11-03T10:00:00Z", {}, {e}};
}

// The digest is that of a short text made from i, not of a real PDF; it is the same at each call
// and differs between files.
rp::File file(std::size_t i) {
  return {"file-" + std::to_string(i), qv::sha256_hex("pdf " + std::to_string(i)), 1000, 10,
          "notice-" + std::to_string(i) + ".pdf", "document"};
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Both fixtures call this first. The lock is released on return, before any benchmark call needs
// the store.
void sign_in_admin(qv::bench::FileProfile& profile) {
  auto lock = profile.state->store.lock();
  qv::SessionUser session;
  session.id = qv::bench::FileProfile::user;
  session.role = qv::Role::Admin;
  (*lock)->start_session(session);
}

// 100 files, each with an index of 1,000 blocks spread over 10 pages, installed.
struct SearchFixture {
  // Order matters here: the index blobs are stored first, then the catalogue whose descriptors
  // name them by digest is journaled and installed.
  SearchFixture() : profile("reference-search") {
    sign_in_admin(profile);
    rp::Catalog c = empty_catalog(1);
    // Block b goes on page 1 + b % 10, so block 23 is on page 4 and each page gets 100 blocks. The
    // words "deux éléments" appear when b is a multiple of 7, in 143 blocks per file and 14,300 in
    // all, far more than the 50 hits the search returns.
    for (std::size_t i = 0; i < 100; ++i) {
      const rp::File f = file(i);
      json blocks = json::array();
      for (std::size_t b = 0; b < 1000; ++b)
        blocks.push_back(json::array({1 + b % 10,
                                      "Relais de voie " + std::to_string(b) + " du signal carré " + std::to_string(i) +
                                          (b % 7 == 0 ? " à deux éléments" : " en position normale"),
                                      {0, 0, 10, 10}, 595, 842, "native", nullptr}));
      const json index{{"schema", 2},       {"fileId", f.id},          {"sourceSha", f.sha256},
                       {"pipeline", "search-2"}, {"pages", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {"totalPages", 10},
                       {"blocks", blocks}, {"structures", json::array()}};
      // The descriptor below gives the digest and the length in bytes of exactly this text, so the
      // blob must be stored from it and not from a second, differently formatted dump.
      const std::string text = index.dump();
      const std::string digest = qv::sha256_hex(text);
      // The fields are identified by position alone: file id, digest of the source, digest of the
      // index, its size, pipeline, indexed pages and total pages.
      const json descriptor = json::array(
          {f.id, f.sha256, digest, text.size(), "search-2", json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10});
      (void)profile.db->execute("INSERT INTO reference_search_blobs VALUES(?1,?2)", digest,
                                qv::database::as_blob(std::string_view(text)));
      // The metadata value is a string that itself contains JSON, an array with one descriptor,
      // hence the inner dump.
      c.documents.push_back(document(i, f, {{"searchIndexes", json::array({descriptor}).dump()}}));
    }
    const auto payload = bytes_of(rp::catalog_to_json(c));
    // The installation runs only if the journal entry succeeded. The outcome is kept in ok because
    // a constructor has no result to return; the benchmark reads it before its loop.
    ok = qv::commands::references::journal_signed_catalog(*profile.db, c, payload).has_value() &&
         qv::commands::references::install_catalog_version(*profile.db, c, payload, false).has_value();
  }
  qv::bench::FileProfile profile;
  bool ok = false;
};

// Built on the first call, before the timed loop, and kept until the program exits.
SearchFixture& search_fixture() {
  static SearchFixture f;
  return f;
}

// Runs the same words through the full search and through a bare MATCH on the same database, and
// stops if the two return different numbers of hits.
void BM_ReferenceSearchTextAgainstBareMatch(benchmark::State& s) {
  auto& f = search_fixture();
  if (!f.ok) return s.SkipWithError("fixture");
  // The quoted words joined by AND must all be in a row for it to match; the search itself is
  // given the plain words.
  const std::string expression = R"("relais" AND "deux" AND "éléments")";
  qv::bench::SideBySide sides;
  std::size_t hits = 0;
  for (auto _ : s) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto r = qv::commands::references::reference_search_text(*f.profile.state, "relais deux éléments", std::nullopt);
    const auto t1 = qv::bench::SideBySide::clock::now();
    // In FTS5 a better match has a lower rank, so the ascending order puts the best first and the
    // limit keeps the top 50.
    auto rows = f.profile.db->query_all<std::string, std::int64_t>(
        "SELECT file_id,page FROM reference_search_fts WHERE reference_search_fts MATCH ?1 ORDER BY rank LIMIT 50",
        expression);
    const auto t2 = qv::bench::SideBySide::clock::now();
    // Both results are checked after the last clock reading, so the checks weigh on neither side.
    if (!r) return s.SkipWithError(r.error().message().c_str());
    if (!rows || rows->size() != (*r)["results"].size()) return s.SkipWithError("the two sides found different hits");
    hits = rows->size();
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(rows);
    sides.add(t1 - t0, t2 - t1);
  }
  s.counters["hits"] = static_cast<double>(hits);
  sides.report(s, "search", "bare_match");
}
BENCHMARK(BM_ReferenceSearchTextAgainstBareMatch)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(30));

// A loopback documentary server publishing a signed 1,000-document catalogue.
struct SyncFixture {
  // The first catalogue is published before the server starts, so no request can find an empty
  // envelope. The app and the settings are then filled with pointers to other members, which ties
  // them to this object's address.
  SyncFixture() : profile("reference-sync"), data(fs::temp_directory_path() / ("qv-bench-sync-" + qv::new_id())) {
    sign_in_admin(profile);
    publish(1);
    server.server().Get("/library.json", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on a server thread while publish may replace the envelope from the
      // benchmark's thread; the lock is held until the text is copied into the response.
      std::lock_guard lock(mutex);
      res.set_content(envelope, "application/json");
    });
    server.start();
    peers.documentary_base = server.url();
    app.state = profile.state.get();
    app.data_dir = data;
    app.peers = &peers;
    pem = key.public_pem();
    // The last argument is a callback that takes a duration and returns at once, so waits made
    // through it add nothing to the measured time.
    settings = qv::commands::references::SyncSettings{pem, &vault, [](std::chrono::milliseconds) {}};
  }
  ~SyncFixture() {
    std::error_code ec;
    fs::remove_all(data, ec);
  }

  // The signed catalogue the server answers from now on: the same 1,000 documents under `version`.
  void publish(std::uint64_t version) {
    // Building and signing are done before the lock is taken, so the server is held up only for
    // the swap of the text.
    rp::Catalog c = empty_catalog(version);
    for (std::size_t i = 0; i < 1000; ++i) c.documents.push_back(document(i, file(i)));
    std::string signed_text = key.envelope(rp::catalog_to_json(c));
    std::lock_guard lock(mutex);
    envelope = std::move(signed_text);
  }

  // A vault that reports itself available, holds nothing and forgets what it is given, so the
  // benchmark leaves the system's credential store alone.
  struct NoVault : qv::platform::Vault {
    bool available() override { return true; }
    std::expected<std::optional<std::string>, qv::platform::VaultFailure> read(std::string_view,
                                                                               std::string_view) override {
      // An empty optional inside a successful result means that there is no such entry, which is
      // not the same as a failed read.
      return std::optional<std::string>{};
    }
    std::expected<void, qv::platform::VaultFailure> write(std::string_view, std::string_view,
                                                          std::string_view) override {
      return {};
    }
    std::expected<void, qv::platform::VaultFailure> erase(std::string_view, std::string_view) override { return {}; }
    std::expected<std::vector<qv::platform::VaultItem>, qv::platform::VaultFailure> list(std::string_view) override {
      return std::vector<qv::platform::VaultItem>{};
    }
  };

  qv::bench::FileProfile profile;
  fs::path data;
  rp::test::TestKey key;
  std::mutex mutex;
  std::string envelope, pem;
  // Declared after the key, the mutex and the envelope, so it is destroyed before them: the
  // handler uses the last two and must not outlive them.
  qv::fakes::LoopbackServer server;
  qv::platform::PeerSettings peers;
  qv::App app;
  NoVault vault;
  qv::commands::references::SyncSettings settings;
};

SyncFixture& sync_fixture() {
  static SyncFixture f;
  return f;
}

// Each iteration publishes a new version, syncs it, then fetches and inserts the same catalogue
// the plain way. Both sides get the same envelope, since nothing is published between them.
void BM_RemoteSyncAgainstPlainInsert1000Documents(benchmark::State& s) {
  auto& f = sync_fixture();
  // Built once outside the loop, so the plain side does not pay for creating a client. The sync
  // gets only the app and its settings.
  const auto client = qv::cloud::documentary_client(f.peers, std::nullopt, qv::cloud::DocumentaryTimeouts::Long);
  if (!client) return s.SkipWithError("client");
  qv::bench::SideBySide sides;
  // The fixture has already published version 1, so the first iteration serves version 2 and the
  // sync has a newer catalogue to take in each time.
  std::uint64_t version = 1;
  for (auto _ : s) {
    // Signing 1,000 documents is left out of the library's own time; the two sides have their own
    // clock readings, taken after it.
    s.PauseTiming();
    f.publish(++version);
    s.ResumeTiming();
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto r = qv::commands::references::run_remote_sync(f.app, f.settings);
    const auto t1 = qv::bench::SideBySide::clock::now();
    if (!r) return s.SkipWithError(r.error().message().c_str());
    {
      auto body = qv::cloud::documentary_exchange(*client, "GET", "/library.json", std::nullopt, std::nullopt,
                                                  qv::commands::references::kCatalogReplyCap);
      if (!body) return s.SkipWithError("request");
      auto loaded = rp::load_signed_catalog(*body, f.key.public_key());
      // Requiring the version just published proves that the plain side read this iteration's
      // catalogue and not an earlier one.
      if (!loaded || loaded->is_bootstrap() || loaded->catalog().library_version != version)
        return s.SkipWithError("load");
      auto tx = f.profile.db->transaction();
      if (!tx) return s.SkipWithError("transaction");
      // The prefix keeps these rows apart from those of the sync: doc-7 is written as plain-doc-7.
      // The ids repeat at each iteration, so REPLACE overwrites the same 1,000 rows and the table
      // does not grow.
      for (const auto& d : loaded->catalog().documents)
        (void)f.profile.db->execute(
            "INSERT OR REPLACE INTO reference_documents(id,number,title,created_at,updated_at) VALUES(?1,?2,?3,?4,?4)",
            "plain-" + d.id, d.number, d.title, d.updated_at);
      // The commit falls before the last clock reading, so the plain side also pays for writing
      // its rows to the file.
      if (!tx->commit()) return s.SkipWithError("commit");
    }
    const auto t2 = qv::bench::SideBySide::clock::now();
    sides.add(t1 - t0, t2 - t1);
  }
  sides.report(s, "sync", "plain_insert");
}
BENCHMARK(BM_RemoteSyncAgainstPlainInsert1000Documents)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
