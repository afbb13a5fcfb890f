// The book rules on the large generated VT book (cahier_vt_book.hpp): the whole-book validation, and the
// change authorisation of a closed-book change (a reserve lifted and the pointages citing it resolved)
// and of an agent's change (one pointage filled). The authorisation compares its forms field by field in
// place; the baseline is the plainest correct way, the same rules with the forms built as whole copies of
// both books and compared. Both are timed in the same iterations; the ratio is a counter.

#include <benchmark/benchmark.h>

#include "thread_clock.hpp"

#include <chrono>
#include <ctime>
#include <string>

#include "cahier_vt_book.hpp"
#include "protocol/cahier_vt/authorization.hpp"
#include "protocol/cahier_vt/counts.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace {

using namespace qv::protocol::cahier_vt;

using Clock = qv::bench::ThreadClock;
using qv::bench::seconds;


const std::chrono::system_clock::time_point kNow = std::chrono::system_clock::now();

template <class T>
const T* first_with_id(const std::vector<T>& list, std::string_view id) {
  for (const T& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

// The closed-book rule with whole copies.
std::optional<std::string_view> closed_rule_by_copies(const CahierVt& next, const CahierVt& stored,
                                                      std::string_view actor) {
  if (!is_valid_cahier_vt(next)) return kCahierInvalid;
  for (const Reserve& r : stored.reserves) {
    if (!r.lift) continue;
    const Reserve* now = first_with_id(next.reserves, r.id);
    if (!now || now->lift != r.lift) return kCahierClosed;
  }
  std::set<std::uint32_t> lifted = lifted_reserve_numbers(next.reserves);
  for (std::uint32_t n : lifted_reserve_numbers(stored.reserves)) lifted.erase(n);
  if (closed_book_form(next, lifted) != closed_book_form(stored, lifted)) return kCahierClosed;
  return check_cahier_signatures(next, stored, actor, MissionContext{});
}

// The agent rules of a book whose state stays, with whole copies.
std::optional<std::string_view> agent_rule_by_copies(const CahierVt& next, const CahierVt& stored,
                                                     std::string_view actor) {
  if (!is_valid_cahier_vt(next)) return kCahierInvalid;
  if (auto code = check_cahier_signatures(next, stored, actor, MissionContext{})) return code;
  for (const Fiche& f : next.fiches)
    if (!first_with_id(stored.fiches, f.id) && f.created_by != actor) return kCahierSignatureForged;
  auto without_own = [&](CahierVt form) {
    std::erase_if(form.fiches, [&](const Fiche& f) { return f.created_by == actor; });
    return form;
  };
  if (without_own(agent_scope_form(next)) != without_own(agent_scope_form(stored))) return kCahierManagerRequired;
  for (const Fiche& own : stored.fiches) {
    if (own.created_by != actor) continue;
    bool content = !own.records.empty();
    for (const auto& row : own.installations) content = content || !row.cells.empty();
    if (!content) continue;
    const Fiche* now = first_with_id(next.fiches, own.id);
    if (!now || normalised_fiche_copy(*now) != normalised_fiche_copy(own)) return kCahierManagerRequired;
  }
  for (const Reserve& r : stored.reserves) {
    const Reserve* now = first_with_id(next.reserves, r.id);
    if (!now || now->number != r.number || (r.lift && now->lift != r.lift)) return kCahierManagerRequired;
  }
  return std::nullopt;
}

template <class Ours, class Theirs>
void compare(benchmark::State& state, Ours ours_fn, Theirs theirs_fn) {
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto a = ours_fn();
    auto t1 = Clock::now();
    auto b = theirs_fn();
    auto t2 = Clock::now();
    if (a != b) state.SkipWithError("the two ways disagree");
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["baseline_ms"] = theirs / n * 1e3;
  state.counters["speedup"] = theirs / ours;
}

// The validation has no second implementation to race; its reference is reading the same book from its
// stored text, the step that precedes it on every save.
void BM_ValidateBook(benchmark::State& state) {
  const CahierVt book = qv::bench::make_cahier_vt();
  const std::string text = cahier_vt_to_json(book);
  compare(
      state,
      [&] {
        if (auto m = validate_cahier_vt(book)) throw std::runtime_error(*m);
        return 0;
      },
      [&] { return cahier_vt_from_json(text) ? 0 : 1; });
}

// Reserve 2 of a closed book lifted by the manager, the pointages that cite it turned into "C".
void BM_AuthorizeClosedBookChange(benchmark::State& state) {
  CahierVt stored = qv::bench::make_cahier_vt();
  stored.state = "closed";
  CahierVt next = stored;
  next.updated_at = "2024-06-01T08:00:00+00:00";
  next.reserves[1].lift =
      Lift{"2024-06-01", "DURAND", "Responsable", "JDU", "", "acc-2", "Jean DURAND", "2024-06-01T08:00:00Z"};
  int resolved = 0;
  for (Fiche& f : next.fiches)
    for (auto& [key, r] : f.records)
      if (r.value == "R2") {
        r = Record{"C", "DURAND", "2024-06-01", "JDU", r.measure, "acc-2", "Jean DURAND", "2024-06-01T08:00:00Z", 2};
        ++resolved;
      }
  if (resolved == 0) state.SkipWithError("no pointage cites R2");
  compare(
      state, [&] { return check_cahier_change(next, &stored, "acc-2", ProjectRole::kVtManager, kNow); },
      [&] { return closed_rule_by_copies(next, stored, "acc-2"); });
}

// An agent fills one pointage of a sheet he did not create.
void BM_AuthorizeAgentScopeChange(benchmark::State& state) {
  const CahierVt stored = qv::bench::make_cahier_vt();
  CahierVt next = stored;
  next.updated_at = "2024-06-01T08:00:00+00:00";
  Record& r = next.fiches[300].records.begin()->second;
  r.value = "NC";
  r.date = "2024-06-01";
  compare(
      state, [&] { return check_cahier_change(next, &stored, "acc-1", ProjectRole::kAgent, kNow); },
      [&] { return agent_rule_by_copies(next, stored, "acc-1"); });
}

}  // namespace

BENCHMARK(BM_ValidateBook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuthorizeClosedBookChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuthorizeAgentScopeChange)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
