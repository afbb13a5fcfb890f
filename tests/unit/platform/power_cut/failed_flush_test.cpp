// Saves whose folder flush fails, under the forgetful page cache: a failed flush makes nothing durable, so the
// removal of a commit's journal is on the disk only once a later flush of its folder succeeds, and a cut before
// that brings the journal back, and the next open rolls the save back. A save is told done (with or without the
// disk's warning) only when a cut can no longer undo it; until then it is told written but not yet secured, and
// every save after it is refused with nothing written, until a flush of the folder succeeds again. A save of one
// statement, which commits itself, is told as a transaction's commit is.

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
// One statement outside a transaction: an entry of the plan editor's cache of a project.
json cache_entry(const std::string& project_id, const std::string& name) {
  return req("geo_cache", {{"projectId", project_id}, {"key", name}, {"value", {{"saved", name}}}});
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

constexpr std::string_view kRefusedHead = "Disque défaillant, enregistrement refusé : le disque du dossier « ";

// The answer to a save, by the warning sent before it. A refusal is the failing disk's, naming the data folder.
Told tell(qv::test::Child& ipc, const json& request, std::string* answered = nullptr) {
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
  if (answered != nullptr) *answered = reply;
  if (answer.contains("ok")) return told;
  const std::string message = answer["error"].value("message", "");
  EXPECT_TRUE(message.starts_with(kRefusedHead) && message.find("com.quentrovia.studio »") != std::string::npos)
      << reply;
  return Told::Refused;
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
    // A project (a transaction), or an entry of the plan editor's cache (one statement).
    bool project = true;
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
      // Every later save is refused, nothing written, until the disk flushes the folder again; then the next
      // save is told done, the flush made before it securing the one before.
      {"folder:2:on", {{"Poste A", true}, {"Poste B", true}, {"Poste C", false}}, {Told::Unsecured, Told::Refused, Told::Done}},
      // A save of one statement: told as a transaction's commit is, and refused as one is, either way round.
      {"folder:2:on", {{"Cache A", true, false}}, {Told::Unsecured}},
      {"folder:2:once", {{"Cache A", true, false}}, {Told::Kept}},
      {"folder:2:on", {{"Cache A", true, false}, {"Poste B", true}, {"Cache C", true, false}, {"Poste D", false}},
       {Told::Unsecured, Told::Refused, Told::Refused, Told::Done}},
      {"folder:2:on", {{"Poste A", true}, {"Cache B", true, false}, {"Cache C", false, false}},
       {Told::Unsecured, Told::Refused, Told::Done}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plan) + ", " + std::to_string(c.saves.size()) + " saves");
    qv::test::TempDir home("failed-flush");
    qv::test::TempDir records("failed-flush-records");
    const fs::path data = home.path() / "data" / "com.quentrovia.studio";
    const fs::path db = data / "quentrovia.sqlite";
    std::string project_id;
    {
      qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
      for (const auto& r : {kAdmin, kLogin}) {
        EXPECT_EQ(tell(ipc, r), Told::Done);
      }
      std::string first;
      EXPECT_EQ(tell(ipc, project("Poste 1"), &first), Told::Done);
      project_id = json::parse(first)["ok"].get<std::string>();
      EXPECT_EQ(tell(ipc, cache_entry(project_id, "Cache 0")), Told::Done);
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
        told.push_back(tell(ipc, s.project ? project(s.name) : cache_entry(project_id, s.name)));
      }
      cut(ipc);
    }
    cache.cut();
    ASSERT_EQ(told.size(), c.told.size());
    for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(named(told[i]), std::string(named(c.told[i]))) << c.saves[i].name;

    // The program started again normally: its open plays back whatever journal the cut brought back.
    std::string listed;
    std::vector<bool> there;
    {
      qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
      EXPECT_EQ(tell(ipc, kLogin), Told::Done);
      EXPECT_EQ(tell(ipc, req("list_projects"), &listed), Told::Done);
      EXPECT_NE(listed.find("\"Poste 1\""), std::string::npos) << listed;
      for (const Save& s : c.saves) {
        if (s.project) {
          there.push_back(listed.find("\"" + s.name + "\"") != std::string::npos);
          continue;
        }
        std::string read;
        EXPECT_EQ(tell(ipc, req("geo_cache", {{"projectId", project_id}, {"key", s.name}, {"value", nullptr}}), &read),
                  Told::Done);
        there.push_back(json::parse(read)["ok"].is_object());
      }
      end(ipc);
    }
    for (std::size_t i = 0; i < told.size(); ++i) {
      if (told[i] == Told::Done || told[i] == Told::Kept) {
        EXPECT_TRUE(there[i]) << c.saves[i].name << " told " << named(told[i]) << ", lost by the cut";
      }
      // Nothing of a refused save was written.
      if (told[i] == Told::Refused) {
        EXPECT_FALSE(there[i]) << c.saves[i].name;
      }
    }
    // The model holds: a save told unsecured and not flushed since is what the cut takes.
    if (told == std::vector<Told>{Told::Unsecured}) {
      EXPECT_FALSE(there[0]) << c.saves[0].name;
    }
    EXPECT_EQ(qv::test::sql_text(db, "PRAGMA integrity_check"), "ok");
  }
}

}  // namespace
}  // namespace unit_platform_power_cut_failed_flush
