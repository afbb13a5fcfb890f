// A day's pointing of one VT book of about 300 KB on a bound profile (encrypted, as a bound profile is), offline,
// then its sync against the loopback platform (wall time). Each pointing is one `cahier_vt_save` of the whole book
// (one change of it), which queues the whole book as one operation and keeps the revision in the book's history.
//
// BM_FirstPushBatch: the time to choose the first push batch with 100, 200, 400 and 800 such operations waiting,
// against the same batch chosen the plainest correct way (nothing here is blocked): the pending rows read in queue
// order by one statement, each request parsed as its turn comes, the same budget; both batches compared. The
// profile's growth per pointing is reported, whole and by table (the book's history, the outbox, the receipts
// kept, the bases).
//
// BM_DaysPointingSync: the sync of 100, 820 and 3,200 such operations, `business_sync_run` again until nothing waits,
// per operation sent, against a bare replay of the same HTTP exchanges (every request the sync made, byte for
// byte, in its order) against a platform in the same state, and against the same operations posted straight to
// another loopback platform in batches of the same budget, each batch's receipts recorded by bare status updates
// in one transaction. Reported too: the profile's growth per pointing once synced, the bytes the sync asked the
// system to read of the profile's files (sync_read_mib: what the file system sees, read-ahead included), the same
// for the pointings (pointing_read_kib_per_pointing) and for the whole day (day_read_mib), the pages the sync's
// connection did not find in its cache (sqlite_misses_mib), and the transactions it committed.
// "floor_per_replay_again": the replay plus what no sync of these exchanges can leave out (storage_floor below:
// the replies read with the sync's readers, each receipt stored where the sync keeps it, one durable transaction
// per push reply), over the replay alone; "floor_reading" and "floor_storing" are its two parts. No sync can be
// faster than its floor; "sync_above_floor_per_replay" is what the sync spends beyond it, over the replay
// (medians of the iterations).
// The platforms keep their states and the requests they saw in temporary files, and the replay its replies:
// the benchmark's own memory stays flat with the day's size.

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cahier_vt_book.hpp"
#include "fakes/kept_texts.hpp"
#include "cloud/sync/engine.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/sync/sync.hpp"
#include "database/cipher/cipher_vfs.hpp"
#include "database/cipher/profile_database.hpp"
#include "domain/helpers.hpp"
#include "os_reads.hpp"
#include "protocol/envelope.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "sync_station.hpp"

namespace {

namespace cv = qv::commands::cahier_vt;
namespace pcv = qv::protocol::cahier_vt;
using Clock = qv::bench::SideBySide::clock;
using qv::database::Connection;

// About 300 KB of book (a few KB when only run).
pcv::CahierVt day_book(const std::string& author) {
  pcv::CahierVt b = qv::bench::make_cahier_vt();
  b.generics.resize(qv::bench::sized<std::size_t>(20, 2));
  b.fiches.resize(qv::bench::sized<std::size_t>(20, 2));
  b.reserves.resize(qv::bench::sized<std::size_t>(40, 2));
  b.creator = author;
  b.header.number = "VT-JOUR";
  return b;
}

std::int64_t file_bytes(Connection& conn) {
  // Pages in use: a table dropped leaves free pages, which the next writes take first.
  return *conn.query_row<std::int64_t>(
      "SELECT (page_count-freelist_count)*page_size FROM pragma_page_count,pragma_freelist_count,pragma_page_size");
}
std::int64_t table_bytes(Connection& conn, std::string_view table) {
  return *conn.query_row<std::int64_t>(
      "SELECT COALESCE(sum(pgsize),0) FROM dbstat WHERE name=?1 OR name IN(SELECT name FROM sqlite_master WHERE "
      "type='index' AND tbl_name=?1)",
      table);
}

std::int64_t waiting_operations(Connection& conn) {
  return *conn.query_row<std::int64_t>("SELECT count(*) FROM sync_outbox WHERE status IN('pending','blocked')");
}

// The key of the bench's profiles.
qv::database::SharedProfileKey profile_key() {
  std::array<std::uint8_t, qv::database::ProfileKey::kSize> record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record));
}

// One bound station, its book, and the pointings made on it so far. A book synced before its day (as a book made
// at the office and pointed in the field is) is known to the platform: each pointing's operation then keeps the
// accepted book as its base. The requests of that first sync stay in the platform's log, for the platforms that
// must start in the same state.
struct Day {
  qv::bench::SyncStation station{"sync-pointing", profile_key()};
  pcv::CahierVt book;
  std::string id;
  std::int64_t revision = 1;
  int pointings = 0;
  std::int64_t file_at_start = 0, history_at_start = 0, outbox_at_start = 0, receipts_at_start = 0, bases_at_start = 0;
  bool ok = false;
  std::string error = "fixture";

  explicit Day(bool synced_before) {
    if (!station.ok) return;
    if (!station.platform.keep_texts_in_file()) {
      error = "platform texts";
      return;
    }
    book = day_book(station.account);
    id = qv::new_id();
    {
      auto store = station.local.app().state->store.lock();
      auto& conn = *(*store)->connection;
      if (!qv::database::cipher::is_keyed(conn.handle(), "main")) {
        error = "profile not encrypted";
        return;
      }
      // The project's grant, as the platform gave it at the first sync.
      if (!conn.execute("INSERT OR REPLACE INTO project_access_grants(project_id,allowed,authorization_revision,"
                        "issued_at,expires_at,role) VALUES(?1,1,1,0,4102444800,'responsable')",
                        station.project))
        return;
      if (!cv::write_cahier_vt(conn,
                               {.project_id = station.project, .id = id, .revision = 1, .book = &book,
                                .creation = true, .replicate = true},
                               qv::system_clock()))
        return;
    }
    if (synced_before) {
      auto synced = qv::commands::sync::business_sync_run(station.local.app());
      if (!synced) {
        error = synced.error().message();
        return;
      }
    }
    auto store = station.local.app().state->store.lock();
    auto& conn = *(*store)->connection;
    if (synced_before && waiting_operations(conn) != 0) {
      error = "first sync";
      return;
    }
    file_at_start = file_bytes(conn);
    history_at_start = table_bytes(conn, "cahier_vt_events");
    outbox_at_start = table_bytes(conn, "sync_outbox");
    receipts_at_start = table_bytes(conn, "sync_receipt_history");
    bases_at_start = table_bytes(conn, "sync_bases");
    ok = true;
  }
  bool point_until(int n) {
    for (; ok && pointings < n; ++pointings) {
      book.header.title = "Poste d’aiguillage — pointage " + std::to_string(pointings + 1);
      auto saved = cv::cahier_vt_save(*station.local.app().state, id, revision, book, std::nullopt);
      if (!saved) {
        error = saved.error().message();
        return ok = false;
      }
      ++revision;
    }
    return ok;
  }
  // Bytes a pointing added: to the file, to the book's history, to the outbox, to the receipts kept and the bases.
  void report_growth(benchmark::State& st, const std::string& prefix) {
    auto store = station.local.app().state->store.lock();
    auto& conn = *(*store)->connection;
    const double n = pointings > 0 ? pointings : 1;
    st.counters[prefix + "profile_kb_per_pointing"] = static_cast<double>(file_bytes(conn) - file_at_start) / n / 1024;
    st.counters[prefix + "history_kb_per_pointing"] =
        static_cast<double>(table_bytes(conn, "cahier_vt_events") - history_at_start) / n / 1024;
    st.counters[prefix + "outbox_kb_per_pointing"] =
        static_cast<double>(table_bytes(conn, "sync_outbox") - outbox_at_start) / n / 1024;
    st.counters[prefix + "receipts_kb_per_pointing"] =
        static_cast<double>(table_bytes(conn, "sync_receipt_history") - receipts_at_start) / n / 1024;
    st.counters[prefix + "bases_kb_per_pointing"] =
        static_cast<double>(table_bytes(conn, "sync_bases") - bases_at_start) / n / 1024;
  }
};

// The plainest correct choice of the first batch when nothing is blocked: the pending requests in queue order,
// each parsed, taken while the batch keeps within the same budget.
std::optional<std::vector<std::string>> plain_first_batch(Connection& conn) {
  auto rows = conn.prepare("SELECT request_json FROM sync_outbox WHERE status='pending' ORDER BY sequence");
  if (!rows) return std::nullopt;
  std::vector<std::string> ids;
  std::size_t running = qv::cloud::sync::kPushEnvelopeBytes;
  while (ids.size() < qv::cloud::sync::kPushBatchOperations) {
    auto step = rows->step();
    if (!step) return std::nullopt;
    if (!*step) break;
    const std::string text = *rows->row().get<std::string>(0);
    auto operation = qv::protocol::operation_from_json(text);
    if (!operation) return std::nullopt;
    if (running + text.size() > qv::cloud::sync::kPushBatchBytes) break;
    running += text.size() + 1;
    ids.push_back(operation->operation_id.to_string());
  }
  return ids;
}

void BM_FirstPushBatch(benchmark::State& st) {
  // Before the first database is opened, for the sync's count below.
  (void)qv::bench::OsReads::installed();
  static std::unique_ptr<Day> day;
  if (!day) day = std::make_unique<Day>(false);
  const int waiting = static_cast<int>(st.range(0));
  if (!day->point_until(waiting)) {
    st.SkipWithError(day->error.c_str());
    return;
  }
  qv::bench::SideBySide times;
  std::size_t sent = 0;
  for (auto _ : st) {
    auto store = day->station.local.app().state->store.lock();
    auto& conn = *(*store)->connection;
    const auto t0 = Clock::now();
    auto batch = qv::cloud::sync::list_pushable_operations(conn);
    const auto t1 = Clock::now();
    auto plain = plain_first_batch(conn);
    const auto t2 = Clock::now();
    if (!batch || !plain) {
      st.SkipWithError("batch");
      return;
    }
    std::vector<std::string> ids;
    for (const auto& op : batch->operations) ids.push_back(op.operation_id.to_string());
    if (ids != *plain || ids.empty()) {
      st.SkipWithError("different batches");
      return;
    }
    sent = ids.size();
    times.add(t1 - t0, t2 - t1);
  }
  st.counters["operations_in_batch"] = static_cast<double>(sent);
  times.report(st, "first_batch", "plain_batch");
  day->report_growth(st, "");
}
BENCHMARK(BM_FirstPushBatch)
    ->Apply(qv::bench::sizes<100, 200, 400, 800>)
    ->Iterations(qv::bench::iterations(9))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The outbox's rows copied as they stand into tables no trigger watches, for the plain push and for the floor;
// the floor's receipt history and bases, empty, shaped as the product's. Copied a slice of rows a statement: one
// statement copying a day of whole books (a GB at 3,200 pointings) held about as much again in memory.
bool copy_outbox(Connection& conn) {
  if (!conn.execute_batch("DROP TABLE IF EXISTS plain_outbox; CREATE TABLE plain_outbox AS SELECT sequence,operation_id,"
                          "request_json,status,receipt_json FROM sync_outbox WHERE 0;"
                          "DROP TABLE IF EXISTS floor_outbox; CREATE TABLE floor_outbox AS SELECT * FROM sync_outbox "
                          "WHERE 0;"))
    return false;
  const auto last = conn.query_row<std::int64_t>("SELECT coalesce(max(sequence),0) FROM sync_outbox");
  if (!last) return false;
  constexpr std::int64_t kSlice = 32;
  for (std::int64_t from = 0; from <= *last; from += kSlice) {
    if (!conn.execute("INSERT INTO plain_outbox SELECT sequence,operation_id,request_json,status,receipt_json FROM "
                      "sync_outbox WHERE status='pending' AND sequence>=?1 AND sequence<?2 ORDER BY sequence",
                      from, from + kSlice) ||
        !conn.execute("INSERT INTO floor_outbox SELECT * FROM sync_outbox WHERE status='pending' AND sequence>=?1 AND "
                      "sequence<?2 ORDER BY sequence",
                      from, from + kSlice))
      return false;
  }
  return conn
      .execute_batch("CREATE INDEX plain_outbox_pending ON plain_outbox(status,sequence);"
                     "CREATE UNIQUE INDEX plain_outbox_id ON plain_outbox(operation_id);"
                     "CREATE UNIQUE INDEX floor_outbox_id ON floor_outbox(operation_id);"
                     "DROP TABLE IF EXISTS floor_history; CREATE TABLE floor_history(id INTEGER PRIMARY KEY "
                     "AUTOINCREMENT, operation_id TEXT NOT NULL, receipt_json TEXT NOT NULL, received_at TEXT NOT NULL);"
                     "CREATE INDEX floor_history_operation ON floor_history(operation_id);"
                     "DROP TABLE IF EXISTS floor_bases; CREATE TABLE floor_bases(kind TEXT NOT NULL, entity_id TEXT "
                     "NOT NULL, state_json TEXT NOT NULL, PRIMARY KEY(kind,entity_id));")
      .has_value();
}

// The copies dropped, emptied first a slice of rows a statement: one statement dropping a day's copies (whole
// books with their receipts, at 3,200 pointings) held 2 GB in memory while it freed their pages.
bool drop_copies(Connection& conn) {
  constexpr std::int64_t kSlice = 32;
  for (const char* table : {"plain_outbox", "floor_outbox", "floor_history"}) {
    const std::string column = std::string_view(table) == "floor_history" ? "id" : "sequence";
    const auto last = conn.query_row<std::int64_t>("SELECT coalesce(max(" + column + "),0) FROM " + table);
    if (!last) return false;
    for (std::int64_t from = 0; from <= *last; from += kSlice) {
      if (!conn.execute("DELETE FROM " + std::string(table) + " WHERE " + column + ">=?1 AND " + column + "<?2", from,
                        from + kSlice))
        return false;
    }
  }
  return conn
      .execute_batch("DROP TABLE plain_outbox; DROP TABLE floor_outbox; DROP TABLE floor_history; DROP TABLE "
                     "floor_bases")
      .has_value();
}

// What the sync cannot do without, past its HTTP exchanges, for the replies a replay got: each pushed operation's
// stored text read, each push reply read as its receipts and each pull reply as its page (the readers the sync
// must use on the platform's bytes), and each receipt stored as the sync stores it (its status and text into the
// operation's row, a row of the receipt history, the accepted state as the entity's base), one transaction per
// reply, on the same file. The texts stored are written before each reply's turn, untimed: the floor counts none
// of that work, nor the reading back of the replies kept. The time, or nothing on a failure; `reading` is given
// the part of it spent in the readers.
std::optional<Clock::duration> storage_floor(Connection& conn, const std::vector<std::string>& paths,
                                             const qv::fakes::KeptTexts& replies, Clock::duration& reading) {
  struct Stored {
    std::string id, status, receipt, kind, entity, state;
  };
  Clock::duration spent{};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool pull = paths[i] == "/v1/sync/pull";
    if (!pull && paths[i] != "/v1/sync/push") continue;
    const std::string reply = replies.at(i);
    if (pull) {
      const auto r0 = Clock::now();
      auto page = qv::protocol::page_from_json(reply);
      if (!page) return std::nullopt;
      benchmark::DoNotOptimize(page);
      page = {};
      const auto r1 = Clock::now();
      reading += r1 - r0;
      spent += r1 - r0;
      continue;
    }
    std::vector<Stored> pushes;
    {
      auto receipts = qv::protocol::receipts_from_json(reply);
      if (!receipts) return std::nullopt;
      for (const auto& receipt : *receipts) {
        Stored s{receipt.operation_id.to_string(), receipt.status, qv::protocol::receipt_to_json(receipt), {}, {}, {}};
        if (receipt.state) {
          s.kind = std::string(receipt.state->payload.kind_name());
          s.entity = receipt.state->entity_id.to_string();
          s.state = std::string(qv::protocol::receipt_state_text(s.receipt, receipt));
        }
        pushes.push_back(std::move(s));
      }
    }
    const auto t0 = Clock::now();
    std::size_t read = 0;
    for (const Stored& s : pushes) {
      auto text = conn.query_row<std::string>("SELECT request_json FROM floor_outbox WHERE operation_id=?1", s.id);
      if (!text) return std::nullopt;
      read += text->size();
    }
    benchmark::DoNotOptimize(read);
    const auto r0 = Clock::now();
    auto receipts = qv::protocol::receipts_from_json(reply);
    if (!receipts || receipts->size() != pushes.size()) return std::nullopt;
    benchmark::DoNotOptimize(receipts);
    receipts = {};
    reading += Clock::now() - r0;
    if (!conn.execute_batch("BEGIN IMMEDIATE")) return std::nullopt;
    for (const Stored& s : pushes) {
      if (!conn.execute("UPDATE floor_outbox SET status=?1,receipt_json=?2 WHERE operation_id=?3 AND status "
                        "IN('pending','blocked')",
                        s.status, s.receipt, s.id) ||
          !conn.execute("INSERT INTO floor_history(operation_id,receipt_json,received_at) VALUES(?1,?2,?3)", s.id,
                        s.receipt, std::string_view("2026-12-30T08:00:00Z")) ||
          (!s.state.empty() &&
           !conn.execute("INSERT INTO floor_bases(kind,entity_id,state_json) VALUES(?1,?2,?3) ON CONFLICT(kind,"
                         "entity_id) DO UPDATE SET state_json=excluded.state_json",
                         s.kind, s.entity, s.state))) {
        (void)conn.execute_batch("ROLLBACK");
        return std::nullopt;
      }
    }
    if (!conn.execute_batch("COMMIT")) return std::nullopt;
    spent += Clock::now() - t0;
  }
  return spent;
}

// The same operations posted straight to the platform in batches of the same budget, each batch's receipts
// recorded by bare updates in one transaction. The number of operations accepted, or nothing on a failure.
std::optional<std::int64_t> plain_push(Connection& conn, qv::fakes::SyncPlatform& platform) {
  httplib::Client client(platform.url());
  const httplib::Headers headers = {{"Authorization", "Bearer jeton-plain"}, {"x-quentrovia-device-proof", "x"}};
  std::int64_t accepted = 0;
  while (true) {
    std::string body = "{\"operations\":[";
    std::size_t count = 0, running = qv::cloud::sync::kPushEnvelopeBytes;
    {
      auto rows = conn.prepare("SELECT request_json FROM plain_outbox WHERE status='pending' ORDER BY sequence");
      if (!rows) return std::nullopt;
      while (count < qv::cloud::sync::kPushBatchOperations) {
        auto step = rows->step();
        if (!step) return std::nullopt;
        if (!*step) break;
        const std::string text = *rows->row().get<std::string>(0);
        if (count > 0 && running + text.size() > qv::cloud::sync::kPushBatchBytes) break;
        running += text.size() + 1;
        body += (count++ ? "," : "") + text;
      }
    }
    if (count == 0) return accepted;
    body += "]}";
    auto reply = client.Post("/v1/sync/push", headers, body, "application/json");
    if (!reply || reply->status != 200) return std::nullopt;
    const auto receipts = nlohmann::json::parse(reply->body, nullptr, false);
    if (!receipts.is_array() || receipts.size() != count || !conn.execute_batch("BEGIN IMMEDIATE")) return std::nullopt;
    for (const auto& receipt : receipts) {
      if (!conn.execute("UPDATE plain_outbox SET status=?1,receipt_json=?2 WHERE operation_id=?3",
                        receipt.at("status").get<std::string>(), receipt.dump(),
                        receipt.at("operationId").get<std::string>())) {
        return std::nullopt;
      }
      accepted += receipt.at("status") == "accepted";
    }
    if (!conn.execute_batch("COMMIT")) return std::nullopt;
  }
}

// The pages the connection has read from its file so far (its page cache's misses), in bytes.
std::int64_t cache_misses(Connection& conn) {
  int misses = 0, highest = 0;
  if (sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0) != SQLITE_OK) return 0;
  const auto page = conn.query_row<std::int64_t>("PRAGMA page_size");
  return static_cast<std::int64_t>(misses) * (page ? *page : 4096);
}

int count_commit(void* count) {
  ++*static_cast<int*>(count);
  return 0;
}

// The requests a sync made (as `made` saw them), sent again byte for byte in their order to a platform in the
// state the first one was in: the bare cost of the sync's HTTP exchanges, the time of the posts alone (each
// request read back and each reply kept outside it). Each request's path in `paths`, its reply in `replies`.
// Nothing when one is not answered 200.
std::optional<Clock::duration> replay(const qv::fakes::SyncPlatform& made, qv::fakes::SyncPlatform& platform,
                                      std::vector<std::string>& paths, qv::fakes::KeptTexts& replies) {
  httplib::Client client(platform.url());
  Clock::duration spent{};
  bool ok = true;
  made.visit_seen([&](const qv::fakes::SeenRequest& request) {
    if (!ok) return;
    httplib::Headers headers;
    for (const char* name : {"Authorization", "x-quentrovia-device-proof"}) {
      if (auto it = request.headers.find(name); it != request.headers.end()) headers.emplace(name, it->second);
    }
    const auto t0 = Clock::now();
    auto reply = client.Post(request.target, headers, request.body, "application/json");
    spent += Clock::now() - t0;
    if (!reply || reply->status != 200) {
      ok = false;
      return;
    }
    paths.push_back(request.path);
    replies.add(reply->body);
  });
  if (!ok) return std::nullopt;
  return spent;
}
bool replay(const qv::fakes::SyncPlatform& made, qv::fakes::SyncPlatform& platform) {
  std::vector<std::string> paths;
  qv::fakes::KeptTexts replies;
  return replay(made, platform, paths, replies).has_value();
}

void BM_DaysPointingSync(benchmark::State& st) {
  if (!qv::bench::OsReads::installed()) {
    st.SkipWithError("the reads of the files cannot be counted");
    return;
  }
  // The three loopback platforms answer on pools of threads, and glibc keeps an arena for each thread with all it
  // once held (a push's parsed body, a pull page): at 820 pointings that alone passed 1.6 GB. Two arenas keep the
  // process to what it uses; the sync itself runs on this thread, in the main arena, either way.
  ::mallopt(M_ARENA_MAX, 2);
  const int pointings = static_cast<int>(st.range(0));
  qv::bench::SideBySide replayed, pushed, floored, floor_reads;
  std::vector<double> above_floor;
  int cycles = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto day = std::make_unique<Day>(true);
    qv::fakes::SyncPlatform same(qv::bench::SyncStation::organization);
    same.add_account("jeton-a", {day->station.account, "Alice MARTIN", qv::bench::SyncStation::device});
    qv::fakes::SyncPlatform other(qv::bench::SyncStation::organization);
    other.add_account("jeton-a", {day->station.account, "Alice MARTIN", qv::bench::SyncStation::device});
    other.add_account("jeton-plain", {day->station.account, "Alice MARTIN", qv::bench::SyncStation::device});
    // Both start where the station's platform stood before the day: they get the book's first sync too.
    bool copied = day->ok && same.keep_texts_in_file() && other.keep_texts_in_file() &&
                  replay(day->station.platform, same) && replay(day->station.platform, other);
    std::int64_t operations = 0;  // the book's creation and its pointings
    const std::int64_t pointing_read_before = qv::bench::OsReads::bytes();
    copied = copied && day->point_until(pointings);
    const auto pointing_read = static_cast<double>(qv::bench::OsReads::bytes() - pointing_read_before);
    if (copied) {
      auto store = day->station.local.app().state->store.lock();
      operations = waiting_operations(*(*store)->connection);
      copied = copy_outbox(*(*store)->connection);
    }
    if (!copied) {
      st.SkipWithError(day->error.c_str());
      return;
    }
    day->station.platform.clear_log();
    st.ResumeTiming();
    std::int64_t misses_before = 0;
    int commits = 0;
    {
      auto store = day->station.local.app().state->store.lock();
      misses_before = cache_misses(*(*store)->connection);
      sqlite3_commit_hook((*store)->connection->handle(), count_commit, &commits);
    }
    const std::int64_t read_before = qv::bench::OsReads::bytes();
    const auto t0 = Clock::now();
    cycles = 0;
    for (std::int64_t left = operations; left > 0; ++cycles) {
      auto answer = qv::commands::sync::business_sync_run(day->station.local.app());
      if (!answer || cycles > pointings) {
        st.SkipWithError(answer ? "the sync does not end" : answer.error().to_json_text().c_str());
        return;
      }
      auto store = day->station.local.app().state->store.lock();
      left = waiting_operations(*(*store)->connection);
    }
    const auto t1 = Clock::now();
    const auto read = static_cast<double>(qv::bench::OsReads::bytes() - read_before);
    {
      auto store = day->station.local.app().state->store.lock();
      sqlite3_commit_hook((*store)->connection->handle(), nullptr, nullptr);
      st.counters["sync_read_mib"] = read / (1024 * 1024);
      st.counters["sync_read_kib_per_operation"] = read / 1024 / static_cast<double>(operations);
      st.counters["pointing_read_kib_per_pointing"] = pointing_read / 1024 / std::max(pointings, 1);
      st.counters["day_read_mib"] = (pointing_read + read) / (1024 * 1024);
      st.counters["sqlite_misses_mib"] =
          static_cast<double>(cache_misses(*(*store)->connection) - misses_before) / (1024 * 1024);
      st.counters["commits"] = commits;
    }
    std::vector<std::string> paths;
    qv::fakes::KeptTexts replies;
    if (!replies.keep_in_file()) {
      st.SkipWithError("replies");
      return;
    }
    const std::optional<Clock::duration> replayed_time = replay(day->station.platform, same, paths, replies);
    const auto t3 = Clock::now();
    std::optional<std::int64_t> accepted;
    {
      auto store = day->station.local.app().state->store.lock();
      accepted = plain_push(*(*store)->connection, other);
    }
    const auto t4 = Clock::now();
    if (!replayed_time) {
      st.SkipWithError("replay");
      return;
    }
    std::optional<Clock::duration> floor;
    Clock::duration floor_reading{};
    {
      auto store = day->station.local.app().state->store.lock();
      floor = storage_floor(*(*store)->connection, paths, replies, floor_reading);
    }
    if (!floor) {
      st.SkipWithError("floor");
      return;
    }
    if (!accepted || *accepted != operations) {
      st.SkipWithError("plain push");
      return;
    }
    const Clock::duration replay_time = *replayed_time;
    replayed.add(t1 - t0, replay_time);
    floored.add(replay_time + *floor, replay_time);
    floor_reads.add(floor_reading, *floor - floor_reading);
    pushed.add((t1 - t0) / operations, (t4 - t3) / operations);
    above_floor.push_back(std::chrono::duration<double>((t1 - t0) - (replay_time + *floor)).count() /
                          std::chrono::duration<double>(replay_time).count());
    st.PauseTiming();
    st.counters["requests"] = static_cast<double>(paths.size());
    {
      auto store = day->station.local.app().state->store.lock();
      (void)drop_copies(*(*store)->connection);
    }
    day->report_growth(st, "synced_");
    day.reset();
    st.ResumeTiming();
  }
  st.counters["cycles"] = cycles;
  replayed.report(st, "sync", "replay");
  floored.report(st, "floor", "replay_again");
  floor_reads.report(st, "floor_reading", "floor_storing");
  pushed.report(st, "sync_per_operation", "plain_push_per_operation");
  if (!above_floor.empty()) {
    std::sort(above_floor.begin(), above_floor.end());
    const std::size_t n = above_floor.size();
    st.counters["sync_above_floor_per_replay"] =
        n % 2 ? above_floor[n / 2] : (above_floor[n / 2 - 1] + above_floor[n / 2]) / 2;
  }
}
BENCHMARK(BM_DaysPointingSync)
    ->Apply(qv::bench::sizes<100, 820, 3'200>)
    ->Iterations(qv::bench::iterations(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
