// The live bench reading's autosave at the end of a 6-hour discharge read at one frame a second (21,600
// points, about 430 KB of text): `battery_live_autosave` posted through the `serve` front as the page sends
// it (JSON body, copy written beside the captures with CRLF line ends, replaced atomically), once per 30 s
// of reading, against the same save done the plainest correct way, in the same iterations: the same body
// carried by the same listener's plain echo route, read as JSON, its line ends converted, and written through
// a temporary file flushed and renamed over the copy. Reported: the minimum and median of a save both ways and
// their ratio.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "local_fronts.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kPoints = 6 * 3600;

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

// The copy replaced the plainest way: a temporary file beside it, written, flushed and renamed over it.
bool write_copy(const std::filesystem::path& path, const std::string& text) {
  const std::string temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temporary.c_str(), path.c_str()) == 0;
}

void BM_LiveAutosave6h(benchmark::State& st) {
  qv::bench::LocalApp local("battery-autosave");
  if (!local.ready()) {
    st.SkipWithError("setup failed");
    return;
  }
  qv::bench::ServedApp served(local.app(), true);
  if (!served.ready()) {
    st.SkipWithError("serve front failed");
    return;
  }
  const std::filesystem::path plain_copy = local.dir() / "plain-decharge.txt";
  // The text at the end of the reading.
  const std::string request = body(qv::bench::sized(kPoints, 600));

  qv::bench::SideBySide times;
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto reply = served.post("/ipc", request);
    auto t1 = clock_type::now();
    auto echoed = served.post("/__echo", request);
    bool written = false;
    if (echoed) {
      const auto value = json::parse(*echoed, nullptr, false);
      if (!value.is_discarded()) {
        std::string text;
        for (const char c : value["args"]["content"].get_ref<const std::string&>()) {
          if (c == '\n') text += '\r';
          text += c;
        }
        written = write_copy(plain_copy, text);
      }
    }
    auto t2 = clock_type::now();
    if (!reply || reply->find("\"ok\"") == std::string::npos || !written) {
      st.SkipWithError(written ? "autosave failed" : "plain save failed");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  st.counters["body_kib"] = static_cast<double>(request.size()) / 1024;
  times.report(st, "autosave", "plain_save");
}
BENCHMARK(BM_LiveAutosave6h)->Iterations(qv::bench::iterations(20))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
