// `reference_library` over 10,000 documents (one edition and one file each) on a file database: the time the
// Store lock is held while the snapshot is rebuilt in full, against one bare SELECT of the same rows; and the
// document details (editions, files with their availability on disk, validations, categories, withdrawals)
// against the same rows read plainly in the same iterations: the same five whole-table queries, every cell
// read as text, and each file looked up on disk, without building or grouping any value. The details are
// also checked equal to what one query per document and per edition gives.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "commands/references/library.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "guards/guards.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

// The file digests are padded to six digits from the document number, so this count must not
// exceed 1,000,000: a seven-digit number would make the padding length wrap around.
const int kDocuments = qv::bench::sized(10'000, 100);

// The same id is the row in users, the author of the inserted rows and the id of the session, so
// the joins on users find a name.
constexpr std::string_view kUser = "00000000-0000-4000-8000-0000000000a1";

// 10,000 local documents with one edition and one file each, and their author.
bool fill(qv::database::Connection& conn) {
  auto* db = &conn;
  // The parameters are bound as std::string, so the view is copied once here for use in each
  // insert.
  const std::string user = std::string(kUser);
  bool ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                        "VALUES(?1,'Alice','Martin','admin','x','admin','t')",
                        user)
                .has_value();
  {
    // One transaction covers all the document inserts, so the fixture pays for one commit and not
    // for one per statement. The author's row is inserted before it, on its own. A transaction
    // that did not start makes ok false, and then neither the loop nor the commit touches tx.
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 0; ok && i < kDocuments; ++i) {
      // The number ties the rows of one document together: 42 gives d42, e42, f42 and "IN 42". The
      // digest of its file is 58 letters a followed by 000042, so it has the 64 characters of a
      // SHA-256 and differs for each file.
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
    // The commit runs only when each insert has succeeded; a failure stops the loop at once and
    // the function returns false.
    ok = ok && tx->commit().has_value();
  }
  return ok;
}

// Times the whole call to reference_library as the lock hold, then the bare SELECT on the same
// connection. It sums both over the iterations and publishes the means as counters.
void BM_SnapshotLockHold(benchmark::State& st) {
  // The process id in the name keeps two runs at the same time out of each other's database.
  const auto folder = std::filesystem::temp_directory_path() / ("qv-bench-references-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Deletes the folder on each way out of the function, early returns included. It is declared
  // before the database, so it is destroyed after it, once the file is closed. The error_code form
  // keeps a failed removal from throwing out of the destructor.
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
  // The state and the bare SELECT share this one connection, hence the shared pointer.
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
    // The session is started in its own block so that the lock is released before the loop, where
    // reference_library takes it itself.
    auto lock = state.store.lock();
    qv::SessionUser session;
    session.id = user;
    session.role = qv::Role::Admin;
    (*lock)->start_session(session);
  }
  using clock = std::chrono::steady_clock;
  // The braces matter: a duration declared without them holds no defined value, and these two are
  // only ever added to.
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
    // The fixture gives each document one edition and one file, so the join yields one row per
    // document and both sides must return exactly this count. The check comes after the last clock
    // reading and costs neither side anything.
    const auto expected = static_cast<std::size_t>(kDocuments);
    if (!snapshot || (*snapshot)["documents"].size() != expected || !rows || rows->size() != expected) {
      st.SkipWithError("snapshot failed");
      break;
    }
    benchmark::DoNotOptimize(snapshot);
    benchmark::DoNotOptimize(rows);
    hold += t1 - t0;
    bare += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  // Mean per iteration: a total of 60 ms over 3 iterations gives 20.
  const double hold_ms = std::chrono::duration<double, std::milli>(hold).count() / n;
  const double bare_ms = std::chrono::duration<double, std::milli>(bare).count() / n;
  st.counters["lock_hold_ms"] = hold_ms;
  st.counters["bare_select_ms"] = bare_ms;
  // A hold of 12 ms against a SELECT of 4 ms gives 3; a SELECT too short to measure gives 0 rather
  // than a division by zero.
  st.counters["hold_per_select"] = bare_ms > 0 ? hold_ms / bare_ms : 0;
}
// The time printed by the library covers both sides and the checks together; the counters are what
// tells them apart.
BENCHMARK(BM_SnapshotLockHold)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

// The rows of the details read plainly: every cell as text; a file's availability looked up on disk.
constexpr const char* kDetailQueries[] = {
    "SELECT document_id FROM reference_remote_withdrawals",
    "SELECT e.*,COALESCE(u.first_name||' '||u.last_name,json_extract((SELECT author_json FROM "
    "reference_remote_entities WHERE kind='edition' AND local_id=e.id),'$.displayName'),'Provenance inconnue') "
    "AS updated_author FROM reference_editions e LEFT JOIN users u ON u.id=e.updated_by "
    "ORDER BY e.document_id,length(label),label,created_at",
    "SELECT f.*,ef.edition_id AS _edition_id FROM reference_files f JOIN reference_edition_files ef ON "
    "ef.file_id=f.id ORDER BY f.created_at",
    "SELECT v.*,COALESCE(u.first_name||' '||u.last_name,json_extract((SELECT author_json FROM "
    "reference_remote_entities WHERE kind='validation' AND local_id=v.id),'$.displayName'),'Provenance "
    "inconnue') AS actor FROM reference_validations v LEFT JOIN users u ON u.id=v.actor_id "
    "ORDER BY v.created_at DESC,v.rowid DESC",
    "SELECT c.*,x.document_id AS _document_id FROM reference_categories c JOIN reference_classification x ON "
    "x.category_id=c.id",
};

// Returns the number of cells read, or 0 when a query cannot be prepared, which the caller treats
// as a failure.
std::size_t read_details_plainly(qv::database::Connection& db, const std::filesystem::path& objects) {
  std::size_t cells = 0;
  // The cells are copied because the pointer from sqlite3_column_text is valid only until the next
  // step. The vector keeps growing across the queries, so a cell of the current row must be found
  // by counting from the end.
  std::vector<std::string> texts;
  for (const char* sql : kDetailQueries) {
    auto st = db.prepare(sql);
    if (!st) return 0;
    sqlite3_stmt* h = st->handle();
    // Looked up again for each query; it stays at -1 when the result has no sha256 column, and
    // then no file is looked up.
    int sha_column = -1;
    for (int c = 0; c < sqlite3_column_count(h); ++c)
      if (std::string_view(sqlite3_column_name(h, c)) == "sha256") sha_column = c;
    for (;;) {
      auto more = st->step();
      if (!more || !*more) break;
      for (int c = 0; c < sqlite3_column_count(h); ++c) {
        // SQLite returns a null pointer for a NULL value, from which a string cannot be built; it
        // is stored as empty text and still counted.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(h, c));
        texts.emplace_back(text ? text : "");
        ++cells;
      }
      if (sha_column >= 0) {
        std::error_code ec;
        // The current row is the tail of texts: with 15 columns and sha256 at column 8, the digest
        // is 7 places from the end. symlink_status does not follow links, so a link to a PDF does
        // not count as a regular file, and a missing file is a plain false.
        const bool available = std::filesystem::is_regular_file(
            std::filesystem::symlink_status(objects / (texts[texts.size() - static_cast<std::size_t>(
                                                           sqlite3_column_count(h) - sha_column)] + ".pdf"),
                                            ec));
        benchmark::DoNotOptimize(available);
      }
    }
  }
  benchmark::DoNotOptimize(texts);
  return cells;
}

// First checks once, outside the timing, that the grouped details equal the ones built per
// document, then times the grouped form against the plain reading.
void BM_DetailsAgainstPlainRows(benchmark::State& st) {
  const auto folder = std::filesystem::temp_directory_path() / ("qv-bench-details-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  struct Remove {
    std::filesystem::path p;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  } remove{folder};
  // Declared after the folder's guard, so the database closes before the folder is deleted.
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
  {
    // Both functions add the details to the rows they are given, so each works on its own copy and
    // the two results are compared whole.
    auto a = *documents, b = *documents;
    if (!qv::commands::references::add_document_details(*db, folder / "reference-objects", a) ||
        !qv::commands::references::add_document_details_per_document(*db, folder / "reference-objects", b) || a != b) {
      st.SkipWithError("details differ");
      return;
    }
  }
  qv::bench::SideBySide sides;
  std::size_t cells = 0;
  for (auto _ : st) {
    // A fresh copy for each iteration, made before the clock starts; reusing one would hand the
    // function rows that already carry their details.
    auto a = *documents;
    const auto t0 = qv::bench::SideBySide::clock::now();
    bool ok = qv::commands::references::add_document_details(*db, folder / "reference-objects", a).has_value();
    const auto t1 = qv::bench::SideBySide::clock::now();
    cells = read_details_plainly(*db, folder / "reference-objects");
    const auto t2 = qv::bench::SideBySide::clock::now();
    // The fixture is never empty, so zero cells can only mean that the plain side failed.
    if (!ok || cells == 0) {
      st.SkipWithError("details failed");
      break;
    }
    benchmark::DoNotOptimize(a);
    sides.add(t1 - t0, t2 - t1);
  }
  st.counters["cells"] = static_cast<double>(cells);
  // The labels follow the order of the arguments given to add: details first, plain rows second.
  sides.report(st, "details", "plain_rows");
}
BENCHMARK(BM_DetailsAgainstPlainRows)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
