// The company commands through the built program's ipc front, in the local (legacy-migration) mode.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "commands/companies/company_logo.hpp"
#include "domain/encoding.hpp"
#include "support.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_companies_ipc {
using nlohmann::json;
using namespace qv::companies_test;

namespace {

// Sends batches of requests to the program and checks its reply lines, then looks at the files and
// the database left on disk. Replies are matched by position, so r[n] answers request n, and
// inserting a request shifts every index after it. A login sets the account for the requests that
// follow it. Both batches use the same home directory, so the second finds the accounts, company
// and logo of the first.
std::vector<std::string> run_ipc(const fs::path& home, const std::vector<json>& requests) {
  return qv::test::run_ipc(home, requests).lines;
}

using qv::test::error_line;
using qv::test::req;
json login(const char* user, const char* password) { return req("login", {{"username", user}, {"password", password}}); }
// Reads the database file directly, for what no command's reply shows.
std::string query_text(const fs::path& db, const std::string& sql) { return qv::test::sql_text(db, sql); }

const char* kAdminPassword = "un mot de passe solide";
const char* kTechPassword = "technicien sûr 2026";
const char* kReaderPassword = "lecteur prudent 2026";

}  // namespace

TEST(CompaniesIpc, TechnicianManagesCompaniesAndLogos) {
  // Serves both as the program's home and as the folder holding the images to import.
  TempDir dir;
  const Bytes png = small_png(0x42);
  const fs::path logo = dir.path() / "logo entreprise.png";
  write_file(logo, png);
  // Named .png but holding other bytes: the import judges the content, not the extension.
  write_file(dir.path() / "faux.png", Bytes{'G', 'I', 'F'});
  // Computed here from the source bytes, so the replies must carry the SHA-256 of the file exactly
  // as it was given.
  const std::string hash = qv::sha256_hex(png);

  auto r = run_ipc(dir.path(), {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", kAdminPassword})}}),
      req("create_user", {{"input", json::array({"Jean", "Dupont", "jdupont", kTechPassword, "technician", "", ""})}}),
      req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", kReaderPassword, "reader", "", ""})}}),
      login("jdupont", kTechPassword),                                                              // 3
      req("import_company_logo", {{"path", logo.string()}}),                                        // 4
      req("import_company_logo", {{"path", logo.string()}}),                                        // 5
      req("import_company_logo", {{"path", (dir.path() / "faux.png").string()}}),                   // 6
      req("import_company_logo", {{"path", dir.path().string()}}),                                  // 7
      req("save_company", {{"id", nullptr}, {"revision", nullptr}, {"name", " Signaux Nord "},
                           {"logoHash", hash}}),                                                    // 8
      req("save_company", {{"name", "SIGNAUX NORD"}}),                                              // 9
      req("save_company", {{"name", "x"}, {"revision", 1.5}}),                                      // 10
      req("company_logo", {{"hash", hash}}),                                                        // 11
      req("list_companies"),                                                                        // 12
  });
  EXPECT_EQ(r[4], R"({"ok":")" + hash + "\"}");
  // Importing the same image again succeeds and answers the same hash.
  EXPECT_EQ(r[5], R"({"ok":")" + hash + "\"}");
  EXPECT_EQ(r[6], error_line("Validation", "Choisissez une image PNG valide."));
  // The path given is a directory, which is reported as unreadable instead of as a bad image.
  EXPECT_EQ(r[7], error_line("Validation", "Impossible de lire le logo."));
  // The ids are generated, so they are taken from this reply and put into the expected texts
  // below.
  const json created = json::parse(r[8]);
  ASSERT_TRUE(created.contains("ok")) << r[8];
  const std::string id = created["ok"]["id"];
  const std::string tech = created["ok"]["createdBy"];
  const std::string summary = R"({"id":")" + id + R"(","name":"Signaux Nord","logoHash":")" + hash +
                              R"(","revision":1,"createdBy":")" + tech + R"(","deletedAt":null,"projectCount":0})";
  EXPECT_EQ(r[8], R"({"ok":)" + summary + "}");
  // The request leaves out id and revision altogether, which works like sending null: a creation,
  // refused here for its name.
  EXPECT_EQ(r[9], error_line("Validation", "Cette entreprise existe déjà. Sélectionnez-la dans la liste."));
  // 1.5 is not an integer, so the request fails while its arguments are read and the reply has
  // another form than a Validation error. Only its start is compared. No company x appears in the
  // list.
  EXPECT_TRUE(r[10].starts_with(R"({"error":"invalid args `revision` for command `save_company`)")) << r[10];
  EXPECT_TRUE(r[11].starts_with(R"({"ok":"data:image/png;base64,iVBORw0KGgo)")) << r[11];
  EXPECT_EQ(r[12], R"({"ok":[)" + summary + "]}");

  const fs::path data = dir.path() / "data" / "com.quentrovia.studio";
  EXPECT_EQ(read_file(data / "company-logos" / (hash + ".png")), png);
  // Counts the entries of the folder: two imports of one image share a file, and the refused
  // imports left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "company-logos"), fs::directory_iterator{}), 1);

  // A second session: stale revisions, the change, the deletion, then the reader's refusals.
  r = run_ipc(dir.path(), {
      login("jdupont", kTechPassword),                                                              // 0
      req("save_company", {{"id", id}, {"revision", 4}, {"name", "Signaux du Nord"}}),              // 1
      req("save_company", {{"id", id}, {"revision", 1}, {"name", "Signaux du Nord"}}),              // 2
      req("delete_company", {{"id", id}, {"revision", 1}}),                                         // 3
      login("lpetit", kReaderPassword),                                                             // 4
      req("save_company", {{"name", "Lecture"}}),                                                   // 5
      req("delete_company", {{"id", id}, {"revision", 2}}),                                         // 6
      req("import_company_logo", {{"path", logo.string()}}),                                        // 7
      req("company_logo", {{"hash", hash}}),                                                        // 8
      login("jdupont", kTechPassword),                                                              // 9
      req("delete_company", {{"id", id}, {"revision", 2}}),                                         // 10
      req("delete_company", {{"id", id}, {"revision", 3}}),                                         // 11
      req("save_company", {{"name", "signaux du nord"}}),                                           // 12
      req("list_companies"),                                                                        // 13
  });
  EXPECT_EQ(r[1], error_line("Validation", "L’entreprise a changé. Actualisez la liste."));
  // This save sent no logoHash, so the logo is gone from the company.
  EXPECT_EQ(r[2], R"({"ok":{"id":")" + id + R"(","name":"Signaux du Nord","logoHash":null,"revision":2,"createdBy":")" +
                      tech + R"(","deletedAt":null,"projectCount":0}})");
  // The change just before raised the revision to 2, so 1 is stale.
  EXPECT_EQ(r[3], error_line("Validation", "L’entreprise a changé. Actualisez la liste avant de la supprimer."));
  const std::string reader = error_line("Forbidden", "Le compte lecteur est en consultation seule.");
  EXPECT_EQ(r[5], reader);
  EXPECT_EQ(r[6], reader);
  EXPECT_EQ(r[7], reader);
  // A reader may fetch a logo but not import one. The company dropped this logo earlier in the
  // batch, yet it is still served: detaching it does not delete the file.
  EXPECT_TRUE(r[8].starts_with(R"({"ok":"data:image/png;base64,)")) << r[8];
  EXPECT_EQ(r[10], R"({"ok":null})");
  // 3 is the revision after the deletion, so the mark is what refuses the call, not a mismatch.
  EXPECT_EQ(r[11], error_line("Validation", "Cette entreprise a été supprimée de la liste."));
  // The deleted company no longer holds the name, which can be used again in any case.
  ASSERT_TRUE(json::parse(r[12]).contains("ok")) << r[12];
  const json listed = json::parse(r[13])["ok"];
  ASSERT_EQ(listed.size(), 2u) << r[13];
  // The deleted company comes first because its capital S sorts before the small s.
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_TRUE(listed[0]["deletedAt"].is_string());
  EXPECT_EQ(listed[0]["revision"], 3);
  EXPECT_EQ(listed[1]["name"], "signaux du nord");

  const fs::path db = data / "quentrovia.sqlite";
  // Four events for the four accepted changes: creation, renaming, deletion, new creation. Refused
  // requests and logo imports add none under this entity type. Events with equal times are ordered
  // by action name.
  EXPECT_EQ(query_text(db, "SELECT group_concat(action,',') FROM (SELECT action FROM audit_events "
                           "WHERE entity_type='company' ORDER BY created_at,action)"),
            "company_saved,company_saved,company_deleted,company_saved");
}

}  // namespace unit_commands_companies_ipc
