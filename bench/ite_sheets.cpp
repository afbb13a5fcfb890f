// ITE sheets: the adjustment calculation with the descriptor parsed at every call against parsed once,
// and `list_ite_sheets` with its reply text over 1,000 sheets on a file database, against the same listing
// done plainly (the access read, the same rows, the reply written by nlohmann) in the same iterations.

#include <chrono>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/ite/ite.hpp"
#include "domain/json/json.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/descriptor.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using qv::protocol::ite::IteInputs;

IteInputs example() {
  return {{"line", "Ligne 1"},        {"post", "Poste A"},        {"zone", "CdV 12"},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"},      {"technology", "Birail"},
          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},             {"resistanceEmission", "3"},  {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},   {"shunt", "Fait"}};
}

// Each iteration computes with the descriptor parsed once (the command's way), then parsing it for the call;
// both give the same result.
void BM_CalculationWithTheDescriptorParsedOnceAgainstEachCall(benchmark::State& st) {
  using clock = qv::bench::SideBySide::clock;
  const IteInputs inputs = example();
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    auto once = qv::protocol::ite::compute_ite_calculation(inputs);
    const auto t1 = clock::now();
    const nlohmann::json descriptor =
        qv::protocol::ite::parse_workbook_descriptor(qv::protocol::ite::workbook_descriptor_text());
    auto each = qv::protocol::ite::compute_ite_calculation(inputs, &descriptor);
    const auto t2 = clock::now();
    if (!once || !each) {
      st.SkipWithError("calculation failed");
      return;
    }
    benchmark::DoNotOptimize(once);
    benchmark::DoNotOptimize(each);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "parsed_once", "parsed_each_call");
}
BENCHMARK(BM_CalculationWithTheDescriptorParsedOnceAgainstEachCall)->Unit(benchmark::kMicrosecond);

constexpr int kSheets = 1000;

// The same listing done plainly on the same database: the project's access read as the guard reads it on
// an unbound profile (no tombstone), the same rows in the same order, and the reply written by nlohmann with
// the fields in the reply's order.
std::optional<std::string> plain_list(qv::database::Connection& db, const std::string& project) {
  auto tombstoned =
      db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project);
  auto bound = db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1)");
  if (!tombstoned || *tombstoned || !bound || *bound) return std::nullopt;
  auto rows = db.query_all<std::string, std::string, std::int64_t, std::string, std::optional<std::string>>(
      "SELECT id,title,revision,updated_at,completed_at FROM ite_sheets WHERE project_id IS ?1 AND deleted_at IS NULL "
      "ORDER BY updated_at DESC,id LIMIT 1000",
      project);
  if (!rows) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (auto& [id, title, revision, updated_at, completed_at] : *rows) {
    nlohmann::ordered_json item;
    item["completedAt"] = completed_at ? nlohmann::ordered_json(std::move(*completed_at)) : nullptr;
    item["id"] = std::move(id);
    item["title"] = std::move(title);
    item["revision"] = revision;
    item["updatedAt"] = std::move(updated_at);
    out.push_back(std::move(item));
  }
  return out.dump();
}

// `list_ite_sheets` and its reply text beside the same listing done plainly, in the same iterations; both
// give the same text.
void BM_ListAgainstPlainRead(benchmark::State& st) {
  qv::bench::FileProfile profile("ite-sheets");
  auto& db = profile.db;
  bool ok = profile.ok();
  IteInputs inputs = example();
  inputs["projectId"] = profile.project;
  const std::string inputs_text = *qv::protocol::ite::inputs_to_json(inputs);
  const std::string result_text =
      *qv::protocol::ite::calculation_to_json(*qv::protocol::ite::compute_ite_calculation(inputs));
  if (ok) {
    auto tx = db->transaction();
    ok = tx.has_value();
    for (int i = 0; ok && i < kSheets; ++i) {
      // Every third sheet completed, so that both forms of completedAt are read.
      std::optional<std::string> completed;
      if (i % 3 == 0) completed = "2026-01-02T00:00:00+00:00";
      ok = db->execute("INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,"
                       "updated_at,project_id,completed_at) VALUES(?1,?2,?3,?4,1,?5,?5,'t',?6,?7,?8)",
                       "sheet-" + std::to_string(i), "Zone " + std::to_string(i), inputs_text, result_text,
                       profile.user, "2026-01-01T00:00:" + std::to_string(10 + i % 50) + "+00:00", profile.project,
                       completed)
               .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  using clock = qv::bench::SideBySide::clock;
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    auto list = qv::commands::ite::list_ite_sheets(*profile.state, profile.project);
    std::string reply = list ? qv::json::to_json(*list) : std::string();
    const auto t1 = clock::now();
    auto plain = plain_list(*db, profile.project);
    const auto t2 = clock::now();
    const bool listed = list && list->size() == kSheets;
    if (!qv::bench::add_same_reply(st, times, listed, reply, plain, t1 - t0, t2 - t1)) return;
  }
  times.report(st, "list", "plain");
}
BENCHMARK(BM_ListAgainstPlainRead)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
