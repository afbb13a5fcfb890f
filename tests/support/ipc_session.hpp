#pragma once
// Drives the built program's ipc front from tests: a script of requests in, the reply lines out, on a
// fresh data folder; and plain SQL on the database it left behind.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "support/temp_dir.hpp"

namespace qv::test {

namespace fs = std::filesystem;
using nlohmann::json;

inline json req(std::string command, json args = json::object()) {
  return {{"command", std::move(command)}, {"args", std::move(args)}};
}

inline std::string error_line(const std::string& code, const std::string& message) {
  return json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// What the sessions run under `home` wrote to the program's log file.
inline std::string program_log(const fs::path& home) {
  std::string out;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename() != "quentrovia-studio.log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// The reply lines of one ipc session, as written, events left out: one per request.
struct IpcRun {
  std::vector<std::string> lines;
  std::vector<json> replies;  // the same lines, parsed
};

// One ipc session with XDG_DATA_HOME and XDG_CACHE_HOME under `home`; legacy-migration (local) mode unless
// told otherwise. The requests as written text, one line each (for what a JSON value cannot hold, such as a
// repeated key).
inline IpcRun run_ipc_lines(const fs::path& home, const std::vector<std::string>& requests, bool legacy = true) {
  const fs::path in = home / "script.jsonl";
  const fs::path out = home / "replies.jsonl";
  {
    std::ofstream f(in, std::ios::trunc);
    for (const auto& r : requests) f << r << '\n';
  }
  const std::string cmd = "env XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CACHE_HOME='" +
                          (home / "cache").string() + "' '" + QV_BINARY + "' ipc" +
                          (legacy ? " --legacy-migration" : "") + " < '" + in.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  IpcRun run;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    auto v = json::parse(line);
    if (v.contains("event")) continue;
    run.replies.push_back(std::move(v));
    run.lines.push_back(line);
  }
  EXPECT_EQ(run.lines.size(), requests.size());
  run.lines.resize(requests.size());
  run.replies.resize(requests.size());
  return run;
}

inline IpcRun run_ipc(const fs::path& home, const std::vector<json>& requests, bool legacy = true) {
  std::vector<std::string> lines;
  for (const auto& r : requests) lines.push_back(r.dump());
  return run_ipc_lines(home, lines, legacy);
}

// The local database a session wrote below `root`.
inline fs::path find_database(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename() == "quentrovia.sqlite") return e.path();
  return {};
}

// Runs the statements of `text` on the database between two sessions; answers the rows of the last one as text
// (NULL as "").
inline std::vector<std::vector<std::string>> sql_rows(const fs::path& db, const std::string& text) {
  sqlite3* h = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
    sqlite3_close(h);
    ADD_FAILURE() << "cannot open " << db;
    return rows;
  }
  const char* tail = text.c_str();
  while (tail && *tail) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, tail, -1, &st, &tail), SQLITE_OK) << sqlite3_errmsg(h);
    if (!st) break;
    rows.clear();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto t = sqlite3_column_text(st, i);
        row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(std::move(row));
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(h);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return rows;
}

// The first column of the first row of the last statement, or "".
inline std::string sql_text(const fs::path& db, const std::string& text) {
  auto rows = sql_rows(db, text);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

}  // namespace qv::test
