// reference_library through the ipc front: the visible documents with their publication state against the
// official copies, the object presence of files, and the reduced answer of a technician.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_references_snapshot_ipc {
namespace {

using nlohmann::json;
using qv::test::req;
using qv::test::TempDir;

// The input is positional: first name, last name, username, password. The logins and the expected
// author "Alice Martin" below repeat these values and must change with them.
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
const json kTechnician = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});

// One process creates the accounts, SQL then writes the library rows directly, and a second
// process answers for the admin and the technician. The rows go in between the two runs because
// they need the admin's generated id and the database the first run made.
TEST(ReferenceSnapshotIpc, PublicationStatesVisibilityAndTheNs1View) {
  TempDir dir;
  qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdmin}}), req("create_user", {{"input", kTechnician}})});
  const auto db = qv::test::find_database(dir.path() / "data");
  const std::string admin = qv::test::sql_text(db, "SELECT id FROM users WHERE username='admin'");
  const std::string sha(64, 'c');
  // Each call makes a document with one edition and one file, whose ids add "-e" and "-f" to the
  // document's. The flag decides whether the document and edition carry the admin as author or
  // NULL; the file's author is NULL either way. All files share one digest, so digests never tell
  // two copies apart.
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
  // The official copy of d2 is found through the id "official-document-d2", and its different
  // title makes the local one "modified" rather than "published".
  script += doc("d2", "IN 2", "Titre modifié", true) + doc("official-document-d2", "IN 2", "Titre publié", false);
  // None of these has an official copy, so those that stay listed are drafts. d4 starts out just
  // like d3; only the history row added below sets it apart.
  script += doc("d3", "IN 3", "Brouillon", true) + doc("d4", "IN 4", "Supprimée", true) + doc("d5", "MT 2438", "Source", true);
  // Any Unicode white space and the case are ignored in the NS1 source numbers; a hyphen is not.
  script += doc("d6", "ig\u00A033\u2009302", "Source NS1", true) + doc("d7", "MT-2438", "Autre", true);
  // The deletion of d4 is recorded as history only: its document row stays in the table, yet the
  // snapshot must not list it. The second row names no document and must stay out of the history
  // shown.
  script += "INSERT INTO reference_history VALUES('h1','d4','" + admin + "','deleteDocument','null','null','t');"
            "INSERT INTO reference_history VALUES('h2',NULL,'" + admin + "','usage','null','null','t');";
  // These rows must exist before the renaming that follows. That step turns foreign keys off
  // because the link row still names the edition's old id until the next statement deletes it.
  // Only d1's copy is renamed, so d1 alone matches its official copy in edition and file ids as
  // well.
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

  // Both users log in within one session, so the second login replaces the admin and the last
  // reply is the technician's. Replies are indexed by request: 1 is the admin's library, 3 the
  // technician's.
  auto r = qv::test::run_ipc(dir.path(), {
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      req("reference_library"),
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      req("reference_library"),
  });
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  const json& snap = r.replies[1]["ok"];
  // Each document becomes one string, such as "d1=published@official-document-d1", with the part
  // after "@" only when an official id is present. A single comparison then checks visibility,
  // order, state and link together.
  std::vector<std::string> states;
  for (const auto& d : snap["documents"])
    states.push_back(d["id"].get<std::string>() + "=" + d["publicationState"].get<std::string>() +
                     (d.contains("officialId") ? "@" + d["officialId"].get<std::string>() : ""));
  // The order follows the document number by bytes, not the title: "MT 2438" comes before
  // "MT-2438" because a space sorts below a hyphen, and d6 comes last because its number starts in
  // lower case. d4 is absent.
  EXPECT_EQ(states, (std::vector<std::string>{"d1=published@official-document-d1", "official-document-d1=official",
                                              "d2=modified@official-document-d2", "official-document-d2=official",
                                              "d3=draft", "d5=draft", "d7=draft", "d6=draft"}));
  const json& file = snap["documents"][0]["editions"][0]["files"][0];
  // No object was ever written for the shared digest, so the file is listed but marked as not
  // available.
  EXPECT_EQ(file["available"], false);
  EXPECT_EQ(snap["documents"][0]["editions"][0]["adminImported"], true);
  EXPECT_EQ(snap["documents"][1]["editions"][0]["adminImported"], false);
  EXPECT_EQ(snap["documents"][0]["updated_author"], "Alice Martin");
  // The official copy has NULL as its updater, which must come out as this fixed text rather than
  // as null or an empty string.
  EXPECT_EQ(snap["documents"][1]["updated_author"], "Provenance inconnue");
  EXPECT_EQ(snap["documents"][0]["editions"][0]["updated_author"], "Alice Martin");
  EXPECT_EQ(snap["documents"][1]["editions"][0]["updated_author"], "Provenance inconnue");
  ASSERT_EQ(snap["history"].size(), 1u);  // usages never show; the deletion does
  EXPECT_EQ(snap["history"][0]["operation"], "deleteDocument");
  EXPECT_EQ(snap["history"][0]["actor"], "Alice Martin");
  // The ids are generated, so they are read back from the database. Comparing whole objects also
  // proves that nothing beyond id and names is given out: a username or role in the answer would
  // fail here.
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
  // Of the seven local documents only d5 and d6 reach the technician: their numbers match an NS1
  // source once white space and case are ignored. d7 differs from d5 by its hyphen alone and is
  // left out.
  ASSERT_EQ(ns1["documents"].size(), 2u);
  EXPECT_EQ(ns1["documents"][0]["id"], "d5");
  EXPECT_EQ(ns1["documents"][1]["id"], "d6");
  EXPECT_EQ(ns1["history"], json::array());
  EXPECT_EQ(ns1["canManage"], false);
  EXPECT_EQ(ns1["canValidate"], false);
  // The reduced answer still names both users, although its history is empty.
  EXPECT_EQ(ns1["users"].size(), 2u);
}

// The citations of the library name their sheet's title, and those of a sheet, version or published document of
// a project this workstation may not reach (here a deleted one) are left out; each list keeps its table's order,
// the sheets theirs by title.
TEST(ReferenceSnapshotIpc, CitationsCarryTheirSheetAndLeaveOutUnreachableProjects) {
  TempDir dir;
  qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdmin}})});
  const auto db = qv::test::find_database(dir.path() / "data");
  const std::string admin = qv::test::sql_text(db, "SELECT id FROM users WHERE username='admin'");
  const std::string by = "'" + admin + "'";
  // Both projects are written alike, as active. What makes "gone" unreachable is the tombstone
  // inserted at the end of the script, so the test does not depend on the status column.
  std::string script =
      "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES"
      "('gone','P','1','active','{}'," + by + ",'t','t'),('p1','Q','2','active','{}'," + by + ",'t','t');"
      "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES('d1','IN 1',"
      "'Feux'," + by + ",'t'," + by + ",'t');"
      "INSERT INTO reference_editions(id,document_id,label,created_by,created_at,updated_by,updated_at) VALUES('e1',"
      "'d1','v1'," + by + ",'t'," + by + ",'t');";
  // The project is pasted in as raw SQL, so callers pass either NULL or a value with its own
  // quotes, such as "'gone'". The artifact helper below adds the quotes itself and takes the bare
  // id.
  auto sheet = [&](const char* id, const char* title, const char* project) {
    return std::string("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,"
                       "updated_at,project_id) VALUES('") + id + "','" + title + "','{}','{}'," + by + "," + by +
           ",'t','t'," + project + ");";
  };
  // s2 has the title that would sort first, so a sheet wrongly kept would show at the head of the
  // list. s1 and s3 belong to no project and must stay.
  script += sheet("s1", "Zone B", "NULL") + sheet("s2", "Zone A", "'gone'") + sheet("s3", "Zone C", "NULL");
  script += "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) VALUES"
            "('v1','s1',1,'{}','{}'," + by + ",'t'),('v2','s2',1,'{}','{}'," + by + ",'t');";
  // Each fragment leaves its parenthesis open for the shared tail to close. The three citations
  // differ only in id and sheet, so the sheet alone decides which is dropped.
  for (const char* usage : {"('u1','e1','s2'", "('u2','e1','s1'", "('u3','e1','s3'"})
    script += std::string("INSERT INTO reference_usages VALUES") + usage + ",'§ 1','Contrôle','{}'," + by + ",'t');";
  // v2 belongs to s2 and so falls with the deleted project, while v1 belongs to s1 and stays.
  script += "INSERT INTO reference_version_usages VALUES('v2','u1','e1','{}'),('v1','u2','e1','{}');";
  auto artifact = [&](const char* id, const char* sheet_id, const char* project) {
    return std::string("INSERT INTO document_artifacts(id,sheet_id,project_id,source_revision,revision,document_number,"
                       "template_id,template_version,template_hash,locale,data_json,author_id,validator_id,created_at,"
                       "sha256,pdf) VALUES('") + id + "','" + sheet_id + "','" + project + "',1,1,'N','t','v','h','fr',"
           "'{}'," + by + "," + by + ",'t','x',x'00');";
  };
  // a1 lies in the deleted project through both its sheet and its own project. a2 names p1, which
  // has no tombstone, so its citation must remain.
  script += artifact("a1", "s2", "gone") + artifact("a2", "s1", "p1");
  script += "INSERT INTO reference_published_usages VALUES('a1','u1','e1','{}'),('a2','u2','e1','{}');"
            "INSERT INTO project_tombstones VALUES('gone');";
  qv::test::sql_rows(db, script);

  auto r = qv::test::run_ipc(dir.path(), {
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      req("reference_library"),
  });
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  const json& snap = r.replies[1]["ok"];
  // Collects one member of each row in the order of the answer, so the comparisons below check
  // order and content at once. The member must be a string in each row.
  auto column = [&](const char* list, const char* key) {
    std::vector<std::string> out;
    for (const auto& row : snap[list]) out.push_back(row[key].get<std::string>());
    return out;
  };
  EXPECT_EQ(column("usages", "id"), (std::vector<std::string>{"u2", "u3"}));
  EXPECT_EQ(column("usages", "sheet_title"), (std::vector<std::string>{"Zone B", "Zone C"}));
  EXPECT_EQ(snap["usages"][0]["purpose"], "Contrôle");
  // The sheet's project serves to decide what is left out and must not show in the answer itself.
  EXPECT_FALSE(snap["usages"][0].contains("_project_id"));
  EXPECT_EQ(column("versionUsages", "usage_id"), (std::vector<std::string>{"u2"}));
  EXPECT_EQ(column("publishedUsages", "usage_id"), (std::vector<std::string>{"u2"}));
  EXPECT_EQ(snap["sheets"], json::parse(R"([{"id":"s1","title":"Zone B"},{"id":"s3","title":"Zone C"}])"));
}

// A library row whose stored record does not read (an edition's metadata, a document's aliases, the remote author
// of an official row) fails neither the library nor the list of its files: each row is listed, the record that
// does not read left out (its author "Provenance inconnue", its date the file's), the others as they read.
TEST(ReferenceSnapshotIpc, ARecordThatDoesNotReadFailsNoListingOfTheLibrary) {
  TempDir dir;
  qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdmin}})});
  const auto db = qv::test::find_database(dir.path() / "data");
  const std::string sha(64, 'c');
  // Two official documents, each with its edition, its file and its remote author.
  std::string script;
  // Each document gets a date of its own from its id: "o1" gives 2026-02-01 and "o2" gives
  // 2026-02-02. The files carry 2025-01-01 instead, so the date in a listing tells whether it came
  // from the edition or from the file.
  for (const std::string id : {"o1", "o2"})
    script += "INSERT INTO reference_documents(id,number,title,created_at,updated_at) VALUES('" + id + "','IN " + id +
              "','Titre " + id + "','t','t');"
              "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_at,updated_at) VALUES('" + id +
              "-e','" + id + "','v1','{\"versionDate\":\"2026-02-0" + id.substr(1) + "\"}','t','t');"
              "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
              "original_name,notes,created_at) VALUES('" + id + "-f','IN " + id + "','Titre " + id + "','v1',"
              "'2025-01-01','document','',2,'" + sha + "','a.pdf','','t');"
              "INSERT INTO reference_edition_files VALUES('" + id + "-e','" + id + "-f');"
              "INSERT INTO reference_remote_entities(kind,remote_id,local_id,author_json) VALUES"
              "('document','r-" + id + "','" + id + "','{\"displayName\":\"Auteur " + id + "\"}'),"
              "('edition','r-" + id + "-e','" + id + "-e','{\"displayName\":\"Auteur " + id + "\"}');";
  qv::test::sql_rows(db, script);
  // Each kind of damage starts again from this copy, so one case cannot carry over into the next.
  const std::string pristine = (dir.path() / "pristine.sqlite").string();
  std::filesystem::copy_file(db, pristine);
  // Each damage is an SQL expression, not a value, in which c stands for the damaged column. The
  // cases cover text that does not parse, valid JSON that is not an object, and a blob where text
  // is expected.
  const std::vector<std::pair<const char*, std::string>> damages = {
      {"cut short", "substr(c,1,length(c)/2)"}, {"empty", "''"},  {"not JSON", "'{\"displayName\":,}'"},
      {"of another shape", "'[1,2,3]'"},         {"a number", "42"}, {"no text", "x'7b7d'"}};
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(pristine, db, std::filesystem::copy_options::overwrite_existing);
    // Puts the column name in place of c, first before a comma and then before a closing
    // parenthesis; expressions without c pass through unchanged. For o1's metadata, 28 characters
    // long, the first case keeps 14 and so ends right after the "versionDate" key.
    auto at = [&](const char* column) {
      std::string value = damage;
      if (const auto c = value.find("(c,"); c != std::string::npos) value.replace(c + 1, 1, column);
      if (const auto c = value.find("(c)"); c != std::string::npos) value.replace(c + 1, 1, column);
      return value;
    };
    // Only o1's rows are damaged, its document and edition authors included. o2 stays whole and
    // shows in the same answers that one bad record does not affect its neighbours.
    qv::test::sql_rows(db, "UPDATE reference_editions SET metadata_json=" + at("metadata_json") + " WHERE id='o1-e';"
                           "UPDATE reference_documents SET aliases_json=" + at("aliases_json") + " WHERE id='o1';"
                           "UPDATE reference_remote_entities SET author_json=" + at("author_json") +
                           " WHERE local_id IN('o1','o1-e')");
    // A new process reads the damaged database for each case. The empty query filters nothing out,
    // so the list must hold both files.
    auto r = qv::test::run_ipc(dir.path(), {req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
                                            req("reference_library"), req("list_references", {{"query", ""}})});
    ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
    const json& documents = r.replies[1]["ok"]["documents"];
    ASSERT_EQ(documents.size(), 2u) << r.lines[1];
    EXPECT_EQ(documents[0]["id"], "o1");
    EXPECT_EQ(documents[0]["updated_author"], "Provenance inconnue");
    EXPECT_EQ(documents[0]["editions"][0]["updated_author"], "Provenance inconnue");
    EXPECT_EQ(documents[0]["editions"][0]["files"].size(), 1u);
    EXPECT_EQ(documents[1]["updated_author"], "Auteur o2");
    EXPECT_EQ(documents[1]["editions"][0]["updated_author"], "Auteur o2");
    // The intact metadata comes out as a parsed object, not as the stored text.
    EXPECT_EQ(documents[1]["editions"][0]["metadata_json"], json({{"versionDate", "2026-02-02"}}));
    ASSERT_TRUE(r.replies[2].contains("ok")) << r.lines[2];
    const json& files = r.replies[2]["ok"];
    ASSERT_EQ(files.size(), 2u) << r.lines[2];
    EXPECT_EQ(files[0]["id"], "o1-f");
    // With its edition's metadata unreadable, o1's file falls back to its own date. o2's file
    // shows 2026-02-02, its edition's date, which takes precedence over the 2025-01-01 stored with
    // the file.
    EXPECT_EQ(files[0]["versionDate"], "2025-01-01");
    EXPECT_EQ(files[1]["id"], "o2-f");
    EXPECT_EQ(files[1]["versionDate"], "2026-02-02");
  }
}

}  // namespace

}  // namespace unit_commands_references_snapshot_ipc
