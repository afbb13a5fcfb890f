// The repair series that opens every push pass, over an outbox of 100,000 operations on a file profile bound
// to a central account (wall time, each side in a transaction rolled back after each iteration, so that every
// iteration meets the same outbox), in the same iterations:
// - the eleven repairs as the push pass runs them;
// - against the plainest pass that makes the same selections with SQL alone and reads every selected column
//   without parsing anything.
// The outbox: six settled operations in ten, three waiting (each on the previous operation), one refused;
// one row in a thousand a chunk of a file the platform purged and nothing here names, which the series
// withdraws.

#include <cstdio>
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

// The selections of the eleven repairs, in their order, each read to its last column.
constexpr const char* kSelections[] = {
    "SELECT operation_id,local_json,remote_json FROM sync_conflicts WHERE resolved_by IS NULL ORDER BY operation_id",
    "SELECT operation_id,request_json FROM sync_outbox WHERE kind='cahier_vt_act' AND status IN('pending','blocked',"
    "'rejected','superseded') AND json_extract(request_json,'$.payload.data.event.action.type')='start' ORDER BY "
    "sequence",
    "SELECT operation_id,request_json,base_json FROM sync_outbox WHERE status IN('pending','blocked') ORDER BY sequence",
    "SELECT operation_id,request_json FROM sync_outbox WHERE kind='geo_source' AND status='rejected' AND "
    "json_extract(receipt_json,'$.code')='source_purged' ORDER BY sequence",
    "SELECT operation_id,status,request_json,base_json,receipt_json FROM sync_outbox ORDER BY sequence",
    "SELECT operation_id,status,request_json,base_json,receipt_json FROM sync_outbox ORDER BY sequence",
    "SELECT operation_id,request_json,base_json FROM sync_outbox WHERE kind='project_document' AND status='rejected' "
    "AND json_extract(receipt_json,'$.code')='source_incomplete' ORDER BY sequence",
    "SELECT id,project_id,payload FROM maintenance_sheets ORDER BY updated_at",
    "SELECT id,project_id,payload FROM battery_tests ORDER BY updated_at",
    "SELECT id,project_id,payload FROM cable_lives ORDER BY updated_at",
    "SELECT id,project_id,payload FROM fiches_travail ORDER BY updated_at",
};

// Reads every column of every row of the selections, as text; false on an error.
bool plain_selections(qv::database::Connection& db, std::size_t& bytes) {
  for (const char* sql : kSelections) {
    auto statement = db.prepare(sql);
    if (!statement) return false;
    for (;;) {
      auto step = statement->step();
      if (!step) return false;
      if (!*step) break;
      const auto row = statement->row();
      for (int column = 0; column < row.column_count(); ++column) {
        auto value = row.get<std::optional<std::string>>(column);
        if (value && *value) bytes += (*value)->size();
      }
    }
  }
  return true;
}

void BM_RepairSeriesAgainstPlainSelections(benchmark::State& bench) {
  Outbox& box = outbox(static_cast<int>(bench.range(0)));
  if (!box.ok) {
    bench.SkipWithError("outbox");
    return;
  }
  auto& db = *box.profile.db;
  qv::bench::SideBySide times;
  std::size_t bytes = 0;
  for (auto _ : bench) {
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
      // Rolled back by the transaction's end: the next iteration meets the same outbox.
    }
    const auto t1 = qv::bench::SideBySide::clock::now();
    {
      auto tx = db.transaction();
      if (!tx || !plain_selections(db, bytes)) {
        bench.SkipWithError("plain selections");
        return;
      }
    }
    const auto t2 = qv::bench::SideBySide::clock::now();
    times.add(t1 - t0, t2 - t1);
  }
  benchmark::DoNotOptimize(bytes);
  times.report(bench, "repairs", "plain");
  bench.counters["rows"] = static_cast<double>(bench.range(0));
}
BENCHMARK(BM_RepairSeriesAgainstPlainSelections)
    ->Arg(qv::bench::sized<std::int64_t>(100'000, 1'000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(5))
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
