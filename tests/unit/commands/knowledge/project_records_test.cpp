// project_knowledge_records on a profile database in a temporary folder, with a signed-in local user and
// ITE sheets and frozen versions written directly in SQL.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/knowledge/project_records.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "domain/helpers.hpp"
#include "domain/clock.hpp"
#include "domain/encoding.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "router/router.hpp"

namespace unit_commands_knowledge_project_records {
namespace pr = qv::commands::knowledge;
namespace fs = std::filesystem;
using nlohmann::json;
using qv::ErrorKind;

namespace {

// The stored payloads, passage identifiers and scopes expected below are built from this
// identifier, so the tests follow it if it changes.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOtherProject = "22222222-2222-4222-8222-222222222222";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
// Refusals of quite different causes share this one message: a wrong action, a search text that
// yields no words, a version not yet prepared, a stored digest that does not match. Comparing it
// shows that a call was refused, not which check refused it.
const std::string kInconsistent = "Version métier indisponible ou incohérente";

// Gives every test its own folder, database file and signed-in session. Helpers write sheets and
// versions straight into the tables, then call() runs the command on them, so a test controls
// exactly what the command finds, including rows that are malformed on purpose.
class ProjectRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty QV_TEST_TMP counts as unset. The fresh identifier in the folder name keeps tests
    // that run side by side out of each other's files.
    const char* env = std::getenv("QV_TEST_TMP");
    dir = (env != nullptr && *env != '\0' ? fs::path(env) : fs::temp_directory_path()) / ("records-" + qv::new_id());
    fs::create_directories(dir);
    auto opened = qv::database::open_database(dir / "profile.db");
    // A fatal failure here ends SetUp and GoogleTest skips the test body, so the bodies may use db
    // and state without checking them.
    ASSERT_TRUE(opened) << opened.error().diagnostic();
    db = std::make_shared<qv::database::Connection>(std::move(*opened));
    state = std::make_unique<qv::AppState>(db, process);
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES(?1,'Jean','Dupont','jdupont','x','technician','2026-01-01T00:00:00+00:00')",
         kUser);
    sign_in();
    for (const auto& id : {kProject, kOtherProject})
      exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
           "VALUES(?1,'Chantier','N1','active','{}',?2,'t','t')",
           id, kUser);
  }
  void TearDown() override {
    // The state shares the connection, so both references go before the folder is removed;
    // otherwise the database file could still be open. The error code overload keeps a failed
    // removal from throwing out of the teardown.
    state.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Places the session directly in the store, without a password check. The session lives in the
  // AppState, so a test that rebuilds the state must call this again. The lock is released on
  // return, before any command runs.
  void sign_in() {
    auto lock = state->store.lock();
    ASSERT_TRUE(lock);
    qv::SessionUser user;
    user.id = kUser;
    user.username = "jdupont";
    user.role = qv::Role::Technician;
    (*lock)->start_session(user);
  }

  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    // ASSERT_TRUE returns from this helper alone: after a failed statement the failure is
    // recorded, but the calling test goes on to its next line.
    auto r = db->execute(sql, args...);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // Dereferences the result unchecked, so the statement has to be valid and yield a row; a bare
  // count(*) does so even on an empty table.
  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  // Rows of the three index tables together.
  std::int64_t index_rows() {
    // Counts cannot be negative, so a sum of zero proves that the three tables are all empty.
    return count("SELECT (SELECT count(*) FROM project_record_sources)+(SELECT count(*) FROM project_record_passages)"
                 "+(SELECT count(*) FROM project_record_fts)");
  }

  void add_sheet(const std::string& id, const std::string& project = kProject) {
    // The user is bound once, and ?2 fills both created_by and updated_by.
    exec("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
         "project_id) VALUES(?1,'Fiche','{}','{}',?2,?2,'t','t',?3)",
         id, kUser, project);
  }
  // A frozen version whose inputs are `inputs` plus the project's identifier.
  void add_version(const std::string& id, const std::string& sheet, std::int64_t version, json inputs,
                   const std::string& created_at = "2026-03-01T08:00:00+00:00", const std::string& result = "{}",
                   const std::string& project = kProject) {
    // `inputs` is a copy, so the caller's value stays as it was. Indexing a null value turns it
    // into an object, which lets a test pass {} and still store a projectId. dump() then writes
    // the keys in alphabetical order.
    inputs["projectId"] = project;
    add_raw_version(id, sheet, version, inputs.dump(), result, created_at);
  }
  // Stores both texts exactly as given, with no projectId added, so a test can write broken JSON
  // or a version that names another project.
  void add_raw_version(const std::string& id, const std::string& sheet, std::int64_t version,
                       const std::string& input_json, const std::string& result_json,
                       const std::string& created_at = "2026-03-01T08:00:00+00:00") {
    exec("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
         "VALUES(?1,?2,?3,?4,?5,?6,?7)",
         id, sheet, version, input_json, result_json, kUser, created_at);
  }

  qv::Result<json> call(const std::string& action, std::optional<std::string> query = std::nullopt,
                        std::optional<std::string> version = std::nullopt, const std::string& project = kProject) {
    return pr::project_knowledge_records(*state, project, action, query, version);
  }
  json ok(const qv::Result<json>& r) {
    // The error is read only when the expectation fails. The helper then returns a null value
    // rather than dereferencing a failed result, so the test reports the diagnostic and continues.
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? *r : json();
  }
  // A call that succeeds gives "ok", which differs from the refusal texts, so an unexpected
  // success shows up as a plain mismatch.
  static std::string refusal(const qv::Result<json>& r) { return r ? "ok" : r.error().message(); }
  json prepare() { return ok(call("prepare")); }
  json search(const std::string& q) { return ok(call("search", q)); }
  static std::vector<std::string> texts(const json& answer) {
    std::vector<std::string> out;
    for (const auto& item : answer["items"]) out.push_back(item["text"]);
    return out;
  }

  fs::path dir;
  qv::ManualClock clock;
  // Built from `clock`, which must therefore be declared first. The state is built on this object
  // in turn and is declared after it, so it is destroyed earlier.
  qv::ProcessState process{clock};
  std::shared_ptr<qv::database::Connection> db;
  std::unique_ptr<qv::AppState> state;
};

}  // namespace

TEST_F(ProjectRecords, ProjectWithoutSheetsIsDoneAndFindsNothing) {
  // With no version to index the first call already reports done; a caller that loops until done
  // stops at once.
  EXPECT_EQ(prepare().dump(), R"({"done":true,"pipeline":"ite-record-fields-1","prepared":0,"remaining":0})");
  const json found = search("relais");
  // The whole answer is compared as text, which fixes the key order and the wording of the
  // limitations too. Zero of zero archives indexed counts as complete, so partial is false.
  EXPECT_EQ(found.dump(),
            R"({"indexedArchives":0,"items":[],"limitations":["Versions figées locales, y compris celles reçues par )"
            R"(la synchronisation métier ; aucune transmission supplémentaire.","Numérotation et empreinte du )"
            R"(stockage local, distinctes de celles du serveur.","Champs historiques sans preuve d’état actuel ; )"
            R"(aucune connexion électrique déduite."],"partial":false,"pipeline":"ite-record-fields-1",)"
            R"("totalArchives":0})");
  EXPECT_EQ(index_rows(), 0);
}

TEST_F(ProjectRecords, PrepareIndexesAtMostTwoVersionsPerCall) {
  for (const char* s : {"s1", "s2", "s3"}) add_sheet(s);
  // Inserted in the order c, a, b, so that a preparation in identifier order can be told from one
  // in insertion order.
  add_version("v-c", "s1", 1, {{"tension", "48 V"}});
  add_version("v-a", "s2", 1, {{"tension", "110 V"}});
  add_version("v-b", "s3", 1, {{"tension", "24 V"}});
  add_sheet("other", kOtherProject);
  add_version("v-other", "other", 1, {{"tension", "48 V"}}, "2026-03-01T08:00:00Z", "{}", kOtherProject);

  // A search before any preparation succeeds and reports itself partial: none of the three
  // versions is indexed yet.
  EXPECT_EQ(search("tension")["partial"], true);
  // Three versions are waiting and a call takes two, which leaves one and done false.
  EXPECT_EQ(prepare().dump(), R"({"done":false,"pipeline":"ite-record-fields-1","prepared":2,"remaining":1})");
  // Ascending version identifiers: v-a and v-b first.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources WHERE version_id IN('v-a','v-b')"), 2);
  const json midway = search("tension");
  EXPECT_EQ(midway["partial"], true);
  EXPECT_EQ(midway["indexedArchives"], 2);
  EXPECT_EQ(midway["totalArchives"], 3);
  EXPECT_EQ(prepare().dump(), R"({"done":true,"pipeline":"ite-record-fields-1","prepared":1,"remaining":0})");
  const std::int64_t rows = index_rows();
  // A call with nothing left to do must add no rows; the row count taken before it proves that
  // repeating prepare is harmless to the index.
  EXPECT_EQ(prepare().dump(), R"({"done":true,"pipeline":"ite-record-fields-1","prepared":0,"remaining":0})");
  EXPECT_EQ(index_rows(), rows);
  // The other project's version was left alone.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources WHERE version_id='v-other'"), 0);

  // Stored rows: the source digest is that of the payload; passages carry their labels; one FTS row each.
  auto [sha, payload] = *db->query_row<std::string, std::string>(
      "SELECT source_sha,payload FROM project_record_sources WHERE version_id='v-c'");
  EXPECT_EQ(sha, qv::sha256_hex(payload));
  // The payload is compared byte for byte because its digest enters the passage identifiers: a
  // change of key order or spacing would change them all. authorName holds the user's identifier,
  // not the name from the users table, and revision is the version number.
  EXPECT_EQ(payload,
            R"({"authorId":")" + kUser + R"(","authorName":")" + kUser +
                R"(","entityId":"s1","payload":{"data":{"inputs":{"projectId":")" + kProject +
                R"(","tension":"48 V"},"result":{},"title":"Version figée ITE","version":{"createdAt":)"
                R"("2026-03-01T08:00:00+00:00","id":"v-c"}},"kind":"sheet"},"projectId":")" +
                kProject + R"(","revision":1})");
  // Labels are the lower-cased words of the passage "tension : 48 V", sorted, with the input's key
  // among them.
  EXPECT_EQ(*db->query_row<std::string>(
                "SELECT labels FROM project_record_passages WHERE version_id='v-c' AND locator='/inputs/tension#part=0'"),
            R"(["48","tension","v"])");
  // A passage identifier is the digest of pipeline, organisation, project, version, source digest,
  // locator and text, joined by colons. "local" stands in the organisation's place while the
  // profile has no binding. The same version prepared again thus gets the same identifiers.
  const std::string id = qv::sha256_hex("ite-record-fields-1:local:" + kProject + ":v-c:" + sha +
                                                   ":/inputs/tension#part=0:tension : 48 V");
  EXPECT_EQ(count("SELECT count(*) FROM project_record_passages WHERE id='" + id + "'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM project_record_fts"), count("SELECT count(*) FROM project_record_passages"));
}

TEST_F(ProjectRecords, ANewerVersionIsIndexedAloneAndReplacesTheOldOneInSearch) {
  add_sheet("s1");
  add_version("v-1", "s1", 1, {{"etat", "ancien relais"}}, "2026-03-01T08:00:00+00:00");
  prepare();
  EXPECT_EQ(texts(search("relais")), (std::vector<std::string>{"etat : ancien relais"}));

  add_version("v-2", "s1", 2, {{"etat", "nouveau relais"}}, "2026-03-02T08:00:00+00:00");
  // As soon as v-2 exists, v-1 is no longer the sheet's current version, so its indexed passage is
  // withheld although v-2 is not indexed yet. The search prefers an empty, partial answer to an
  // outdated one.
  const json before = search("relais");
  EXPECT_EQ(before["partial"], true);
  EXPECT_TRUE(before["items"].empty());
  EXPECT_EQ(prepare()["prepared"], 1);
  EXPECT_EQ(texts(search("relais")), (std::vector<std::string>{"etat : nouveau relais"}));
  // The passage with "ancien" is still in the index tables; it is missing here because the search
  // keeps to the latest version of a sheet.
  EXPECT_EQ(search("ancien")["items"].size(), 0u);
  // The total counts one version for the sheet, not its two versions.
  EXPECT_EQ(search("relais")["totalArchives"], 1);
  // The older version's rows stay, and it can still be opened.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources"), 2);
  const json old = ok(call("version", std::nullopt, "v-1"));
  EXPECT_EQ(old["versionId"], "v-1");
  // The flag does not mark a superseded version: a sheet with a single version also answers true.
  EXPECT_EQ(old["historical"], true);

  // A deleted sheet drops out of the counts and the search.
  exec("UPDATE ite_sheets SET deleted_at='t' WHERE id='s1'");
  const json gone = search("relais");
  EXPECT_TRUE(gone["items"].empty());
  EXPECT_EQ(gone["totalArchives"], 0);
}

// The search reaches a passage by the rowid of its full-text row. An index whose rows were numbered apart from
// their passages (as written before that rule) is rebuilt once by the next open, and answers the same hits.
TEST_F(ProjectRecords, AnIndexNumberedApartFromItsPassagesIsRebuiltAtOpen) {
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    // Each version gets a passage with "relais" and one with a CV code. The minutes differ, so the
    // hits have a definite order to compare after the rebuild.
    add_sheet("s" + n);
    add_version("v" + n, "s" + n, 1, {{"etat", "relais " + n}, {"note", "CV-" + n + " tension"}},
                "2026-03-01T08:0" + n + ":00+00:00");
  }
  // Four versions at two per call need two rounds. If prepare failed, the null answer has no
  // "done" equal to false, so the loop ends instead of spinning.
  while (prepare()["done"] == false) {
  }
  // The join on both rowid and id gives as many rows as there are passages only if every passage
  // has its full-text row under its own number.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_fts f JOIN project_record_passages p ON p.rowid=f.rowid "
                  "AND p.id=f.id"),
            count("SELECT count(*) FROM project_record_passages"));
  const json relais = search("relais");
  const json code = search("tension CV-2");
  ASSERT_EQ(relais["items"].size(), 4u);
  // All four notes contain "tension", and the code CV-2 narrows the hits to one. These two counts
  // make sure that the later comparison is not between empty answers.
  ASSERT_EQ(code["items"].size(), 1u);

  // The former numbering, as a database from before the rule holds it: the index rows after every passage, in
  // the reverse order, and no marker table.
  exec("DELETE FROM project_record_fts");
  // A passage at rowid 1 gets the index row 999, and one at rowid 2 gets 998. Looking a passage up
  // by the rowid of its index row would then miss it, so equal answers later need the rebuild.
  exec("INSERT INTO project_record_fts(rowid,id,project_id,text) SELECT 1000-rowid,id,project_id,text FROM "
       "project_record_passages");
  // Without the marker table, opening takes the index for one that still has to be renumbered.
  exec("DROP TABLE project_record_fts_rowids");
  // The file must be closed before it is opened again, and the state holds a share of the
  // connection, so both are released. The session goes with the state, hence the new sign_in
  // below.
  state.reset();
  db.reset();
  auto reopened = qv::database::open_database(dir / "profile.db");
  ASSERT_TRUE(reopened) << reopened.error().diagnostic();
  db = std::make_shared<qv::database::Connection>(std::move(*reopened));
  state = std::make_unique<qv::AppState>(db, process);
  sign_in();

  // Compares the complete answers, so order, identifiers, digests and counts must all have
  // survived the rebuild.
  EXPECT_EQ(search("relais"), relais);
  EXPECT_EQ(search("tension CV-2"), code);
  EXPECT_EQ(count("SELECT count(*) FROM project_record_fts_rowids"), 1);
}

TEST_F(ProjectRecords, SearchAnswersTwentyHitsNewestFirstAndMarksMore) {
  // 21 versions of 21 sheets, each with one passage naming the relay.
  for (int i = 0; i < 21; ++i) {
    // The padded number serves as identifier and as minute: i = 5 gives "v05" and 08:05:00, i = 20
    // gives "v20" and 08:20:00.
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    add_sheet("s" + n);
    add_version("v" + n, "s" + n, 1, {{"relais", "R" + n}}, "2026-03-01T08:" + n + ":00+00:00");
  }
  while (prepare()["done"] == false) {
  }
  const json all = search("relais");
  EXPECT_EQ(all["items"].size(), 20u);
  // Every version is indexed, so partial is true here for the other reason: a twenty-first match
  // was left out.
  EXPECT_EQ(all["partial"], true);
  EXPECT_EQ(all["items"][0]["versionId"], "v20");
  // v20 down to v01 fill the twenty places, and the oldest, v00, is the one dropped.
  EXPECT_EQ(all["items"][19]["versionId"], "v01");
  const json& hit = all["items"][0];
  EXPECT_EQ(hit["documentNumber"], "Version figée ITE");
  EXPECT_EQ(hit["sourceKind"], "localVersion");
  EXPECT_EQ(hit["locator"], "/inputs/relais#part=0");
  EXPECT_EQ(hit["revision"], 1);
  EXPECT_EQ(hit["createdAt"], "2026-03-01T08:20:00+00:00");
  // The extraction digest covers the pipeline name and the source digest, so it changes when
  // either does.
  EXPECT_EQ(hit["extractionSha"], qv::sha256_hex("ite-record-fields-1:" + hit["sourceSha"].get<std::string>()));
  EXPECT_EQ(hit.dump().substr(0, 52), R"({"createdAt":"2026-03-01T08:20:00+00:00","documentNu)");

  // Twenty matches of a fully indexed project: complete.
  exec("UPDATE ite_sheets SET deleted_at='t' WHERE id='s00'");
  // Deleting s00 leaves exactly twenty matches. A full answer must not be taken for a cut one, so
  // partial turns false.
  const json twenty = search("relais");
  EXPECT_EQ(twenty["items"].size(), 20u);
  EXPECT_EQ(twenty["partial"], false);

  // Passages of one version: ascending identifier.
  add_sheet("many");
  // The 2027 date puts this version ahead of the twenty others, so its three passages come first
  // and tie on date.
  add_version("v-many", "many", 1, {{"a", "relais 1"}, {"b", "relais 2"}, {"c", "relais 3"}},
              "2027-01-01T00:00:00+00:00");
  prepare();
  const json newest = search("relais");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(newest["items"][i]["versionId"], "v-many");
    ids.push_back(newest["items"][i]["id"]);
  }
  // Identifiers are digests, so this order is stable but unrelated to the keys a, b and c.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(newest["items"][3]["versionId"], "v-many");
}

TEST_F(ProjectRecords, SearchTextIsOutsideInputThatNeverShapesTheQuery) {
  add_sheet("s1");
  // Each passage has a one-letter key, which the cases below use to name the expected hits.
  // Passage e ends with the typographic minus U+2212, not a hyphen.
  add_version("v1", "s1", 1,
              {{"a", "Tension ÉLECTRIQUE du relais CV-12"},
               {"b", "relais CV-13 alimenté"},
               {"c", "near text relais"},
               {"d", "alimentation 24V+"},
               {"e", "alimentation 24V−"},
               {"f", "borne 12-A"},
               {"g", "borne 12-B"}});
  prepare();
  struct Case {
    std::string query;
    std::vector<std::string> keys;  // the input keys of the passages found; "refused" for the Validation
  };
  // The words of a query are joined by OR, so "NOT relais" finds a, b and c through "relais". A
  // token that looks like a code also filters on the labels: "relais cv-12" keeps a and drops b,
  // which holds CV-13. U+2212 and the hyphen count as the same character in a code, so "24V-"
  // finds e. The length is checked on the raw bytes: 194 spaces plus "relais" make 200 and pass,
  // 195 make 201 and are refused.
  const std::vector<Case> cases = {
      {"", {"refused"}},
      {"   ", {"refused"}},
      {std::string(201, 'r'), {"refused"}},
      {std::string(195, ' ') + "relais", {"refused"}},  // 201 bytes: the spaces count
      {std::string(194, ' ') + "relais", {"a", "b", "c"}},
      {"?!;:,.", {"refused"}},
      {"\"", {"refused"}},
      {"a b c d e f g h i j k l m", {"refused"}},
      {"electrique", {"a"}},                   // diacritics and case folded by the index
      {"ÉLECTRIQUE", {"a"}},
      {"relais cv-12", {"a"}},                 // a code-like token filters on the labels
      {"relais CV\u221212", {"a"}},
      {"relais cv12", {}},                     // no passage holds the code "cv12"
      {"alimentation 24V+", {"d"}},
      {"alimentation 24V-", {"e"}},
      {"alimentation", {"d", "e"}},
      {"borne 12-a", {"f"}},  // a number, a hyphen and a letter: that code only
      {"borne", {"f", "g"}},
      {"relais\x01\x02\x1f" "alimenté", {"a", "b", "c"}},  // control characters separate words
      // FTS5 syntax in the user's text is only words.
      {"relais\" OR \"alimentation", {"a", "b", "c", "d", "e"}},
      {"NOT relais", {"a", "b", "c"}},
      {"relais AND", {"a", "b", "c"}},
      {"NEAR(tension relais)", {"a", "b", "c"}},
      {"text:alimentation", {"c", "d", "e"}},
      {"project_id:relais", {"a", "b", "c"}},
      {"alimen*", {}},
      {"^relais", {"a", "b", "c"}},
      {"{text} : tension", {"a", "c"}},
      {"(relais", {"a", "b", "c"}},
      {"\u0345", {}},  // a letter of the query that the index does not see as a word character
  };
  for (const auto& c : cases) {
    auto r = call("search", c.query);
    std::vector<std::string> keys;
    if (!r) {
      EXPECT_EQ(r.error().kind(), ErrorKind::Validation) << c.query;
      EXPECT_EQ(r.error().message(), kInconsistent) << c.query;
      keys.push_back("refused");
    } else {
      for (const auto& item : (*r)["items"]) {
        // Cuts "/inputs/a#part=0" down to "a": the prefix is 8 characters long and the key ends at
        // '#'. A locator outside the inputs stays whole, so an unexpected hit, such as one on the
        // title, would show in the comparison.
        const std::string locator = item["locator"];
        keys.push_back(locator.starts_with("/inputs/") ? locator.substr(8, locator.find('#') - 8) : locator);
      }
      // Hits of one version come in the order of their digests, so the keys are sorted before they
      // are compared.
      std::sort(keys.begin(), keys.end());
    }
    EXPECT_EQ(keys, c.keys) << c.query;
  }
  // The expression holds each word quoted, in byte order.
  auto plan = pr::plan_search("relais\" OR NEAR(x*) CV-12");
  ASSERT_TRUE(plan);
  // Quoting makes OR and NEAR ordinary words for FTS5. CV-12 is split into "12" and "cv" for the
  // text index, while its whole form goes to the label filter; digits sort before letters.
  EXPECT_EQ(plan->expression, R"("12" OR "cv" OR "near" OR "or" OR "relais" OR "x")");
  EXPECT_EQ(plan->labels, R"(["cv-12"])");
}

TEST_F(ProjectRecords, ActionsAreCheckedBeforeAnythingIsRead) {
  add_sheet("s1");
  add_version("v1", "s1", 1, {{"k", "relais"}});
  // Action names match exactly: a capital letter or a trailing space is refused, and so are a
  // search without text and a version without identifier.
  EXPECT_EQ(refusal(call("Search", "relais")), kInconsistent);
  EXPECT_EQ(refusal(call("search")), kInconsistent);
  EXPECT_EQ(refusal(call("version")), kInconsistent);
  EXPECT_EQ(refusal(call("prepare ")), kInconsistent);
  EXPECT_EQ(refusal(call("")), kInconsistent);
  EXPECT_EQ(index_rows(), 0);

  // No session, writes paused, project out of reach.
  {
    // The braces release the store's lock before the next call, which has to look at the session.
    auto lock = state->store.lock();
    (*lock)->session.reset();
  }
  auto locked = call("prepare");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), ErrorKind::Session);
  // The session is restored first, so that the next refusal can only come from the pause.
  sign_in();
  process.pause_writes();
  // A search is refused during the pause too, not just prepare.
  auto paused = call("search", "relais");
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().kind(), ErrorKind::UpdatePaused);
  process.resume_writes();
  exec("INSERT INTO project_tombstones(project_id) VALUES(?1)", kProject);
  for (const char* action : {"prepare", "search", "version"}) {
    // Query and version are both supplied, so no action can fail for a missing argument and the
    // refusal must come from the project's tombstone.
    auto refused = call(action, "relais", "v1");
    ASSERT_FALSE(refused) << action;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Forbidden);
    EXPECT_EQ(refused.error().message(),
              "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente "
              "sont conservées.");
  }
  EXPECT_EQ(index_rows(), 0);
}

TEST_F(ProjectRecords, AnUnreadableVersionStopsPrepareAndIndexesNothing) {
  for (const char* s : {"s1", "s2", "s3"}) add_sheet(s);
  add_version("v-a", "s1", 1, {{"k", "valeur"}});
  // Valid JSON, but without a projectId, which every frozen version must carry.
  add_raw_version("v-b", "s2", 1, R"({"k":"sans chantier"})", "{}");
  add_version("v-c", "s3", 1, {{"k", "valeur"}});
  // v-a and v-b are listed: v-b fails, so v-a is not kept either; v-c is never reached.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(refusal(call("prepare")), kInconsistent);
  EXPECT_EQ(index_rows(), 0);

  struct Bad {
    std::string input;
    std::string result;
  };
  // In order: another project's identifier, an input that is a number, an array instead of an
  // object, a result that does not parse, and an input text of more than 1,048,576 bytes. Numbers
  // are refused among the inputs only; a result may hold them.
  const std::vector<Bad> bad = {
      {R"({"projectId":")" + kOtherProject + R"("})", "{}"},
      {R"({"projectId":")" + kProject + R"(","n":1})", "{}"},
      {R"(["projectId"])", "{}"},
      {R"({"projectId":")" + kProject + R"("})", "{nope"},
      {R"({"projectId":")" + kProject + R"(","big":")" + std::string(1048576, 'x') + R"("})", "{}"},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const std::string id = "bad-" + std::to_string(i);
    add_sheet("sheet-" + id);
    add_raw_version(id, "sheet-" + id, 1, bad[i].input, bad[i].result);
    // Loaded directly, because prepare would already stop at v-b and not reach these rows.
    auto loaded = pr::load_frozen_ite_version(*db, kProject, id);
    ASSERT_FALSE(loaded) << i;
    EXPECT_EQ(loaded.error().message(), kInconsistent) << i;
  }
  // v-a itself is readable, but its indexing was undone together with v-b's, so it cannot be
  // opened.
  EXPECT_EQ(refusal(call("version", std::nullopt, "v-a")), kInconsistent);  // never prepared
}

TEST_F(ProjectRecords, VersionAnswersTheDocumentProofsAndInstallationLink) {
  exec("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
       "VALUES('inst-1',?1,'{\"nom\":\"Poste 12\"}','t','t')",
       kProject);
  add_sheet("s1");
  const std::string long_value(2500 - 9, 'x');  // with "detail : ", 2,500 characters
  // Version number 3 on a sheet's first row shows that the revision is read from the column, not
  // counted. The +01:00 offset tests the conversion to UTC.
  add_version("v1", "s1", 3, {{"installationId", "inst-1"}, {"detail", long_value}, {"vide", "  "}},
              "2026-03-01T08:00:00+01:00", R"({"verdict":"conforme","marge":1.5})");
  add_sheet("s2");
  add_version("v2", "s2", 1, {{"installationId", "inst-absente"}});
  add_sheet("s3");
  add_version("v3", "s3", 1, {{"installationId", ""}});

  // A version has to be prepared before it can be opened; opening does not index it on the way.
  EXPECT_EQ(refusal(call("version", std::nullopt, "v1")), kInconsistent);
  while (prepare()["done"] == false) {
  }
  const json answer = ok(call("version", std::nullopt, "v1"));
  EXPECT_EQ(answer["historical"], true);
  EXPECT_EQ(answer["pipeline"], "ite-record-fields-1");
  EXPECT_EQ(answer["versionId"], "v1");
  EXPECT_EQ(answer["limitations"],
            json::array({"Liaisons documentaires explicites, sans validation électrique ni preuve d’état actuel.",
                         "Les intitulés liés proviennent du registre local courant ; les champs de la fiche restent "
                         "historiques.",
                         "La date est celle de la version figée, pas une durée de validité technique."}));
  auto [sha, payload] = *db->query_row<std::string, std::string>(
      "SELECT source_sha,payload FROM project_record_sources WHERE version_id='v1'");
  EXPECT_EQ(answer["sourceSha"], sha);
  // The state is the stored payload parsed again, and writing it out must give the same bytes.
  EXPECT_EQ(answer["state"].dump(), payload);
  EXPECT_EQ(answer.dump().substr(0, 28), R"({"historical":true,"limitati)");

  // Title, detail in three parts, installationId, projectId, two result members; the blank input has none.
  const json& proofs = answer["proofs"];
  EXPECT_EQ(proofs.size(), 8u);
  EXPECT_EQ(count("SELECT count(*) FROM project_record_passages WHERE version_id='v1'"), 8);
  std::vector<std::string> parts;
  // The proofs are an object keyed by passage identifier, and each key must exist as a stored
  // passage.
  for (const auto& [id, proof] : proofs.items()) {
    EXPECT_EQ(id, proof["id"]);
    EXPECT_EQ(count("SELECT count(*) FROM project_record_passages WHERE id='" + id + "'"), 1);
    EXPECT_EQ(proof["record"]["archivedAt"], 1772348400);  // 07:00 UTC
    EXPECT_EQ(proof["documentRevision"], 3);
    EXPECT_EQ(proof["scope"], json({{"kind", "project"}, {"organization", "local"}, {"project", kProject}}));
    if (proof["record"]["field"] == "/inputs/detail")
      parts.push_back(std::to_string(proof["record"]["part"].get<int>()) + ":" +
                      std::to_string(proof["text"].get<std::string>().size()));
  }
  // The proofs come in the order of their digests, not of their parts, so the list is sorted
  // before it is compared.
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<std::string>{"0:1000", "1:1000", "2:500"}));

  ASSERT_EQ(answer["links"].size(), 1u);
  // The link shows the installation's fields as the registry holds them now, whereas the state
  // keeps what was frozen.
  EXPECT_EQ(answer["links"][0].dump(),
            R"({"id":"inst-1","kind":"installation","locator":"/inputs/installationId",)"
            R"("record":{"fields":{"nom":"Poste 12"}},"status":"documentary"})");
  // An installation that does not exist, or an empty identifier, gives an answer without links and
  // not a refusal.
  EXPECT_TRUE(ok(call("version", std::nullopt, "v2"))["links"].empty());
  EXPECT_TRUE(ok(call("version", std::nullopt, "v3"))["links"].empty());
  EXPECT_EQ(refusal(call("version", std::nullopt, "v1", kOtherProject)), kInconsistent);

  // Installation fields that are not JSON.
  exec("UPDATE installations SET fields_json='{' WHERE id='inst-1'");
  // Unreadable fields of a linked installation refuse the whole answer rather than dropping the
  // link.
  EXPECT_EQ(refusal(call("version", std::nullopt, "v1")), kInconsistent);
  exec("UPDATE installations SET fields_json='{}' WHERE id='inst-1'");

  // A stored source that no longer matches: changed payload with its own digest, or a wrong digest.
  const std::string altered = payload.substr(0, payload.size() - 1) + " }";
  exec("UPDATE project_record_sources SET payload=?1,source_sha=?2 WHERE version_id='v1'", altered,
       qv::sha256_hex(altered));
  EXPECT_EQ(refusal(call("version", std::nullopt, "v1")), kInconsistent);
  exec("UPDATE project_record_sources SET payload=?1,source_sha=?2 WHERE version_id='v1'", payload,
       std::string(64, '0'));
  EXPECT_EQ(refusal(call("version", std::nullopt, "v1")), kInconsistent);
  exec("UPDATE project_record_sources SET source_sha=?1 WHERE version_id='v1'", sha);
  // With the digest restored the version opens again, which ties the two refusals above to the
  // altered row.
  EXPECT_TRUE(call("version", std::nullopt, "v1"));
  // Another pipeline's rows count as not indexed.
  exec("UPDATE project_record_sources SET pipeline='ancien' WHERE version_id='v1'");
  EXPECT_EQ(refusal(call("version", std::nullopt, "v1")), kInconsistent);
  // prepare takes the version up again under the current pipeline and replaces the foreign rows,
  // after which it opens.
  EXPECT_EQ(prepare()["prepared"], 1);
  EXPECT_TRUE(call("version", std::nullopt, "v1"));
}

TEST_F(ProjectRecords, VersionRefusesADateThatIsNotRfc3339) {
  add_sheet("s1");
  add_version("v1", "s1", 1, {{"k", "valeur"}}, "hier");
  prepare();
  // Indexing keeps the date as plain text and accepts "hier"; the date is first parsed when the
  // version is opened.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources"), 1);
  EXPECT_EQ(refusal(call("version", std::nullopt, "v1")), kInconsistent);
}

TEST_F(ProjectRecords, TheBoundOrganisationEntersThePassageIdentifiers) {
  exec("INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
       "VALUES(1,'prod','iss','sub','acc','org-7','dev')");
  // A bound profile reaches a project through its grant.
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) "
       "VALUES(?1,1,1,0,?2)",
       kProject, std::int64_t{4102444800});
  add_sheet("s1");
  // Without any input of its own, the version still has a title passage, and that is the one
  // checked below.
  add_version("v1", "s1", 1, {});
  EXPECT_EQ(prepare()["done"], true);
  auto sha = *db->query_row<std::string>("SELECT source_sha FROM project_record_sources");
  // The same recipe as for an unbound profile, with org-7 in the place of "local": the same
  // version gets other identifiers under another organisation.
  const std::string id = qv::sha256_hex("ite-record-fields-1:org-7:" + kProject + ":v1:" + sha +
                                                   ":/title#part=0:Version figée ITE");
  EXPECT_EQ(*db->query_row<std::string>("SELECT id FROM project_record_passages"), id);
  const json version = ok(call("version", std::nullopt, "v1"));
  EXPECT_TRUE(version["proofs"].contains(id));
  EXPECT_EQ(version["proofs"][id]["scope"]["organization"], "org-7");
}

TEST_F(ProjectRecords, TheRouterReadsTheArguments) {
  qv::App app;
  // The app borrows the fixture's state. It is local to the test, so it is gone before TearDown
  // resets that state.
  app.state = state.get();
  // A query of null is read as no query, and the router answers with serialised text rather than a
  // JSON value.
  auto answer = qv::router::call_blocking(app, "project_knowledge_records",
                                          json{{"projectId", kProject}, {"action", "prepare"}, {"query", nullptr}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, R"({"done":true,"pipeline":"ite-record-fields-1","prepared":0,"remaining":0})");
  // The action is required: without it the router returns an error.
  auto missing = qv::router::call_blocking(app, "project_knowledge_records", json{{"projectId", kProject}});
  EXPECT_FALSE(missing);
  auto refused = qv::router::call_blocking(app, "project_knowledge_records",
                                           json{{"projectId", kProject}, {"action", "search"}});
  ASSERT_FALSE(refused);
}

}  // namespace unit_commands_knowledge_project_records
