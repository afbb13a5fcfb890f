// VT book commands on a file database, each against the same work done the plainest correct way in the
// same run (thread CPU time):
// - `cahier_vt_list` of 100 books of 60 sheets, against reading, parsing and answering the same books as values;
// - a `cahier_vt_save` round trip on the 600-sheet book, against load + parse + write + history row;
// - the number check among 200 books, against the plainest correct check without the kept labels: each other
//   book's number, indice and trash mark read from its stored text by SQLite, the label built, lower-cased and
//   compared;
// - `cahier_vt_history` of a book of about 300 KB with 894 stored revisions (a day's pointing; 10 when only run),
//   against the same entries read the plainest correct way, each revision's state and trash mark taken from its
//   stored payload by SQLite (wall time, both sides in the same iterations, answers compared).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>

#include <benchmark/benchmark.h>

#include "app/app_state.hpp"
#include "cahier_vt_book.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "protocol/cahier_vt/authorization.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "thread_clock.hpp"

namespace {

using qv::bench::ThreadClock;
namespace cv = qv::commands::cahier_vt;
namespace pcv = qv::protocol::cahier_vt;

// The fixture uses this one id as the users row, the project's creator and the signed-in session,
// so the commands run as a user who exists in the database.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";

// A book of realistic size: 60 VT sheets, the 60 generic sheets they use, 120 reserves.
pcv::CahierVt realistic_book(int n) {
  // Cutting keeps the first entries of the generated book. The number comes from n, so books added
  // to one project have different labels: n = 7 gives "VT-7".
  pcv::CahierVt b = qv::bench::make_cahier_vt();
  b.generics.resize(60);
  b.fiches.resize(60);
  b.reserves.resize(120);
  b.header.number = "VT-" + std::to_string(n);
  return b;
}

// A file database with one project and a signed-in responsable; removed at the end.
struct Bench {
  std::filesystem::path path;
  // Handed to AppState as well, so the commands and the plain SQL of a benchmark work on the same
  // connection.
  std::shared_ptr<qv::database::Connection> db;
  qv::ProcessState process;
  std::unique_ptr<qv::AppState> state;
  // Stays false until the database is open and both rows are inserted; add() then keeps it true
  // only while its writes succeed. A benchmark tests it once, after building its books.
  bool ok = false;

  explicit Bench(const char* name) {
    // The benchmark's name and the process id are in the file name, so two fixtures or two running
    // processes do not share a database.
    path = std::filesystem::temp_directory_path() /
           ("qv-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    auto opened = qv::database::open_database(path);
    // Leaves db and state null and ok false, so a caller must test ok before it uses either of
    // them.
    if (!opened) return;
    db = std::make_shared<qv::database::Connection>(std::move(*opened));
    state = std::make_unique<qv::AppState>(db, process);
    // The project row names the user as its creator, so the user goes in first; && skips the
    // project when that insert fails.
    ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                     "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                     kUser)
             .has_value() &&
         db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                     "VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                     kProject, kUser)
             .has_value();
    // The lock object stays in scope until the constructor ends, so the session is started while
    // it is held.
    auto lock = state->store.lock();
    qv::SessionUser session;
    session.id = kUser;
    session.first_name = "Jean";
    session.last_name = "Dupont";
    session.role = qv::Role::Technician;
    (*lock)->start_session(session);
  }
  ~Bench() {
    // The state and the connection reference are let go before the files are deleted, so that the
    // database is not removed under an open fixture.
    state.reset();
    db.reset();
    // With an error code, remove() reports a failure instead of throwing, which a destructor must
    // not do. Side files that do not exist are simply passed over.
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix, ec);
  }
  std::string add(const pcv::CahierVt& book) {
    const std::string id = qv::new_id();
    // Testing ok first keeps db from being dereferenced when the database did not open, and makes
    // one failed write stop the later ones. The id is returned either way, so it means something
    // only while ok is true.
    ok = ok && cv::write_cahier_vt(*db,
                                   {.project_id = kProject, .id = id, .revision = 1, .book = &book, .creation = true},
                                   qv::system_clock())
                   .has_value();
    return id;
  }
};

void report(benchmark::State& st, const char* ours_name, double ours, const char* plain_name, double plain) {
  const double n = static_cast<double>(st.iterations());
  // The totals are in seconds and the counters in milliseconds per iteration: 0.5 s over 5
  // iterations gives 100.
  st.counters[ours_name] = ours / n * 1e3;
  st.counters[plain_name] = plain / n * 1e3;
  // A ratio below 1 means the command took less time than the plain way; 0 stands in when no plain
  // time was gathered, which avoids a division by zero.
  st.counters["ours_per_plain"] = plain > 0 ? ours / plain : 0;
}

void BM_ListHundredBooks(benchmark::State& st) {
  Bench b("cahier-list");
  const int count = qv::bench::sized(100, 3);
  for (int i = 0; i < count; ++i) b.add(realistic_book(i));
  if (!b.ok) {
    st.SkipWithError("fixture");
    return;
  }
  ThreadClock::duration ours{}, plain{};
  for (auto _ : st) {
    auto t0 = ThreadClock::now();
    auto list = cv::cahier_vt_list(*b.state, kProject);
    auto t1 = ThreadClock::now();
    // Counts the books that were read back. An unreadable one is skipped in the loop, and the
    // missing count then fails the comparison with the expected number.
    std::size_t parsed = 0;
    auto rows = b.db->query_all<std::string>(
        "SELECT payload FROM cahiers_vt WHERE project_id=?1 ORDER BY updated_at DESC", kProject);
    // The plainest listing answers each book as a JSON value too.
    nlohmann::json values = nlohmann::json::array();
    for (const auto& text : *rows) {
      auto book = pcv::cahier_vt_from_json(text);
      if (!book) continue;
      values.push_back(pcv::cahier_vt_to_value(*book));
      ++parsed;
    }
    // Inside the timed part, and before t2, so the compiler cannot drop the building of the values
    // that the plain side is charged for.
    benchmark::DoNotOptimize(values);
    auto t2 = ThreadClock::now();
    const auto expected = static_cast<std::size_t>(count);
    // The listing's success is tested before its items are read. Times are added only after this
    // check, so a wrong answer does not enter the averages.
    if (!list || (*list)["items"].size() != expected || parsed != expected) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    ours += t1 - t0;
    plain += t2 - t1;
  }
  report(st, "list_ms", qv::bench::seconds(ours), "read_parse_value_ms", qv::bench::seconds(plain));
}
BENCHMARK(BM_ListHundredBooks)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_SaveLargeBook(benchmark::State& st) {
  Bench b("cahier-save");
  pcv::CahierVt book = qv::bench::make_cahier_vt();
  // The book's creator is the user of the session, so the save is made by the creator of the book.
  book.creator = kUser;
  const std::string id = b.add(book);
  // The plain side has its own row, so its updates do not move the revision that cahier_vt_save is
  // given for the other book. Its number differs, so the two books of the project do not share a
  // label.
  pcv::CahierVt plain_book = book;
  plain_book.header.number = "VT-PLAIN";
  const std::string plain_id = b.add(plain_book);
  if (!b.ok) {
    st.SkipWithError("fixture");
    return;
  }
  ThreadClock::duration ours{}, plain{};
  // add() wrote both books at revision 1. The command is given the revision it starts from, while
  // the plain side writes the raised one: in the first iteration 1 is passed to the save and 2 is
  // written by the plain update.
  std::int64_t revision = 1;
  std::int64_t plain_revision = 1;
  for (auto _ : st) {
    // The title changes with the revision ("Poste 1", then "Poste 2"), so each iteration has a
    // real change to store, and both sides get the same one.
    book.header.title = "Poste " + std::to_string(revision);
    plain_book.header.title = book.header.title;
    auto t0 = ThreadClock::now();
    auto saved = cv::cahier_vt_save(*b.state, id, revision, book, std::nullopt);
    auto t1 = ThreadClock::now();
    // The plainest correct save: read and parse the stored book, write the new one and its history row.
    bool done = false;
    {
      // The transaction lives in this block, so its commit and its end both fall before t2 and are
      // counted.
      auto tx = b.db->transaction();
      auto stored = b.db->query_row<std::string>("SELECT payload FROM cahiers_vt WHERE id=?1", plain_id);
      // A missing row is turned into a read error, so the single test of parsed below covers both
      // a failed SELECT and a failed parse.
      auto parsed = stored ? pcv::cahier_vt_from_json(*stored) : std::unexpected(pcv::ReadError{});
      const std::string text = pcv::cahier_vt_to_json(plain_book);
      ++plain_revision;
      // The && chain reaches the commit only when the read, the parse, the update and the history
      // row have all succeeded.
      done = tx && parsed &&
             b.db->execute("UPDATE cahiers_vt SET revision=?2,payload=?3,updated_at=?4 WHERE id=?1", plain_id,
                           plain_revision, text, book.updated_at)
                 .has_value() &&
             b.db->execute("INSERT INTO cahier_vt_events VALUES(?1,?2,?3,?4,?5)", qv::new_id(), plain_id,
                           plain_revision, text, book.updated_at)
                 .has_value() &&
             tx->commit().has_value();
    }
    auto t2 = ThreadClock::now();
    if (!saved || !done) {
      // The command's error is read only when the save failed; otherwise it is the plain side that
      // did not finish.
      st.SkipWithError(saved ? "plain save failed" : saved.error().message().c_str());
      break;
    }
    // Raised only after a good save, to match the revision now stored for the next call.
    ++revision;
    ours += t1 - t0;
    plain += t2 - t1;
  }
  report(st, "save_ms", qv::bench::seconds(ours), "plain_write_ms", qv::bench::seconds(plain));
}
BENCHMARK(BM_SaveLargeBook)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_NumberCheckTwoHundredBooks(benchmark::State& st) {
  Bench b("cahier-number");
  const int count = qv::bench::sized(200, 3);
  for (int i = 0; i < count; ++i) b.add(realistic_book(i));
  if (!b.ok) {
    st.SkipWithError("fixture");
    return;
  }
  // The stored numbers run from VT-0 to VT-199 at full size, so VT-1000 is free and the expected
  // answer on both sides is that nothing clashes.
  const pcv::CahierVt candidate = realistic_book(1000);
  const std::string wanted = cv::cahier_vt_label_key(candidate);
  ThreadClock::duration ours{}, plain{};
  for (auto _ : st) {
    auto t0 = ThreadClock::now();
    // The id "new" belongs to no stored book, since add() takes its ids from new_id(). No book is
    // therefore left out as the candidate itself, and the plain query excludes the same id.
    auto checked = cv::cahier_vt_number_unique(*b.db, kProject, "new", candidate);
    auto t1 = ThreadClock::now();
    // The same rule read plainly: the three members of every other book, straight from its stored text.
    bool taken = false;
    std::size_t books = 0;
    // The columns are optional because SQLite answers NULL for a member absent from the payload.
    auto rows = b.db->query_all<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>(
        "SELECT json_extract(payload,'$.header.number'),json_extract(payload,'$.header.indice'),"
        "json_type(payload,'$.trashedAt') FROM cahiers_vt WHERE project_id=?1 AND id<>?2",
        kProject, std::string("new"));
    for (const auto& [number, indice, trashed] : *rows) {
      ++books;
      // json_type gives NULL when the member is absent and the text "null" when it holds a JSON
      // null; both mean the book is not in the trash. Any other type skips the book.
      if (trashed && *trashed != "null") continue;
      // Kept in named strings because the trimmed suffix is a view into indice_text and must not
      // outlive it.
      const std::string number_text = number.value_or(""), indice_text = indice.value_or("");
      std::string label(qv::text::trim_white_space(number_text));
      const std::string_view suffix = qv::text::trim_white_space(indice_text);
      // A number "VT-12" with indice " B " gives "VT-12-B"; a blank indice adds no dash.
      if (!suffix.empty()) label.append("-").append(suffix);
      gchar* lower = g_utf8_strdown(label.c_str(), static_cast<gssize>(label.size()));
      // No early exit after a match, so the loop goes through all the rows and books can be
      // compared with the full count.
      if (lower && wanted == lower) taken = true;
      // g_utf8_strdown returns a newly allocated string that belongs to the caller; g_free accepts
      // null.
      g_free(lower);
    }
    auto t2 = ThreadClock::now();
    if (!checked || taken || books != static_cast<std::size_t>(count)) {
      st.SkipWithError("check failed");
      break;
    }
    ours += t1 - t0;
    plain += t2 - t1;
  }
  report(st, "check_ms", qv::bench::seconds(ours), "plain_sql_labels_ms", qv::bench::seconds(plain));
}
BENCHMARK(BM_NumberCheckTwoHundredBooks)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

void BM_HistoryOfADaysPointing(benchmark::State& st) {
  Bench b("cahier-history");
  // About 300 KB, as a book of a day's pointing.
  pcv::CahierVt book = realistic_book(1);
  book.generics.resize(20);
  book.fiches.resize(20);
  book.reserves.resize(40);
  const std::string id = b.add(book);
  const std::string payload = pcv::cahier_vt_to_json(book);
  // Counts the revision 1 that add() stores: the loop below inserts revisions 2 to 894, and the
  // final check expects 894 entries.
  const int revisions = qv::bench::sized(894, 10);
  {
    // One transaction around all the inserts spares a commit per row; it is committed before the
    // timing starts.
    auto tx = b.db->transaction();
    for (int r = 2; r <= revisions && b.ok; ++r) {
      char at[32];
      // Revision r is stamped r seconds after 07:00:00, so 894 gives 07:14:54. The fixed width
      // makes the text order of created_at the order of time.
      std::snprintf(at, sizeof at, "2026-03-02T%02d:%02d:%02d+00:00", 7 + r / 3600, r / 60 % 60, r % 60);
      // Each row stores the full payload with its own state. Every 50th revision is closed, so a
      // history that ignored the state would not equal the plain one.
      b.ok = b.db->execute("INSERT INTO cahier_vt_events VALUES(?1,?2,?3,json_set(?4,'$.state',?5),?6)", qv::new_id(),
                           id, r, payload, r % 50 == 0 ? "closed" : "execution", std::string(at))
                 .has_value();
    }
    b.ok = b.ok && tx && tx->commit().has_value();
  }
  if (!b.ok) {
    st.SkipWithError("fixture");
    return;
  }
  st.counters["payload_kb"] = static_cast<double>(payload.size()) / 1024.0;
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto history = cv::cahier_vt_history(*b.state, id);
    const auto t1 = qv::bench::SideBySide::clock::now();
    nlohmann::json plain = nlohmann::json::array();
    auto read = b.db->query(
        "SELECT revision,created_at,json_extract(payload,'$.state'),json_extract(payload,'$.trashedAt') IS NOT NULL "
        "FROM cahier_vt_events WHERE cahier_id=?1 ORDER BY created_at,revision",
        id, [&](qv::database::Row& row) -> qv::Status {
          // TRY leaves the row callback with the error, which then shows in read. The keys,
          // including the null refusal, must match the command's entries because whole arrays are
          // compared.
          plain.push_back({{"revision", TRY(row.get<std::int64_t>(0))},
                           {"at", TRY(row.get<std::string>(1))},
                           {"state", TRY(row.get<std::string>(2))},
                           {"trashed", TRY(row.get<bool>(3))},
                           {"refusal", nullptr}});
          return {};
        });
    const auto t2 = qv::bench::SideBySide::clock::now();
    // Both results are tested before the history is dereferenced. The comparison covers the order
    // of the entries as well as their content.
    if (!history || !read || *history != plain || plain.size() != static_cast<std::size_t>(revisions)) {
      st.SkipWithError("different histories");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "history", "payloads_read");
}
BENCHMARK(BM_HistoryOfADaysPointing)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(7));

}  // namespace

BENCHMARK_MAIN();
