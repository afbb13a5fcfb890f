// Saves whose folder flush fails, under the forgetful page cache: a failed flush makes nothing durable, so the
// removal of a commit's journal is on the disk only once a later flush of its folder succeeds, and a cut before
// that brings the journal back, and the next open rolls the save back. A save is told done (with or without the
// disk's warning) only when a cut can no longer undo it; until then it, and every save after it, is told written
// but not yet secured.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/program_child.hpp"
#include "support/temp_dir.hpp"
#include "support/volatile_cache.hpp"

namespace unit_platform_power_cut_failed_flush {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

const json kAdmin = req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
const json kLogin = req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}});
json project(const std::string& name) {
  return req("save_project",
             {{"input", {{"name", name}, {"number", "N-" + name}, {"status", "active"}, {"details", json::object()}}}});
}

enum class Told { Done, Kept, Unsecured, Refused };

const char* named(Told t) {
  switch (t) {
    case Told::Done: return "done";
    case Told::Kept: return "done, with the disk's warning";
    case Told::Unsecured: return "written, not yet secured";
    case Told::Refused: return "refused";
  }
  return "?";
}

fs::path io_faults_library() { return fs::path(QV_BINARY).parent_path() / "libqv_test_io_faults.so"; }

// The answer to a save, by the warning sent before it.
Told tell(qv::test::Child& ipc, const json& request) {
  const std::string line = request.dump() + "\n";
  EXPECT_EQ(::write(ipc.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  Told told = Told::Done;
  std::string reply = ipc.line();
  for (; reply.starts_with("{\"event\""); reply = ipc.line()) {
    const json event = json::parse(reply);
    if (event["event"] != "storage-warning") continue;
    const std::string title = event["payload"].value("title", "");
    EXPECT_TRUE(title == "Enregistrement effectué" || title == "Enregistrement non sécurisé") << reply;
    told = title == "Enregistrement non sécurisé" ? Told::Unsecured : Told::Kept;
  }
  const json answer = json::parse(reply, nullptr, false);
  return answer.contains("ok") ? told : Told::Refused;
}

void end(qv::test::Child& ipc) {
  ::close(ipc.in);
  ipc.in = -1;
  EXPECT_EQ(ipc.wait_exit(std::chrono::seconds(20)), 0);
}

// The power goes: no flush, no clean end.
void cut(qv::test::Child& ipc) {
  ::kill(ipc.pid, SIGKILL);
  ::waitpid(ipc.pid, nullptr, 0);
  ipc.pid = -1;
}

TEST(PowerCut, ASaveWhoseFolderFlushFailedIsToldDoneOnlyOnceACutCannotUndoIt) {
  struct Save {
    std::string name;
    // Whether the disk flushes the data folder while it is made (from then on).
    bool flushes_fail;
  };
  struct Case {
    const char* plan;  // of the data folder's flushes, counted from the first save
    std::vector<Save> saves;
    // What each save is told.
    std::vector<Told> told;
  };
  // A commit flushes the folder when its journal is created, then when it is removed; the answer flushes it again
  // after a failed removal's flush.
  const Case cases[] = {
      // The removal's flush fails, the one made again succeeds: on the disk, told done with the warning.
      {"folder:2:once", {{"Poste A", true}}, {Told::Kept}},
      // No flush succeeds after the journal's creation: a cut brings the journal back.
      {"folder:2:on", {{"Poste A", true}}, {Told::Unsecured}},
      // Every save is told so until the disk flushes the folder again; then the next save is told done, and its
      // own flush secures those before it.
      {"folder:2:on", {{"Poste A", true}, {"Poste B", true}, {"Poste C", false}}, {Told::Unsecured, Told::Unsecured, Told::Done}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plan) + ", " + std::to_string(c.saves.size()) + " saves");
    qv::test::TempDir home("failed-flush");
    qv::test::TempDir records("failed-flush-records");
    const fs::path data = home.path() / "data" / "com.quentrovia.studio";
    const fs::path db = data / "quentrovia.sqlite";
    {
      qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
      for (const auto& r : {kAdmin, kLogin, project("Poste 1")}) {
        EXPECT_EQ(tell(ipc, r), Told::Done);
      }
      end(ipc);
    }
    qv::test::VolatileCache cache(home.path(), records.path() / "store");
    cache.take_as_durable();
    std::vector<std::string> env = cache.environment();
    const fs::path flag = records.path() / "flushes-fail";
    for (auto& v : env)
      if (v.starts_with("LD_PRELOAD=")) v = "LD_PRELOAD=" + io_faults_library().string() + ":" + v.substr(11);
    env.insert(env.end(), {std::string("QV_TEST_FSYNC=") + c.plan, "QV_TEST_FSYNC_PATH=" + fs::canonical(data).string(),
                           "QV_TEST_FSYNC_FLAG=" + flag.string(), "QV_TEST_FSYNC_LOST=1"});
    std::vector<Told> told;
    {
      qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"}, env);
      EXPECT_EQ(tell(ipc, kLogin), Told::Done);
      for (const Save& s : c.saves) {
        if (s.flushes_fail) std::ofstream(flag).close();
        else fs::remove(flag);
        told.push_back(tell(ipc, project(s.name)));
      }
      cut(ipc);
    }
    cache.cut();
    ASSERT_EQ(told.size(), c.told.size());
    for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(named(told[i]), std::string(named(c.told[i]))) << c.saves[i].name;

    // The program started again normally: its open plays back whatever journal the cut brought back.
    std::string listed;
    {
      qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
      EXPECT_EQ(tell(ipc, kLogin), Told::Done);
      const std::string line = req("list_projects").dump() + "\n";
      EXPECT_EQ(::write(ipc.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      for (listed = ipc.line(); listed.starts_with("{\"event\""); listed = ipc.line()) {
      }
      EXPECT_NE(listed.find("\"Poste 1\""), std::string::npos) << listed;
      end(ipc);
    }
    for (std::size_t i = 0; i < told.size(); ++i) {
      const bool there = listed.find("\"" + c.saves[i].name + "\"") != std::string::npos;
      if (told[i] == Told::Done || told[i] == Told::Kept) {
        EXPECT_TRUE(there) << c.saves[i].name << " told " << named(told[i]) << ", lost by the cut";
      }
    }
    // The model holds: a save told unsecured and not flushed since is what the cut takes.
    if (told == std::vector<Told>{Told::Unsecured}) {
      EXPECT_EQ(listed.find("\"Poste A\""), std::string::npos);
    }
    EXPECT_EQ(qv::test::sql_text(db, "PRAGMA integrity_check"), "ok");
  }
}

}  // namespace
}  // namespace unit_platform_power_cut_failed_flush
