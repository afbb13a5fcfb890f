// `import_reference_catalog` of a local catalogue of 100 PDFs (250 MB in all) on a file database: the whole
// import runs with the Store lock held, so its time is the hold time. Against the plainest correct import of
// the same files: read each one, hash it, write it into the objects folder through a temporary file and a
// rename, and insert its row, all rows in one transaction.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "commands/references/catalog_import.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;

const int kFiles = qv::bench::sized(100, 4);
constexpr std::size_t kFileBytes = 2'500'000;
constexpr std::string_view kUser = "00000000-0000-4000-8000-0000000000a1";

// A one-page PDF padded to `bytes`, its text made distinct by `n`.
std::string padded_pdf(int n, std::size_t bytes) {
  const std::string head = "BT /F1 12 Tf 72 712 Td (Notice " + std::to_string(n) + ") Tj ET\n";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  const std::string content = head + std::string(bytes - 1024, ' ');
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Fixture {
  fs::path root = fs::temp_directory_path() / ("qv-bench-import-" + std::to_string(::getpid()));
  fs::path catalog_dir = root / "catalogue";
  std::vector<std::string> digests;

  Fixture() {
    fs::create_directories(catalog_dir);
    nlohmann::json documents = nlohmann::json::array();
    for (int i = 0; i < kFiles; ++i) {
      const std::string pdf = padded_pdf(i, kFileBytes);
      const std::string name = "notice-" + std::to_string(i) + ".pdf";
      std::ofstream(catalog_dir / name, std::ios::binary) << pdf;
      digests.push_back(qv::sha256_hex(std::string_view(pdf)));
      documents.push_back({{"number", "IN " + std::to_string(i)}, {"title", "Notice " + std::to_string(i)},
                           {"version", "1"}, {"versionDate", "2026-01-01"}, {"kind", "document"},
                           {"category", "Signalisation"}, {"pages", 1}, {"sha256", digests.back()},
                           {"path", name}, {"notes", ""}});
    }
    std::ofstream(catalog_dir / "catalogue.json") << nlohmann::json{{"schemaVersion", 1}, {"documents", documents}}.dump();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A new file database with the importing administrator, and an empty objects folder.
  std::shared_ptr<qv::database::Connection> fresh_database(const std::string& name) {
    std::error_code ec;
    fs::remove_all(root / name, ec);
    fs::create_directories(root / name / "reference-objects");
    auto opened = qv::database::open_database(root / name / "quentrovia.sqlite");
    if (!opened) return nullptr;
    auto db = std::make_shared<qv::database::Connection>(std::move(*opened));
    if (!db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                     "VALUES(?1,'Alice','Martin','admin','x','admin','t')",
                     std::string(kUser))) {
      return nullptr;
    }
    return db;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The same files imported the plainest way: read, hashed, written under their digest, one row each, in one
// transaction.
bool plain_import(Fixture& f, qv::database::Connection& db) {
  const fs::path objects = f.root / "plain" / "reference-objects";
  auto tx = db.transaction();
  bool ok = tx.has_value();
  for (int i = 0; ok && i < kFiles; ++i) {
    std::ifstream in(f.catalog_dir / ("notice-" + std::to_string(i) + ".pdf"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string digest = qv::sha256_hex(std::string_view(bytes));
    ok = digest == f.digests[static_cast<std::size_t>(i)];
    const fs::path tmp = objects / (digest + ".tmp");
    {
      std::ofstream out(tmp, std::ios::binary);
      out << bytes;
      out.flush();
      ok = ok && out.good();
    }
    fs::rename(tmp, objects / (digest + ".pdf"));
    ok = ok && db.execute("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,"
                          "sha256,original_name,notes,created_by,created_at) VALUES(?1,?2,'T','1','2026-01-01',"
                          "'document','Signalisation',1,?3,'n.pdf','',?4,'t')",
                          "draft-" + std::to_string(i), "IN " + std::to_string(i), digest, std::string(kUser))
                    .has_value();
  }
  return ok && tx->commit().has_value();
}

// Each iteration imports the catalogue into a fresh database by the command, then the same files plainly into
// another (the command holds the store throughout: its time is the hold).
void BM_CatalogImportAgainstPlainWay(benchmark::State& st) {
  using clock = qv::bench::SideBySide::clock;
  Fixture& f = fixture();
  qv::bench::SideBySide times;
  for (auto _ : st) {
    auto db = f.fresh_database("import");
    auto plain_db = f.fresh_database("plain");
    if (!db || !plain_db) {
      st.SkipWithError("database");
      return;
    }
    qv::ProcessState process;
    qv::AppState state(db, process);
    qv::App app;
    app.state = &state;
    app.data_dir = f.root / "import";
    {
      auto lock = state.store.lock();
      qv::SessionUser session;
      session.id = std::string(kUser);
      session.role = qv::Role::Admin;
      (*lock)->start_session(session);
    }
    const auto t0 = clock::now();
    auto counts = qv::commands::references::import_reference_catalog(app, (f.catalog_dir / "catalogue.json").string());
    const auto t1 = clock::now();
    if (!counts || (*counts)["imported"] != kFiles) {
      st.SkipWithError(counts ? counts->dump().c_str() : counts.error().message().c_str());
      return;
    }
    const auto t2 = clock::now();
    const bool ok = plain_import(f, *plain_db);
    const auto t3 = clock::now();
    if (!ok) {
      st.SkipWithError("plain import");
      return;
    }
    times.add(t1 - t0, t3 - t2);
  }
  times.report(st, "import", "plain");
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * kFiles * static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK(BM_CatalogImportAgainstPlainWay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(3))
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
