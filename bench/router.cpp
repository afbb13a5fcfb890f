// Routing a command name: the router's table against a hash map of the same names, in the same run.
// The counter "ratio_vs_unordered_map" is the router's time per lookup over the map's (below 1: faster).

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "router/router.hpp"

namespace {

using qv::router::Command;

// Every name once, then near misses: wrong case, trailing space, unknown names of each length band.
std::vector<std::string> probe_names() {
  std::vector<std::string> names;
  for (const auto& c : qv::router::command_table()) names.emplace_back(c.name);
  for (std::string miss : {"Login", "login ", "abcdef", "", "management_collection_cancelx", "maintenance_sav",
                           "geo_lists", "cloud_login_resumes", "Maintenance_save", "project_knowledge_recordz"}) {
    names.push_back(miss);
  }
  return names;
}

const std::unordered_map<std::string_view, const Command*>& hash_map() {
  static const auto map = [] {
    std::unordered_map<std::string_view, const Command*> m;
    for (const auto& c : qv::router::command_table()) m.emplace(c.name, &c);
    return m;
  }();
  return map;
}

template <class Lookup>
double nanoseconds_per_lookup(const std::vector<std::string>& names, int rounds, Lookup lookup) {
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& n : names) benchmark::DoNotOptimize(lookup(std::string_view(n)));
  }
  std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / (static_cast<double>(rounds) * static_cast<double>(names.size()));
}

const Command* router_lookup(std::string_view name) { return qv::router::find_command(name); }

const Command* map_lookup(std::string_view name) {
  const auto& m = hash_map();
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

// Both lookups timed side by side, interleaved so that both see the same machine load.
void BM_FindCommandVersusMap(benchmark::State& state) {
  const auto names = probe_names();
  router_lookup("login");
  map_lookup("login");
  double router_ns = 0;
  double map_ns = 0;
  for (auto _ : state) {
    router_ns += nanoseconds_per_lookup(names, 50, router_lookup);
    map_ns += nanoseconds_per_lookup(names, 50, map_lookup);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["router_ns"] = router_ns / n;
  state.counters["unordered_map_ns"] = map_ns / n;
  state.counters["ratio_vs_unordered_map"] = map_ns > 0 ? router_ns / map_ns : 0;
}
BENCHMARK(BM_FindCommandVersusMap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
