// Record JSON against nlohmann::json on a ~10 MB project-like payload: a list of operations carrying
// projects (text maps, nested records, lists) and ITE sheets (free JSON results). Each benchmark times
// ours and the nlohmann baseline in the same iterations and reports the speed-up as a counter. The VT book of a
// pointing day is read the same way, as the sync and the store meet it.

#include <benchmark/benchmark.h>

#include "thread_clock.hpp"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "../tests/unit/domain/json/sample_records.hpp"
#include "cahier_vt_book.hpp"
#include "protocol/payload.hpp"

namespace {

using namespace qv::json;
using namespace qv::json::sample;
using Clock = qv::bench::ThreadClock;
using qv::bench::seconds;

Uuid make_uuid(std::uint64_t n) {
  Uuid u;
  for (int i = 0; i < 8; ++i) u.bytes[static_cast<std::size_t>(15 - i)] = static_cast<std::uint8_t>(n >> (8 * i));
  u.bytes[6] = 0x40;
  u.bytes[8] = 0x80;
  return u;
}

std::vector<Operation> make_operations(std::size_t target_bytes) {
  std::vector<Operation> ops;
  std::size_t bytes = 0;
  for (std::uint64_t i = 0; bytes < target_bytes; ++i) {
    Operation op;
    op.schema = 1;
    op.operation_id = make_uuid(i * 7 + 1);
    op.organization_id = make_uuid(42);
    op.project_id = make_uuid(i * 7 + 2);
    op.entity_id = op.project_id;
    op.base_revision = static_cast<std::int64_t>(i % 17);
    if (i % 3 == 0) op.dependency = make_uuid(i * 7 + 3);
    if (i % 2 == 0) {
      Project p;
      p.name = "Poste d’aiguillage n°" + std::to_string(i) + " — \"secteur\" Nord";
      p.number = "PRJ-" + std::to_string(100000 + i);
      p.status = "active";
      p.details = {{"startDate", "2024-02-01"}, {"endDate", "2024-03-31"}, {"client", "SNCF Réseau"},
                   {"ligne", "Paris – Lyon"}, {"notes", "Contrôle des circuits de voie\nvoir annexe 3\t(km 12+400)"}};
      p.company = Company{make_uuid(1000 + i % 50), "Entreprise Ferroviaire " + std::to_string(i % 50)};
      for (std::uint64_t r = 0; r < 8; ++r) {
        ProjectRecord rec;
        rec.id = make_uuid(i * 100 + r);
        rec.kind = r == 0 ? "site" : "installation";
        if (r) rec.parent_id = make_uuid(i * 100);
        rec.fields = {{"name", "Installation " + std::to_string(r)}, {"pk", "12+" + std::to_string(100 * r)},
                      {"installedAt", "2019-06-1" + std::to_string(r % 10)}, {"type", "CdV UM71"}};
        p.records.push_back(std::move(rec));
      }
      op.payload.value = std::move(p);
    } else {
      Sheet s;
      s.title = "Fiche ITE " + std::to_string(i);
      s.inputs = {{"longueur", "1250"}, {"frequence", "2300"}, {"type", "UM71"}, {"shunt", "0.15"}};
      s.result = nlohmann::json{{"ok", true},
                                {"values", {1.5, 2.25, 1e-7, 12.0, static_cast<std::int64_t>(i), -3}},
                                {"table", {{{"r", 0.5}, {"label", "réglage"}}, {{"r", 1.0}, {"label", "nominal"}}}}};
      s.completed_at = "2024-05-02T10:00:00+00:00";
      s.version = FrozenVersion{make_uuid(i + 5), "2024-05-02T10:00:00+00:00"};
      op.payload.value = std::move(s);
    }
    bytes += to_json(op).size() + 1;
    ops.push_back(std::move(op));
  }
  return ops;
}

const std::string& payload_text() {
  static const std::string text = to_json(make_operations(10u << 20));
  return text;
}


void report(benchmark::State& state, double ours, double theirs) {
  qv::bench::report_against_nlohmann(state, ours, theirs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(payload_text().size()));
}

// Reading: our typed reader against nlohmann::json::parse of the same text.
void BM_Read(benchmark::State& state) {
  const std::string& text = payload_text();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto ops = from_json<std::vector<Operation>>(text);
    auto t1 = Clock::now();
    auto parsed = nlohmann::json::parse(text);
    auto t2 = Clock::now();
    if (!ops) state.SkipWithError(ops.error().text().c_str());
    benchmark::DoNotOptimize(ops);
    benchmark::DoNotOptimize(parsed);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// nlohmann's compact dump appended to a caller's buffer, as our writer does.
void nlohmann_dump_into(std::string& out, const nlohmann::json& v) {
  nlohmann::detail::serializer<nlohmann::json> s(nlohmann::detail::output_adapter<char>(out), ' ');
  s.dump(v, false, false, 0);
}

// Writing into the caller's buffer (kept between iterations): our compact writer against nlohmann's dump.
void BM_Write(benchmark::State& state) {
  auto ops = *from_json<std::vector<Operation>>(payload_text());
  auto parsed = nlohmann::json::parse(payload_text());
  std::string a, b;
  append_json(a, ops);  // both buffers start at their full size
  nlohmann_dump_into(b, parsed);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    a.clear();
    b.clear();
    auto t0 = Clock::now();
    append_json(a, ops);
    auto t1 = Clock::now();
    nlohmann_dump_into(b, parsed);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// Writing into a new string each time (to_json against dump()): the cost of growing a 10 MB string, page
// faults included, weighs on both.
void BM_WriteNewString(benchmark::State& state) {
  auto ops = *from_json<std::vector<Operation>>(payload_text());
  auto parsed = nlohmann::json::parse(payload_text());
  double ours = 0, theirs = 0;
  bool ours_first = true;
  for (auto _ : state) {
    // Alternate the order, so that neither always meets the memory the other just freed.
    std::string a, b;
    auto t0 = Clock::now();
    if (ours_first) a = to_json(ops);
    else b = parsed.dump();
    auto t1 = Clock::now();
    if (ours_first) b = parsed.dump();
    else a = to_json(ops);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    ours += seconds(ours_first ? t1 - t0 : t2 - t1);
    theirs += seconds(ours_first ? t2 - t1 : t1 - t0);
    ours_first = !ours_first;
  }
  report(state, ours, theirs);
}

// Both ways: read then write into the caller's buffer, against parse then dump into it.
void BM_ReadWrite(benchmark::State& state) {
  const std::string& text = payload_text();
  std::string a, b;
  append_json(a, *from_json<std::vector<Operation>>(text));
  nlohmann_dump_into(b, nlohmann::json::parse(text));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    a.clear();
    b.clear();
    auto t0 = Clock::now();
    append_json(a, *from_json<std::vector<Operation>>(text));
    auto t1 = Clock::now();
    nlohmann_dump_into(b, nlohmann::json::parse(text));
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  report(state, ours, theirs);
}

// The VT book of a pointing day (about 300 KB), as the day's sync meets it: in the platform's replies, written
// with sorted keys (so its "data" before its "kind", and no record's keys in their declared order), and as we
// store it (kind first, keys in declared order). Our payload reader against nlohmann::json::parse of the same
// text.
const qv::protocol::Payload& day_book_payload() {
  static const qv::protocol::Payload payload = [] {
    auto book = qv::bench::make_cahier_vt();
    book.generics.resize(20);
    book.fiches.resize(20);
    book.reserves.resize(40);
    book.header.number = "VT-JOUR";
    return qv::protocol::Payload{std::move(book)};
  }();
  return payload;
}

void read_book(benchmark::State& state, const std::string& text) {
  auto check = qv::protocol::payload_from_json(text);
  if (!check || !(*check == day_book_payload())) {
    state.SkipWithError(check ? "the book read back differs" : check.error().text().c_str());
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto read = qv::protocol::payload_from_json(text);
    auto t1 = Clock::now();
    auto parsed = nlohmann::json::parse(text);
    auto t2 = Clock::now();
    if (!read) state.SkipWithError(read.error().text().c_str());
    benchmark::DoNotOptimize(read);
    benchmark::DoNotOptimize(parsed);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  qv::bench::report_against_nlohmann(state, ours, theirs);
  state.counters["text_kb"] = static_cast<double>(text.size()) / 1e3;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ReadBookFromPlatform(benchmark::State& state) {
  static const std::string text = qv::protocol::payload_to_value(day_book_payload()).dump();
  read_book(state, text);
}

void BM_ReadBookStored(benchmark::State& state) {
  static const std::string text = qv::protocol::payload_to_json(day_book_payload());
  read_book(state, text);
}

}  // namespace

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNewString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBookFromPlatform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBookStored)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
