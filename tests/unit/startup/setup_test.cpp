#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/sql/connection.hpp"
#include "startup/setup.hpp"
#include "support/unwritable_folder.hpp"

namespace qv::startup {
namespace unit_startup_setup {

namespace {
namespace fs = std::filesystem;

fs::path fresh_dir(std::string_view name) {
  const char* base = std::getenv("QV_TEST_TMP");
  fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / "shell" /
                 (std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Recorder final : EventSink {
  std::vector<std::pair<std::string, std::string>> events;
  void emit(std::string_view e, std::string payload) override { events.emplace_back(std::string(e), payload); }
};

TEST(StartupFailure, DetailDropsTheHookPrefixAndSurroundingSpace) {
  struct Case {
    std::string_view text, detail;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"error encountered during setup hook: Le service local est momentanément indisponible.",
            "Le service local est momentanément indisponible."},
           {"error encountered during setup hook:error encountered during setup hook:  x  ", "x"},
           {"  Not a directory \n", "Not a directory"},
           {"prefix error encountered during setup hook: y", "prefix error encountered during setup hook: y"},
           {"error encountered during setup hook:", ""},
       }) {
    EXPECT_EQ(startup_failure_detail(c.text), c.detail) << c.text;
  }
  EXPECT_EQ(startup_failure_message("error encountered during setup hook: Dossier introuvable"),
            "Quentrovia Studio n’a pas pu démarrer.\n\nDossier introuvable\n\nSi une mise à jour vient d’être "
            "lancée, attendez la fin de l’installation, puis essayez de rouvrir Quentrovia Studio. Si le problème "
            "persiste, transmettez le journal de l’application à l’assistance.");
}

class JournalLoadTest : public ::testing::Test {
 protected:
  fs::path data = fresh_dir("journal");
  fs::path file = data / "updates" / "state.json";

  static std::string valid(std::string_view id = "0f8fad5b-d9cb-469f-a165-70867728950e", int schema = 1) {
    auto j = fresh_journal();
    j.installation_id = std::string(id);
    j.schema_version = static_cast<std::uint32_t>(schema);
    return updates::serialize_journal(j);
  }
};

TEST_F(JournalLoadTest, MissingFileGivesAFreshEnabledJournal) {
  auto load = load_update_journal(data);
  EXPECT_TRUE(load.failure.empty());
  EXPECT_EQ(load.dir, data / "updates");
  EXPECT_TRUE(fs::is_directory(data / "updates"));
  EXPECT_EQ(load.journal.phase, "idle");
  EXPECT_EQ(load.journal.schema_version, 1u);
  EXPECT_TRUE(is_uuid_text(load.journal.installation_id));
  const auto written = nlohmann::ordered_json::parse(updates::serialize_journal(load.journal));
  EXPECT_EQ(written.size(), 17u);
  EXPECT_EQ(written.begin().key(), "schemaVersion");
}

TEST_F(JournalLoadTest, AcceptedForms) {
  // Exactly 262,144 bytes (padded with white space) is read.
  std::string text = valid();
  text.resize(262'144, ' ');
  write(file, text);
  auto load = load_update_journal(data);
  EXPECT_TRUE(load.failure.empty()) << load.failure;
  EXPECT_EQ(load.journal.installation_id, "0f8fad5b-d9cb-469f-a165-70867728950e");

  // The array form of the 17 values; an uppercase braced UUID.
  auto j = nlohmann::ordered_json::parse(updates::serialize_journal(fresh_journal()));
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (auto& [k, v] : j.items()) arr.push_back(v);
  arr[1] = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  write(file, arr.dump());
  load = load_update_journal(data);
  EXPECT_TRUE(load.failure.empty()) << load.failure;
  EXPECT_EQ(load.journal.phase, "idle");
}

TEST_F(JournalLoadTest, RefusedJournalsDisableUpdatesAndStayUntouched) {
  struct Case {
    std::string name;
    std::string content;  // empty: a directory named state.json
    std::string failure;
  };
  std::string too_big = valid();
  too_big.resize(262'145, ' ');
  std::vector<Case> cases = {
      {"one byte over", too_big, "Journal de mise à jour invalide"},
      {"directory", "", "Journal de mise à jour invalide"},
      {"not json", "{\"schemaVersion\":1,", "Journal de mise à jour invalide ; aucune donnée effacée"},
      {"trailing", valid() + " x", "Journal de mise à jour invalide ; aucune donnée effacée"},
      {"number", "42", "Journal de mise à jour invalide ; aucune donnée effacée"},
      {"missing key", "{\"schemaVersion\":1}", "Journal de mise à jour invalide ; aucune donnée effacée"},
      {"schema 2", valid("0f8fad5b-d9cb-469f-a165-70867728950e", 2), "Journal de mise à jour incompatible"},
      {"bad id", valid("not-a-uuid"), "Journal de mise à jour incompatible"},
  };
  for (const auto& c : cases) {
    fs::remove_all(file);
    if (c.content.empty()) {
      fs::create_directories(file);
    } else {
      write(file, c.content);
    }
    auto load = load_update_journal(data);
    EXPECT_EQ(load.failure, c.failure) << c.name;
    EXPECT_TRUE(load.dir.empty()) << c.name;
    EXPECT_EQ(load.journal.phase, "recoverable_error") << c.name;
    EXPECT_EQ(load.journal.message, std::string(kDisabledJournalMessage)) << c.name;
    if (!c.content.empty()) {
      EXPECT_EQ(read(file), c.content) << c.name;
    }
  }
  // A symbolic link is refused even when it points at a valid journal.
  fs::remove_all(file);
  write(data / "elsewhere.json", valid());
  fs::create_symlink(data / "elsewhere.json", file);
  EXPECT_EQ(load_update_journal(data).failure, "Journal de mise à jour invalide");
}

class SetupHookTest : public ::testing::Test {
 protected:
  fs::path xdg = fresh_dir("setup");
  fs::path data = xdg / "com.quentrovia.studio";
  App app;
  LocalServices services;
  Hooks hooks = default_hooks();
  std::vector<fs::path> opened;
  std::vector<fs::path> swept;
  bool armed = true;

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (xdg / "cache").c_str(), 1);  // never the user's own
    hooks.guard_armed = [this](App&) { return armed; };
    hooks.init_cloud_state = [](App&) -> Status { return {}; };
    hooks.open_database = [this](const fs::path& p) -> Result<StartupDatabase> {
      opened.push_back(p);
      auto conn = database::Connection::open(":memory:");
      if (!conn) return fail(conn.error().to_app_error());
      return std::make_shared<database::Connection>(std::move(*conn));
    };
    hooks.sweep_reference_objects = [this](StartupDatabase&, const fs::path& p) -> Status {
      swept.push_back(p);
      return {};
    };
  }
};

TEST_F(SetupHookTest, CentralModeUsesTheInMemoryDatabaseAndSweepsNothing) {
  ASSERT_TRUE(setup_local_services(app, services, hooks));
  EXPECT_EQ(opened, std::vector<fs::path>{":memory:"});
  EXPECT_TRUE(swept.empty());
  EXPECT_FALSE(fs::exists(data / "quentrovia.sqlite"));
  EXPECT_EQ(app.data_dir, data);
  ASSERT_NE(app.state, nullptr);
  ASSERT_NE(app.updates, nullptr);
  EXPECT_FALSE(app.updates->disabled);
  EXPECT_EQ(app.updates->dir, data / "updates");
  EXPECT_EQ(running_version(), "1.0.3");
}

TEST_F(SetupHookTest, LocalModeOpensTheFileAndSweepsTheReferenceStore) {
  armed = false;
  ASSERT_TRUE(setup_local_services(app, services, hooks));
  EXPECT_EQ(opened, std::vector<fs::path>{data / "quentrovia.sqlite"});
  EXPECT_EQ(swept, std::vector<fs::path>{data / "reference-objects"});
}

TEST_F(SetupHookTest, FailuresCarryTheTextOfTheirStep) {
  hooks.open_database = [](const fs::path&) -> Result<StartupDatabase> {
    return fail(AppError::storage("disk I/O error at page 7"));
  };
  auto r = setup_local_services(app, services, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(startup_failure_detail(r.error()), "Le service local est momentanément indisponible.");
  EXPECT_EQ(app.state, nullptr);

  hooks = default_hooks();
  hooks.init_cloud_state = [](App&) -> Status { return fail(AppError::validation("Coffre local verrouillé.")); };
  r = setup_local_services(app, services, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error encountered during setup hook: Coffre local verrouillé.");

  SetUp();
  armed = false;
  hooks.sweep_reference_objects = [](StartupDatabase&, const fs::path&) -> Status {
    return fail(AppError::storage("Impossible de lire ou conserver le fichier local. Vérifiez son accès."));
  };
  r = setup_local_services(app, services, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(startup_failure_detail(r.error()), "Le service local est momentanément indisponible.");
}

TEST_F(SetupHookTest, AnUncreatableDataDirectoryFailsWithTheSystemText) {
  write(xdg / "file", "not a directory");
  ::setenv("XDG_DATA_HOME", (xdg / "file").c_str(), 1);
  auto r = setup_local_services(app, services, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(startup_failure_detail(r.error()), "Not a directory");
  EXPECT_TRUE(opened.empty());
}

TEST_F(SetupHookTest, ALocalStartOnAReadOnlyDataFolderFailsWithTheStartUpsOwnText) {
  // The program's own steps, the vault left alone as local mode leaves it.
  hooks = default_hooks();
  app.legacy_mode = true;
  fs::create_directories(data);
  qv::test::UnwritableFolder read_only(data);
  if (!read_only.made) GTEST_SKIP() << "this file system cannot refuse writes to root";
  auto r = setup_local_services(app, services, hooks);
  ASSERT_FALSE(r);
  // Not the vault's message: local mode needs no profiles folder; the local database is what fails, and the
  // start says why.
  EXPECT_EQ(startup_failure_detail(r.error()),
            "Dossier de données en lecture seule : « " + data.string() +
                " » ne peut pas être modifié, rien n’a été enregistré. Les données déjà enregistrées sont conservées ; "
                "rendez ce dossier accessible en écriture, puis recommencez.");
  EXPECT_FALSE(fs::exists(data / "cloud-profiles"));
  EXPECT_EQ(app.state, nullptr);
}

TEST_F(SetupHookTest, AJournalThatCannotBeRestoredLeavesUpdatesDisabledButStartsUp) {
  hooks.restore_update_state = [](updates::Service&, std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Journal invalide"));
  };
  ASSERT_TRUE(setup_local_services(app, services, hooks));
  EXPECT_TRUE(app.updates->disabled);
  EXPECT_TRUE(app.updates->dir.empty());
  EXPECT_EQ((*updates::service_of(app)->state.lock())->phase, "recoverable_error");
  EXPECT_NE(app.state, nullptr);
}

TEST(CloseGuard, HoldsMainDuringACaptureAndUntilTheExitIsConfirmed) {
  App app;
  Recorder events;
  app.events = &events;
  bool capture = false, armed = true;
  int recovery_requests = 0;
  Hooks hooks = default_hooks();
  hooks.bench_capture_running = [&] { return capture; };
  hooks.guard_armed = [&](App&) { return armed; };
  auto default_request = hooks.request_recovery_before_exit;
  hooks.request_recovery_before_exit = [&](App& a) {
    ++recovery_requests;
    default_request(a);
  };

  EXPECT_EQ(main_window_close_guard(app, "second", hooks), CloseOutcome::Proceed);
  capture = true;
  EXPECT_EQ(main_window_close_guard(app, "second", hooks), CloseOutcome::Proceed);
  EXPECT_TRUE(events.events.empty());

  EXPECT_EQ(main_window_close_guard(app, "main", hooks), CloseOutcome::HeldForBench);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0], std::make_pair(std::string("battery-live:close-requested"), std::string("null")));

  capture = false;
  EXPECT_EQ(main_window_close_guard(app, "main", hooks), CloseOutcome::HeldForRecovery);
  EXPECT_EQ(recovery_requests, 1);
  EXPECT_EQ(events.events.back().first, "cloud-recovery-before-exit");

  armed = false;
  EXPECT_EQ(main_window_close_guard(app, "main", hooks), CloseOutcome::Proceed);

  armed = true;
  confirm_exit();
  EXPECT_TRUE(exit_confirmed());
  EXPECT_EQ(main_window_close_guard(app, "main", hooks), CloseOutcome::Proceed);
  EXPECT_EQ(recovery_requests, 1);
}

TEST(RunningVersion, IsRecordedOnce) {
  EXPECT_EQ(running_version(), "1.0.3");
  EXPECT_TRUE(set_running_version("2.0.0"));
  EXPECT_FALSE(set_running_version("3.0.0"));
  EXPECT_EQ(running_version(), "2.0.0");
}

}  // namespace
}  // namespace unit_startup_setup
}  // namespace qv::startup

namespace qv::startup {
namespace unit_startup_setup {

namespace {

TEST(CloseGuardRecovery, WithNoCentralProfileBoundTheExitIsConfirmedAtOnce) {
  process_state().create_guard(qv::Guard::initial(true));
  App app;
  Recorder events;
  app.events = &events;
  int ended = 0;
  app.end = [&] { ++ended; };
  EXPECT_EQ(main_window_close_guard(app, "main"), CloseOutcome::HeldForRecovery);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(exit_confirmed());
  EXPECT_TRUE(events.events.empty());
  // The window's second close request, the one `end` makes, goes through.
  EXPECT_EQ(main_window_close_guard(app, "main"), CloseOutcome::Proceed);
}

TEST(CloseGuardRecovery, WithABoundProfileThePageIsAskedToSaveItsDrafts) {
  process_state().create_guard(qv::Guard::initial(true));
  {
    auto write = process_state().guard()->write();
    ASSERT_TRUE(write);
    (*write)->profile_dir = "/profiles/p1";
  }
  App app;
  Recorder events;
  app.events = &events;
  int ended = 0;
  app.end = [&] { ++ended; };
  EXPECT_EQ(main_window_close_guard(app, "main"), CloseOutcome::HeldForRecovery);
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(exit_confirmed());
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].first, "cloud-recovery-before-exit");
}

}  // namespace
}  // namespace unit_startup_setup
}  // namespace qv::startup
