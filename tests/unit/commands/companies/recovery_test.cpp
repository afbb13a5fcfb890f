// `cloud_recover_companies`: the former local profile's companies copied into an open central profile.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/companies/recovery.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/sqlite_error.hpp"
#include "domain/encoding.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"
#include "support/sync_workstation.hpp"

namespace unit_commands_companies_recovery {
namespace {

namespace fs = std::filesystem;
namespace ct = qv::companies_test;
namespace pc = qv::commands::companies;
using nlohmann::json;
using qv::sync_test::kDevice;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;

// Two App values drive these tests over one shared state: `a`'s own app stays in local mode, while
// `central`, a copy of it, runs the recovery. The former database and its logos are put in
// `legacy`; the profile's logos and database backups are looked for in `profile`. A test fills the
// source with SQL, calls recover(), then reads the outcome through `a`, whose queries see the rows
// the recovery wrote.
class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copying the App copies its handle on the state, not the state: a guard or session changed
    // through `a` also counts for `central`, whereas the two fields set next belong to the copy
    // alone.
    central = a.ipc.app;
    central.legacy_mode = false;
    central.data_dir = legacy.path();
    qv::ProcessState& process = a.ipc.app.state->process;
    qv::Guard guard = qv::Guard::initial(true);
    guard.profile_dir = profile.path();
    guard.offline_expiry = 4102444800;
    // If the process already has a guard, create_guard returns false and the existing one is
    // overwritten in place.
    if (!process.create_guard(guard)) **process.guard()->write() = guard;
    // The former local database, as the local mode left it.
    auto source = qv::database::open_database(legacy / "quentrovia.sqlite");
    ASSERT_TRUE(source) << source.error().diagnostic();
  }
  // Replaces the guard that SetUp put in force, so the fixture is not taken down under it.
  void TearDown() override { **a.ipc.app.state->process.guard()->write() = qv::Guard::initial(false); }

  // Opens the file without open_database, so it adds no schema: on a missing file, the SQL given
  // is all the database will hold.
  void source(const std::string& sql) {
    auto conn = qv::database::Connection::open(legacy / "quentrovia.sqlite");
    ASSERT_TRUE(conn->execute_batch(sql));
  }
  // Success and refusal both come back as text: a count of two companies is "2", an error is its
  // bare message.
  std::string recover() {
    auto r = pc::cloud_recover_companies(central);
    return r ? r->dump() : std::string(r.error().message());
  }
  std::size_t backups() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(profile.path()))
      n += e.path().filename().string().starts_with("before-company-recovery-");
    return n;
  }

  // `platform` must stay declared before `a`, which is built from it; members are built in this
  // order and destroyed in reverse.
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice};
  qv::test::TempDir legacy, profile;
  qv::App central;
};

TEST_F(Recovery, InsertsAuditsAndCopiesOnlyWhenSomethingIsNew) {
  EXPECT_EQ(a.error("cloud_recover_companies"), "Session Profil central requis");  // the local mode
  const auto png = ct::small_png();
  const std::string hash = qv::sha256_hex(png);
  fs::create_directories(legacy / "company-logos");
  ct::write_file(legacy / "company-logos" / (hash + ".png"), png);
  // Values go by column position. c3 has a deletion date, so only c1 and c2 count as recoverable,
  // hence "2".
  source("INSERT INTO companies VALUES('c1','Caténaires','caténaires','" + hash + "',3,'t1','t2','ancien',NULL);"
         "INSERT INTO companies VALUES('c2','Voies','voies',NULL,1,'t1','t1',NULL,NULL);"
         "INSERT INTO companies VALUES('c3','Supprimée','deleted:c3',NULL,2,'t1','t1',NULL,'t3');");
  EXPECT_EQ(recover(), "2");
  EXPECT_EQ(backups(), 1u);
  // The recovering account becomes the creator, while revisions 3 and 1 are kept; the former
  // author survives only in the audit row, as null when there was none.
  EXPECT_EQ(a.number("SELECT count(*) FROM companies WHERE created_by='" + a.account + "' AND revision IN (1,3)"), 2);
  EXPECT_EQ(a.text("SELECT new_value FROM audit_events WHERE action='company_recovered' AND entity_id='c1'"),
            R"({"source":"legacy-local","sourceAuthor":"ancien"})");
  EXPECT_EQ(a.text("SELECT new_value FROM audit_events WHERE action='company_recovered' AND entity_id='c2'"),
            R"({"source":"legacy-local","sourceAuthor":null})");
  EXPECT_TRUE(fs::exists(profile / "company-logos" / (hash + ".png")));
  // Nothing new: nothing inserted and no second copy of the profile database.
  EXPECT_EQ(recover(), "0");
  EXPECT_EQ(backups(), 1u);
  EXPECT_EQ(a.number("SELECT count(*) FROM audit_events WHERE action='company_recovered'"), 2);
}

TEST_F(Recovery, CollisionsAndAlteredLogosStopEverything) {
  a.ok("save_company", {{"name", "Ballast"}});
  // b2 has another id than the saved Ballast but the same name key. a1 collides with nothing, yet
  // the count of 1 below shows it was not kept either.
  source("INSERT INTO companies VALUES('a1','Aiguillage','aiguillage',NULL,1,'t','t',NULL,NULL);"
         "INSERT INTO companies VALUES('b2',' BALLAST','ballast',NULL,1,'t','t',NULL,NULL);");
  EXPECT_EQ(recover(), "Une entreprise du même nom existe déjà. Aucun doublon créé ; rapprochement explicite nécessaire.");
  EXPECT_EQ(a.number("SELECT count(*) FROM companies"), 1);
  EXPECT_EQ(backups(), 0u);

  source("DELETE FROM companies WHERE id='b2';");
  // Now the id matches and the name differs, the other kind of conflict.
  a.exec("INSERT INTO companies(id,name,name_key,revision,created_at,updated_at) VALUES('a1','Aiguilles','aiguilles',1,'t','t')");
  EXPECT_EQ(recover(), "Une entreprise déjà présente diffère de la source. Aucun remplacement automatique.");

  a.exec("DELETE FROM companies WHERE id='a1'");
  const auto png = ct::small_png();
  const std::string hash = qv::sha256_hex(png);
  fs::create_directories(legacy / "company-logos");
  // The file is named after one image's hash but holds another image's bytes.
  ct::write_file(legacy / "company-logos" / (hash + ".png"), ct::small_png(0x22));
  source("INSERT INTO companies VALUES('z9','Zinc','zinc','" + hash + "',1,'t','t',NULL,NULL);");
  EXPECT_EQ(recover(), "Logo historique altéré");
  EXPECT_EQ(a.number("SELECT count(*) FROM companies WHERE id IN ('a1','z9')"), 0);  // rolled back together
}

TEST_F(Recovery, AFormerDatabaseThatIsNotOursIsRefusedAndLeftAsItWas) {
  fs::remove(legacy / "quentrovia.sqlite");
  // The columns and the row would suit a recovery; the file is refused for not having been made by
  // open_database.
  source("CREATE TABLE companies(id TEXT PRIMARY KEY,name TEXT,name_key TEXT,logo_hash TEXT,revision INTEGER,"
         "created_at TEXT,updated_at TEXT,created_by TEXT,deleted_at TEXT);"
         "INSERT INTO companies VALUES('a1','Aiguillage','aiguillage',NULL,1,'t','t',NULL,NULL);");
  EXPECT_EQ(recover(), qv::database::foreign_file_error(legacy / "quentrovia.sqlite").message());
  EXPECT_EQ(a.number("SELECT count(*) FROM companies WHERE id='a1'"), 0);
  EXPECT_EQ(backups(), 0u);
}

TEST_F(Recovery, AdministratorsOnlyAndNeverThroughALink) {
  source("INSERT INTO companies VALUES('a1','Aiguillage','aiguillage',NULL,1,'t','t',NULL,NULL);");
  // The role is changed in the table and in the open session. The table keeps this value to the
  // end of the test; only the session becomes Admin again.
  a.exec("UPDATE users SET role='technician'");
  {
    // The braces release the store lock before recover() runs.
    auto store = a.ipc.app.state->store.lock();
    (*store)->session->user.role = qv::Role::Technician;
  }
  EXPECT_EQ(recover(), "Récupération réservée à l’administrateur");
  EXPECT_EQ(backups(), 0u);
  // A central guard that is not armed is no open central profile, whoever asks.
  {
    auto store = a.ipc.app.state->store.lock();
    (*store)->session->user.role = qv::Role::Admin;
  }
  (*a.ipc.app.state->process.guard()->write())->armed = false;
  EXPECT_EQ(recover(), "Profil central requis");
  EXPECT_EQ(backups(), 0u);
  (*a.ipc.app.state->process.guard()->write())->armed = true;
  {
    auto store = a.ipc.app.state->store.lock();
    (*store)->session->user.role = qv::Role::Admin;
  }
  qv::test::TempDir elsewhere;
  fs::rename(legacy / "quentrovia.sqlite", elsewhere / "quentrovia.sqlite");
  // The link leads to the same database that was in place before, so the link itself is the reason
  // for the refusal.
  fs::create_symlink(elsewhere / "quentrovia.sqlite", legacy / "quentrovia.sqlite");
  EXPECT_EQ(recover(), "Base source symbolique refusée");
}

}  // namespace

}  // namespace unit_commands_companies_recovery
