// A disk whose folder flushes fail for good from some save on, then a power cut, under the forgetful page cache (a
// folder's name changes are kept only once that folder is flushed; a failed flush makes nothing durable). The
// technician goes on saving after the first warning; whatever the cut takes, the database opens whole and every
// save told done is there. A save is refused, with nothing written, while its folder owes its flush: a commit's
// pages reaching the file while an earlier commit's journal could still come back would have that journal rolled
// back over them at the next open. Reads go on meanwhile.
//
// The local database through the program (saves in a transaction and saves of one statement), and an encrypted
// profile's database through its own commits (qv_keyed_commit_worker). QV_POWER_CUT_ROUNDS multiplies the rounds;
// QV_POWER_CUT_PROGRAM and QV_POWER_CUT_WORKER run other builds, to measure what they lose.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "power_cut.hpp"
#include "support/ends_with_test.hpp"
#include "support/ipc_session.hpp"
#include "support/temp_dir.hpp"
#include "support/volatile_cache.hpp"

namespace unit_platform_power_cut_strict_model {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

constexpr std::string_view kRefusedHead = "Disque défaillant, enregistrement refusé : le disque du dossier ";

int multiplier() {
  const char* text = std::getenv("QV_POWER_CUT_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 4 ? n / 4 : 1;
}

fs::path io_faults_library() { return fs::path(QV_BINARY).parent_path() / "libqv_test_io_faults.so"; }

// The forgetful cache's variables with the failing disk preloaded before it: the folder `folder`'s flushes fail,
// and make nothing durable, from the `nth` one counted from the moment `flag` exists (that one only unless
// `sticky`); with `cut_after`, the power goes that many events of the folder after the first failure, or, with
// `cut_file`, that many events of that file of the folder.
std::vector<std::string> failing_disk(const qv::test::VolatileCache& cache, const fs::path& folder, int nth,
                                      const fs::path& flag, bool sticky = true, int cut_after = 0,
                                      const fs::path& cut_file = {}) {
  std::vector<std::string> env = cache.environment();
  for (auto& v : env)
    if (v.starts_with("LD_PRELOAD=")) v = "LD_PRELOAD=" + io_faults_library().string() + ":" + v.substr(11);
  env.insert(env.end(), {"QV_TEST_FSYNC=folder:" + std::to_string(nth) + (sticky ? ":on" : ":once"),
                         "QV_TEST_FSYNC_PATH=" + fs::canonical(folder).string(), "QV_TEST_FSYNC_FLAG=" + flag.string(),
                         "QV_TEST_FSYNC_LOST=1"});
  if (cut_after > 0) env.push_back("QV_TEST_FSYNC_CUT_AFTER=" + std::to_string(cut_after));
  if (!cut_file.empty()) env.push_back("QV_TEST_FSYNC_CUT_FILE=" + (fs::canonical(folder) / cut_file).string());
  return env;
}

// A child process (`binary` and its arguments) with its standard input and output on pipes.
class Child {
 public:
  Child(const std::string& binary, std::vector<std::string> args, const std::vector<std::string>& own_env) {
    int to[2], from[2];
    EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
    std::vector<std::string> env_text = own_env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      bool replaced = false;
      for (const auto& mine : own_env) replaced = replaced || v.starts_with(mine.substr(0, mine.find('=') + 1));
      if (!replaced) env_text.emplace_back(v);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      qv::test::end_with_test(parent);
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::execve(binary.c_str(), argv.data(), env.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in_ = to[1];
    out_ = from[0];
  }
  ~Child() {
    cut();
    if (in_ >= 0) ::close(in_);
    ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line, or "" when none came within `limit` (or the output ended).
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::string text;
    char c;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0 || ::read(out_, &c, 1) != 1) return "";
      if (c == '\n') return text;
      text += c;
    }
  }
  // The power goes: no flush, no clean end.
  void cut() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int end() {
    ::close(in_);
    in_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

enum class Told { Done, Kept, Unsecured, ReadOnly, Refused, Failed, Unanswered };

const char* named(Told t) {
  switch (t) {
    case Told::Done: return "done";
    case Told::Kept: return "done, with the disk's warning";
    case Told::Unsecured: return "written, not yet secured";
    case Told::Refused: return "refused, the disk failing";
    case Told::Failed: return "failed otherwise";
    case Told::Unanswered: return "not answered before the cut";
    case Told::ReadOnly: return "signed in to read only";
  }
  return "?";
}

// The program's ipc front on a home folder.
class Program {
 public:
  Program(const fs::path& home, std::vector<std::string> env)
      : child_(qv::power_cut::program(), {"ipc", "--legacy-migration"}, with_home(home, std::move(env))) {}

  struct Answer {
    Told told = Told::Unanswered;
    json reply;
  };
  // The answer to a request, by the warning sent before it.
  Answer ask(const json& request) {
    child_.send(request.dump());
    return read(std::chrono::seconds(60));
  }
  // What came within `limit` of the last request.
  Answer read(std::chrono::milliseconds limit) {
    Answer a;
    Told warned = Told::Done;
    for (;;) {
      const std::string text = child_.line(limit);
      if (text.empty()) return a;
      const json line = json::parse(text, nullptr, false);
      if (line.contains("event")) {
        if (line["event"] == "storage-warning") {
          const std::string title = line["payload"].value("title", "");
          warned = title == "Enregistrement non sécurisé"             ? Told::Unsecured
                   : title == "Session ouverte en consultation seule" ? Told::ReadOnly
                                                                      : Told::Kept;
        }
        continue;
      }
      a.reply = line;
      if (line.contains("ok")) {
        a.told = warned;
      } else {
        const std::string message = line["error"].value("message", "");
        a.told = message.starts_with(kRefusedHead) ? Told::Refused : Told::Failed;
      }
      return a;
    }
  }
  void send(const json& request) { child_.send(request.dump()); }
  void cut() { child_.cut(); }
  int end() { return child_.end(); }

 private:
  static std::vector<std::string> with_home(const fs::path& home, std::vector<std::string> env) {
    env.insert(env.begin(), {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string()});
    return env;
  }
  Child child_;
};

const json kAdmin = req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
const json kLogin = req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}});

// Save `i` of a round: a project (a transaction) or, every other one, an entry of the plan editor's cache (one
// statement, which commits itself).
struct Save {
  std::string name;
  bool project;
  json request(const std::string& project_id) const {
    if (project)
      return req("save_project",
                 {{"input", {{"name", name}, {"number", "N-" + name}, {"status", "active"}, {"details", json::object()}}}});
    // Several pages' worth: the file grows, and the pages it grows by hang from pages an earlier save did not touch.
    return req("geo_cache",
               {{"projectId", project_id}, {"key", name}, {"value", {{"saved", name}, {"plan", std::string(9000, 'p')}}}});
  }
};

struct Tally {
  std::string name;
  int rounds = 0, told_done = 0, lost = 0, unsound = 0, refused = 0, half_written = 0;
  ~Tally() {
    std::cout << "strict model, " << name << ": " << rounds << " rounds, " << told_done << " saves told done, " << lost
              << " lost, " << unsound << " databases unsound, " << refused << " saves refused (" << half_written
              << " of them written all the same)\n";
  }
};

// The program started again normally on what a cut left: it opens the database and finds it whole, every save told
// done there and none refused.
void check_after_cut(const fs::path& home, const std::string& project_id, const std::vector<Save>& saves,
                     const std::vector<Told>& told, Tally& tally) {
  Program p(home, {});
  const auto login = p.ask(kLogin);
  if (!login.reply.contains("ok")) {
    ++tally.unsound;
    ADD_FAILURE() << "the program does not open what the cut left: " << login.reply.dump();
    return;
  }
  const auto listed = p.ask(req("list_projects"));
  bool sound = listed.reply.contains("ok");
  EXPECT_TRUE(sound) << listed.reply.dump();
  EXPECT_NE(listed.reply.dump().find("\"Poste 1\""), std::string::npos);
  for (std::size_t i = 0; i < told.size(); ++i) {
    bool there = false;
    if (saves[i].project) {
      there = listed.reply.dump().find("\"" + saves[i].name + "\"") != std::string::npos;
    } else {
      const auto read = p.ask(req("geo_cache", {{"projectId", project_id}, {"key", saves[i].name}, {"value", nullptr}}));
      EXPECT_TRUE(read.reply.contains("ok")) << read.reply.dump();
      sound = sound && read.reply.contains("ok");
      there = read.reply.contains("ok") && read.reply["ok"].is_object();
    }
    if (told[i] == Told::Done || told[i] == Told::Kept) {
      ++tally.told_done;
      if (!there) ++tally.lost;
      EXPECT_TRUE(there) << saves[i].name << " told " << named(told[i]) << ", lost by the cut";
    }
    if (told[i] == Told::Refused) {
      ++tally.refused;
      if (there) ++tally.half_written;
      EXPECT_FALSE(there) << saves[i].name << " refused, yet written";
    }
  }
  EXPECT_EQ(p.end(), 0);
  const std::string integrity =
      qv::test::sql_text(home / "data" / "com.quentrovia.studio" / "quentrovia.sqlite", "PRAGMA integrity_check");
  if (!sound || integrity != "ok") ++tally.unsound;
  EXPECT_EQ(integrity, "ok");
}

// A home with its account and a first project, copied for each round; the project's id.
std::string make_model_home(const fs::path& model) {
  Program p(model, {});
  EXPECT_TRUE(p.ask(kAdmin).reply.contains("ok"));
  EXPECT_TRUE(p.ask(kLogin).reply.contains("ok"));
  const auto first = p.ask(Save{"Poste 1", true}.request(""));
  EXPECT_TRUE(first.reply.contains("ok")) << first.reply.dump();
  const std::string project_id = first.reply["ok"].is_string() ? first.reply["ok"].get<std::string>() : "";
  // The plan editor's cache of that project, made once.
  EXPECT_TRUE(p.ask(Save{"debut", false}.request(project_id)).reply.contains("ok"));
  EXPECT_EQ(p.end(), 0);
  return project_id;
}

// A round's home, copied from the model home and taken as durable under the forgetful cache, the flag that makes
// its disk fail, and the saves it tries, named after `prefix`.
struct LocalRound {
  LocalRound(const fs::path& model, const std::string& prefix, int count)
      : home("strict-model"), records("strict-model-records"), cache(home.path(), records.path() / "store") {
    fs::copy(model, home.path(), fs::copy_options::recursive);
    data = home.path() / "data" / "com.quentrovia.studio";
    cache.take_as_durable();
    flag = records.path() / "flushes-fail";
    for (int i = 0; i < count; ++i) saves.push_back({prefix + "-" + std::to_string(i), i % 2 == 0});
  }
  qv::test::TempDir home;
  qv::test::TempDir records;
  qv::test::VolatileCache cache;
  fs::path data;
  fs::path flag;
  std::vector<Save> saves;
};

TEST(PowerCut, LocalFolderFlushesFailingForGoodThenACutNeverCostTheDatabase) {
  qv::test::TempDir model("strict-model-home");
  const std::string project_id = make_model_home(model.path());
  ASSERT_FALSE(project_id.empty());

  Tally tally{"local database"};
  std::mt19937 random(std::random_device{}());
  constexpr int kSaves = 8;
  for (int round = 0; round < 18 * multiplier(); ++round) {
    // The first failing flush: each of the first flushes of a save (its journal's creation, its removal, the one
    // made again after a failure) in turn. The cut after the last answer, while a save is on its way, or after the
    // program was closed and started again on the same disk, where one more save is tried.
    const int nth = 1 + round % 6;
    const int how = (round / 6) % 3;
    const bool cut_on_the_way = how == 1;
    const bool started_again = how == 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", flushes failing from the " + std::to_string(nth) + "th, " +
                 (cut_on_the_way ? "cut during a save" : started_again ? "closed and started again" : "cut"));
    LocalRound r(model.path(), "R" + std::to_string(round), kSaves);
    auto& [home, records, cache, data, flag, saves] = r;
    std::vector<Told> told;
    {
      Program p(home.path(), failing_disk(cache, data, nth, flag));
      ASSERT_TRUE(p.ask(kLogin).reply.contains("ok"));
      std::ofstream(flag).close();
      const int last = cut_on_the_way ? kSaves - 1 : kSaves;
      for (int i = 0; i < last; ++i) {
        const auto a = p.ask(saves[i].request(project_id));
        told.push_back(a.told);
        if (a.told == Told::Refused) {
          const std::string message = a.reply["error"]["message"];
          EXPECT_NE(message.find("com.quentrovia.studio »"), std::string::npos) << message;
        }
        EXPECT_NE(a.told, Told::Failed) << saves[i].name << ": " << a.reply.dump();
      }
      // Reads go on while saves are refused, and show every save answered so far.
      const auto listed = p.ask(req("list_projects"));
      ASSERT_TRUE(listed.reply.contains("ok")) << listed.reply.dump();
      for (int i = 0; i < last; ++i) {
        if (!saves[i].project) continue;
        const bool there = listed.reply.dump().find("\"" + saves[i].name + "\"") != std::string::npos;
        EXPECT_EQ(there, told[i] != Told::Refused) << saves[i].name << " " << named(told[i]);
      }
      if (cut_on_the_way) {
        p.send(saves[last].request(project_id));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30'000)(random)));
        p.cut();
        told.push_back(p.read(std::chrono::milliseconds(0)).told);
      } else if (started_again) {
        EXPECT_EQ(p.end(), 0);
      } else {
        p.cut();
      }
    }
    if (started_again) {
      // The next process does not know what the last one left unflushed: it flushes the folder before its first
      // write there, and that failing, refuses it, the sign-in's record included. The sign-in opens the session to
      // read all the same, saying why, and every save is refused.
      saves.push_back({"R" + std::to_string(round) + "-again", true});
      Program p(home.path(), failing_disk(cache, data, 1, flag));
      const auto login = p.ask(kLogin);
      EXPECT_EQ(named(login.told), std::string(named(Told::ReadOnly))) << login.reply.dump();
      const auto listed = p.ask(req("list_projects"));
      EXPECT_NE(listed.reply.dump().find("\"Poste 1\""), std::string::npos) << listed.reply.dump();
      const auto a = p.ask(saves.back().request(project_id));
      EXPECT_EQ(named(a.told), std::string(named(Told::Refused))) << a.reply.dump();
      told.push_back(a.told);
      p.cut();
    }
    cache.cut();
    ++tally.rounds;

    check_after_cut(home.path(), project_id, saves, told, tally);
  }
  // The rounds reached the refusal, not only the warning.
  EXPECT_GT(tally.refused, 0);
}

// qv_keyed_commit_worker: lines "N" in, answers out.
class Worker {
 public:
  Worker(const fs::path& database, const std::vector<std::string>& env)
      : child_(binary(), {database.string()}, env) {}
  static std::string binary() {
    const char* other = std::getenv("QV_POWER_CUT_WORKER");
    return other && *other ? std::string(other)
                           : (fs::path(QV_BINARY).parent_path() / "qv_keyed_commit_worker").string();
  }
  std::string commit(int n) {
    child_.send(std::to_string(n));
    return child_.line();
  }
  void send(int n) { child_.send(std::to_string(n)); }
  std::string answered() { return child_.line(std::chrono::milliseconds(0)); }
  void cut() { child_.cut(); }

 private:
  Child child_;
};

std::array<std::uint8_t, qv::database::ProfileKey::kSize> profile_key() {
  std::array<std::uint8_t, qv::database::ProfileKey::kSize> record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(7 * i + 1);
  return record;
}

// A profile's folder with its key registered, as the account service registers it, and its database holding a first
// save ("save-0").
::testing::AssertionResult first_profile_save(const fs::path& database) {
  fs::create_directories(database.parent_path());
  if (!qv::database::register_profile_key(database.parent_path(),
                                          std::make_shared<const qv::database::ProfileKey>(profile_key())))
    return ::testing::AssertionFailure() << "the profile's key is not registered";
  Worker first(database, {});
  const std::string answer = first.commit(0);
  if (answer != "ok 0") return ::testing::AssertionFailure() << "first save: " << answer;
  return ::testing::AssertionSuccess();
}

// A round's profile, with its first save, taken as durable under the forgetful cache, and the flag that makes its
// disk fail.
struct ProfileRound {
  ProfileRound()
      : root("strict-model-keyed"),
        store("strict-model-keyed-records"),
        cache(root.path(), store.path() / "records"),
        profile(root.path() / "profil"),
        database(profile / "profile.sqlite"),
        flag(store.path() / "flushes-fail"),
        made(first_profile_save(database)) {
    cache.take_as_durable();
  }
  qv::test::TempDir root;
  qv::test::TempDir store;
  qv::test::VolatileCache cache;
  fs::path profile;
  fs::path database;
  fs::path flag;
  ::testing::AssertionResult made;
};

// The profile's database opened as the product opens it after a cut: whole, its first save and every commit told
// done there, none refused.
void check_profile_after_cut(const fs::path& database, const std::vector<std::string>& told, Tally& tally) {
  auto conn = qv::database::open_database(database);
  if (!conn) {
    ++tally.unsound;
    ADD_FAILURE() << "the profile does not open: " << conn.error().diagnostic();
    return;
  }
  auto integrity = conn->query_row<std::string>("PRAGMA integrity_check");
  if (!integrity || *integrity != "ok") ++tally.unsound;
  EXPECT_EQ(integrity.value_or(""), "ok");
  EXPECT_EQ(conn->query_row<std::int64_t>("SELECT count(*) FROM local_maintenance WHERE name='save-0'").value_or(0), 1);
  for (std::size_t i = 0; i < told.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const bool there =
        conn->query_row<std::int64_t>("SELECT count(*) FROM local_maintenance WHERE name=?1", "save-" + n).value_or(0) ==
        1;
    if (told[i] == "ok " + n || told[i] == "ok " + n + " kept") {
      ++tally.told_done;
      if (!there) ++tally.lost;
      EXPECT_TRUE(there) << "save-" << n << " told «" << told[i] << "», lost by the cut";
    } else if (told[i] == "refused " + n) {
      ++tally.refused;
      if (there) ++tally.half_written;
      EXPECT_FALSE(there) << "save-" << n << " refused, yet written";
    } else {
      EXPECT_TRUE(told[i].empty() || told[i] == "ok " + n + " unsecured") << told[i];
    }
  }
}

TEST(PowerCut, EncryptedProfileFolderFlushesFailingForGoodThenACutNeverCostTheDatabase) {
  Tally tally{"encrypted profile database"};
  std::mt19937 random(std::random_device{}());
  constexpr int kCommits = 8;
  for (int round = 0; round < 20 * multiplier(); ++round) {
    const int nth = 1 + round % 10;
    const bool cut_on_the_way = (round / 10) % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + ", flushes failing from the " + std::to_string(nth) + "th");
    ProfileRound r;
    ASSERT_TRUE(r.made);
    auto& [root, store, cache, profile, database, flag, made] = r;
    std::vector<std::string> told;
    {
      Worker worker(database, failing_disk(cache, profile, nth, flag));
      ASSERT_EQ(worker.commit(-1), "ok -1");  // opened, before any flush fails
      std::ofstream(flag).close();
      const int last = cut_on_the_way ? kCommits : kCommits + 1;
      for (int n = 1; n < last; ++n) told.push_back(worker.commit(n));
      if (cut_on_the_way) {
        worker.send(last);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5'000)(random)));
        worker.cut();
        told.push_back(worker.answered());
      }
      worker.cut();
    }
    cache.cut();
    ++tally.rounds;

    check_profile_after_cut(database, told, tally);
  }
  EXPECT_GT(tally.refused, 0);
}

// Where the power goes after the failed flush: at an event of the folder, within the save that met it or, for a
// failure once, within the saves that follow it; or at an event of the database file itself, among the pages a
// save writes once its journal is written (a cut among the journal's own writes alone leaves the file as it was).
struct JournalCut {
  int after;
  bool of_database;
};
constexpr JournalCut kJournalCuts[] = {{1, false},  {2, false},  {4, false}, {8, false}, {12, false}, {20, false},
                                       {30, false}, {45, false}, {60, false}, {1, true}, {2, true},   {3, true},
                                       {4, true},   {5, true},   {6, true},  {7, true},  {8, true}};
int journal_rounds() { return static_cast<int>(2 * std::size(kJournalCuts)) * multiplier(); }
// Round `round`'s failure (from then on, or once) and cut.
std::pair<bool, JournalCut> journal_round(int round) {
  return {round % 2 == 1, kJournalCuts[static_cast<std::size_t>(round / 2) % std::size(kJournalCuts)]};
}
std::string journal_trace(int round, bool sticky, const JournalCut& cut) {
  return "round " + std::to_string(round) + ", the journal's flush failing " + (sticky ? "from then on" : "once") +
         ", the cut " + std::to_string(cut.after) + " events of the " + (cut.of_database ? "database" : "folder") +
         " after";
}

// A folder flush that fails at a save's journal creation (the first to fail, once or from then on), then the power
// going 1 to 60 events of the folder later or among the database's own writes, the sectors written since their
// file's last flush torn. SQLite goes on
// when that flush fails: the database's pages would then reach the file while the journal's name could still be
// lost, and a cut among them would leave a torn file with no journal to roll it back. The save is refused instead,
// with nothing written; every database opens whole, with every save told done.
TEST(PowerCut, LocalSavesNeverWriteTheDatabaseWhileTheirJournalsNameMayBeLost) {
  qv::test::TempDir model("journal-name-home");
  const std::string project_id = make_model_home(model.path());
  ASSERT_FALSE(project_id.empty());
  Tally tally{"local database, journal's name not on the disk"};
  constexpr int kSaves = 8;
  for (int round = 0; round < journal_rounds(); ++round) {
    const auto [sticky, cut] = journal_round(round);
    SCOPED_TRACE(journal_trace(round, sticky, cut));
    // The sectors torn as the round's number says: a round that fails is played again the same.
    std::mt19937 random(static_cast<unsigned>(round));
    LocalRound r(model.path(), "J" + std::to_string(round), kSaves);
    auto& [home, records, cache, data, flag, saves] = r;
    std::vector<Told> told;
    {
      Program p(home.path(), failing_disk(cache, data, 1, flag, sticky, cut.after,
                                          cut.of_database ? fs::path("quentrovia.sqlite") : fs::path()));
      ASSERT_TRUE(p.ask(kLogin).reply.contains("ok"));
      std::ofstream(flag).close();
      for (const Save& save : saves) {
        const auto a = p.ask(save.request(project_id));
        told.push_back(a.told);
        if (a.told == Told::Unanswered) break;
        EXPECT_NE(a.told, Told::Failed) << save.name << ": " << a.reply.dump();
      }
      p.cut();
    }
    cache.cut(&random);
    ++tally.rounds;
    check_after_cut(home.path(), project_id, saves, told, tally);
  }
  // The rounds met the refusal, and saves answered after a failure once.
  EXPECT_GT(tally.refused, 0);
  EXPECT_GT(tally.told_done, 0);
}

// The same for an encrypted profile's database, through its own commits.
TEST(PowerCut, ProfileCommitsNeverWriteTheDatabaseWhileTheirJournalsNameMayBeLost) {
  Tally tally{"encrypted profile database, journal's name not on the disk"};
  constexpr int kCommits = 8;
  for (int round = 0; round < journal_rounds(); ++round) {
    const auto [sticky, cut] = journal_round(round);
    SCOPED_TRACE(journal_trace(round, sticky, cut));
    std::mt19937 random(static_cast<unsigned>(round));
    ProfileRound r;
    ASSERT_TRUE(r.made);
    auto& [root, store, cache, profile, database, flag, made] = r;
    std::vector<std::string> told;
    {
      Worker worker(database, failing_disk(cache, profile, 1, flag, sticky, cut.after,
                                           cut.of_database ? database.filename() : fs::path()));
      ASSERT_EQ(worker.commit(-1), "ok -1");
      std::ofstream(flag).close();
      for (int n = 1; n <= kCommits; ++n) {
        told.push_back(worker.commit(n));
        if (told.back().empty()) break;
      }
      worker.cut();
    }
    cache.cut(&random);
    ++tally.rounds;
    check_profile_after_cut(database, told, tally);
  }
  // The rounds met the refusal, and saves answered after a failure once.
  EXPECT_GT(tally.refused, 0);
  EXPECT_GT(tally.told_done, 0);
}

// A journal left by a commit cut short is played back at the next open even on a disk whose folder flushes fail:
// finding and rolling back a journal is no new write, and refusing it would leave the profile unreadable. The
// first write after it is refused.
TEST(PowerCut, AJournalLeftByACutIsPlayedBackOnAFailingDisk) {
  qv::test::TempDir root{"strict-model-hot"};
  const fs::path profile = root.path() / "profil";
  fs::create_directories(profile);
  const fs::path database = profile / "profile.sqlite";
  const fs::path journal = profile / "profile.sqlite-journal";
  ASSERT_TRUE(qv::database::register_profile_key(
      profile, std::make_shared<const qv::database::ProfileKey>(profile_key())));
  {
    Worker first(database, {});
    ASSERT_EQ(first.commit(0), "ok 0");
  }
  // Commits killed at an instant within them until one leaves its journal behind.
  std::mt19937 random(std::random_device{}());
  bool left = false;
  for (int tries = 0; tries < 200 && !left; ++tries) {
    Worker worker(database, {});
    // Opened before the commit that is cut: each round's rows have names of their own.
    const int opened = -1 - tries;
    ASSERT_EQ(worker.commit(opened), "ok " + std::to_string(opened));
    worker.send(tries + 1);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3'000)(random)));
    worker.cut();
    std::error_code ec;
    left = fs::file_size(journal, ec) > 0 && !ec;
  }
  ASSERT_TRUE(left) << "no commit was cut while its journal was there";

  const fs::path flag = root.path() / "flushes-fail";
  std::ofstream(flag).close();
  std::vector<std::string> env = {"LD_PRELOAD=" + io_faults_library().string(), "QV_TEST_FSYNC=folder:1:on",
                                  "QV_TEST_FSYNC_PATH=" + fs::canonical(profile).string(),
                                  "QV_TEST_FSYNC_FLAG=" + flag.string(), "QV_TEST_FSYNC_LOST=1",
                                  "ASAN_OPTIONS=verify_asan_link_order=0"};
  {
    Worker worker(database, env);
    EXPECT_EQ(worker.commit(1000), "refused 1000");
  }
  fs::remove(flag);
  auto conn = qv::database::open_database(database);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(conn->query_row<std::string>("PRAGMA integrity_check").value_or(""), "ok");
  EXPECT_EQ(conn->query_row<std::int64_t>("SELECT count(*) FROM local_maintenance WHERE name='save-0'").value_or(0), 1);
  EXPECT_EQ(conn->query_row<std::int64_t>("SELECT count(*) FROM local_maintenance WHERE name='save-1000'").value_or(0), 0);
}

}  // namespace
}  // namespace unit_platform_power_cut_strict_model
