// Drives the built program's ipc front with a script of requests on an empty data folder.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "database/schema/migrations.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_local_users_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::find_database;
using qv::test::req;
using qv::test::TempDir;

// One parsed reply per request.
std::vector<json> run_ipc(const fs::path& home, const std::vector<json>& requests, bool legacy = true) {
  // Drops the raw reply lines. A test that has to see field order calls qv::test::run_ipc itself
  // and reads its lines as well.
  return qv::test::run_ipc(home, requests, legacy).replies;
}

auto query(const fs::path& db, const std::string& sql) { return qv::test::sql_rows(db, sql); }

// Compared as parsed JSON, so the order of code and message does not matter, but an extra or
// missing field makes the comparison fail.
json error_of(const char* message, const char* code) {
  return json{{"error", {{"code", code}, {"message", message}}}};
}

// A wrong password, a locked account and an unknown username must all give this one text, so the
// reply does not tell which usernames exist.
const char* kSignInRefused =
    "Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer.";

// One session from first start to lock-out. Replies are matched to requests by position, so a
// request added in the middle shifts the numbers in the expectations below, and may change the
// audit counts too.
TEST(UsersIpc, FirstStartSignInLockOutAndRights) {
  TempDir dir;
  // The outer spaces and the capitals are there to be normalised: reply 1 must give back "Alice"
  // and "admin.local".
  const json registration = {{"firstName", " Alice "}, {"lastName", "Martin"}, {"username", " Admin.Local "},
                             {"password", "un mot de passe solide"}};
  // The username has capitals here while the logins below send "jdupont", which is also the form
  // expected in the users table. The empty phone must be accepted.
  const json technician = {{"firstName", "Jean"}, {"lastName", "Dupont"}, {"username", "JDupont"},
                           {"password", "technicien sûr 2026"}, {"role", "technician"},
                           {"email", "jean@exemple.fr"}, {"phone", ""}};
  std::vector<json> script = {
      req("bootstrap"),                                                                  // 0
      req("create_admin", {{"input", registration}}),                                    // 1
      req("create_admin", {{"input", json::array({"", "", "", ""})}}),                  // 2: refused before the rules
      req("create_user", {{"input", technician}}),                                       // 3
      req("list_users"),                                                                 // 4
      req("lock_session"),                                                               // 5
      req("current_user"),                                                               // 6
  };
  // Five wrong passwords bring failed_attempts to 5 and set the lock. One attempt fewer would
  // leave the account open, and request 12 would then sign in.
  for (int i = 0; i < 5; ++i)
    script.push_back(req("login", {{"username", "jdupont"}, {"password", "mauvais mot de passe"}}));  // 7–11
  script.push_back(req("login", {{"username", "jdupont"}, {"password", "technicien sûr 2026"}}));   // 12
  script.push_back(req("login", {{"username", "inconnu"}, {"password", "technicien sûr 2026"}}));   // 13
  // Signs in with other capitals and outer spaces than at registration. It also shows that the
  // lock belongs to one account: the administrator still gets in while jdupont is locked. The
  // audit request that follows needs this session, since request 5 closed the first one.
  script.push_back(req("login", {{"username", " ADMIN.local "}, {"password", "un mot de passe solide"}}));  // 14
  script.push_back(req("audit_history"));                                                             // 15
  script.push_back(req("bootstrap"));                                                                 // 16

  auto run = qv::test::run_ipc(dir.path(), script);
  const auto& r = run.replies;
  const auto& lines = run.lines;
  // Stops here if a reply is missing, because the checks below index the replies by fixed numbers.
  ASSERT_EQ(r.size(), script.size());

  // The raw line is compared because parsing sorts the keys and would hide a change of field
  // order. The schema number follows its constant, but the version is spelled out and has to be
  // changed along with the one the program reports.
  EXPECT_EQ(lines[0], R"({"ok":{"mode":"legacy-migration","needsSetup":true,"version":"1.0.3","schemaVersion":)" +
                          std::to_string(qv::database::kSchemaVersion) + "}}");
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  EXPECT_EQ(r[1]["ok"]["username"], "admin.local");
  EXPECT_EQ(r[1]["ok"]["firstName"], "Alice");
  EXPECT_EQ(r[1]["ok"]["role"], "admin");
  EXPECT_TRUE(r[1]["ok"]["libraryRights"].is_null());
  EXPECT_EQ(r[2], error_of("Le compte initial existe déjà.", "Forbidden")) << r[2];
  EXPECT_EQ(r[3].dump(), R"({"ok":null})");
  ASSERT_TRUE(r[4]["ok"].is_array()) << r[4];
  EXPECT_TRUE(lines[4].starts_with(R"({"ok":[{"id":")")) << lines[4];
  EXPECT_EQ(r[4]["ok"].size(), 2u);
  EXPECT_EQ(r[5].dump(), R"({"ok":null})");
  EXPECT_EQ(r[6], error_of("Session verrouillée. Connectez-vous pour continuer.", "Session")) << r[6];
  // Three different causes, one reply: wrong password (7 to 11), right password on a locked
  // account (12), unknown username (13).
  for (int i = 7; i <= 13; ++i) EXPECT_EQ(r[i], error_of(kSignInRefused, "Authentication")) << i << r[i];
  ASSERT_TRUE(r[14].contains("ok")) << r[14];
  EXPECT_EQ(r[14]["ok"]["username"], "admin.local");
  ASSERT_TRUE(r[15]["ok"].is_array()) << r[15];
  // The sign-in of request 14 is the latest event, so finding it at index 0 shows that the history
  // runs from newest to oldest.
  EXPECT_EQ(r[15]["ok"][0]["action"], "login");
  EXPECT_TRUE(r[16]["ok"]["needsSetup"] == false) << r[16];

  fs::path db = find_database(dir.path() / "data");
  ASSERT_FALSE(db.empty());
  // The sort puts admin.local in row 0 and jdupont in row 1. The comparison with 0 turns a lock
  // time that differs on each run into a fixed "1".
  auto users = query(db, "SELECT username,password_hash,role,failed_attempts,locked_until>0 FROM users ORDER BY username");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0][0], "admin.local");
  // 31 characters of prefix, 22 of salt, a dollar sign and 43 of hash make 97.
  EXPECT_EQ(users[0][1].size(), 97u);
  EXPECT_TRUE(users[0][1].starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << users[0][1];
  EXPECT_EQ(users[1][0], "jdupont");
  EXPECT_EQ(users[1][2], "technician");
  EXPECT_EQ(users[1][3], "5");  // the sixth, right attempt changed nothing
  EXPECT_EQ(users[1][4], "1");
  // Seven logins were refused but only five are counted: the attempt on the locked account and the
  // one with an unknown username leave no login_failed event.
  auto audit = query(db, "SELECT action,count(*) FROM audit_events GROUP BY action ORDER BY action");
  std::map<std::string, std::string> counts;
  for (auto& row : audit) counts[row[0]] = row[1];
  EXPECT_EQ(counts["admin_created"], "1");
  EXPECT_EQ(counts["user_created"], "1");
  EXPECT_EQ(counts["session_locked"], "1");
  EXPECT_EQ(counts["login_failed"], "5");
  EXPECT_EQ(counts["login"], "1");
}

TEST(UsersIpc, TechnicianIsRefusedAdministration) {
  TempDir dir;
  // create_admin leaves its session open, so create_user works without a login. The login as
  // lpetit then replaces that session with a technician's, and the requests after it run with
  // those rights.
  std::vector<json> script = {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician",
                                                 "", ""})}}),
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      req("audit_history"),
      req("list_users"),
      req("create_user", {{"input", json::array({"A", "B", "abc", "mot de passe long", "reader", "", ""})}}),
      req("change_password", {{"currentPassword", "faux mot de passe"}, {"newPassword", "nouveau mot de passe"}}),
      req("change_password", {{"currentPassword", "mot de passe de Léa"}, {"newPassword", "court"}}),
      req("change_password", {{"currentPassword", "mot de passe de Léa"}, {"newPassword", "nouveau mot de passe"}}),
      req("login", {{"username", "lpetit"}, {"password", "nouveau mot de passe"}}),
      req("create_user", {{"input", {{"firstName", "A"}}}}),
  };
  auto r = run_ipc(dir.path(), script);
  ASSERT_EQ(r.size(), script.size());
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  EXPECT_EQ(r[1].dump(), R"({"ok":null})");
  EXPECT_EQ(r[2]["ok"]["role"], "technician") << r[2];
  // audit_history words its refusal differently from list_users and create_user, though the code
  // is the same. Its apostrophe is the typographic one, which matters in an exact comparison.
  EXPECT_EQ(r[3], error_of("Réservé à l’administrateur.", "Forbidden")) << r[3];
  EXPECT_EQ(r[4], error_of("Cette action est réservée aux administrateurs.", "Forbidden")) << r[4];
  EXPECT_EQ(r[5], error_of("Cette action est réservée aux administrateurs.", "Forbidden")) << r[5];
  EXPECT_EQ(r[6], error_of("Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes.",
                           "Authentication"))
      << r[6];
  // The current password is right this time, so the refusal comes from the new one: "court" has 5
  // characters.
  EXPECT_EQ(r[7], error_of("Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets).",
                           "Validation"))
      << r[7];
  EXPECT_EQ(r[8].dump(), R"({"ok":null})");
  EXPECT_EQ(r[9]["ok"]["username"], "lpetit") << r[9];
  // The technician may not create users, yet the answer is about the missing field and not
  // Forbidden: arguments are read before rights are checked. Such an error is also a plain string,
  // without code and message.
  EXPECT_EQ(r[10].dump(), R"({"error":"invalid args `input` for command `create_user`: missing field `lastName`"})");
}

// The folder holds no account, yet the reply is not the usual sign-in refusal: the mode is checked
// before the credentials count.
TEST(UsersIpc, CentralModeRefusesLocalAccountCommands) {
  TempDir dir;
  auto r = run_ipc(dir.path(), {req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}})},
                   /*legacy=*/false);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], error_of("Commande locale historique indisponible dans le parcours central.", "Session"))
      << r[0];
}

}  // namespace

}  // namespace unit_commands_local_users_ipc
