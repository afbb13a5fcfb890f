// One pulled page of 1,000 states of mixed kinds (maintenance sheets, battery tests, planning events) applied
// by `apply_pull_page` in one transaction on a fresh bound file profile, against the plainest correct way of
// making the same writes: the author, the business rows (and the sheets' history), the bases and the cursor
// upserted straight in one transaction, with no tombstone, base, open-operation or purge reads around them.
// Both sides run in the same iterations, each on its own fresh profile; the medians of both are reported.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/pull.hpp"
#include "database/sql/connection.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/pull_store.hpp"
#include "domain/json/write.hpp"
#include "file_profile.hpp"
#include "protocol/battery_test.hpp"
#include "protocol/envelope.hpp"
#include "protocol/maintenance.hpp"
#include "protocol/planning/event.hpp"
#include "side_by_side.hpp"

namespace {

using nlohmann::json;
namespace protocol = qv::protocol;

// The same organisation goes into the binding row of each profile and into the page's cursor, so
// the page is addressed to the profile it is applied on.
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";
// One author signs all the states, so in `plain` the first state inserts the user row and the
// other 999 inserts are ignored.
const std::string kAuthor = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
constexpr int kStates = 1'000;

// `block` fills the first eight digits and `i` the last twelve: uuid(7, 2) gives
// 00000002-0000-4000-8000-000000000007, with the version 4 and variant digits in their places.
// Block 1 is used for entities and block 2 for operations, so the two series never collide.
std::string uuid(int i, int block) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08d-0000-4000-8000-%012d", block, i);
  return buf;
}

// The kind follows i % 3, so the indexes 0 to 999 give 334 sheets, 333 battery tests and 333
// planning events, interleaved. Changing the split changes the counts that `written` compares.
protocol::Payload payload_of(int i) {
  const std::string n = std::to_string(i);
  switch (i % 3) {
    case 0:
      // i % 7 spreads the sheets over seven postes, p0 to p6, while `repere` carries the index and
      // so differs for each sheet.
      return protocol::Payload{protocol::FicheMaintenance{{{"typeId", "bsp"},
                                                           {"posteId", "p" + std::to_string(i % 7)},
                                                           {"createdBy", "u1"},
                                                           {"createdAt", "2025-01-01T00:00:00Z"},
                                                           {"repere", "R" + n}},
                                                          false}};
    case 1:
      return protocol::Payload{protocol::BatteryTest{{{"date", "2025-03-14"},
                                                      {"createdBy", "Léa PETIT"},
                                                      {"createdAt", "2025-03-14T09:00:00+00:00"},
                                                      {"updatedBy", "Léa PETIT"},
                                                      {"updatedAt", "2025-03-14T09:00:00+00:00"},
                                                      {"enregistrements", json::array()}},
                                                     false}};
    default: {
      // The event is built as JSON text, the raw string being closed around the index: i = 2 gives
      // the title "Point 2".
      auto event = protocol::planning_event_from_json(
          R"({"kind":"reunion","title":"Point )" + n +
          R"(","start":"2024-03-01T08:00","end":"2024-03-01T09:00","createdBy":"u1","createdAt":"2024-02-01T10:00:00+00:00"})");
      // The result is tested before it is dereferenced; if the event is refused, the state carries
      // a default payload.
      return event ? protocol::Payload{std::move(*event)} : protocol::Payload{};
    }
  }
}

// Each state has its own entity and operation id and revision 1, so on a fresh profile each one
// creates a row rather than updating one. The page is a constant input: the benchmark builds it
// once, before its loop, and hands the same one to both sides.
protocol::Page mixed_page() {
  protocol::Page page;
  page.cursor.prefix_digest = "p";
  // The identifiers here are well-formed literals or come from `uuid`, which is why the parse
  // results are dereferenced without a test.
  page.cursor.epoch = *protocol::Uuid::parse("88888888-8888-4888-8888-888888888888");
  page.cursor.sequence = kStates;
  page.cursor.authorization_revision = 1;
  page.cursor.organization_id = *protocol::Uuid::parse(kOrganization);
  // This must be the user that `bound_profile` writes into the binding row, as with the
  // organisation above.
  page.cursor.account_id = *protocol::Uuid::parse(qv::bench::FileProfile::user);
  page.more = false;
  for (int i = 0; i < kStates; ++i) {
    protocol::State s;
    s.entity_id = *protocol::Uuid::parse(uuid(i, 1));
    s.project_id = *protocol::Uuid::parse(qv::bench::FileProfile::project);
    s.revision = 1;
    s.payload = payload_of(i);
    s.author_id = *protocol::Uuid::parse(kAuthor);
    s.author_name = "Anne ROUX";
    s.device_id = *protocol::Uuid::parse(kDevice);
    s.operation_id = *protocol::Uuid::parse(uuid(i, 2));
    s.accepted_at = "2025-03-01T10:00:00+00:00";
    page.events.push_back(std::move(s));
  }
  return page;
}

// A fresh file profile bound to the page's organisation and account.
std::unique_ptr<qv::bench::FileProfile> bound_profile(const char* name) {
  auto profile = std::make_unique<qv::bench::FileProfile>(name);
  // `ok()` is tested first, so `db` is not touched on a profile that failed to open. A failed open
  // and a failed insert both come back as null, and the caller owns the profile otherwise.
  if (!profile->ok() || !profile->db->execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,?3)",
                                              qv::bench::FileProfile::user, kOrganization, kDevice))
    return nullptr;
  return profile;
}

qv::Status ours(qv::database::Connection& db, const protocol::Page& page) {
  // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. `plain` opens
  // its transaction the same way, so this cost weighs equally on both sides.
  TRY(db.execute_batch("BEGIN IMMEDIATE"));
  // The transaction is already open at this point; `tx` stands for it until the commit, and a TRY
  // that fails in between returns without committing.
  qv::database::Transaction tx(db);
  TRY(qv::cloud::sync::apply_pull_page(db, page));
  TRY(tx.commit());
  return {};
}

// The same rows written straight: one upsert per business row (and history row for a sheet), the base and
// the cursor through their owner's plain upserts.
qv::Status plain(qv::database::Connection& db, const protocol::Page& page) {
  TRY(db.execute_batch("BEGIN IMMEDIATE"));
  qv::database::Transaction tx(db);
  for (const protocol::State& state : page.events) {
    const std::string entity = state.entity_id.to_string();
    const std::string project = state.project_id.to_string();
    const std::string author = state.author_id.to_string();
    // ?1 is used twice, as id and as username. OR IGNORE leaves an existing author as it is, name
    // included.
    TRY(db.execute("INSERT OR IGNORE INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                   "VALUES(?1,?2,'',?1,'cloud-login-disabled','technician',?3)",
                   author, state.author_name, state.accepted_at));
    // The base is written for every state, whatever its kind, so it stands outside the branches on
    // the payload below.
    TRY(qv::database::upsert_sync_base(db, state));
    if (const auto* sheet = state.payload.get_if<protocol::FicheMaintenance>()) {
      // The text is kept in a variable because the sheet's row and its history row store the same
      // payload.
      const std::string text = qv::json::to_text(sheet->sheet);
      // A new sheet starts at revision 1. On a conflict the stored revision grows by one and the
      // project, poste and type columns keep their old values; with distinct ids on a fresh
      // profile only the insert path runs.
      TRY(db.execute("INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
                     "VALUES(?1,?2,?3,?4,?5,1,?6,?7) ON CONFLICT(id) DO UPDATE SET repere=excluded.repere,"
                     "revision=maintenance_sheets.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
                     entity, project, protocol::sheet_poste_id(sheet->sheet), protocol::sheet_type_id(sheet->sheet),
                     protocol::sheet_repere(sheet->sheet), text, state.accepted_at));
      // The revision is read back from the sheet row, so this must follow the upsert above: a new
      // sheet gets history revision 1, and the same sheet written again would get 2.
      TRY(db.execute("INSERT OR IGNORE INTO maintenance_sheet_history(sheet_id,revision,payload,saved_by,saved_by_name,"
                     "saved_at) SELECT id,revision,?2,?3,?4,?5 FROM maintenance_sheets WHERE id=?1",
                     entity, text, author, state.author_name, state.accepted_at));
    } else if (const auto* test = state.payload.get_if<protocol::BatteryTest>()) {
      // The date is stored twice, in its own column and inside the payload. `at` throws if the
      // document has no date, which `payload_of` always sets.
      TRY(db.execute("INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) "
                     "VALUES(?1,?2,?3,1,?4,?5) ON CONFLICT(id) DO UPDATE SET test_date=excluded.test_date,"
                     "revision=battery_tests.revision+1,payload=excluded.payload,updated_at=excluded.updated_at",
                     entity, project, test->doc.at("date").get<std::string>(), qv::json::to_text(test->doc),
                     state.accepted_at));
    } else if (const auto* event = state.payload.get_if<protocol::PlanningEvent>()) {
      TRY(db.execute("INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON "
                     "CONFLICT(id) DO UPDATE SET revision=planning_events.revision+1,payload=excluded.payload,"
                     "updated_at=excluded.updated_at",
                     entity, project, protocol::planning_event_to_json(*event), state.accepted_at));
    }
  }
  // The cursor goes into the same transaction as the rows, so it cannot be committed as advanced
  // without the states it covers.
  TRY(qv::database::store_cursor(db, protocol::cursor_to_json(page.cursor)));
  TRY(tx.commit());
  return {};
}

// The rows both sides leave, so that a run that wrote less on one side is not reported as faster.
std::string written(qv::database::Connection& db) {
  // Six table counts are joined by slashes into one string, which can be compared in one step and
  // printed in the error message. It compares how many rows there are, not what they contain.
  auto counts = db.query_row<std::string>(
      "SELECT (SELECT count(*) FROM maintenance_sheets)||'/'||(SELECT count(*) FROM maintenance_sheet_history)||'/'||"
      "(SELECT count(*) FROM battery_tests)||'/'||(SELECT count(*) FROM planning_events)||'/'||"
      "(SELECT count(*) FROM sync_bases)||'/'||(SELECT count(*) FROM sync_cursor)");
  return counts ? *counts : "";
}

void BM_PullPageOfMixedStatesAgainstPlainUpserts(benchmark::State& bench) {
  using Clock = qv::bench::SideBySide::clock;
  const protocol::Page page = mixed_page();
  qv::bench::SideBySide sides;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto ours_profile = bound_profile("pull-page-ours");
    // The second profile is only created when the first succeeded, so the single null test below
    // covers both.
    auto plain_profile = ours_profile ? bound_profile("pull-page-plain") : nullptr;
    if (!plain_profile) {
      bench.SkipWithError("profile");
      return;
    }
    bench.ResumeTiming();
    // The middle stamp t1 ends our side and starts the plain one. Google Benchmark's own timer
    // spans both sides together, so the split between them comes only from these stamps.
    const auto t0 = Clock::now();
    auto a = ours(*ours_profile->db, page);
    const auto t1 = Clock::now();
    auto b = plain(*plain_profile->db, page);
    const auto t2 = Clock::now();
    bench.PauseTiming();
    // Both results are checked after the last stamp, so error handling adds nothing to either
    // time.
    if (!a || !b) {
      bench.SkipWithError((!a ? a.error() : b.error()).to_json_text().c_str());
      return;
    }
    if (written(*ours_profile->db) != written(*plain_profile->db)) {
      bench.SkipWithError(("rows differ: " + written(*ours_profile->db) + " vs " + written(*plain_profile->db)).c_str());
      return;
    }
    sides.add(t1 - t0, t2 - t1);
    // The profiles are destroyed while the timer is paused, which keeps closing and removing them
    // out of the measurement.
    ours_profile.reset();
    plain_profile.reset();
    bench.ResumeTiming();
  }
  sides.report(bench, "pull_page", "plain_upserts");
}
// Real time is used because CPU time would leave out the waits on the disk.
BENCHMARK(BM_PullPageOfMixedStatesAgainstPlainUpserts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
