// Several programs on one data folder in local mode: one imports PDFs into the library while another one
// imports its own and a third is started and closed again and again. The start's sweep and each import's own
// sweep remove what no committed row names; none may take an object another process is between writing and
// naming.

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "platform/file_lock.hpp"
#include "support/ipc_session.hpp"
#include "unit/platform/power_cut/power_cut.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_second_process_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;
using qv::test::TempDir;

const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};

// One program on the folder of `home`, reading `lines`; its exit status and its reply lines (events left out).
struct ProgramRun {
  int status = -1;
  std::vector<json> replies;
};

ProgramRun run_program(const fs::path& home, const std::string& tag, const std::vector<json>& lines) {
  const fs::path in = home / ("in-" + tag + ".jsonl");
  const fs::path out = home / ("out-" + tag + ".jsonl");
  {
    std::ofstream f(in, std::ios::trunc);
    for (const auto& l : lines) f << l.dump() << '\n';
  }
  const std::string cmd = "env XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CACHE_HOME='" +
                          (home / "cache").string() + "' '" + QV_BINARY + "' ipc --legacy-migration < '" +
                          in.string() + "' > '" + out.string() + "' 2>/dev/null";
  ProgramRun run;
  const int rc = std::system(cmd.c_str());
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) {
    auto v = json::parse(line, nullptr, false);
    if (v.is_discarded() || v.contains("event")) continue;
    run.replies.push_back(std::move(v));
  }
  return run;
}

TEST(SecondProcess, NoAnsweredImportLosesItsPdfWhileOtherProgramsStartAndImport) {
  TempDir home("second-process-imports");
  auto first = run_program(home.path(), "setup",
                           {req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}})});
  ASSERT_EQ(first.replies.size(), 1u);
  ASSERT_TRUE(first.replies[0].contains("ok")) << first.replies[0].dump();
  const fs::path db = qv::test::find_database(home.path() / "data");
  ASSERT_FALSE(db.empty());
  const fs::path objects = db.parent_path() / "reference-objects";
  const std::string admin = qv::test::sql_text(db, "SELECT id FROM users WHERE username='admin'");

  // Two importers of 30 PDFs each, every PDF its own notice and its own content.
  constexpr int kImporters = 2;
  constexpr int kEach = 30;
  std::vector<std::vector<json>> scripts(kImporters);
  std::vector<std::vector<std::string>> digests(kImporters);
  std::string notices;
  for (int p = 0; p < kImporters; ++p) {
    scripts[p].push_back(req("login", kAdminLogin));
    for (int i = 0; i < kEach; ++i) {
      const std::string n = std::to_string(p) + "-" + std::to_string(i);
      notices += "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES('d" +
                 n + "','IN " + n + "','Notice " + n + "','" + admin + "','t','" + admin + "','t');" +
                 "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
                 "updated_at) VALUES('e" + n + "','d" + n + "','v1','{\"versionDate\":\"2024-05-01\"}','" + admin +
                 "','t','" + admin + "','t');";
      // Some size, so that writing and reading back each object takes a while.
      const std::string pdf = qv::test::plain_pdf(1 + i % 3, "/QvRank " + std::to_string(p * 1000 + i) + " ",
                                                  {"<< /Note (" + std::string(200'000, 'a' + p) + ") >>"});
      const fs::path file = home.path() / ("notice-" + n + ".pdf");
      qv::test::write_all(file, pdf);
      digests[p].push_back(qv::sha256_hex(std::string_view(pdf)));
      scripts[p].push_back(req("attach_reference_pdf",
                               {{"edition", "e" + n}, {"revision", 1}, {"path", file.string()}, {"reuse", false}}));
    }
  }
  qv::test::sql_text(db, notices);

  std::vector<ProgramRun> imports(kImporters);
  std::atomic<int> running{kImporters};
  std::vector<std::thread> importers;
  for (int p = 0; p < kImporters; ++p)
    importers.emplace_back([&, p] {
      imports[p] = run_program(home.path(), "import-" + std::to_string(p), scripts[p]);
      --running;
    });
  // Started and closed while the imports run: each start sweeps the store when it may.
  std::vector<ProgramRun> starts;
  while (running > 0 || starts.size() < 3)
    starts.push_back(run_program(home.path(), "start-" + std::to_string(starts.size()), {req("bootstrap")}));
  for (auto& t : importers) t.join();

  for (std::size_t s = 0; s < starts.size(); ++s) {
    SCOPED_TRACE("start " + std::to_string(s));
    EXPECT_EQ(starts[s].status, 0);
    EXPECT_EQ(starts[s].replies.size(), 1u);
    if (!starts[s].replies.empty()) {
      EXPECT_TRUE(starts[s].replies[0].contains("ok")) << starts[s].replies[0].dump();
    }
  }
  for (int p = 0; p < kImporters; ++p) {
    ASSERT_EQ(imports[p].replies.size(), static_cast<std::size_t>(kEach + 1)) << p;
    ASSERT_TRUE(imports[p].replies[0].contains("ok")) << imports[p].replies[0].dump();
    for (int i = 0; i < kEach; ++i) {
      SCOPED_TRACE("import " + std::to_string(p) + "-" + std::to_string(i));
      const json& reply = imports[p].replies[i + 1];
      // No import is refused because another program started or imported meanwhile.
      EXPECT_TRUE(reply.contains("ok")) << reply.dump();
      if (!reply.contains("ok")) continue;
      EXPECT_EQ(reply["ok"]["sha256"], digests[p][i]);
      EXPECT_EQ(qv::test::sql_text(db, "SELECT sha256 FROM reference_files WHERE id='" +
                                           reply["ok"]["id"].get<std::string>() + "'"),
                digests[p][i]);
      const fs::path object = objects / (digests[p][i] + ".pdf");
      EXPECT_TRUE(fs::exists(object));
      if (fs::exists(object)) {
        EXPECT_EQ(qv::sha256_hex(std::string_view(qv::test::read_all(object))), digests[p][i]);
      }
    }
  }
  // Nothing but the named objects is left once a start had the folder to itself.
  auto alone = run_program(home.path(), "alone", {req("bootstrap")});
  ASSERT_EQ(alone.replies.size(), 1u);
  EXPECT_TRUE(alone.replies[0].contains("ok")) << alone.replies[0].dump();
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(objects)) ++entries;
  EXPECT_EQ(entries, static_cast<std::size_t>(kImporters * kEach));
}

// A library backup of another program holds the notes' folder from its note to its end; the note may name a
// folder just made and not yet locked. A start meanwhile leaves both; the first start after it removes what a
// cut left.
TEST(SecondProcess, AStartLeavesTheBackupAnotherProgramIsWriting) {
  TempDir home("second-process-backup");
  TempDir destination("second-process-backup-dest");
  auto first = run_program(home.path(), "setup", {req("bootstrap")});
  ASSERT_EQ(first.replies.size(), 1u);
  const fs::path db = qv::test::find_database(home.path() / "data");
  ASSERT_FALSE(db.empty());
  const fs::path notes = db.parent_path() / "reference-backups-pending";
  fs::create_directories(notes);
  const std::string id = "0a1b2c3d-0000-4000-8000-000000000001";
  const fs::path building = destination.path() / (".quentrovia-backup-" + id + ".partial");
  qv::test::write_all(notes / id, building.string());
  fs::create_directories(building);
  {
    auto writing = qv::platform::FolderLock::share(notes);
    ASSERT_TRUE(writing);
    auto meanwhile = run_program(home.path(), "meanwhile", {req("bootstrap")});
    ASSERT_EQ(meanwhile.replies.size(), 1u);
    EXPECT_TRUE(meanwhile.replies[0].contains("ok")) << meanwhile.replies[0].dump();
    EXPECT_TRUE(fs::exists(notes / id));
    EXPECT_TRUE(fs::exists(building));
  }
  auto after = run_program(home.path(), "after", {req("bootstrap")});
  ASSERT_EQ(after.replies.size(), 1u);
  EXPECT_FALSE(fs::exists(notes / id));
  EXPECT_FALSE(fs::exists(building));
}

// The share on the notes' folder is the backup's own, held from its note to its end: while program A writes a
// library backup (stopped here in the middle of it), program B's start sweeps nothing, not even the note and the
// folder an earlier backup left when it was cut. Once A has answered, the next start removes those.
TEST(SecondProcess, ABackupBeingWrittenHoldsOffAnotherProgramsStartSweep) {
  qv::power_cut::Home home;
  {
    auto p = home.start();
    ASSERT_TRUE(p->ready());
    p->ok("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
    EXPECT_EQ(p->stop(), 0);
  }
  // Enough of the library's own tables for its copy to take a while.
  qv::test::sql_rows(home.database(),
                     "CREATE TABLE reference_padding(x BLOB); INSERT INTO reference_padding VALUES(zeroblob(24000000))");
  auto a = home.start();
  ASSERT_TRUE(a->ready());
  a->ok("login", kAdminLogin);
  // What a backup cut short left (after A's own start, which would have removed it): its note and its folder,
  // in another destination.
  const fs::path notes = home.data() / "reference-backups-pending";
  fs::create_directories(notes);
  const std::string cut_id = "0a1b2c3d-0000-4000-8000-000000000002";
  const fs::path cut = home.path() / "elsewhere" / (".quentrovia-backup-" + cut_id + ".partial");
  fs::create_directories(cut);
  qv::test::write_all(notes / cut_id, cut.string());
  json answer;
  std::thread caller([&] { answer = a->call("backup_reference_library", {{"destination", home.exports().string()}}); });
  // A resumes on every way out, so that its answer comes and the caller ends.
  struct Resume {
    pid_t pid;
    std::thread& caller;
    ~Resume() {
      if (caller.joinable()) {
        ::kill(pid, SIGCONT);
        caller.join();
      }
    }
  } resume{a->pid(), caller};
  const auto building = [&]() -> std::optional<fs::path> {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home.exports(), ec))
      if (e.path().filename().string().starts_with(".quentrovia-backup-")) return e.path();
    return std::nullopt;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!building() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_TRUE(building()) << answer.dump();
  ASSERT_EQ(::kill(a->pid(), SIGSTOP), 0);
  const fs::path writing = *building();
  const std::string id = writing.filename().string().substr(std::string(".quentrovia-backup-").size(), 36);
  ASSERT_TRUE(fs::exists(notes / id)) << "A wrote its note before its folder";

  auto meanwhile = run_program(home.path(), "meanwhile", {req("bootstrap")});
  ASSERT_EQ(meanwhile.replies.size(), 1u);
  EXPECT_TRUE(meanwhile.replies[0].contains("ok")) << meanwhile.replies[0].dump();
  EXPECT_TRUE(fs::exists(notes / id));
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(notes / cut_id)) << "B swept the notes while A's backup ran";
  EXPECT_TRUE(fs::exists(cut));

  ::kill(a->pid(), SIGCONT);
  caller.join();
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const fs::path done = answer["ok"].get<std::string>();
  EXPECT_TRUE(fs::exists(done / "manifest.json"));
  EXPECT_FALSE(fs::exists(notes / id));
  a->stop();

  auto after = run_program(home.path(), "after", {req("bootstrap")});
  ASSERT_EQ(after.replies.size(), 1u);
  EXPECT_FALSE(fs::exists(notes / cut_id));
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_TRUE(fs::exists(done / "manifest.json"));
}

}  // namespace

}  // namespace unit_commands_references_second_process_ipc
