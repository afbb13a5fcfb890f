// Replicated records through the record JSON facility: a 64 MiB operation and a 10,000-record project,
// each written to text and read back, against nlohmann's parse + dump of the same text in the same run.
// Counters: "ours_MBps" and "nlohmann_MBps" (megabytes of text per second for one write plus one read),
// and "ratio_vs_nlohmann" (our time over nlohmann's, below 1: faster).

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "protocol/envelope.hpp"
#include "protocol/validity.hpp"
#include "smoke.hpp"

namespace {

using namespace qv::protocol;

Uuid uuid_of(std::uint64_t n) {
  Uuid u;
  for (int i = 0; i < 8; ++i) u.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  u.bytes[6] = 0x40;
  u.bytes[8] = 0x80;
  return u;
}

// Sites, installations under them and equipment under those, each with a few attributes of
// `value_bytes` bytes (accents, quotes and line breaks included, so that escaping is measured).
Project make_project(std::size_t records, std::size_t value_bytes) {
  Project p;
  p.name = "Poste d’aiguillage de Lyon-Part-Dieu";
  p.number = "PRJ-2024-001";
  p.status = "active";
  p.details = {{"startDate", "2024-01-15"}, {"endDate", "2024-12-31"}, {"client", "SNCF Réseau"}};
  p.company = Company{uuid_of(7), "Signalisation “Rhône”"};
  std::string text;
  while (text.size() < value_bytes) text += "Relevé \"câble\" n°12\tdéfaut\nisolement ";
  text.resize(value_bytes);
  p.records.reserve(records);
  for (std::size_t i = 0; i < records; ++i) {
    ProjectRecord r;
    r.id = uuid_of(1000 + i);
    switch (i % 3) {
      case 0: r.kind = "site"; break;
      case 1: r.kind = "installation", r.parent_id = uuid_of(1000 + i - 1); break;
      default: r.kind = "equipment", r.parent_id = uuid_of(1000 + i - 1); break;
    }
    r.fields = {{"name", "Élément " + std::to_string(i)}, {"installedAt", "2023-06-01"}, {"notes", text},
                {"reference", "REF-" + std::to_string(i * 7919)}};
    p.records.push_back(std::move(r));
  }
  return p;
}

Operation make_operation(Project project) {
  Operation op;
  op.operation_id = uuid_of(1);
  op.organization_id = uuid_of(2);
  op.project_id = op.entity_id = uuid_of(3);
  op.base_revision = 41;
  op.dependency = uuid_of(4);
  op.payload.data = std::move(project);
  return op;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One write and one read back of the record by our facility, then nlohmann's parse and dump of the
// same text, interleaved so that both see the same machine load.
template <class T>
void write_read_versus_nlohmann(benchmark::State& state, const T& record) {
  std::string text = qv::json::to_json(record);
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string written = qv::json::to_json(record);
    auto back = qv::json::from_json<T>(written);
    ours += seconds_since(start);
    if (!back || !(*back == record)) {
      state.SkipWithError("the record did not read back equal");
      return;
    }

    start = std::chrono::steady_clock::now();
    auto value = nlohmann::json::parse(text);
    std::string dumped = value.dump();
    theirs += seconds_since(start);
    benchmark::DoNotOptimize(dumped.data());
  }
  const double n = static_cast<double>(state.iterations());
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  state.counters["text_MB"] = megabytes;
  state.counters["ours_MBps"] = ours > 0 ? megabytes * n / ours : 0;
  state.counters["nlohmann_MBps"] = theirs > 0 ? megabytes * n / theirs : 0;
  state.counters["ratio_vs_nlohmann"] = theirs > 0 ? ours / theirs : 0;
}

void BM_Operation64MiB(benchmark::State& state) {
  // Records of about 4 KiB of attributes, as many as make 64 MiB of operation text.
  static const Operation op = [] {
    constexpr std::size_t kTarget = 64u << 20;
    const std::size_t base = qv::json::to_json(make_operation(make_project(0, 4000))).size();
    const std::size_t per_record = qv::json::to_json(make_operation(make_project(3, 4000))).size() - base;
    return make_operation(make_project((kTarget - base) * 3 / per_record + 1, 4000));
  }();
  write_read_versus_nlohmann(state, op);
}
BENCHMARK(BM_Operation64MiB)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

void BM_Project10000Records(benchmark::State& state) {
  static const Project project = make_project(10000, 40);
  write_read_versus_nlohmann(state, project);
}
BENCHMARK(BM_Project10000Records)->Unit(benchmark::kMillisecond);

// The record tree check of a received project of 1,000 records (the most it may hold).
void BM_ValidateProjectRecords(benchmark::State& state) {
  static const Project project = make_project(1000, 40);
  for (auto _ : state) benchmark::DoNotOptimize(validate_project_records(project));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_ValidateProjectRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
