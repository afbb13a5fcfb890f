// The reading of a collected dossier through the built program's ipc front: the command reaches the platform's
// OCR through the workstation's central session, tells its phases to the page as events, and a cancel answers
// null whether or not a reading runs.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "unit/commands/collection/dossier_pdf.hpp"

namespace unit_commands_collection_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;

// Each of the three program runs begins with this login. The name and password must match those
// given to create_user below.
const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};
// Used twice: as the id of the installation row and as the group under which the dossier is
// imported.
const std::string kPoste = "44444444-4444-4444-8444-444444444444";

// Runs the program three times over one data directory: accounts and project, then the import,
// then the reading. Rows that the commands do not create here are written straight into the
// database between runs.
TEST(CollectionIpc, ReadingStopsWithoutACentralSessionAndTellsItsPhases) {
  qv::test::TempDir dir;
  const fs::path pdf = dir.path() / "files" / "PT-12-A.pdf";
  fs::create_directories(pdf.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program opens it. Its three pages are the total found in the events.
  std::ofstream(pdf, std::ios::binary) << qv::test::dossier_pdf(3, 595);

  auto setup = qv::test::run_ipc(dir.path(), {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}}),
      req("login", kTechLogin),
      req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}}),
  });
  // Replies are read by position, so index 3 is save_project, the fourth request. at() throws if
  // that reply has no "ok", which ends the test at the real cause.
  const std::string project = setup.replies.at(3).at("ok");
  const fs::path db = qv::test::find_database(dir.path() / "data");
  // The site is inserted before the installation that names it, and the installation's id is the
  // group that the import below refers to.
  qv::test::sql_text(db, "INSERT INTO sites VALUES('s1','" + project + "','{}',1,'t','t');"
                         "INSERT INTO installations VALUES('" + kPoste + "','" + project +
                         "','s1','{\"name\":\"PN 4\"}',1,'t','t')");
  auto imported = qv::test::run_ipc(dir.path(), {
      req("login", kTechLogin),
      req("management_import", {{"projectId", project}, {"sectionCode", "200.PT"}, {"group", kPoste},
                                {"path", pdf.string()}}),
  });
  const json doc = imported.replies.at(1).at("ok");
  const std::string id = doc.at("id");
  const std::string version = doc.at("document").at("versions").at(0).at("id");
  // Bound to an organisation, but nobody signed in to the central account: no central session.
  qv::test::sql_text(db, "INSERT INTO cloud_profile_binding SELECT 1,'test','iss','sub',id,'org-1','dev' FROM users "
                         "WHERE username='lpetit';"
                         "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                         "expires_at) VALUES('" + project + "',1,1,0,4102444800)");

  auto r = qv::test::run_ipc(dir.path(), {
      req("login", kTechLogin),
      req("management_collection", {{"id", id}, {"versionId", version}}),
      req("management_collection_cancel", {{"id", id}}),
  });
  std::vector<json> replies(r.replies.begin() + 1, r.replies.end());
  // The reading and its cancel may answer in either order. Sorting by text makes the positions
  // stable: the error first, then the cancel's null. The login reply has already been left out by
  // starting at begin() + 1.
  std::sort(replies.begin(), replies.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
  EXPECT_EQ(replies.at(0).dump(),
            qv::test::error_line("Validation", "Lecture interrompue : Session centrale requise Les 0 pages déjà "
                                               "lues sont gardées pour la reprise."));
  EXPECT_EQ(replies.at(1), json({{"ok", nullptr}}));

  std::vector<std::string> events;
  // Events and replies share this file, one JSON object per line, so the lines are picked by their
  // opening key.
  std::ifstream out(dir.path() / "replies.jsonl");
  for (std::string line; std::getline(out, line);)
    if (line.starts_with("{\"event\"")) events.push_back(line);
  const std::string prefix = "{\"event\":\"management-collection\",\"payload\":{\"done\":";
  // Compared as text, with the payload's keys in sorted order. done goes from 0 to 3 even though
  // no page could be read, so it is not a count of successes; the error above reports 0 pages.
  EXPECT_EQ(events, (std::vector<std::string>{
                        prefix + "0,\"id\":\"" + id + "\",\"phase\":\"pages\",\"total\":3}}",
                        prefix + "3,\"id\":\"" + id + "\",\"phase\":\"pages\",\"total\":3}}",
                    }));
  // The failed pages must leave no row behind, in agreement with the 0 pages that the message says
  // are kept.
  EXPECT_EQ(qv::test::sql_text(db, "SELECT count(*) FROM document_ocr_pages"), "0");
}

}  // namespace

}  // namespace unit_commands_collection_ipc
