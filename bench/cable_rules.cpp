// The change summary and the completeness review on a large sheet: 64 sections, 63 junction boxes, 50
// interventions and 40 checks, each with a full insulation matrix of 60 elements (60×60 lower triangle and
// the earth row, 1,830 cells). The newer revision changes one cell of the last check's matrix.
// Each against the plainest correct way of the same work, timed in the same iterations (minimum, median and
// the ratio of the medians are counters), both giving the same lines: the summary's list counts comparing
// rows by their fields, and the completeness review written out over the latest check found by one pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/text.hpp"
#include "protocol/cable/rules.hpp"
#include "side_by_side.hpp"

namespace {

using namespace qv::protocol::cable;

FicheVieCable large_sheet() {
  FicheVieCable s;
  s.name = "C12";
  s.state = "en_service";
  s.length_m = 6400.0;
  s.pk_km = 12.0;
  s.track = "V1";
  s.schema = "S";
  s.origin = {"PRS", "STI"};
  s.destination = {"CT", "ES"};
  s.cable_type = seeded_cable_types()[6];
  for (int i = 0; i < 64; ++i) {
    Segment g;
    g.id = "segment-" + std::to_string(i);
    g.lot = "2023/04";
    g.manufacturer = "Fabricant";
    g.length_m = 100.0;
    g.connection = "STI";
    s.segments.push_back(g);
    if (i > 0) {
      Junction j;
      j.id = "junction-" + std::to_string(i);
      j.pk_km = 12.0 + i * 0.1;
      j.date = "2024-01-02";
      s.junctions.push_back(j);
    }
  }
  for (int c = 0; c < 40; ++c) {
    TechnicalCheck k;
    k.id = "check-" + std::to_string(c);
    k.kind = "verification";
    k.date = "2024-" + std::string(c % 12 < 9 ? "0" : "") + std::to_string(c % 12 + 1) + "-15";
    k.temperature = "Tempéré";
    k.humidity = "Sec";
    k.continuity = "OK";
    k.witness_pair = "Paire 1";
    k.insulation_wires_mohm = 1500.0;
    k.insulation_earth_mohm = 1500.0;
    k.agent = "Agent";
    k.entity = "Entité";
    for (int i = 2; i <= 60; ++i)
      for (int j = 1; j < i; ++j) k.matrix.emplace(std::to_string(i) + "-" + std::to_string(j), "1 500,5");
    for (int j = 1; j <= 60; ++j) k.matrix.emplace("T-" + std::to_string(j), ">2000");
    s.checks.push_back(std::move(k));
  }
  for (int e = 0; e < 50; ++e) s.events.push_back(CableEvent{"event-" + std::to_string(e), "reparation", "2024-03-01", "d", "a", "b"});
  return s;
}

struct Pair {
  FicheVieCable previous = large_sheet();
  FicheVieCable current = [this] {
    FicheVieCable c = previous;
    c.checks.back().matrix["60-59"] = "1 400";
    return c;
  }();
};

const Pair& pair() {
  static const Pair p;
  return p;
}

template <class Row>
void count_by_fields(std::vector<std::string>& lines, std::string_view label, const std::vector<Row>& current,
                   const std::vector<Row>& previous) {
  std::size_t added = 0, removed = 0, modified = 0;
  for (const auto& r : current) {
    auto it = std::find_if(previous.begin(), previous.end(), [&](const Row& p) { return p.id == r.id; });
    if (it == previous.end()) ++added;
    else if (!(*it == r)) ++modified;
  }
  for (const auto& p : previous)
    if (std::none_of(current.begin(), current.end(), [&](const Row& r) { return r.id == p.id; })) ++removed;
  if (added) lines.push_back(std::string(label) + " : " + std::to_string(added) + " ajouté(s)");
  if (removed) lines.push_back(std::string(label) + " : " + std::to_string(removed) + " retiré(s)");
  if (modified) lines.push_back(std::string(label) + " : " + std::to_string(modified) + " modifié(s)");
}

using Clock = qv::bench::SideBySide::clock;

void BM_ChangeSummaryAgainstListsByText(benchmark::State& state) {
  const auto& p = pair();
  qv::bench::SideBySide sides;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto summary = cable_change_summary(p.current, p.previous);
    const auto t1 = Clock::now();
    std::vector<std::string> lines;
    count_by_fields(lines, "Tronçons", p.current.segments, p.previous.segments);
    count_by_fields(lines, "Boîtes de jonction", p.current.junctions, p.previous.junctions);
    count_by_fields(lines, "Vérifications", p.current.checks, p.previous.checks);
    count_by_fields(lines, "Interventions", p.current.events, p.previous.events);
    const auto t2 = Clock::now();
    // Only the lists differ between the two revisions: both give the same lines.
    if (summary != lines) {
      state.SkipWithError("the two summaries differ");
      break;
    }
    sides.add(t1 - t0, t2 - t1);
  }
  sides.report(state, "summary", "lists_by_fields");
}
BENCHMARK(BM_ChangeSummaryAgainstListsByText);

using qv::text::blank;

// The review written out: the sheet's fields, then those of the check of the latest date (the last of them).
std::vector<std::string> plain_completeness(const FicheVieCable& s) {
  std::vector<std::string> out;
  auto add = [&](bool missing, const char* text) {
    if (missing) out.emplace_back(text);
  };
  add(!s.cable_type, "type de câble");
  add(!s.length_m || !(*s.length_m > 0.0), "longueur du câble");
  add(blank(s.track), "voie");
  add(!s.pk_km, "PK");
  add(blank(s.schema), "schéma");
  add(blank(s.origin.centre), "centre d'origine");
  add(blank(s.origin.connection), "raccordement d'origine");
  add(blank(s.destination.centre), "centre de destination");
  add(blank(s.destination.connection), "raccordement de destination");
  add(s.segments.empty(), "au moins un tronçon");
  add(s.segments.size() >= 2 && s.junctions.empty(), "boîtes de jonction entre tronçons");
  const TechnicalCheck* c = nullptr;
  for (const auto& check : s.checks)
    if (!c || check.date >= c->date) c = &check;
  if (!c) {
    out.emplace_back("vérification technique");
    return out;
  }
  add(blank(c->date), "date de la vérification");
  add(blank(c->temperature) || blank(c->humidity), "état atmosphérique");
  add(blank(c->continuity), "continuité");
  add(blank(c->witness_pair), "paire témoin");
  add(!c->insulation_wires_mohm, "isolement entre conducteurs");
  add(!c->insulation_earth_mohm, "isolement conducteurs / terre");
  add(blank(c->agent), "agent VT");
  add(blank(c->entity), "entité");
  return out;
}

void BM_CompletenessAgainstWrittenOut(benchmark::State& state) {
  auto sheet = pair().current;
  // A few gaps, so that both ways have lines to give: the track, and the agent of the latest check.
  sheet.track.clear();
  sheet.checks.back().date = "2025-01-15";
  sheet.checks.back().agent.clear();
  qv::bench::SideBySide sides;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto issues = cable_completeness_issues(sheet);
    const auto t1 = Clock::now();
    auto plain = plain_completeness(sheet);
    const auto t2 = Clock::now();
    if (issues != plain || issues.size() != 2) {
      state.SkipWithError("the two reviews differ");
      break;
    }
    sides.add(t1 - t0, t2 - t1);
  }
  sides.report(state, "completeness", "written_out");
}
BENCHMARK(BM_CompletenessAgainstWrittenOut);

// The rules the review runs on every listed sheet, for scale.
void BM_Validate(benchmark::State& state) {
  const auto& p = pair();
  for (auto _ : state) benchmark::DoNotOptimize(validate_fiche_vie_cable(p.current));
}
BENCHMARK(BM_Validate);

void BM_Warnings(benchmark::State& state) {
  const auto& p = pair();
  for (auto _ : state) benchmark::DoNotOptimize(cable_sheet_warnings(p.current));
}
BENCHMARK(BM_Warnings);

}  // namespace

BENCHMARK_MAIN();
