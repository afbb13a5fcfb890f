#pragma once
// The update service as the page reaches it: the program's own start-up in a private home, the ipc front run
// in the test process (events kept), the loopback update host, a notifier and a restart that only record.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "fakes/update_host.hpp"
#include "fronts/ipc_front.hpp"
#include "platform/notifications.hpp"
#include "startup/setup.hpp"
#include "support/temp_dir.hpp"
#include "updates/updates.hpp"

namespace qv::updates_test {

namespace fs = std::filesystem;
using nlohmann::json;

class RecordingNotifier : public platform::DesktopNotifier {
 public:
  void notify(std::string_view title, std::string_view body) override { (void)show(title, body); }
  bool show(std::string_view title, std::string_view body) override {
    shown.emplace_back(std::string(title) + "|" + std::string(body));
    return available;
  }
  std::vector<std::string> shown;
  bool available = true;
};

// A ZIP package made by python3's zipfile: `files` name → content; `links` name → target (stored as links).
inline void make_package(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files,
                         const std::vector<std::pair<std::string, std::string>>& links = {}) {
  json spec = {{"files", json::array()}, {"links", json::array()}};
  for (const auto& [n, c] : files) spec["files"].push_back({n, c});
  for (const auto& [n, t] : links) spec["links"].push_back({n, t});
  const fs::path spec_file = path.string() + ".json";
  std::ofstream(spec_file) << spec.dump();
  const std::string script =
      "import json,sys,zipfile\n"
      "spec=json.load(open(sys.argv[2]))\n"
      "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
      "for n,c in spec['files']:\n"
      "  i=zipfile.ZipInfo(n); i.external_attr=(0o100755 if n.endswith('studio') else 0o100644)<<16; "
      "i.compress_type=zipfile.ZIP_DEFLATED; z.writestr(i,c)\n"
      "for n,t in spec['links']:\n"
      "  i=zipfile.ZipInfo(n); i.external_attr=0o120777<<16; z.writestr(i,t)\n"
      "z.close()\n";
  const fs::path script_file = path.string() + ".py";
  std::ofstream(script_file) << script;
  auto [ok, out] = fakes::run_command("python3 '" + script_file.string() + "' '" + path.string() + "' '" +
                                      spec_file.string() + "'");
  ASSERT_TRUE(ok) << out;
}

class UpdateService : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    app.runtime = &runtime;
    app.legacy_mode = true;
    auto ready = startup::setup_local_services(app, services);
    ASSERT_TRUE(ready) << (ready ? "" : ready.error());
    peers = host.peers();
    app.peers = &peers;
    service().notifier = &notifier;
    service().restart = [this] { ++restarts; };
    fs::create_directories(home.path() / "app");
    std::ofstream(program) << "ancien programme";
    std::ofstream(home.path() / "app" / "libqv_core.so") << "ancienne bibliothèque";
    service().executable = program;
  }
  void TearDown() override {
    runtime.drain();
    // The pause of a finished installation belongs to the process it restarts.
    app.state->process.resume_writes();
  }

  // Every line the front wrote: replies and events, in order.
  std::vector<json> run(const std::vector<json>& requests) {
    std::stringstream in;
    for (const auto& r : requests) in << r.dump() << '\n';
    std::ostringstream out;
    EXPECT_EQ(run_ipc(app, in, out), 0);
    std::vector<json> lines;
    std::istringstream read(out.str());
    for (std::string line; std::getline(read, line);) lines.push_back(json::parse(line));
    return lines;
  }
  // The reply to one command (events left out).
  json call(const std::string& command, json args = json::object()) {
    for (auto& line : run({{{"command", command}, {"args", std::move(args)}}})) {
      if (!line.contains("event")) return line;
    }
    return nullptr;
  }
  static std::string error_of(const json& reply) {
    if (!reply.contains("error")) return "(no error) " + reply.dump();
    const json& e = reply["error"];
    return e.is_string() ? e.get<std::string>() : e["message"].get<std::string>();
  }
  updates::Service& service() { return *updates::service_of(app); }
  json journal_on_disk() { return json::parse(fakes::read_text(app.data_dir / "updates" / "state.json")); }
  fs::path package_file(const std::string& name) { return home.path() / name; }

  qv::test::TempDir home{"updates"};
  fakes::UpdateHost host{home.path() / "host"};
  platform::PeerSettings peers;
  RecordingNotifier notifier;
  Runtime runtime{2};
  App app;
  startup::LocalServices services;
  fs::path program = home.path() / "app" / "quentrovia-studio";
  int restarts = 0;
};

}  // namespace qv::updates_test
