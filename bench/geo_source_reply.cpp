// `geo_source` answering a 20 MB plan source through the `serve` front as a binary reply (the raw bytes as an
// application/octet-stream body), against the same read answered as Base64 JSON, the form it had before
// binary replies: the same command run through the same bridge on one plain loopback HTTP listener, once
// written as bytes and once as the {"ok":{"bytes":"<Base64>"}} envelope, the client decoding the Base64 back
// to bytes as the page must. Measured in the same iterations; the real `serve` front is timed too.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "fronts/bridge.hpp"

#include "local_fronts.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using nlohmann::json;

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_TwentyMegabyteSourceReply(benchmark::State& st) {
  qv::bench::LocalApp local("geo-source");
  if (!local.ready()) {
    st.SkipWithError("setup failed");
    return;
  }
  qv::App& app = local.app();
  std::string pdf = "%PDF-1.7\n";
  pdf.reserve(20'000'000);
  for (std::uint32_t x = 1; pdf.size() < 20'000'000;) {
    x = x * 1664525u + 1013904223u;
    pdf.push_back(static_cast<char>(x >> 24));
  }
  const fs::path file = local.dir() / "plan.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::optional<json> project = local.admin_project(), source;
  if (!project || !(source = local.call("geo_import", {{"projectId", *project}, {"path", file.string()}}))) {
    st.SkipWithError("fixture");
    return;
  }
  const std::string body =
      json{{"command", "geo_source"}, {"args", {{"projectId", *project}, {"id", source->at("id")}}}}.dump();

  qv::bench::ServedApp served_app(app, false);
  if (!served_app.ready()) {
    st.SkipWithError("bind failed");
    return;
  }

  // The same bridge call on a plain listener, answered in either form.
  httplib::Server plain;
  plain.set_tcp_nodelay(true);
  plain.Post("/bytes", [&app](const httplib::Request& req, httplib::Response& res) {
    auto r = qv::fronts::run_command_reply(app, std::move(*qv::fronts::parse_request(req.body)));
    res.set_header("Content-Type", r.is_bytes() ? "application/octet-stream" : "application/json");
    res.body = std::move(r);
  });
  plain.Post("/base64", [&app](const httplib::Request& req, httplib::Response& res) {
    res.set_content(qv::fronts::run_command(app, std::move(*qv::fronts::parse_request(req.body))), "application/json");
  });
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  std::jthread plain_loop([&] { plain.listen_after_bind(); });
  while (!plain.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  qv::bench::RawClient plain_client(plain_port);

  clock_type::duration serve{}, bytes{}, base64{}, base64_transfer{};
  std::size_t base64_reply = 0;
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto via_serve = served_app.post("/ipc", body);
    auto t1 = clock_type::now();
    auto as_bytes = plain_client.post("/bytes", "", body);
    auto t2 = clock_type::now();
    auto as_text = plain_client.post("/base64", "", body);
    auto t_text = clock_type::now();
    std::optional<std::vector<std::uint8_t>> decoded;
    if (as_text) decoded = qv::base64_decode(json::parse(*as_text).at("ok").at("bytes").get_ref<const std::string&>());
    auto t3 = clock_type::now();
    if (!via_serve || *via_serve != pdf || !as_bytes || *as_bytes != pdf || !decoded ||
        std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()) != pdf) {
      st.SkipWithError("unexpected reply");
      break;
    }
    base64_reply = as_text->size();
    serve += t1 - t0;
    bytes += t2 - t1;
    base64 += t3 - t2;
    base64_transfer += t_text - t2;
  }
  plain.stop();

  const double n = static_cast<double>(st.iterations());
  st.counters["source_mb"] = static_cast<double>(pdf.size()) / 1e6;
  st.counters["base64_reply_mb"] = static_cast<double>(base64_reply) / 1e6;
  st.counters["serve_bytes_ms"] = ms(serve) / n;
  st.counters["plain_bytes_ms"] = ms(bytes) / n;
  st.counters["plain_base64_json_ms"] = ms(base64) / n;
  st.counters["plain_base64_unparsed_ms"] = ms(base64_transfer) / n;  // the text received, not yet decoded
  st.counters["base64_vs_bytes"] = ms(base64) / ms(bytes);
}
BENCHMARK(BM_TwentyMegabyteSourceReply)
    ->Iterations(qv::bench::iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
