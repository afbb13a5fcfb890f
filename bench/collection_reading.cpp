// `management_collection` on a 200-page dossier (generated at run time) kept on a file profile, against a
// loopback documentary server that answers every tile after a set delay (0 or 20 ms, the platform's own
// reading time standing in for Mistral's): batches of up to 8 tiles, four in flight, each batch saved to the
// page cache, then the cover sheet, the completion and the write-back. The baseline, timed in the same
// iterations (each side on an emptied page cache), does the page step the plainest correct way: the same
// batches, four in flight on plain threads, each saved as it comes (without the cover sheet, completion and
// write-back the reading also does). Minimum, median and the ratio of the medians are counters.
//
// Then the completion over 2,000 cached pages (page texts out of the cache, the two assemblies of the extract
// with its parser, the reduction and the Markdown document) against the plainest loop over the same pages:
// reading each page's text and joining it behind its marker, in the same iterations.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/fakes/loopback_server.hpp"
#include "../tests/unit/commands/collection/dossier_pdf.hpp"
#include "commands/collection/ocr_batches.hpp"
#include "commands/collection/page_cache.hpp"
#include "commands/collection/pdf_pages.hpp"
#include "commands/collection/reading.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "protocol/collection/assembly.hpp"
#include "protocol/collection/reading.hpp"
#include "protocol/project_document.hpp"
#include "smoke.hpp"

namespace {

using nlohmann::json;
namespace col = qv::commands::collection;
namespace pc = qv::protocol::collection;

const std::uint32_t kPages = qv::bench::sized<std::uint32_t>(200, 16);
const std::string kDoc = "33333333-3333-4333-8333-333333333333";
const std::string kFileId = "44444444-4444-4444-8444-444444444444";

std::string page_text(std::uint32_t n) {
  return "E50 FOLIO " + std::to_string(n) + "\nBaie BIV" + std::to_string(n % 9 + 1) +
         "\n| PEP1 | CEP1 CAB" + std::to_string(n) + " PIP1-L2 |\n| PEP2 | CEP2 CAB" + std::to_string(n + 1) + " |\n";
}

struct ReadingFixture {
  ReadingFixture() : profile("collection-reading") {
    if (!profile.ok()) return;
    profile.sign_in();
    const std::string pdf = qv::test::dossier_pdf(kPages, 595);
    hash = qv::sha256_hex(pdf);
    qv::protocol::ProjectDocument doc;
    doc.section = "200.PT";
    doc.group = "Groupe 1";
    doc.title = "Collecte";
    doc.created_by = qv::bench::FileProfile::user;
    doc.created_at = "2026-01-01T00:00:00Z";
    qv::protocol::DocumentVersion v;
    v.id = "v1";
    v.source_id = *qv::json::Uuid::parse(kFileId);
    v.hash = hash;
    v.name = "Collecte.pdf";
    v.kind = "pdf";
    v.size = pdf.size();
    v.indice = "A";
    v.uploaded_by = doc.created_by;
    v.uploaded_by_name = "Jean Dupont";
    v.uploaded_at = doc.created_at;
    doc.versions.push_back(v);
    auto& db = *profile.db;
    ok = db.execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                    "expires_at) VALUES(?1,1,1,0,4102444800)",
                    qv::bench::FileProfile::project)
             .has_value() &&
         db.execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", kDoc, qv::bench::FileProfile::project,
                    qv::json::to_json(doc))
             .has_value() &&
         db.execute("INSERT INTO geo_sources VALUES(?1,?2,'Collecte.pdf',?3,'pdf',?4)", kFileId,
                    qv::bench::FileProfile::project, hash, qv::database::as_blob(pdf))
             .has_value();

    server.server().Post("/v1/management/ocr", [this](const httplib::Request& req, httplib::Response& res) {
      if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
      const json body = json::parse(req.body);
      auto bytes = qv::base64_decode(body.at("data").get<std::string>());
      auto sub = col::open_collection_pdf(std::string(bytes->begin(), bytes->end()));
      if (!sub) {
        res.status = 400;
        return;
      }
      json reply = json::object();
      if (body.at("kind") == "garde") {
        reply["annotation"] = {{"nature", "document"}, {"code", "E50"}, {"titre", "Baies"}};
      } else {
        reply["pages"] = json::array();
        for (std::uint32_t i = 1; i <= sub->page_count(); ++i) {
          const auto page = static_cast<std::uint32_t>(std::lround(col::page_visible_box(*sub, i)->y0));
          reply["pages"].push_back({{"markdown", page_text(page)}, {"blocks", json::array()}});
        }
      }
      res.set_content(reply.dump(), "application/json");
    });
    server.start();
    platform.ocr.session = [] {
      return qv::Result<qv::cloud::CentralCredentials>(qv::cloud::CentralCredentials{"jeton", "preuve", ""});
    };
    platform.ocr.peers.documentary_base = server.url();
    // A bound profile cannot queue the Markdown file yet: the write-back runs unbound.
    platform.emit = [this](std::string_view, std::string payload) {
      if (payload.find("\"inventaire\"") == std::string::npos) return;
      auto lock = profile.state->store.lock();
      (void)profile.db->execute("DELETE FROM cloud_profile_binding");
    };
    platform.local_ocr = [](std::span<const std::uint8_t>, std::span<const std::uint32_t> pages) {
      std::vector<qv::platform::ocr::WindowsOcrPageResult> out;
      for (std::uint32_t p : pages) out.push_back({p, std::vector<qv::platform::ocr::OcrTextLine>{}});
      return out;
    };
  }

  // Every page to be read again, on a bound profile.
  bool reset() {
    return profile.db->execute("DELETE FROM document_ocr_pages").has_value() &&
           profile.db
               ->execute("INSERT OR IGNORE INTO cloud_profile_binding VALUES(1,'test','iss','sub',?1,'org-1','dev')",
                         qv::bench::FileProfile::user)
               .has_value();
  }

  qv::bench::FileProfile profile;
  std::string hash;
  bool ok = false;
  std::atomic<int> delay_ms{0};
  qv::fakes::LoopbackServer server;
  col::CollectionPlatform platform;
};

ReadingFixture& reading_fixture() {
  static ReadingFixture f;
  return f;
}

// The page step the plainest correct way: the file read and opened, every page cut into its tiles, the pages
// grouped into the same batches of at most 8 tiles, four batches in flight on plain threads, each batch saved
// to the page cache as it comes.
bool read_pages_plainly(ReadingFixture& f, const col::CollectionContext& ctx) {
  auto bytes = f.profile.db->query_row<qv::database::Blob>("SELECT bytes FROM geo_sources WHERE sha256=?1", f.hash);
  if (!bytes) return false;
  auto pdf = col::open_collection_pdf(std::string(bytes->begin(), bytes->end()));
  if (!pdf) return false;
  col::TilePlan plan;
  std::vector<std::pair<std::uint32_t, std::size_t>> pages;
  for (std::uint32_t page = 1; page <= kPages; ++page) {
    auto tiles = col::page_tiles(*pdf, page, col::kPageTileSize, SIZE_MAX);
    if (!tiles) return false;
    pages.emplace_back(page, tiles->size());
    plan.emplace(page, std::move(*tiles));
  }
  const std::vector<col::Batch> batches = col::group_pages_into_batches(pages);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::mutex saving;
  auto worker = [&] {
    for (std::size_t i; ok && (i = next++) < batches.size();) {
      auto read = col::ocr_page_batch(ctx, batches[i], plan, *pdf);
      if (!read) {
        ok = false;
        return;
      }
      std::vector<col::OcrPageRecord> records;
      for (const auto& [page, value] : *read)
        records.push_back({col::ocr_engine_id(col::kPageStep, static_cast<std::uint32_t>(plan[page].size())), page,
                           qv::json::to_text(value)});
      std::lock_guard lock(saving);
      if (!col::save_ocr_page_cache(*f.profile.state, ctx.project_id, kDoc, f.hash, col::kPageStep, records))
        ok = false;
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k < col::kMaxTasksInFlight; ++k) workers.emplace_back(worker);
  }
  return ok;
}

void BM_ReadDossierAgainstPlainPageStep(benchmark::State& s) {
  auto& f = reading_fixture();
  if (!f.ok) return s.SkipWithError("fixture");
  f.delay_ms = static_cast<int>(s.range(0));
  col::CollectionContext ctx = f.platform.ocr;
  ctx.organization_id = "org-1";
  ctx.project_id = qv::bench::FileProfile::project;
  ctx.version_name = "Collecte.pdf";
  ctx.document_id = kDoc;
  qv::bench::SideBySide sides;
  for (auto _ : s) {
    s.PauseTiming();
    if (!f.reset()) return s.SkipWithError("reset");
    s.ResumeTiming();
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto r = col::read_collection(*f.profile.state, f.platform, kDoc, "v1");
    const auto t1 = qv::bench::SideBySide::clock::now();
    if (!r) return s.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
    s.PauseTiming();
    if (!f.reset()) return s.SkipWithError("reset");
    s.ResumeTiming();
    const auto t2 = qv::bench::SideBySide::clock::now();
    if (!read_pages_plainly(f, ctx)) return s.SkipWithError("plain page step");
    const auto t3 = qv::bench::SideBySide::clock::now();
    sides.add(t1 - t0, t3 - t2);
  }
  s.counters["pages"] = kPages;
  sides.report(s, "read", "plain_pages");
}
BENCHMARK(BM_ReadDossierAgainstPlainPageStep)
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(qv::bench::iterations(3));

// 2,000 pages as the page cache holds them: a directory, the cover sheets of a bay document and a BSP
// document, then bay pages with their CEP tables and schematic pages with their BSP labels.
struct CachedDossier {
  CachedDossier() {
    constexpr std::uint32_t kCached = 2000;
    json bays = json::array();
    json bsp = json::array();
    for (std::uint32_t n = 4; n <= kCached; ++n) {
      std::string text;
      if (n % 2 == 0) {
        const std::uint32_t folio = n / 2 - 1;
        text = page_text(folio);
        bays.push_back({{"designation", "Baie BIV" + std::to_string(folio % 9 + 1)}, {"numero", std::to_string(folio)}});
      } else {
        const std::uint32_t folio = n / 2;
        text = "Schéma BSP " + std::to_string(folio) + "\nE30 FOLIO " + std::to_string(folio);
        bsp.push_back({{"designation", "BSP " + std::to_string(folio)}, {"numero", std::to_string(folio)}});
        words[n] = {{"BSP " + std::to_string(folio), 100, 100, 140, 110}, {"KM 12.345", 100, 115, 150, 125}};
      }
      cache[n] = {{"markdown", text}, {"tiles", json::array({{{"markdown", text}, {"blocks", json::array()}}})}};
    }
    cache[1] = {{"markdown", "RÉPERTOIRE DES BORDEREAUX"}};
    cache[2] = {{"markdown", "CODIFICATION DU DOCUMENT"}};
    cache[3] = {{"markdown", "CODIFICATION DU DOCUMENT"}};
    covers = {{1, {{"nature", "repertoire"}, {"code", "E00"}, {"indice", "B"}, {"date", "2024-06-01"},
                   {"lignes", {{{"designation", "BSP"}, {"numero", "E30"}}, {{"designation", "Baies"}, {"numero", "E50"}}}}}},
              {2, {{"nature", "document"}, {"code", "E30"}, {"titre", "Emissions ponctuelles"}, {"lignes", bsp}}},
              {3, {{"nature", "document"}, {"code", "E50"}, {"titre", "Baies"}, {"lignes", bays}}}};
    page_count = kCached;
  }
  std::uint32_t page_count = 0;
  pc::PageCache cache;
  std::vector<std::pair<std::uint32_t, json>> covers;
  pc::PageWords words;
};

const CachedDossier& cached_dossier() {
  static const CachedDossier d;
  return d;
}

void BM_CompleteFromCacheAgainstPlainJoin(benchmark::State& s) {
  const CachedDossier& d = cached_dossier();
  qv::bench::SideBySide sides;
  std::size_t bytes = 0;
  for (auto _ : s) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    pc::CollectionInputs in;
    in.page_count = d.page_count;
    in.page_texts = pc::page_markdowns(1, d.page_count, d.cache);
    in.cover_sheets = d.covers;
    in.zones = pc::collection_has_blocks(d.cache);
    const auto schemas = pc::schema_pages(pc::assemble_collection(in));
    for (std::uint32_t page : schemas) {
      if (auto it = d.words.find(page); it != d.words.end()) in.page_words[page] = it->second;
    }
    const pc::KeptExtract kept = pc::keep_collection_extract(pc::assemble_collection(in));
    const std::string markdown = pc::collection_markdown(in.page_texts);
    const auto t1 = qv::bench::SideBySide::clock::now();
    std::string joined;
    for (const auto& [page, value] : d.cache) {
      if (!joined.empty()) joined += "\n\n";
      joined += "<!-- page " + std::to_string(page) + " -->\n" + value.value("markdown", std::string());
    }
    const auto t2 = qv::bench::SideBySide::clock::now();
    bytes = markdown.size();
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(markdown);
    benchmark::DoNotOptimize(joined);
    sides.add(t1 - t0, t2 - t1);
  }
  s.counters["markdown bytes"] = static_cast<double>(bytes);
  s.counters["pages"] = d.page_count;
  sides.report(s, "complete", "plain_join");
}
BENCHMARK(BM_CompleteFromCacheAgainstPlainJoin)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

}  // namespace

BENCHMARK_MAIN();
