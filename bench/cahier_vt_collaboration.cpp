// The fold of a shared VT book's act log into the large generated book (cahier_vt_book.hpp): 1,000 and
// 10,000 acts (a start, then statements by four accounts over the unit sheets' operations, some superseding
// earlier ones, reserve changes chained by parents, decisions), then the collaboration state (point states
// and summary lines) of the same log. Time per act is reported as a counter.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cahier_vt_book.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "smoke.hpp"

namespace {

using namespace qv::protocol::cahier_vt;

ActId id_of(std::uint32_t n) {
  ActId id;
  for (int i = 0; i < 4; ++i) id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return id;
}

const std::string kAccounts[4] = {"11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222",
                                  "33333333-3333-3333-3333-333333333333", "44444444-4444-4444-4444-444444444444"};

std::vector<Received> make_log(const CahierVt& book, std::size_t count) {
  std::vector<Target> points;
  std::vector<std::string> definitions;
  for (const auto& f : book.fiches) {
    if (f.kind != "unit") continue;
    for (const auto& s : f.sections)
      for (const auto& op : s.operations) {
        points.push_back(Target{f.id, "", op.id});
        definitions.push_back(vt_definition_json(book, points.back()).value_or(""));
      }
  }
  std::vector<Received> log;
  auto base = [&](std::uint32_t n, const std::string& actor) {
    Received r;
    r.event.id = id_of(n);
    r.event.cahier_id = id_of(0xffffff);
    r.event.actor = actor;
    r.event.actor_name = "Agent " + actor.substr(0, 1);
    r.event.at = "2024-04-16T09:00:00Z";
    return r;
  };
  Received start = base(1, kAccounts[0]);
  start.event.action.value = Start{book};
  log.push_back(std::move(start));
  std::vector<ActId> last_on_point(points.size());
  std::vector<ActId> reserve_head(book.reserves.size());
  for (std::uint32_t n = 2; log.size() < count; ++n) {
    const std::string& actor = kAccounts[n % 4];
    Received r = base(n, actor);
    if (n % 20 == 0 && !book.reserves.empty()) {
      const std::size_t k = (n / 20) % book.reserves.size();
      ReserveChange c;
      c.reserve = book.reserves[k];
      c.reserve.observations = "Observation " + std::to_string(n);
      if (!reserve_head[k].is_nil()) c.parents.push_back(reserve_head[k]);
      reserve_head[k] = r.event.id;
      r.event.action.value = std::move(c);
    } else {
      const std::size_t p = (n * 7919u) % points.size();
      Statement s;
      s.target = points[p];
      s.definition = definitions[p];
      s.record = Record{n % 5 ? "C" : "NC", "NOM", "2024-04-16", "VIS", "", actor, "Agent", "2024-04-16T09:00:00Z", {}};
      if (n % 3 == 0 && !last_on_point[p].is_nil()) s.supersedes.push_back(last_on_point[p]);
      last_on_point[p] = r.event.id;
      r.event.action.value = std::move(s);
    }
    log.push_back(std::move(r));
  }
  return log;
}

const CahierVt& book() {
  static const CahierVt b = qv::bench::make_cahier_vt();
  return b;
}

void BM_ApplyActs(benchmark::State& state) {
  const auto log = make_log(book(), static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    CahierVt effective = apply_vt_acts(book(), log);
    benchmark::DoNotOptimize(effective);
  }
  state.counters["per_act"] = benchmark::Counter(static_cast<double>(state.iterations() * log.size()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CollaborationState(benchmark::State& state) {
  const auto log = make_log(book(), static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto points = vt_point_states(book(), log);
    auto lines = vt_summary_lines(book(), log);
    benchmark::DoNotOptimize(points);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["per_act"] = benchmark::Counter(static_cast<double>(state.iterations() * log.size()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ValidateOneAct(benchmark::State& state) {
  const auto log = make_log(book(), static_cast<std::size_t>(state.range(0)));
  Event act;
  for (const auto& r : log)
    if (action_as<Statement>(r)) act = r.event;
  act.id = id_of(0xfffff0);
  auto& s = std::get<Statement>(act.action.value);
  s.supersedes.clear();
  for (auto _ : state) {
    auto code = validate_vt_act(book(), log, act, act.actor, false);
    benchmark::DoNotOptimize(code);
  }
}

}  // namespace

BENCHMARK(BM_ApplyActs)->Apply(qv::bench::sizes<1000, 10000>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollaborationState)->Apply(qv::bench::sizes<1000, 10000>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateOneAct)->Apply(qv::bench::sizes<1000, 10000>)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
