// The repair series that opens every push pass, over an outbox of 100,000 operations on a file profile bound
// to a central account (wall time, each side in a transaction rolled back after each iteration, so that every
// iteration meets the same outbox), in the same iterations:
// - the eleven repairs as the push pass runs them;
// - against the same repairs done the plainest correct way: each rule one SQL statement that finds the rows it
//   acts on (its conditions written in SQL over the stored JSON), and the writes it calls for made by plain
//   UPDATEs. The rules that find nothing on this outbox are asked all the same; those whose writes the plain
//   pass does not make (a copy queued again, a conflict resolved) must find nothing, or the run stops.
// Both must leave the outbox with the same statuses.
// The outbox: six settled operations in ten, three waiting (each on the previous operation), one refused;
// one row in a thousand a chunk of a file the platform purged and nothing here names, which the series
// withdraws.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/repairs.hpp"
#include "file_profile.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using nlohmann::json;
namespace protocol = qv::protocol;

const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";

std::string uuid(int i, int block) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08d-0000-4000-8000-%012d", block, i);
  return buf;
}

std::string row_status(int i) {
  const int slot = i % 10;
  if (slot < 6) return "accepted";
  if (slot < 9) return "pending";
  return "rejected";
}

struct Outbox {
  qv::bench::FileProfile profile{"repair-cycle"};
  bool ok = false;

  explicit Outbox(int rows) {
    if (!profile.ok()) return;
    auto& db = *profile.db;
    if (!db.execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,?3)",
                    qv::bench::FileProfile::user, kOrganization, kDevice))
      return;
    auto tx = db.transaction();
    if (!tx) return;
    const auto project = *protocol::Uuid::parse(qv::bench::FileProfile::project);
    const auto organization = *protocol::Uuid::parse(kOrganization);
    for (int i = 0; i < rows; ++i) {
      protocol::Operation op;
      op.operation_id = *protocol::Uuid::parse(uuid(i, 1));
      op.organization_id = organization;
      op.project_id = project;
      if (i > 0) op.dependency = *protocol::Uuid::parse(uuid(i - 1, 1));
      std::string kind;
      std::optional<std::string> receipt;
      std::string status = row_status(i);
      if (i % 1000 == 999) {
        // A chunk of a purged file that no document and no plan names any more.
        const std::string source = uuid(i, 3);
        op.entity_id = *protocol::Uuid::parse(
            protocol::geo::geo_source_chunk_entity_id(*protocol::Uuid::parse(source), 0));
        const std::string data = json{{"sourceId", source}, {"name", "plan.pdf"}, {"hash", std::string(64, 'a')},
                                      {"kind", "pdf"},      {"size", 3},          {"index", 0},
                                      {"data", "YWJj"}}
                                     .dump();
        op.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::string_view(data));
        kind = "geo_source";
        status = "rejected";
        receipt = json{{"operationId", uuid(i, 1)}, {"status", "rejected"}, {"code", "source_purged"}}.dump();
      } else {
        op.entity_id = *protocol::Uuid::parse(uuid(i, 2));
        op.payload = protocol::Payload{protocol::FicheMaintenance{{{"typeId", "bsp"},
                                                                   {"posteId", "p" + std::to_string(i)},
                                                                   {"createdBy", qv::bench::FileProfile::user},
                                                                   {"createdAt", "2026-01-15T10:00:00+00:00"},
                                                                   {"repere", "P " + std::to_string(i)},
                                                                   {"items", json::array()}},
                                                                  false}};
        kind = "fiche_maintenance";
        if (status == "rejected")
          receipt = json{{"operationId", uuid(i, 1)}, {"status", "rejected"}, {"code", "invalid"}}.dump();
      }
      if (!db.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                      "receipt_json,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,'2026-01-15T10:00:00+00:00')",
                      op.operation_id.to_string(), op.entity_id.to_string(), qv::bench::FileProfile::project, kind,
                      protocol::operation_to_json(op), status, receipt))
        return;
    }
    ok = tx->commit().has_value();
  }
};

Outbox& outbox(int rows) {
  static Outbox shared(rows);
  return shared;
}

// The rows each rule of the series acts on, written plainly. The statuses still open to a repair.
#define OPEN "status IN('pending','blocked','rejected')"
#define CODE(column) "CASE WHEN json_valid(" column ") THEN json_extract(" column ",'$.code') END"
#define SOURCE_OF(row) "json_extract(" row ".request_json,'$.payload.data.sourceId')"
// A chunk refused as purged whose file no live document and no plan still on its way names.
#define UNNEEDED_PURGED_CHUNK(o)                                                                                    \
  o ".kind='geo_source' AND " o ".status='rejected' AND " CODE(o ".receipt_json") "='source_purged' AND NOT EXISTS(" \
  "SELECT 1 FROM project_documents d, json_tree(d.payload) t WHERE d.project_id=" o ".project_id AND "               \
  "coalesce(json_extract(d.payload,'$.deleted'),0)=0 AND t.type='text' AND t.atom=" SOURCE_OF(o) ") AND NOT EXISTS("   \
  "SELECT 1 FROM sync_outbox p, json_tree(p.request_json) t WHERE p.kind='geo_plan' AND p.project_id=" o             \
  ".project_id AND p.status NOT IN('accepted','superseded') AND t.type='text' AND t.atom=" SOURCE_OF(o) ")"

// Rules whose writes the plain pass does not make: on this outbox each must find nothing.
constexpr const char* kFindNothing[] = {
    // Conflicts whose two sides carry the same payload.
    "SELECT 1 FROM sync_conflicts WHERE resolved_by IS NULL AND json_extract(local_json,'$.payload')="
    "json_extract(remote_json,'$.payload') LIMIT 1",
    // Start acts still open whose book is gone or was started already.
    "SELECT 1 FROM sync_outbox o WHERE o.kind='cahier_vt_act' AND " OPEN " AND json_extract(o.request_json,"
    "'$.payload.data.event.action.type')='start' LIMIT 1",
    // Acts waiting on an operation the platform refused.
    "SELECT 1 FROM sync_outbox o JOIN sync_outbox d ON d.operation_id=json_extract(o.request_json,'$.dependency') "
    "WHERE o.kind='cahier_vt_act' AND o.status IN('pending','blocked') AND d.status='rejected' LIMIT 1",
    // Purged files a live document still needs: published again under a new identity.
    "SELECT 1 FROM sync_outbox o WHERE o.kind='geo_source' AND o.status='rejected' AND " CODE("o.receipt_json")
    "='source_purged' AND EXISTS(SELECT 1 FROM project_documents d, json_tree(d.payload) t WHERE d.project_id="
    "o.project_id AND coalesce(json_extract(d.payload,'$.deleted'),0)=0 AND t.type='text' AND t.atom=" SOURCE_OF("o")
    ") LIMIT 1",
    // Open operations waiting on a chunk the withdrawal below takes back: queued again on what it waited for.
    "SELECT 1 FROM sync_outbox o JOIN sync_outbox w ON w.operation_id=json_extract(o.request_json,'$.dependency') "
    "WHERE o.status IN('pending','blocked') AND " UNNEEDED_PURGED_CHUNK("w") " LIMIT 1",
    // Documents deleted here that the platform never accepted.
    "SELECT 1 FROM sync_outbox o JOIN project_documents d ON d.id=o.entity_id WHERE o.kind='project_document' AND "
    "o." OPEN " AND json_extract(d.payload,'$.deleted')=1 AND NOT EXISTS(SELECT 1 FROM sync_bases b WHERE "
    "b.kind='project_document' AND b.entity_id=o.entity_id) LIMIT 1",
    // Documents the platform's accepted state says deleted.
    "SELECT 1 FROM sync_outbox o JOIN sync_bases b ON b.kind='project_document' AND b.entity_id=o.entity_id WHERE "
    "o.kind='project_document' AND json_extract(b.state_json,'$.payload.data.deleted')=1 LIMIT 1",
    // Documents refused for a file the platform holds only in part.
    "SELECT 1 FROM sync_outbox WHERE kind='project_document' AND status='rejected' AND " CODE("receipt_json")
    "='source_incomplete' LIMIT 1",
    // Records of the four kinds queued at their save that never reached the outbox.
    "SELECT 1 FROM maintenance_sheets r WHERE NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.entity_id=r.id) LIMIT 1",
    "SELECT 1 FROM battery_tests r WHERE NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.entity_id=r.id) LIMIT 1",
    "SELECT 1 FROM cable_lives r WHERE NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.entity_id=r.id) LIMIT 1",
    "SELECT 1 FROM fiches_travail r WHERE NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.entity_id=r.id) LIMIT 1",
};

// The series done plainly: the rules that call for nothing here are asked, then the purged chunks nothing needs
// are withdrawn. False on an error or when a rule finds work the plain pass does not do.
bool plain_repairs(qv::database::Connection& db, std::string& refused) {
  for (const char* sql : kFindNothing) {
    auto found = db.query_optional<std::int64_t>(sql);
    if (!found) {
      refused = found.error().text();
      return false;
    }
    if (*found) {
      refused = std::string("the outbox holds work the plain pass does not do: ") + sql;
      return false;
    }
  }
  auto withdrawn = db.execute("UPDATE sync_outbox SET status='superseded' WHERE " UNNEEDED_PURGED_CHUNK("sync_outbox"));
  if (!withdrawn) refused = withdrawn.error().text();
  return withdrawn.has_value();
}

// What both sides must leave (read after the timing): every row's status, and how many rows there are.
std::optional<std::string> outbox_statuses(qv::database::Connection& db) {
  auto text = db.query_row<std::string>(
      "SELECT count(*)||':'||coalesce(sum(status='superseded'),0)||':'||group_concat(substr(status,1,2),'') FROM "
      "(SELECT status FROM sync_outbox ORDER BY sequence)");
  if (!text) return std::nullopt;
  return *text;
}

void BM_RepairSeriesAgainstPlainRepairs(benchmark::State& bench) {
  Outbox& box = outbox(static_cast<int>(bench.range(0)));
  if (!box.ok) {
    bench.SkipWithError("outbox");
    return;
  }
  auto& db = *box.profile.db;
  qv::bench::SideBySide times;
  std::size_t withdrawn = 0;
  for (auto _ : bench) {
    std::optional<std::string> ours_left, plain_left;
    qv::bench::SideBySide::clock::duration ours_time{}, plain_time{};
    const auto t0 = qv::bench::SideBySide::clock::now();
    {
      auto tx = db.transaction();
      if (!tx) {
        bench.SkipWithError("transaction");
        return;
      }
      auto done = qv::cloud::sync::run_outbox_repairs(db, qv::system_clock());
      if (!done) {
        bench.SkipWithError(done.error().to_json_text().c_str());
        return;
      }
      ours_time = qv::bench::SideBySide::clock::now() - t0;
      ours_left = outbox_statuses(db);
      // Rolled back by the transaction's end: the next iteration meets the same outbox.
    }
    const auto t1 = qv::bench::SideBySide::clock::now();
    {
      auto tx = db.transaction();
      std::string refused;
      if (!tx || !plain_repairs(db, refused)) {
        bench.SkipWithError(("plain repairs: " + refused).c_str());
        return;
      }
      plain_time = qv::bench::SideBySide::clock::now() - t1;
      plain_left = outbox_statuses(db);
    }
    if (!ours_left || !plain_left || *ours_left != *plain_left) {
      bench.SkipWithError("the two passes leave different outboxes");
      return;
    }
    withdrawn = std::stoul(ours_left->substr(ours_left->find(':') + 1));
    times.add(ours_time, plain_time);
  }
  times.report(bench, "repairs", "plain");
  bench.counters["rows"] = static_cast<double>(bench.range(0));
  bench.counters["withdrawn"] = static_cast<double>(withdrawn);
}
BENCHMARK(BM_RepairSeriesAgainstPlainRepairs)
    ->Arg(qv::bench::sized<std::int64_t>(100'000, 1'000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(5))
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
