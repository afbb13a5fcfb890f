// `cable_list` over 1,000 sheets of a project on a file database (16 sections, 15 junction boxes, 6 checks of
// which one carries a 28-pair insulation matrix, 4 interventions each), against the plainest correct reading
// of the same rows in the same run: a bare SELECT of the payloads, and the same SELECT with every payload parsed
// by nlohmann. Thread CPU time.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "smoke.hpp"
#include "thread_clock.hpp"
#include "commands/cable/cable.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/json/json.hpp"
#include "file_profile.hpp"

namespace {

namespace pc = qv::protocol::cable;
using qv::bench::ThreadClock;

constexpr int kSheets = 1000;

pc::FicheVieCable sheet_of(int n) {
  pc::FicheVieCable s;
  s.name = "Câble " + std::to_string(n);
  s.state = n % 2 ? "neuf" : "en_service";
  s.sheet_number = std::to_string(n);
  s.length_m = 1600.0;
  s.pk_km = 12.5;
  s.laid_on = "2024-03-01";
  // Index 6 needs at least seven seeded types.
  s.cable_type = pc::seeded_cable_types()[6];
  for (int i = 0; i < 16; ++i) {
    // The last flag is true for the final three sections, 13 to 15.
    s.segments.push_back({"s" + std::to_string(i), "L" + std::to_string(i), "Fabricant", 100.0, "STI", i > 12});
  }
  for (int i = 0; i < 15; ++i) {
    s.junctions.push_back({"j" + std::to_string(i), 12.5 + 0.1 * (i + 1), "Fabricant", "Lot", "Monteur", "Entité",
                           "2024-03-02", false});
  }
  for (int i = 0; i < 6; ++i) {
    pc::TechnicalCheck c;
    c.id = "c" + std::to_string(i);
    c.kind = i == 0 ? "mise_en_service" : "verification";
    // The months run from 03 to 08. The fixed leading zero keeps the date well formed only while i
    // + 3 stays below 10, so more than seven checks would need another format.
    c.date = "2024-0" + std::to_string(i + 3) + "-10";
    c.insulation_wires_mohm = 500.0;
    c.insulation_earth_mohm = 800.0;
    c.agent = "Agent";
    if (i == 5) {
      // Rows 2 to 8 give 1 to 7 cells, 28 in all, and rows 9 to 56 give 8 each, 384 in all: 412
      // cells, with keys from "2-1" to "56-8". Only the last check, also the latest by date,
      // carries them.
      for (int a = 2; a <= 56; ++a)
        for (int b = 1; b < a && b <= 8; ++b) c.matrix[std::to_string(a) + "-" + std::to_string(b)] = "250";
    }
    s.checks.push_back(std::move(c));
  }
  for (int i = 0; i < 4; ++i) s.events.push_back({"e" + std::to_string(i), "autre", "2024-05-01", "Intervention"});
  s.created_by = "00000000-0000-4000-8000-0000000000a1";
  s.created_at = "2024-03-01T10:00:00+00:00";
  return s;
}

void BM_CableListAgainstPlainReading(benchmark::State& st) {
  qv::bench::FileProfile profile("cable");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = profile.db;
  qv::AppState& state = *profile.state;
  const std::string& project = profile.project;
  bool ok = profile.ok();
  std::size_t payload_bytes = 0;
  {
    // One transaction covers all the inserts, so the file database does not commit a thousand
    // times. The tests on ok come first in each condition, so tx is not dereferenced when it
    // failed to open, and the first failed insert ends the loop.
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 0; ok && i < kSheets; ++i) {
      const pc::FicheVieCable sheet = sheet_of(i);
      const std::string text = qv::json::to_json(sheet);
      payload_bytes += text.size();
      // The values go in by position, without column names, so their order has to follow the
      // table's columns.
      ok = db->execute("INSERT INTO cable_lives VALUES(?1,?2,?3,1,?4,'t')", "s" + std::to_string(i), project,
                       sheet.name, text)
               .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  // Names sort as text, not by number: "Câble 10" comes before "Câble 2".
  constexpr std::string_view kSelect =
      "SELECT id,revision,payload FROM cable_lives WHERE project_id=?1 ORDER BY name COLLATE NOCASE";
  ThreadClock::duration list_time{}, select_time{}, parse_time{};
  for (auto _ : st) {
    auto t0 = ThreadClock::now();
    auto list = qv::commands::cable::cable_list(state, project);
    auto t1 = ThreadClock::now();
    auto rows = db->query_all<std::string, std::int64_t, std::string>(kSelect, project);
    auto t2 = ThreadClock::now();
    // The rows are selected afresh so that this third time covers reading and parsing together. It
    // compares directly with the listing's time, and select_ms must not be added to it.
    auto again = db->query_all<std::string, std::int64_t, std::string>(kSelect, project);
    std::size_t parsed = 0;
    if (again) {
      // Summing the member counts keeps each parsed value in use, and a total of zero is treated
      // as a failure below.
      for (const auto& [id, revision, payload] : *again) parsed += nlohmann::json::parse(payload).size();
    }
    auto t3 = ThreadClock::now();
    // The checks come after the last clock reading, so they are not timed. The test on list has to
    // precede the access to its items.
    if (!list || list->at("items").size() != kSheets || !rows || rows->size() != kSheets || parsed == 0) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    list_time += t1 - t0;
    select_time += t2 - t1;
    parse_time += t3 - t2;
  }
  const double n = static_cast<double>(st.iterations());
  // The summed times become milliseconds per iteration: 0.15 s over 5 iterations gives 30 ms.
  const double list_ms = qv::bench::seconds(list_time) * 1e3 / n;
  const double select_ms = qv::bench::seconds(select_time) * 1e3 / n;
  const double parse_ms = qv::bench::seconds(parse_time) * 1e3 / n;
  st.counters["list_ms"] = list_ms;
  st.counters["select_ms"] = select_ms;
  st.counters["select_parse_ms"] = parse_ms;
  // Above 1 the listing costs more than the plain reading: 30 ms against 20 ms gives 1.5. A zero
  // divisor reports 0.
  st.counters["list_per_select_parse"] = parse_ms > 0 ? list_ms / parse_ms : 0;
  // This is the mean JSON size of one sheet, in units of 1,024 bytes.
  st.counters["payload_kb"] = static_cast<double>(payload_bytes) / 1024.0 / kSheets;
}
BENCHMARK(BM_CableListAgainstPlainReading)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
