// One damaged row never hides the others: every listing of a project's stored rows, through the built program's
// ipc front, lists each row it reads and names the one it cannot, with its id and its kind's refusal, whatever
// the damage (a payload cut short, empty, not JSON, JSON of another shape, no text at all).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/blank_records.hpp"
#include "support/ipc_session.hpp"
#include "support/ipc_team.hpp"
#include "support/pdf_objects.hpp"

namespace unit_commands_listings_unreadable_rows {
namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::kTechLogin;
using qv::test::req;

namespace {

// A fixed id, because the maintenance sheets and cables saved below refer to this record by it.
const std::string kPoste = "44444444-4444-4444-8444-444444444444";

// A listing of the project and where its rows stand in the reply.
struct Listing {
  const char* command;
  const char* table;
  const char* column;   // the stored JSON the listing reads
  const char* refusal;  // what the listing names a row of it with
  const char* items;    // the reply's member holding the rows read
};

// The order is relied on: replies are matched to this table by index, and later tests take entries
// 0 (fa_list), 4 (cable_list) and 9 (cahier_vt_list) by position. An entry added here also needs
// two saved rows in SetUp, or its row id comes back empty and the test stops.
const Listing kListings[] = {
    {"fa_list", "fiches_anomalie", "payload", "FA locale illisible.", "items"},
    {"planning_list", "planning_events", "payload", "Événement local illisible.", "items"},
    {"maintenance_list", "maintenance_sheets", "payload", "Fiche de maintenance locale illisible.", "items"},
    {"work_sheet_list", "fiches_travail", "payload", "Fiche de travail locale illisible.", "items"},
    {"cable_list", "cable_lives", "payload", "Fiche câble locale illisible.", "items"},
    {"battery_test_list", "battery_tests", "payload", "Essai de décharge local illisible.", "items"},
    {"safety_list", "safety_documents", "payload", "Document de sécurité local illisible.", "items"},
    {"map_features_list", "map_features", "payload", "Repère local illisible.", "items"},
    {"management_list", "project_documents", "payload", "Document local illisible.", "items"},
    {"cahier_vt_list", "cahiers_vt", "payload", "Cahier VT local illisible.", "items"},
    {"geo_list", "geo_plans", "document_json", "Plan illisible.", "items"},
};

// The damages, as the SQL value a stored text becomes (`c` the column).
struct Damage {
  const char* name;
  // Every letter c in the text is replaced by the column's name, so a new damage must not contain
  // that letter for another purpose.
  const char* value;
};
// "cut short" keeps the first half, 50 characters of 100, which leaves the JSON object open. "of
// another shape" and "a number" are valid JSON that is not an object, so they get past the parser
// and must be refused by the reading of the record. "no text" is a blob literal, so the stored
// value is not even of the text type.
const Damage kDamages[] = {
    {"cut short", "substr(c,1,length(c)/2)"},
    {"empty", "''"},
    {"not JSON", "'{\"id\":,}'"},
    {"of another shape", "'[1,2,3]'"},
    {"a number", "'42'"},
    {"no text", "x'7b7d'"},
};

// The search resumes after the inserted text. Replacing "c" with "document_json" needs this: the
// new text contains a "c" itself, and searching it again would never end.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The replies of one session of the technician, the login's left out.
std::vector<json> technician_session(const fs::path& home, std::vector<json> requests) {
  // The login goes first so that the requests after it run in a signed-in session. Its reply is
  // then dropped, so that reply i answers the caller's request i.
  requests.insert(requests.begin(), req("login", kTechLogin));
  auto r = qv::test::run_ipc(home, requests);
  r.replies.erase(r.replies.begin());
  return r.replies;
}

// Builds one project holding two sound rows of each listed kind, then keeps a copy of the database
// file. A test can damage rows as it likes and return to that copy instead of saving everything
// again.
class UnreadableRows : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override {
    seed_team();
    add_poste(kPoste);
    const fs::path files = dir.path() / "files";
    fs::create_directories(files);
    // The first letter of the file name goes into the page object, so the two documents differ in
    // their bytes and not only in their names.
    for (const char* name : {"A.pdf", "B.pdf"})
      std::ofstream(files / name, std::ios::binary) << qv::test::pdf_from_objects(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Name /") + name[0] + " >>"});
    // Two rows of every kind, each saved by its own command.
    std::vector<json> script;
    // Everything marked A is saved before anything marked B, which is what lets row_id find a row
    // by its rowid order. Each pass adds 11 requests in the order of kListings, so reply 15 in the
    // check below is B's cable_save (11 + 4).
    for (const char* mark : {"A", "B"}) {
      const std::string m(mark);
      // No id and an expected revision of 0 ask for a new row. The row then stands at revision 1,
      // the number the later tests send when they change it.
      script.push_back(req("fa_save", {{"projectId", project}, {"expectedRevision", 0},
                                       {"fa", {{"number", 0}, {"status", "a_envoyer"}, {"origin", "VT"},
                                               {"poste", "PN 4"}, {"subject", "Objet " + m}, {"blocking", true},
                                               {"createdBy", "x"}, {"createdAt", "y"}}}}));
      script.push_back(req("planning_save", {{"projectId", project}, {"expectedRevision", 0},
                                             {"event", {{"kind", "intervention"}, {"title", "Intervention " + m},
                                                        {"start", "2026-03-02T08:00"}, {"end", "2026-03-02T12:00"},
                                                        {"createdBy", "x"}, {"createdAt", "2026-01-01T00:00:00+00:00"},
                                                        {"updatedBy", "x"},
                                                        {"updatedAt", "2026-01-01T00:00:00+00:00"}}}}));
      script.push_back(req("maintenance_save", {{"projectId", project}, {"expectedRevision", 0},
                                                {"sheet", {{"typeId", "bsp"}, {"posteId", kPoste}, {"repere", "P " + m},
                                                           {"items", json::array()}}}}));
      script.push_back(req("work_sheet_save", {{"projectId", project}, {"expectedRevision", 0},
                                               {"doc", {{"docType", "fiche"}, {"date", "2026-03-02"},
                                                        {"lignes", json::array({"Essais " + m})}}}}));
      script.push_back(req("cable_save", {{"projectId", project}, {"expectedRevision", 0},
                                          {"cable", {{"name", "Câble " + m}, {"posteId", kPoste}, {"state", "neuf"},
                                                     {"lengthM", 500}}}}));
      script.push_back(req("battery_test_save", {{"projectId", project}, {"expectedRevision", 0},
                                                 {"doc", {{"date", "2026-03-02"},
                                                          {"enregistrements",
                                                           json::array({{{"points", json::array({json::array(
                                                                                        {0, 12.5, 3, 4})})}}})},
                                                          {"zNotes", m}, {"createdBy", "x"}, {"createdAt", "y"}}}}));
      script.push_back(req("safety_save", {{"projectId", project}, {"expectedRevision", 0},
                                           {"doc", {{"kind", "briefing"}, {"date", "2026-03-02"},
                                                    {"participants", json::array({m})}}}}));
      script.push_back(req("map_feature_save",
                           {{"projectId", project}, {"expectedRevision", 0},
                            {"event", {{"kind", "zone"}, {"title", "Zone " + m},
                                       {"coordinates", json::array({json::array({4.80, 45.77}),
                                                                    json::array({4.81, 45.77}),
                                                                    json::array({4.81, 45.78})})},
                                       {"createdBy", "x"}, {"createdAt", "2026-01-01T00:00:00+00:00"}}}}));
      // This command reads the document from disk by its path, so the PDF files must be written
      // before the script runs.
      script.push_back(req("management_import", {{"projectId", project}, {"sectionCode", "105.02"},
                                                 {"path", (files / (m + ".pdf")).string()}, {"date", "2026-03-04"},
                                                 {"title", "Plan " + m}}));
      script.push_back(req("cahier_vt_create", {{"projectId", project}, {"cahier", qv::test::blank_vt_book(m, "A")}}));
      // Here the caller supplies the plan's id and the operation's id, so each mark has its own
      // pair. The mark is compared as a std::string because == between two character pointers
      // would compare addresses and not letters.
      script.push_back(req("geo_save", {{"plan", {{"schema", 1}, {"id", mark == std::string("A") ? kPlanA : kPlanB},
                                                  {"projectId", project}, {"name", "Situation " + m},
                                                  {"shared", false}, {"revision", 0}, {"objects", json::array()},
                                                  {"sources", json::array()}, {"centre", "libre"}}},
                                        {"operationId", mark == std::string("A") ? kOpA : kOpB}}));
    }
    auto r = run_ipc_session(script);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a project
    // that is only partly filled. The index printed tells which command failed.
    for (std::size_t i = 0; i < r.size(); ++i) ASSERT_TRUE(r[i].contains("ok")) << i << ": " << r[i];
    // A snapshot each damage starts again from.
    fs::copy_file(db, pristine, fs::copy_options::overwrite_existing);
  }

  std::vector<json> run_ipc_session(std::vector<json> requests) { return technician_session(dir.path(), requests); }

  // The id of one of the two rows of `table` (rowid order: "A" was saved first).
  std::string row_id(const Listing& l, int which) {
    // `which` is the offset: 0 gives the row marked A, 1 the row marked B. A missing row gives an
    // empty text, which the caller has to check before it builds an UPDATE from it.
    return sql(std::string("SELECT id FROM ") + l.table + " WHERE project_id='" + project + "' ORDER BY rowid LIMIT 1 OFFSET " +
               std::to_string(which));
  }

  static constexpr const char* kPlanA = "6a1e7c3e-3b7e-4c1f-9a55-0a0a0a0a0a01";
  static constexpr const char* kPlanB = "6a1e7c3e-3b7e-4c1f-9a55-0a0a0a0a0a02";
  static constexpr const char* kOpA = "7b2f8d4f-4c8f-4d2a-8b66-1b1b1b1b1b01";
  static constexpr const char* kOpB = "7b2f8d4f-4c8f-4d2a-8b66-1b1b1b1b1b02";
  // The initializer may use `dir` because the base fixture, which owns it, is constructed before
  // this member.
  fs::path pristine = dir.path() / "pristine.sqlite";
};

// An item without an id yields null, which equals no id text, so it counts as not found. The items
// must be objects: value() throws on any other JSON type.
bool lists(const json& items, const std::string& id) {
  for (const auto& item : items)
    if (item.value("id", json()) == id) return true;
  return false;
}

TEST_F(UnreadableRows, EveryListingNamesItsDamagedRowAndListsTheOthers) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    // Each damage starts from sound rows. Without the copy, "cut short" would be the only one
    // applied to the text that was saved.
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    // Both vectors run parallel to kListings: entry i holds the ids of the row to damage and of
    // the row to leave alone in table i.
    std::vector<std::string> damaged, kept;
    std::string statements;
    for (const Listing& l : kListings) {
      damaged.push_back(row_id(l, 0));
      kept.push_back(row_id(l, 1));
      ASSERT_FALSE(damaged.back().empty() || kept.back().empty()) << l.table;
      // For geo_list and the damage "cut short" this sets
      // document_json=substr(document_json,1,length(document_json)/2). Only the row marked A is
      // named in the condition, so row B stays readable.
      statements += std::string("UPDATE ") + l.table + " SET " + l.column + "=" +
                    replaced(damage.value, "c", l.column) + " WHERE id='" + damaged.back() + "';";
    }
    sql(statements);
    std::vector<json> requests;
    // One session asks for all the listings after all the tables were damaged, so a damaged row in
    // one table must not disturb the listing of another either.
    for (const Listing& l : kListings) requests.push_back(req(l.command, {{"projectId", project}}));
    const auto r = run_ipc_session(requests);
    for (std::size_t i = 0; i < std::size(kListings); ++i) {
      const Listing& l = kListings[i];
      SCOPED_TRACE(l.command);
      // The listing as a whole succeeds; the damage appears only in its "unreadable" member.
      ASSERT_TRUE(r[i].contains("ok")) << r[i];
      const json& ok = r[i]["ok"];
      EXPECT_TRUE(lists(ok[l.items], kept[i])) << ok.dump().substr(0, 600);
      EXPECT_FALSE(lists(ok[l.items], damaged[i]));
      // An exact comparison: one entry, with the id and the refusal and nothing else. It would
      // also fail if the sound row were named as unreadable.
      EXPECT_EQ(ok["unreadable"], json::array({{{"id", damaged[i]}, {"refusal", l.refusal}}}));
      // This reply holds a second list, "trash". A book that cannot be read must not turn up
      // there, where it would look like a deleted one.
      if (std::string(l.command) == "cahier_vt_list") {
        EXPECT_FALSE(lists(ok["trash"], damaged[i]));
      }
    }
    // Each is named in the log for whoever repairs it.
    const std::string log = qv::test::program_log(dir.path());
    for (std::size_t i = 0; i < std::size(kListings); ++i)
      EXPECT_NE(log.find(std::string("Ligne illisible : table ") + kListings[i].table + ", id " + damaged[i]),
                std::string::npos)
          << kListings[i].table;
  }
}

// With every row read, every listing says so: the member is there, empty.
TEST_F(UnreadableRows, AListingThatReadsEveryRowNamesNone) {
  // Runs on the rows as SetUp left them. It guards the opposite mistake to the test above: a
  // listing that names sound rows.
  std::vector<json> requests;
  for (const Listing& l : kListings) requests.push_back(req(l.command, {{"projectId", project}}));
  const auto r = run_ipc_session(requests);
  for (std::size_t i = 0; i < std::size(kListings); ++i) {
    ASSERT_TRUE(r[i].contains("ok")) << kListings[i].command << ": " << r[i];
    EXPECT_EQ(r[i]["ok"]["unreadable"], json::array()) << kListings[i].command;
    // The two rows are the ones marked A and B.
    EXPECT_EQ(r[i]["ok"][kListings[i].items].size(), 2u) << kListings[i].command;
  }
}


// A history lists a revision that does not read with what its own columns say and the refusal of the stored
// record, and the revisions around it as they read; what changed after it is not made up.
TEST_F(UnreadableRows, AHistoryListsARevisionThatDoesNotRead) {
  const std::string cable = row_id(kListings[4], 0);
  const std::string book = row_id(kListings[9], 0);
  auto listed = run_ipc_session({req("cahier_vt_list", {{"projectId", project}})});
  json stored_book;
  // The book is sent back unchanged below, so its content is taken from the listing, which gives
  // it in the form the save command accepts.
  for (const json& item : listed[0]["ok"]["items"])
    if (item["id"] == book) stored_book = item["cahier"];
  ASSERT_TRUE(stored_book.is_object()) << listed[0];
  json stored_cable = json::parse(sql("SELECT payload FROM cable_lives WHERE id='" + cable + "'"));
  // The length goes from 500 to 600, so revision 2 truly differs from revision 1. That gives the
  // empty list of changes checked further down its meaning.
  stored_cable["lengthM"] = 600;
  // Both saves name the existing row and revision 1, so each adds a revision 2 to its history.
  auto saved = run_ipc_session(
      {req("cable_save", {{"projectId", project}, {"id", cable}, {"expectedRevision", 1}, {"cable", stored_cable}}),
       req("cahier_vt_save", {{"id", book}, {"expectedRevision", 1}, {"cahier", stored_book}})});
  ASSERT_TRUE(saved[0].contains("ok")) << saved[0];
  ASSERT_TRUE(saved[1].contains("ok")) << saved[1];
  // Only the stored record of revision 1 is damaged, in the history tables. The current rows and
  // revision 2 stay readable, so any refusal below comes from the history alone.
  sql("UPDATE cable_life_history SET payload='{\"name\":' WHERE cable_id='" + cable + "' AND revision=1;"
      "UPDATE cahier_vt_events SET payload='[1,2,3]' WHERE cahier_id='" + book + "' AND revision=1");
  const auto r = run_ipc_session({req("cable_history", {{"projectId", project}, {"id", cable}}),
                                  req("cahier_vt_history", {{"id", book}})});
  ASSERT_TRUE(r[0].contains("ok")) << r[0];
  const json& cables = r[0]["ok"];
  ASSERT_EQ(cables.size(), 2u) << cables;
  // The cable's history runs from the newest revision to the oldest, so the damaged revision is
  // the second entry.
  EXPECT_EQ(cables[0]["revision"], 2);
  EXPECT_EQ(cables[0]["refusal"], nullptr);
  // The length did change, but with revision 1 unreadable there is nothing to compare with, so no
  // change is reported.
  EXPECT_EQ(cables[0]["changes"], json::array());
  EXPECT_EQ(cables[1]["revision"], 1);
  EXPECT_EQ(cables[1]["refusal"], "Fiche câble locale illisible.");
  EXPECT_EQ(cables[1]["savedBy"], "Léa PETIT");
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  const json& books = r[1]["ok"];
  ASSERT_EQ(books.size(), 2u) << books;
  // The book's history runs the other way, oldest first, so here the damaged revision is entry 0.
  EXPECT_EQ(books[0]["revision"], 1);
  // The state is null for the revision that does not read and a text for the one that does, so a
  // reader of the reply must accept both.
  EXPECT_EQ(books[0]["state"], nullptr);
  EXPECT_EQ(books[0]["refusal"], "Cahier VT local illisible.");
  EXPECT_EQ(books[1]["revision"], 2);
  EXPECT_EQ(books[1]["refusal"], nullptr);
  EXPECT_TRUE(books[1]["state"].is_string()) << books;
}

// Opening the damaged row keeps its own refusal, and the refusal writes nothing.
TEST_F(UnreadableRows, ChangingADamagedRowKeepsItsRefusal) {
  const std::string sheet = row_id(kListings[0], 0);
  sql("UPDATE fiches_anomalie SET payload='[1,2,3]' WHERE id='" + sheet + "'");
  // The request is sound and its expected revision matches the row, so the refusal can only come
  // from reading the stored record.
  const auto r = run_ipc_session({req("fa_save", {{"projectId", project}, {"id", sheet}, {"expectedRevision", 1},
                                                  {"fa", {{"number", 1}, {"status", "a_envoyer"}, {"origin", "VT"},
                                                          {"poste", "PN 4"}, {"subject", "Objet"}, {"blocking", true},
                                                          {"createdBy", "x"}, {"createdAt", "y"}}}})});
  EXPECT_EQ(r[0], json::parse(qv::test::error_line("Validation", "FA locale illisible."))) << r[0];
  // The new content must not replace the damaged one: the stored text is still exactly what the
  // test put there.
  EXPECT_EQ(sql("SELECT payload FROM fiches_anomalie WHERE id='" + sheet + "'"), "[1,2,3]");
}

// A project whose stored data does not read is listed with its columns and the refusal of that reading, so that it
// cannot look deleted; the other project is listed as it stands and opens. A site or an installation whose fields
// do not read is listed the same way among the project's records.
class UnreadableProjects : public qv::test::IpcTeamTest {
 protected:
  void SetUp() override {
    seed_team(2);
    add_poste(kPoste);
    // A second installation with readable fields, placed under s1 at revision 1; the test later
    // expects these two values back from the columns. The VALUES list names no columns, so it has
    // to follow the table's column order.
    sql("INSERT INTO installations VALUES('i2','" + project + "','s1','{\"name\":\"PN 5\"}',1,'t','u')");
    fs::copy_file(db, pristine, fs::copy_options::overwrite_existing);
  }
  std::vector<json> session(std::vector<json> requests) { return technician_session(dir.path(), requests); }
  fs::path pristine = dir.path() / "pristine.sqlite";
};

TEST_F(UnreadableProjects, ADamagedProjectIsListedWithItsRefusalAndTheOthersOpen) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    // Damages the second project and one installation of the first at the same time. The first
    // project's own data stays sound, which lets the same session check that it still opens.
    sql("UPDATE projects SET details_json=" + replaced(damage.value, "c", "details_json") + " WHERE id='" + other + "';"
        "UPDATE installations SET fields_json=" + replaced(damage.value, "c", "fields_json") + " WHERE id='i2'");
    const auto r = session({req("list_projects"), req("list_project_records", {{"projectId", project}}),
                            req("fa_list", {{"projectId", project}}), req("planning_list", {{"projectId", project}})});
    ASSERT_TRUE(r[0].contains("ok")) << r[0];
    ASSERT_EQ(r[0]["ok"].size(), 2u) << r[0];
    for (const json& summary : r[0]["ok"]) {
      // Entries are recognised by their id, so the test does not depend on the order of the list.
      if (summary["id"] == other) {
        EXPECT_EQ(summary["refusal"], "Données illisibles.");
        // The name and the number have columns of their own and survive the damage to
        // details_json; the details themselves come back as an empty object.
        EXPECT_EQ(summary["name"], "Poste 13");
        EXPECT_EQ(summary["number"], "N-2");
        EXPECT_EQ(summary["details"], json::object());
      } else {
        EXPECT_EQ(summary["id"], project);
        EXPECT_EQ(summary["refusal"], nullptr);
        EXPECT_EQ(summary["name"], "Poste 12");
      }
    }
    ASSERT_TRUE(r[1].contains("ok")) << r[1];
    // The damaged installation is counted with the two sound records; leaving it out would give 2.
    ASSERT_EQ(r[1]["ok"].size(), 3u) << r[1];
    for (const json& record : r[1]["ok"]) {
      if (record["id"] == "i2") {
        EXPECT_EQ(record["refusal"], "Données illisibles.");
        EXPECT_EQ(record["fields"], json::object());
        EXPECT_EQ(record["parentId"], "s1");
        EXPECT_EQ(record["revision"], 1);
      } else {
        EXPECT_EQ(record["refusal"], nullptr) << record;
      }
    }
    // The project's own listings still answer although one of its installations does not read.
    EXPECT_TRUE(r[2].contains("ok")) << r[2];
    EXPECT_TRUE(r[3].contains("ok")) << r[3];
  }
}

}  // namespace
}  // namespace unit_commands_listings_unreadable_rows
