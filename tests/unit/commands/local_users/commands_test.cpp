// The account command bodies on a migrated in-memory database, with a clock the tests move.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/local_users/local_users.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "database/schema/migrations.hpp"
#include "guards/guards.hpp"

namespace unit_commands_local_users_commands {
namespace lu = qv::commands::local_users;
using qv::AppError;

namespace {


// Both passwords satisfy the password policy; the tests use "court" where the policy must refuse.
const std::string kAdminPassword = "mot de passe administrateur";
const std::string kUserPassword = "mot de passe technicien";

// Gives each test its own database and application state. The tests run the commands on the state
// and read the tables through `db` to see what was really written.
class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = qv::database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    // The connection is shared with the state because a second one to ":memory:" would open
    // another, empty database.
    db = std::make_shared<qv::database::Connection>(std::move(*conn));
    state = std::make_unique<qv::AppState>(db, process);
  }

  // Creating the first administrator also signs that account in, so a test can go on to create
  // users without a login.
  void make_admin() {
    auto admin = lu::create_admin(*state, {"Alice", "Martin", "admin", kAdminPassword});
    ASSERT_TRUE(admin) << admin.error().diagnostic();
  }

  // An administrator creates "tech" and signs out.
  void make_technician() {
    make_admin();
    auto r = lu::create_user(*state, {"Jean", "Dupont", "tech", kUserPassword, "technician", "", ""});
    ASSERT_TRUE(r) << r.error().diagnostic();
    // Leaves no session open, so the tests that follow begin as a person who has not signed in.
    ASSERT_TRUE(lu::lock_session(*state));
  }

  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  // Returns the failure count, then the end of the lock in Unix seconds, 0 when there is none. The
  // name must be in its stored lower-case form and the row must exist, as the result is not
  // checked.
  std::pair<std::int64_t, std::int64_t> counters(const std::string& username) {
    auto [failed, until] = *db->query_row<std::int64_t, std::int64_t>(
        "SELECT failed_attempts,locked_until FROM users WHERE username=?1", username);
    return {failed, until};
  }

  // Declaration order matters: the process is built on the clock and the state on the process, and
  // destruction runs the other way. Moving this clock is what moves time for the commands.
  qv::ManualClock clock;
  qv::ProcessState process{clock};
  std::shared_ptr<qv::database::Connection> db;
  std::unique_ptr<qv::AppState> state;
};

// One error shared by all refused sign-ins; comparing the whole error proves that the answer does
// not reveal the cause.
const AppError kRefused = AppError::authentication(std::string(lu::kSignInRefusedMessage));

TEST(LockOutRule, AfterFailure) {
  // The fifth failure at 1000 locks until 1000 + 300 = 1300. A lock that ended at 900 starts the
  // count again at 1, without a lock. A count already past five with no lock, 9, becomes 10 and
  // locks. A negative end is not taken for an expired lock: 2 goes on to 3.
  struct Case {
    std::int64_t failed, locked_until, now, count, until;
  } cases[] = {
      {0, 0, 1000, 1, 0},     {3, 0, 1000, 4, 0},     {4, 0, 1000, 5, 1300},
      {5, 900, 1000, 1, 0},   {9, 0, 1000, 10, 1300}, {2, -5, 1000, 3, 0},
  };
  for (const auto& c : cases) {
    auto [count, until] = lu::after_failure(c.failed, c.locked_until, c.now);
    EXPECT_EQ(count, c.count) << c.failed << "/" << c.locked_until;
    EXPECT_EQ(until, c.until) << c.failed << "/" << c.locked_until;
  }
}

TEST_F(Accounts, FifthFailureLocksForFiveMinutes) {
  make_technician();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lu::login(*state, "tech", "pas le bon mot").error(), kRefused);
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{4}, std::int64_t{0}));
  EXPECT_EQ(lu::login(*state, "tech", "pas le bon mot").error(), kRefused);
  // The clock stands still between the calls, so the end of the lock can be compared exactly.
  const auto locked_until = clock.unix_seconds() + 300;
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{5}, locked_until));

  const auto audits = count("SELECT count(*) FROM audit_events");
  // A wrong password during the lock changes nothing either: it must not start a new series.
  clock.advance_seconds(10);
  EXPECT_EQ(lu::login(*state, "tech", "pas le bon mot").error(), kRefused);
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{5}, locked_until));
  // 10 + 289 = 299 s after the lock began, one second short of its end: even the right password is
  // refused, and with the same error.
  clock.advance_seconds(289);
  EXPECT_EQ(lu::login(*state, "tech", kUserPassword).error(), kRefused);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events"), audits);  // a locked refusal writes nothing
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{5}, locked_until));

  clock.advance_seconds(1);  // now == locked_until: the lock is over
  auto ok = lu::login(*state, "tech", kUserPassword);
  ASSERT_TRUE(ok) << ok.error().diagnostic();
  EXPECT_EQ(ok->role, qv::Role::Technician);
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

// An unknown name, a locked account and a wrong password cannot be told apart by the time of the answer
// either: the wrong password alone commits its counter, so every refusal waits for the common floor.
TEST_F(Accounts, EveryRefusalTakesTheSameFloor) {
  make_technician();
  // Locks "tech" beforehand, so the table's second case meets a lock and not a fifth failure.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(lu::login(*state, "tech", "pas le bon mot"));
  const struct {
    const char* what;
    const char* name;
  } cases[] = {{"unknown name", "personne"}, {"locked account", "tech"}, {"wrong password", "admin"}};
  for (const auto& c : cases) {
    // The floor is measured in real time and not on the fixture's clock, so each refusal here
    // makes the test wait. Only the lower bound is checked, which keeps a slow machine from
    // failing it.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lu::login(*state, c.name, "pas le bon mot").error(), kRefused) << c.what;
    EXPECT_GE(std::chrono::steady_clock::now() - t0, lu::kRefusedSignInFloor) << c.what;
  }
}

TEST_F(Accounts, ConcurrentFailuresEachCount) {
  make_technician();
  std::vector<std::thread> threads;
  // All threads share one state. If two attempts read the same count before either wrote it, the
  // total would stay under five and the account would not lock. The results are ignored because
  // the counters are what shows a lost failure.
  for (int i = 0; i < 5; ++i) threads.emplace_back([&] { (void)lu::login(*state, "tech", "pas le bon mot"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{5}, clock.unix_seconds() + 300));
}

TEST_F(Accounts, FailureAfterAnExpiredLockStartsANewSeries) {
  make_technician();
  for (int i = 0; i < 5; ++i) (void)lu::login(*state, "tech", "pas le bon mot");
  // One second past the 300 s of the lock. Had the count gone on, it would be 6 with a new lock
  // instead of 1 with none.
  clock.advance_seconds(301);
  EXPECT_EQ(lu::login(*state, "tech", "pas le bon mot").error(), kRefused);
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{1}, std::int64_t{0}));
}

TEST_F(Accounts, UnknownArchivedAndCentralRows) {
  make_technician();
  // The row takes the technician's password hash, so kUserPassword is right for it and only the
  // archiving can explain the refusal.
  ASSERT_TRUE(db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at,archived_at) "
                          "VALUES('a','A','A','ancien',?1,'reader','t','t')",
                          *db->query_row<std::string>("SELECT password_hash FROM users WHERE username='tech'")));
  // The hash column holds a marker and not a hash. The test offers that very text as the password,
  // so a plain comparison of the two would be caught.
  ASSERT_TRUE(db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                          "VALUES('c','C','C','central','cloud-login-disabled','admin','t')"));
  // Counted after the setup, so that only the two attempts below could change it.
  const auto audits = count("SELECT count(*) FROM audit_events");
  // An archived account, even with the right password, is refused like an unknown name, and nothing is counted.
  EXPECT_EQ(lu::login(*state, "ancien", kUserPassword).error(), kRefused);
  EXPECT_EQ(lu::login(*state, "personne", kUserPassword).error(), kRefused);
  EXPECT_EQ(counters("ancien"), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  EXPECT_EQ(count("SELECT count(*) FROM audit_events"), audits);
  // The central marker never signs in, and its failures count.
  EXPECT_EQ(lu::login(*state, "central", "cloud-login-disabled").error(), kRefused);
  EXPECT_EQ(counters("central").first, 1);
  // Over-long passwords never verify and count as failures.
  EXPECT_EQ(lu::login(*state, "tech", std::string(1025, 'x')).error(), kRefused);
  EXPECT_EQ(counters("tech").first, 1);
  // The name is trimmed, and letter case does not matter.
  auto ok = lu::login(*state, "  TECH\t", kUserPassword);
  ASSERT_TRUE(ok) << ok.error().diagnostic();
  EXPECT_EQ(ok->username, "tech");
}

TEST_F(Accounts, ChangePassword) {
  make_technician();
  // make_technician left nobody signed in, and the missing session is refused although the
  // password is right.
  EXPECT_EQ(lu::change_password(*state, kUserPassword, "nouveau mot de passe").error().kind(),
            qv::ErrorKind::Session);
  ASSERT_TRUE(lu::login(*state, "tech", kUserPassword));
  const AppError wrong = AppError::authentication(std::string(lu::kWrongCurrentPasswordMessage));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lu::change_password(*state, "faux", "nouveau mot de passe").error(), wrong);
  // A policy failure writes nothing, not even the counters.
  EXPECT_EQ(lu::change_password(*state, kUserPassword, "court").error().kind(), qv::ErrorKind::Validation);
  EXPECT_EQ(counters("tech").first, 4);
  // Failed changes and failed sign-ins feed one counter: the fifth locks.
  EXPECT_EQ(lu::change_password(*state, "faux", "nouveau mot de passe").error(), wrong);
  EXPECT_EQ(lu::change_password(*state, kUserPassword, "nouveau mot de passe").error(),
            AppError::authentication(std::string(lu::kAccountLockedMessage)));
  // The counters are compared before and after an attempt made during the lock, which must neither
  // count nor extend it.
  const auto locked = counters("tech");
  EXPECT_EQ(lu::change_password(*state, "faux", "nouveau mot de passe").error(),
            AppError::authentication(std::string(lu::kAccountLockedMessage)));
  EXPECT_EQ(counters("tech"), locked);
  clock.advance_seconds(300);
  ASSERT_TRUE(lu::change_password(*state, kUserPassword, kUserPassword));  // the same password is allowed
  EXPECT_EQ(counters("tech"), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  // Four failures and the fifth that locked. The policy failure and the two calls made during the
  // lock leave no such event.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='password_change_failed'"), 5);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='password_changed'"), 1);
}

TEST_F(Accounts, CreateAdminRules) {
  const AppError invalid = AppError::validation(std::string(lu::kRegistrationInvalidMessage));
  EXPECT_EQ(lu::create_admin(*state, {" ", "Martin", "admin", kAdminPassword}).error(), invalid);
  EXPECT_EQ(lu::create_admin(*state, {"Alice", "Martin", "ad", kAdminPassword}).error(), invalid);
  EXPECT_EQ(lu::create_admin(*state, {"Alice", "Martin", "ad min", kAdminPassword}).error(), invalid);
  EXPECT_EQ(lu::create_admin(*state, {"Alice", std::string(101, 'm'), "admin", kAdminPassword}).error(), invalid);
  // Only the kind of error is compared here, because a refused password does not give the common
  // message of the other fields.
  EXPECT_EQ(lu::create_admin(*state, {"Alice", "Martin", "admin", "court"}).error().kind(), qv::ErrorKind::Validation);
  EXPECT_EQ(count("SELECT count(*) FROM users"), 0);

  auto admin = lu::create_admin(*state, {" Alice ", "Martin", " Admin.Local ", kAdminPassword});
  ASSERT_TRUE(admin);
  // The account is returned as it was stored, trimmed and in lower case, and not as it was typed.
  EXPECT_EQ(admin->username, "admin.local");
  EXPECT_EQ(admin->first_name, "Alice");
  EXPECT_EQ(lu::to_json_text(*admin).substr(0, 7), R"({"id":")");
  EXPECT_NE(lu::to_json_text(*admin).find(R"("role":"admin","libraryRights":null})"), std::string::npos);
  // Nobody called login: the creation itself opened the session, with the same account.
  auto current = lu::current_user(*state);
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, *admin);
  // Any row, even invalid input: the same refusal.
  EXPECT_EQ(lu::create_admin(*state, {"", "", "", ""}).error(),
            AppError::forbidden(std::string(lu::kInitialAccountExistsMessage)));
}

TEST_F(Accounts, NoPartialAccountWhenTheAuditFails) {
  // The trigger makes every audit insert fail. The account and its audit event must therefore be
  // written as one unit, or a user would remain without a trace of its creation.
  ASSERT_TRUE(db->execute_batch("CREATE TRIGGER no_audit BEFORE INSERT ON audit_events BEGIN "
                                "SELECT RAISE(ABORT,'refused'); END;"));
  auto r = lu::create_admin(*state, {"Alice", "Martin", "admin", kAdminPassword});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), qv::ErrorKind::Storage);
  EXPECT_EQ(count("SELECT count(*) FROM users"), 0);
  // The session must not open either, or someone would be signed in to an account that does not
  // exist.
  EXPECT_EQ(lu::current_user(*state).error().kind(), qv::ErrorKind::Session);
}

TEST_F(Accounts, CreateUserRules) {
  make_admin();
  // An archived account keeps its user name: creating "ANCIEN" below is refused as taken, whatever
  // the letter case.
  ASSERT_TRUE(db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at,archived_at) "
                          "VALUES('a','A','A','ancien','x','reader','t','t')"));
  const AppError invalid = AppError::validation(std::string(lu::kNewUserInvalidMessage));
  // The other fields are valid, so each refusal below comes from the e-mail or the phone.
  auto user = [](std::string email, std::string phone) {
    return lu::NewUser{"Léa", "Petit", "lpetit", kUserPassword, "reader", std::move(email), std::move(phone)};
  };
  EXPECT_EQ(lu::create_user(*state, user(std::string(250, 'a') + "@b.fr", "")).error(), invalid);  // 255 bytes
  EXPECT_EQ(lu::create_user(*state, user("lea.exemple.fr", "")).error(), invalid);
  EXPECT_EQ(lu::create_user(*state, user("lea @exemple.fr", "")).error(), invalid);
  EXPECT_EQ(lu::create_user(*state, user("", std::string(41, '0'))).error(), invalid);
  EXPECT_EQ(lu::create_user(*state, {"Léa", "Petit", "ANCIEN", kUserPassword, "reader", "", ""}).error(),
            AppError::validation(std::string(lu::kUsernameTakenMessage)));
  // The same user name was in each refused attempt above, so this success also shows that none of
  // them left a row.
  auto created = lu::create_user(*state, user("lea@exemple.fr", " 06 12 "));
  ASSERT_TRUE(created) << created.error().diagnostic();
  auto [role, email, phone] = *db->query_row<std::string, std::string, std::string>(
      "SELECT role,email,phone FROM users WHERE username='lpetit'");
  EXPECT_EQ(role, "reader");
  EXPECT_EQ(email, "lea@exemple.fr");
  EXPECT_EQ(phone, "06 12");  // stored trimmed
  // The event records two ids, the account created and the account that created it, so they must
  // differ.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='user_created' AND entity_id<>user_id"), 1);
  // White space anywhere in an e-mail, at its ends included, is refused.
  EXPECT_EQ(lu::create_user(*state, {"A", "B", "autre", kUserPassword, "reader", " a@b.fr", ""}).error(), invalid);
}

TEST_F(Accounts, ListUsersAndAuditHistory) {
  make_admin();
  // Zoé is created before Anne to show that the list is sorted by last name, then first name, and
  // not by creation. The archived row below, "Aaa", would come first if it were listed.
  ASSERT_TRUE(lu::create_user(*state, {"Zoé", "Bernard", "zbe", kUserPassword, "reader", "", ""}));
  ASSERT_TRUE(lu::create_user(*state, {"Anne", "Bernard", "abe", kUserPassword, "reader", "", ""}));
  ASSERT_TRUE(db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at,archived_at) "
                          "VALUES('a','A','Aaa','ancien','x','reader','t','t')"));
  auto users = lu::list_users(*state);
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 3u);
  EXPECT_EQ((*users)[0].first_name, "Anne");
  EXPECT_EQ((*users)[1].first_name, "Zoé");
  EXPECT_EQ((*users)[2].last_name, "Martin");
  // Index 1 is just after the opening bracket, so the id must be the first member of the object.
  EXPECT_EQ(qv::json::to_json(std::vector<lu::UserSummary>{(*users)[0]}).find(R"({"id":)"), 1u);

  for (int i = 0; i < 150; ++i) {
    // The suffix runs from 100 to 249, three digits throughout, so the order of the texts follows
    // i. The newest hundred of these rows are then e149 down to e50.
    ASSERT_TRUE(db->execute("INSERT INTO audit_events(id,action,entity_type,created_at) VALUES(?1,'x','y',?2)",
                            "e" + std::to_string(i), "2030-01-01T00:00:" + std::to_string(100 + i) + "+00:00"));
  }
  auto history = lu::audit_history(*state);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 100u);
  EXPECT_EQ(history->front().id, "e149");
  EXPECT_EQ(history->back().id, "e50");
}

TEST_F(Accounts, LockSession) {
  ASSERT_TRUE(lu::lock_session(*state));  // no session: nothing written
  EXPECT_EQ(count("SELECT count(*) FROM audit_events"), 0);
  make_admin();
  ASSERT_TRUE(lu::lock_session(*state));
  // The call made without a session wrote nothing, so only the second one is counted.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='session_locked'"), 1);
  EXPECT_EQ(lu::current_user(*state).error(),
            AppError::session("Session verrouillée. Connectez-vous pour continuer."));
}

TEST_F(Accounts, ModesAndPausedWrites) {
  make_admin();
  auto status = lu::bootstrap(*state);
  ASSERT_TRUE(status);
  // needsSetup is false because an account exists. The schema number is read from its constant, so
  // a new migration does not break this line.
  EXPECT_EQ(qv::json::to_json(*status),
            R"({"mode":"legacy-migration","needsSetup":false,"version":"1.0.3","schemaVersion":)" +
                std::to_string(qv::database::kSchemaVersion) + "}");

  // While writes are paused, reading the current user is refused, but the status and locking still
  // work. The lock succeeds here, so the checks after it run without a session.
  process.writes_paused = true;
  EXPECT_EQ(lu::current_user(*state).error().kind(), qv::ErrorKind::UpdatePaused);
  EXPECT_TRUE(lu::bootstrap(*state));
  EXPECT_TRUE(lu::lock_session(*state));
  // Lifted before the next part, so that the pause cannot be what refuses the calls below.
  process.writes_paused = false;

  // Creating the guard moves the program from "legacy-migration" to "cloud", where the local
  // account commands are closed.
  ASSERT_TRUE(process.create_guard(qv::Guard::initial(true)));
  EXPECT_EQ(lu::bootstrap(*state)->mode, "cloud");
  const AppError legacy = AppError::session("Commande locale historique indisponible dans le parcours central.");
  EXPECT_EQ(lu::login(*state, "admin", kAdminPassword).error(), legacy);
  // An administrator already exists, yet the refusal is the one for the mode: it comes before the
  // check for an existing account.
  EXPECT_EQ(lu::create_admin(*state, {"A", "B", "abc", kAdminPassword}).error(), legacy);
}

}  // namespace

}  // namespace unit_commands_local_users_commands
