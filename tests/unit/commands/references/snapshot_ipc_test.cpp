// reference_library through the ipc front: the visible documents with their publication state against the
// official copies, the object presence of files, and the reduced answer of a technician.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_references_snapshot_ipc {
namespace {

using nlohmann::json;
using qv::test::req;
using qv::test::TempDir;

const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
const json kTechnician = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});

TEST(ReferenceSnapshotIpc, PublicationStatesVisibilityAndTheNs1View) {
  TempDir dir;
  qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdmin}}), req("create_user", {{"input", kTechnician}})});
  const auto db = qv::test::find_database(dir.path() / "data");
  const std::string admin = qv::test::sql_text(db, "SELECT id FROM users WHERE username='admin'");
  const std::string sha(64, 'c');
  auto doc = [&](const std::string& id, const std::string& number, const std::string& title, bool local) {
    const std::string by = local ? "'" + admin + "'" : "NULL";
    return "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES('" +
           id + "','" + number + "','" + title + "'," + by + ",'t'," + by + ",'t');"
           "INSERT INTO reference_editions(id,document_id,label,created_by,created_at,updated_by,updated_at) VALUES('" +
           id + "-e','" + id + "','v1'," + by + ",'t'," + by + ",'t');"
           "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
           "notes,created_by,created_at) VALUES('" + id + "-f','" + number + "','" + title + "','v1','','document','',"
           "2,'" + sha + "','a.pdf','',NULL,'t');"
           "INSERT INTO reference_edition_files VALUES('" + id + "-e','" + id + "-f');";
  };
  // Local d1 and its identical official copy (ids of the official catalogue: "official-" + document-d1, ...).
  std::string script = doc("d1", "IN 1", "Feux", true) + doc("official-document-d1", "IN 1", "Feux", false);
  script += doc("d2", "IN 2", "Titre modifié", true) + doc("official-document-d2", "IN 2", "Titre publié", false);
  script += doc("d3", "IN 3", "Brouillon", true) + doc("d4", "IN 4", "Supprimée", true) + doc("d5", "MT 2438", "Source", true);
  // Any Unicode white space and the case are ignored in the NS1 source numbers; a hyphen is not.
  script += doc("d6", "ig\u00A033\u2009302", "Source NS1", true) + doc("d7", "MT-2438", "Autre", true);
  script += "INSERT INTO reference_history VALUES('h1','d4','" + admin + "','deleteDocument','null','null','t');"
            "INSERT INTO reference_history VALUES('h2',NULL,'" + admin + "','usage','null','null','t');";
  qv::test::sql_rows(db, script);
  // Rename the official copy's edition and file to the catalogue form of the local ones.
  qv::test::sql_rows(db,
      "PRAGMA foreign_keys=OFF;"
      "UPDATE reference_editions SET id='official-edition-d1-e' WHERE id='official-document-d1-e';"
      "DELETE FROM reference_edition_files WHERE edition_id='official-document-d1-e';"
      "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
      "notes,created_by,created_at) VALUES('official-file-d1-f','IN 1','Feux','v1','','document','',2,'" + sha +
      "','a.pdf','',NULL,'t');"
      "INSERT INTO reference_edition_files VALUES('official-edition-d1-e','official-file-d1-f');");

  auto r = qv::test::run_ipc(dir.path(), {
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      req("reference_library"),
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      req("reference_library"),
  });
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  const json& snap = r.replies[1]["ok"];
  std::vector<std::string> states;
  for (const auto& d : snap["documents"])
    states.push_back(d["id"].get<std::string>() + "=" + d["publicationState"].get<std::string>() +
                     (d.contains("officialId") ? "@" + d["officialId"].get<std::string>() : ""));
  EXPECT_EQ(states, (std::vector<std::string>{"d1=published@official-document-d1", "official-document-d1=official",
                                              "d2=modified@official-document-d2", "official-document-d2=official",
                                              "d3=draft", "d5=draft", "d7=draft", "d6=draft"}));
  const json& file = snap["documents"][0]["editions"][0]["files"][0];
  EXPECT_EQ(file["available"], false);
  EXPECT_EQ(snap["documents"][0]["editions"][0]["adminImported"], true);
  EXPECT_EQ(snap["documents"][1]["editions"][0]["adminImported"], false);
  EXPECT_EQ(snap["documents"][0]["updated_author"], "Alice Martin");
  EXPECT_EQ(snap["documents"][1]["updated_author"], "Provenance inconnue");
  EXPECT_EQ(snap["documents"][0]["editions"][0]["updated_author"], "Alice Martin");
  EXPECT_EQ(snap["documents"][1]["editions"][0]["updated_author"], "Provenance inconnue");
  ASSERT_EQ(snap["history"].size(), 1u);  // usages never show; the deletion does
  EXPECT_EQ(snap["history"][0]["operation"], "deleteDocument");
  EXPECT_EQ(snap["history"][0]["actor"], "Alice Martin");
  EXPECT_EQ(snap["users"], json::parse(R"([{"first_name":"Alice","id":")" + admin +
                                       R"(","last_name":"Martin"},{"first_name":"Léa","id":")" +
                                       qv::test::sql_text(db, "SELECT id FROM users WHERE username='lpetit'") +
                                       R"(","last_name":"Petit"}])"));
  EXPECT_EQ(snap["canManage"], true);
  EXPECT_EQ(snap["canPublish"], true);
  EXPECT_EQ(snap["canValidate"], false);  // no validation permission row on this workstation
  std::vector<std::string> keys;
  for (auto it = snap.begin(); it != snap.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  ASSERT_TRUE(r.replies[3].contains("ok")) << r.lines[3];
  const json& ns1 = r.replies[3]["ok"];
  ASSERT_EQ(ns1["documents"].size(), 2u);
  EXPECT_EQ(ns1["documents"][0]["id"], "d5");
  EXPECT_EQ(ns1["documents"][1]["id"], "d6");
  EXPECT_EQ(ns1["history"], json::array());
  EXPECT_EQ(ns1["canManage"], false);
  EXPECT_EQ(ns1["canValidate"], false);
  EXPECT_EQ(ns1["users"].size(), 2u);
}

}  // namespace

}  // namespace unit_commands_references_snapshot_ipc
