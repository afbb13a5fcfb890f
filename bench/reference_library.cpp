// `reference_library` over 10,000 documents (one edition and one file each) on a file database: the time the
// Store lock is held while the snapshot is rebuilt in full, against one bare SELECT of the same rows; and the
// document details read with whole-table queries against one query per document and per edition.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "commands/references/library.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "guards/guards.hpp"

namespace {

constexpr int kDocuments = 10'000;

constexpr std::string_view kUser = "00000000-0000-4000-8000-0000000000a1";

// 10,000 local documents with one edition and one file each, and their author.
bool fill(qv::database::Connection& conn) {
  auto* db = &conn;
  const std::string user = std::string(kUser);
  bool ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                        "VALUES(?1,'Alice','Martin','admin','x','admin','t')",
                        user)
                .has_value();
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 0; ok && i < kDocuments; ++i) {
      const std::string n = std::to_string(i);
      ok = db->execute("INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) "
                       "VALUES(?1,?2,?3,?4,'t',?4,'t')",
                       "d" + n, "IN " + n, "Notice " + n, user)
               .has_value() &&
           db->execute("INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,"
                       "updated_by,updated_at) VALUES(?1,?2,'v1','{\"versionDate\":\"2024-01-01\"}',?3,'t',?3,'t')",
                       "e" + n, "d" + n, user)
               .has_value() &&
           db->execute("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
                       "original_name,notes,created_by,created_at) VALUES(?1,?2,'T','v1','','document','',3,?3,"
                       "'a.pdf','',?4,'t')",
                       "f" + n, "IN " + n, std::string(58, 'a') + std::string(6 - n.size(), '0') + n, user)
               .has_value() &&
           db->execute("INSERT INTO reference_edition_files VALUES(?1,?2)", "e" + n, "f" + n).has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  return ok;
}

void BM_SnapshotLockHold(benchmark::State& st) {
  const auto folder = std::filesystem::temp_directory_path() / ("qv-bench-references-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  } remove{folder};
  auto opened = qv::database::open_database(folder / "quentrovia.sqlite");
  if (!opened) {
    st.SkipWithError("database");
    return;
  }
  auto db = std::make_shared<qv::database::Connection>(std::move(*opened));
  qv::ProcessState process;
  qv::AppState state(db, process);
  qv::App app;
  app.state = &state;
  app.data_dir = folder;
  const std::string user = std::string(kUser);
  bool ok = fill(*db);
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  {
    auto lock = state.store.lock();
    qv::SessionUser session;
    session.id = user;
    session.role = qv::Role::Admin;
    (*lock)->start_session(session);
  }
  using clock = std::chrono::steady_clock;
  clock::duration hold{}, bare{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto snapshot = qv::commands::references::reference_library(state, app);  // holds the Store lock throughout
    auto t1 = clock::now();
    auto rows = db->query_all<std::string, std::string, std::string>(
        "SELECT d.id,e.id,f.id FROM reference_documents d JOIN reference_editions e ON e.document_id=d.id "
        "JOIN reference_edition_files ef ON ef.edition_id=e.id JOIN reference_files f ON f.id=ef.file_id "
        "ORDER BY d.number");
    auto t2 = clock::now();
    if (!snapshot || (*snapshot)["documents"].size() != kDocuments || !rows || rows->size() != kDocuments) {
      st.SkipWithError("snapshot failed");
      break;
    }
    benchmark::DoNotOptimize(snapshot);
    benchmark::DoNotOptimize(rows);
    hold += t1 - t0;
    bare += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  const double hold_ms = std::chrono::duration<double, std::milli>(hold).count() / n;
  const double bare_ms = std::chrono::duration<double, std::milli>(bare).count() / n;
  st.counters["lock_hold_ms"] = hold_ms;
  st.counters["bare_select_ms"] = bare_ms;
  st.counters["hold_per_select"] = bare_ms > 0 ? hold_ms / bare_ms : 0;
}
BENCHMARK(BM_SnapshotLockHold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DetailsAgainstPerDocumentQueries(benchmark::State& st) {
  const auto folder = std::filesystem::temp_directory_path() / ("qv-bench-details-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  } remove{folder};
  auto db = qv::database::open_database(folder / "quentrovia.sqlite");
  if (!db || !fill(*db)) {
    st.SkipWithError("fixture");
    return;
  }
  auto documents = qv::commands::references::query_json_rows(*db, "SELECT * FROM reference_documents ORDER BY number", std::nullopt);
  if (!documents) {
    st.SkipWithError("documents");
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration ours{}, plain{};
  for (auto _ : st) {
    auto a = *documents, b = *documents;
    auto t0 = clock::now();
    bool ok = qv::commands::references::add_document_details(*db, folder / "reference-objects", a).has_value();
    auto t1 = clock::now();
    ok = ok && qv::commands::references::add_document_details_per_document(*db, folder / "reference-objects", b).has_value();
    auto t2 = clock::now();
    if (!ok || a != b) {
      st.SkipWithError("details differ");
      break;
    }
    ours += t1 - t0;
    plain += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  const double ours_ms = std::chrono::duration<double, std::milli>(ours).count() / n;
  const double plain_ms = std::chrono::duration<double, std::milli>(plain).count() / n;
  st.counters["whole_table_ms"] = ours_ms;
  st.counters["per_document_ms"] = plain_ms;
  st.counters["speedup"] = ours_ms > 0 ? plain_ms / ours_ms : 0;
}
BENCHMARK(BM_DetailsAgainstPerDocumentQueries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
