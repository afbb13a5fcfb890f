// The `ipc` front of the built program: one request a line in, one reply a line out, one process state.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/helpers.hpp"

namespace unit_fronts_ipc_front {
namespace {

namespace fs = std::filesystem;

// QV_TEST_TMP, when set, takes the place of the system's temporary folder. The fresh id in the
// name gives each run a folder of its own, and the caller has to remove it.
fs::path scratch_dir() {
  const char* tmp = std::getenv("QV_TEST_TMP");
  fs::path base = tmp ? fs::path(tmp) : fs::temp_directory_path();
  fs::path dir = base / ("ipc-" + qv::new_id());
  fs::create_directories(dir);
  return dir;
}

// `status` keeps its -1 when the pipe cannot be opened, so a run that never started is not taken
// for an exit with 0.
struct IpcRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Feeds the script to `quentrovia-studio ipc` and collects its output lines.
IpcRun run_ipc(const std::string& script) {
  fs::path dir = scratch_dir();
  fs::path input = dir / "script.jsonl";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it as input.
  std::ofstream(input, std::ios::binary) << script;
  // Its own data and cache folders: the program never writes into the user's real ones.
  std::string command = "env XDG_DATA_HOME='" + (dir / "data").string() + "' XDG_CACHE_HOME='" +
                        (dir / "cache").string() + "' '" + QV_BINARY + "' ipc < '" + input.string() + "' 2>/dev/null";
  IpcRun run;
  // popen gives one direction only, here the program's output, hence the script handed over
  // through a file.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  // pclose waits for the end and gives a wait status, not the exit code: on Linux an exit with 3
  // arrives as 768, from which WEXITSTATUS takes 3. Output is read to its end first, as a program
  // still writing could block on a full pipe.
  int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  // Removed only after pclose, once the command that used the folder has ended.
  fs::remove_all(dir);
  return run;
}

TEST(IpcFront, AnswersEveryLineAndGoesOnAfterMalformedInput) {
  const std::string script =
      "{\"command\":\"abcdef\",\"args\":{}}\n"
      "{\"command\":\"maintenance_save\",\"args\":{}}\n"
      "{\"command\":\n"
      "{\"command\":\"cloud_login_resume\",\"args\":{\"x\":1}}\n"
      "\n"
      "[1,2]\n"
      "{\"args\":{}}\n"
      "{\"command\":\"cloud_company_conflicts\",\"args\":{}}\n"
      "{\"command\":\"login\",\"args\":{\"username\":\"admin\"}}\n"
      "{\"command\":\"management_collection_cancel\"}\n"
      "{\"command\":\"management_collection_cancel\",\"args\":{\"id\":\"c-1\"}}\n"
      // Two commands in one request: neither runs.
      "{\"command\":\"management_collection_cancel\",\"args\":{\"x\":{\"command\":1}},\"comm\\u0061nd\":\"cloud_login_resume\"}\n"
      "{\"args\":{},\"command\":\"bootstrap\",\"args\":{}}\n";
  IpcRun run = run_ipc(script);
  EXPECT_EQ(run.status, 0);
  // Column 11 in the third reply is the length of `{"command":`, where that line stops.
  const std::vector<std::string> expected = {
      R"({"error":"Command abcdef not found"})",
      "{\"error\":\"invalid args `projectId` for command `maintenance_save`: "
      "command maintenance_save missing required key projectId\"}",
      "{\"error\":\"Requête illisible : EOF while parsing a value at line 1 column 11\"}",
      R"({"ok":null})",
      R"({"error":"Requête invalide : un objet {\"command\":…,\"args\":{…}} est attendu."})",
      R"({"error":"Requête invalide : un objet {\"command\":…,\"args\":{…}} est attendu."})",
      R"({"ok":[]})",
      "{\"error\":\"invalid args `password` for command `login`: command login missing required key password\"}",
      "{\"error\":\"invalid args `id` for command `management_collection_cancel`: "
      "command management_collection_cancel missing required key id\"}",
      R"({"ok":null})",
      R"({"error":"Requête invalide : la clé « command » apparaît deux fois."})",
      R"({"error":"Requête invalide : la clé « args » apparaît deux fois."})",
  };
  EXPECT_EQ(run.lines, expected);
}

TEST(IpcFront, EndOfInputEndsTheProgramCleanly) {
  IpcRun run = run_ipc("");
  // An empty `lines` alone would also fit a program that failed to start; the status tells them
  // apart.
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.lines.empty());
}

}  // namespace

}  // namespace unit_fronts_ipc_front
