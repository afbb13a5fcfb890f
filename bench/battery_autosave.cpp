// The live bench reading's autosave at the end of a 6-hour discharge read at one frame a second (21,600
// points, about 430 KB of text): `battery_live_autosave` posted through the `serve` front as the page sends
// it (JSON body, copy written beside the captures with CRLF line ends, replaced atomically), once per 30 s
// of reading, against the plainest correct way of keeping the saved copy current, a save at each of the 30
// frames of the same 30 s, measured in the same iterations. Reported: milliseconds per save, per 30 s of
// reading both ways, and the share of those 30 s the core spends saving.

#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "local_fronts.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kPoints = 6 * 3600;
constexpr int kFramesPer30s = 30;

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The recording's text as the page writes it: the bench header, three remarks, one line per point.
std::string recording_text(int points) {
  std::string out =
      "BANC  48V 50A 52.10V 42.00V 20.0A 28800s 1s 01/03/2026_08:00:00\nREM1 Courbe client: \nREM2 Testeur: \n"
      "REM3 Remarque: \n";
  out.reserve(out.size() + static_cast<std::size_t>(points) * 24);
  char line[64];
  for (int t = 0; t < points; ++t) {
    const double u = 52.1 - 9.0 * t / kPoints;
    std::snprintf(line, sizeof line, "%d %.2f %.1f %.1f\n", t, u, 20.0, 20.0 * t / 3600.0);
    out += line;
  }
  return out;
}

std::string body(int points) {
  return json{{"command", "battery_live_autosave"},
              {"args", {{"name", "decharge_20260301_08h00m00s"}, {"content", recording_text(points)}}}}
      .dump();
}

void BM_LiveAutosave6h(benchmark::State& st) {
  qv::bench::LocalApp local("battery-autosave");
  if (!local.ready()) {
    st.SkipWithError("setup failed");
    return;
  }
  qv::bench::ServedApp served(local.app(), false);
  if (!served.ready()) {
    st.SkipWithError("serve front failed");
    return;
  }
  // The last 30 s of the reading: the text grows by one point a frame.
  std::vector<std::string> bodies;
  for (int k = 0; k < kFramesPer30s; ++k) bodies.push_back(body(kPoints - kFramesPer30s + 1 + k));

  clock_type::duration once{}, each{};
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto reply = served.post("/ipc", bodies.back());
    auto t1 = clock_type::now();
    for (const std::string& b : bodies) {
      auto r = served.post("/ipc", b);
      if (!r || r->find("\"ok\"") == std::string::npos) {
        st.SkipWithError("save at a frame failed");
        return;
      }
    }
    auto t2 = clock_type::now();
    if (!reply || reply->find("\"ok\"") == std::string::npos) {
      st.SkipWithError("autosave failed");
      return;
    }
    bytes = bodies.back().size();
    once += t1 - t0;
    each += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["body_kib"] = static_cast<double>(bytes) / 1024;
  st.counters["save_ms"] = ms(once) / n;
  st.counters["per_30s_autosave_ms"] = ms(once) / n;
  st.counters["per_30s_save_each_frame_ms"] = ms(each) / n;
  st.counters["each_frame_vs_autosave"] = ms(each) / ms(once);
  st.counters["share_of_30s_pct"] = ms(once) / n / 30'000.0 * 100.0;
}
BENCHMARK(BM_LiveAutosave6h)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
