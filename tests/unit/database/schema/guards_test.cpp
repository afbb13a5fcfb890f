// The guard triggers of the schema, on a database built by open_database: each protected change
// aborts with its fixed text, and each allowed deletion goes through.

#include <array>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "database/sql/audit.hpp"
#include "database/schema/database.hpp"
#include "support/database_files.hpp"

namespace qv::database {
namespace unit_database_schema_guards {

namespace {

namespace fs = std::filesystem;

// Sixty-four hex digits, the length of a SHA-256 written as text. The file rows of the fixture and
// of the uniqueness test share this one digest, so rows meant to be distinct must differ
// elsewhere: f1 and f2 do so in their second column, 'A' and 'B'.
const std::string kSha(64, 'a');

// SQLite triggers run once per affected row, so an UPDATE or DELETE that matches nothing would
// pass without testing its guard; these rows give the guards something to fire on. Parents come
// before the rows that name them. Several rows come in pairs: 'ap' belongs to project 'p', which
// stays live, and 'aq' to project 'q', which a later step tombstones, so the same deletion is seen
// both refused and allowed. Edition 'e1' has a creator and 'eo' has none, a difference the
// validation steps rely on.
const char* kFixture = R"SQL(
INSERT INTO users VALUES ('u','A','B','ab','h','admin',0,0,'t',NULL,'','');
INSERT INTO projects VALUES ('p','Live','1',NULL,'active','{}',1,'u','t','t'),
                            ('q','Erased','2',NULL,'active','{}',1,'u','t','t');
INSERT INTO audit_events VALUES ('ev','u','login','user','u',NULL,NULL,'t');
INSERT INTO ite_sheets (id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,project_id)
  VALUES ('sp','T','{}','{}','u','u','t','t','p'), ('sq','T','{}','{}','u','u','t','t','q');
INSERT INTO ite_versions VALUES ('vp','sp',1,'{}','{}','u','t'), ('vq','sq',1,'{}','{}','u','t');
INSERT INTO document_artifacts VALUES
  ('ap','sp','p',1,1,'N','tpl','1','h','fr','{}','u','u','t','s',x'00'),
  ('aq','sq','q',1,1,'N','tpl','1','h','fr','{}','u','u','t','s',x'00');
INSERT INTO reference_files VALUES
  ('f1','A','T','1','d','document','c',1,'SHA','o','n','pending_review','u','t'),
  ('f2','B','T','1','d','document','c',1,'SHA','o','n','pending_review','u','t');
INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_by,updated_at)
  VALUES ('d1','A','T','u','t','u','t');
INSERT INTO reference_editions (id,document_id,label,metadata_json,created_by,created_at,updated_by,updated_at)
  VALUES ('e1','d1','1','{"label":"x"}','u','t','u','t'), ('eo','d1','2','{}',NULL,'t',NULL,'t');
INSERT INTO reference_edition_files VALUES ('e1','f1');
INSERT INTO reference_validations VALUES ('val','e1',1,1,'approved','s','u','t'), ('valo','eo',1,1,'approved','s',NULL,'t');
INSERT INTO reference_history VALUES ('h','d1','u','op','{}','{}','t');
INSERT INTO reference_published_usages VALUES ('ap','u1','e1','{}'), ('aq','u2','e1','{}');
INSERT INTO reference_version_usages VALUES ('vp','u1','e1','{}'), ('vq','u2','e1','{}');
INSERT INTO reference_rule_usages VALUES ('r','e1','k','1','p','{}','u','t');
INSERT INTO ns1_versions VALUES ('nv','ns1','e1','f1','s','{}',1,'published',1,'{}','{}','u','t');
INSERT INTO ns1_rows VALUES ('row','nv',NULL,'k','d','n','m','c','f','s','{}');
INSERT INTO ns1_requests VALUES ('rqp','u','p',NULL,1,'{}','t'), ('rqq','u','q',NULL,1,'{}','t');
INSERT INTO ns1_request_revisions VALUES ('rvp','rqp',1,'{}','u','t'), ('rvq','rqq',1,'{}','u','t');
INSERT INTO ns1_request_lines VALUES ('rvp',1,'row',2,'{}'), ('rvq',1,'row',2,'{}');
INSERT INTO ns1_exports VALUES ('x','rvp',x'00','s','t','t','final');
INSERT INTO sync_outbox (operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES
  ('op-p','e','p','k','{}','accepted','t'),
  ('op-q','e','q','k','{}','accepted','t'),
  ('photo','ph1','p','cahier_vt_photo','{}','pending','t'),
  ('start','a1','p','cahier_vt_act','{"payload":{"data":{"event":{"action":{"type":"start"}}}}}','superseded','t'),
  ('start-unknown','a2','p','cahier_vt_act','{"payload":{"data":{}}}','superseded','t'),
  ('book','cv1','p','cahier_vt','{}','pending','t'),
  ('book-photo','ph2','p','cahier_vt_photo','{"payload":{"data":{"cahierId":"cv1"}}}','pending','t'),
  ('book-act','a3','p','cahier_vt_act','{"payload":{"data":{"event":{"cahierId":"cv1"}}}}','pending','t'),
  ('battery','bt1','p','battery_test','{}','accepted','t'),
  ('sheet','ms1','p','fiche_maintenance','{}','blocked','t'),
  ('anomaly','fa1','p','fiche_anomalie','{}','pending','t');
INSERT INTO sync_receipt_history (operation_id,receipt_json,received_at) VALUES
  ('op-p','{}','t'), ('op-q','{}','t'), ('photo','{}','t');
)SQL";

// Each test gets its own freshly built and seeded database, so a test may delete rows or close the
// connection without touching the others.
class Guards : public testing::ScratchTest {
 protected:
  // The base class must run first, as it provides dir_. A fatal failure here makes GoogleTest skip
  // the test body, so the tests may use conn_ without checking it.
  void SetUp() override {
    ScratchTest::SetUp();
    path_ = dir_ / "quentrovia.sqlite";
    auto conn = open_database(path_);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    std::string fixture = kFixture;
    // The search restarts at the beginning after each replacement and still ends, because kSha
    // holds only lowercase letters and can never produce a new "SHA". It replaces two places, the
    // digests of f1 and f2.
    for (auto at = fixture.find("SHA"); at != std::string::npos; at = fixture.find("SHA")) fixture.replace(at, 3, kSha);
    ASSERT_TRUE(conn->execute_batch("PRAGMA synchronous=OFF;"));  // speed only: nothing here tests durability
    // Run as one batch after the schema is complete, so the fixture itself passes through the
    // triggers and constraints; a row the schema refuses stops here with its own text rather than
    // as a puzzling failure in a test.
    auto seeded = conn->execute_batch(fixture);
    ASSERT_TRUE(seeded) << seeded.error().text();
    // Moved out of the local result so that it outlives SetUp. The pointer also lets a test close
    // the database early with reset().
    conn_ = std::make_unique<Connection>(std::move(*conn));
  }
  // Kept beside the connection for the shell test, which has to open the same file by name.
  fs::path path_;
  std::unique_ptr<Connection> conn_;
};

// The steps share one database and are order dependent: an allowed change stays in place and often
// sets up the next step. Inserting a step in the middle, or moving one, can change what the later
// ones meet.
TEST_F(Guards, ProtectedChangesAbortAndAllowedOnesPass) {
  struct Step {
    const char* sql;
    const char* error;  // "" when the statement must succeed
  };
  // Many entries work as refused, then permitted, then allowed. 'valo' cannot be deleted at first;
  // a purge row for document 'd1' is added; 'val', on the edition created by 'u', is still
  // refused, while 'valo', on the edition without a creator, now goes. Likewise f1 is held by
  // edition 'e1' but f2, which no edition names, can be deleted. Metadata of 'e1' may gain
  // '$.searchIndexes' but not a new '$.label'. ns1_catalogs has no fixture row: its guard can fire
  // only because the opened database already holds one.
  const Step steps[] = {
      {"UPDATE audit_events SET action='x'", "Append-only audit"},
      {"DELETE FROM audit_events", "Append-only audit"},
      {"UPDATE reference_files SET title='x' WHERE id='f1'", "Immutable reference version"},
      {"DELETE FROM reference_files WHERE id='f1'", "Referenced file"},
      {"DELETE FROM reference_files WHERE id='f2'", ""},
      {"UPDATE ite_versions SET version=2 WHERE id='vp'", "Immutable ITE version"},
      {"DELETE FROM ite_versions WHERE id='vp'", "Retained history"},
      {"UPDATE document_artifacts SET locale='en' WHERE id='ap'", "Immutable published document"},
      {"DELETE FROM document_artifacts WHERE id='ap'", "Retained history"},
      {"UPDATE reference_validations SET scope='x'", "Immutable validation"},
      {"DELETE FROM reference_validations WHERE id='valo'", "Immutable validation"},
      {"INSERT INTO reference_remote_purges VALUES ('d1',3,'{}')", ""},
      {"DELETE FROM reference_validations WHERE id='val'", "Immutable validation"},  // a local edition
      {"DELETE FROM reference_validations WHERE id='valo'", ""},
      {"UPDATE reference_history SET operation='x'", "Immutable history"},
      {"DELETE FROM reference_history", "Immutable history"},
      {"UPDATE reference_published_usages SET snapshot_json='[]'", "Immutable usage"},
      {"DELETE FROM reference_published_usages WHERE artifact_id='ap'", "Retained history"},
      {"UPDATE reference_version_usages SET snapshot_json='[]'", "Immutable version usage"},
      {"DELETE FROM reference_version_usages WHERE version_id='vp'", "Retained history"},
      {"UPDATE reference_rule_usages SET paragraph='x'", "Immutable declared rule source"},
      {"DELETE FROM reference_rule_usages", "Immutable declared rule source"},
      {"UPDATE ns1_exports SET status='draft'", "Immutable export"},
      {"DELETE FROM ns1_exports WHERE id='x'", ""},
      {"UPDATE ns1_request_revisions SET payload='[]'", "Immutable request revision"},
      {"UPDATE ns1_request_lines SET quantity=3", "Immutable request line"},
      {"DELETE FROM ns1_request_lines WHERE revision_id='rvp'", "Retained history"},
      {"DELETE FROM ns1_request_revisions WHERE id='rvp'", "Retained history"},
      {"UPDATE ns1_rows SET designation='x'", "Immutable published row"},
      {"DELETE FROM ns1_rows", "Retained row"},
      {"UPDATE ns1_versions SET payload='[]'", "Immutable published catalog"},
      {"DELETE FROM ns1_versions", "Retained published source"},
      {"UPDATE reference_editions SET metadata_json=json_set(metadata_json,'$.searchIndexes',json('[1]')) "
       "WHERE id='e1'",
       ""},
      {"UPDATE reference_editions SET metadata_json=json_set(metadata_json,'$.label','y') WHERE id='e1'",
       "Edition used by NS1 is immutable"},
      {"UPDATE reference_editions SET label='9' WHERE id='e1'", "Edition used by NS1 is immutable"},
      {"DELETE FROM reference_edition_files WHERE edition_id='e1'", "NS1 source file retained"},
      {"UPDATE ns1_catalogs SET active_version='nowhere'", "Published catalogue required"},
      {"UPDATE ns1_catalogs SET active_version='nv'", ""},
      {"UPDATE sync_outbox SET request_json='[]' WHERE operation_id='op-p'", "Immutable sync operation"},
      {"UPDATE sync_outbox SET status='conflict' WHERE operation_id='op-p'", ""},
      {"UPDATE sync_receipt_history SET receipt_json='[]'", "Immutable receipt history"},
      // Rows of a tombstoned project may go, children first; the live project's rows stay.
      {"DELETE FROM sync_outbox WHERE operation_id='op-q'", "Retained history"},
      {"INSERT INTO project_tombstones VALUES ('q')", ""},
      {"DELETE FROM reference_version_usages WHERE version_id='vq'", ""},
      {"DELETE FROM ite_versions WHERE id='vq'", ""},
      {"DELETE FROM reference_published_usages WHERE artifact_id='aq'", ""},
      {"DELETE FROM document_artifacts WHERE id='aq'", ""},
      {"DELETE FROM ns1_request_lines WHERE revision_id='rvq'", ""},
      {"DELETE FROM ns1_request_revisions WHERE id='rvq'", ""},
      {"DELETE FROM sync_receipt_history WHERE operation_id='op-q'", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='op-q'", ""},
      {"DELETE FROM sync_receipt_history WHERE operation_id='op-p'", "Retained history"},
      // A purged photo's operation goes only once the server has processed it.
      {"INSERT INTO cahier_vt_photo_purges VALUES ('ph1','t')", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='photo'", "Retained history"},
      {"UPDATE sync_outbox SET status='accepted' WHERE operation_id='photo'", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='photo'", "FOREIGN KEY constraint failed"},  // receipt first
      {"DELETE FROM sync_receipt_history WHERE operation_id='photo'", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='photo'", ""},
      // A retired activation request; without its action type it stays.
      {"DELETE FROM sync_outbox WHERE operation_id='start'", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='start-unknown'", "Retained history"},
      // A book purged by the VT manager takes every operation naming it, pending ones included.
      {"DELETE FROM sync_outbox WHERE operation_id='book-act'", "Retained history"},
      {"INSERT INTO cahier_vt_purges VALUES ('cv1','p','t')", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='book'", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='book-photo'", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='book-act'", ""},
      {"INSERT INTO battery_test_purges VALUES ('bt1','p','t')", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='battery'", ""},
      {"INSERT INTO maintenance_sheet_purges VALUES ('ms1','p','t')", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='sheet'", "Retained history"},  // still blocked
      {"INSERT INTO fiche_anomalie_purges VALUES ('fa1','p','t')", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='anomaly'", ""},
      {"DELETE FROM sync_outbox WHERE operation_id='op-p'", "Retained history"},
  };
  // A refused statement is undone by SQLite as a whole, so the rows it aimed at are still there
  // for the steps that follow; only the entries with an empty text alter the database.
  for (const auto& step : steps) {
    // The comparison is on the whole message, so a step refused by another guard than the one
    // intended fails too. The loop goes on after a mismatch, and since later steps build on
    // earlier ones, the first failure reported is the one to look at.
    EXPECT_EQ(testing::sql_error(*conn_, step.sql), step.error) << step.sql;
  }
}

TEST_F(Guards, UniquenessRulesOfTheSchema) {
  // Official entries (no local author) may repeat an identity; local imports may not.
  const std::string file = "INSERT INTO reference_files VALUES ('ID','Z','T','1','d','document','c',1,'" + kSha +
                           "','o','n','pending_review',AUTHOR,'t')";
  // Builds one INSERT from the template. The author is pasted as SQL, not as a value, so the
  // caller supplies the quotes: NULL gives a row without an author, 'u' in quotes a row imported
  // by that user. The id is placed between quotes already in the template.
  auto with = [&](const char* id, const char* author) {
    std::string s = file;
    // The counts 2 and 6 are the lengths of the words "ID" and "AUTHOR", and only the first
    // occurrence of each is replaced. Both words must stay in the template: replace() throws when
    // find() has returned npos.
    s.replace(s.find("ID"), 2, id);
    s.replace(s.find("AUTHOR"), 6, author);
    return s;
  };
  // o1 and o2 differ by their id alone, and both are accepted because neither has an author.
  EXPECT_EQ(testing::sql_error(*conn_, with("o1", "NULL")), "");
  EXPECT_EQ(testing::sql_error(*conn_, with("o2", "NULL")), "");
  // The first local row passes even though two rows without an author already carry the same
  // identity; l2 then repeats l1 in all but the id and must fail. Only the presence of an error is
  // checked there, not its text.
  EXPECT_EQ(testing::sql_error(*conn_, with("l1", "'u'")), "");
  EXPECT_NE(testing::sql_error(*conn_, with("l2", "'u'")), "");

  // Nothing in the fixture writes to cable_types, so the name this row collides with comes from
  // the database as open_database delivers it. The id 'x' is new, which leaves the name as the
  // cause.
  EXPECT_EQ(testing::sql_error(*conn_, "INSERT INTO cable_types VALUES ('x','ZPFU 1P 1 mm²','paire',1,1,'','')"),
            "UNIQUE constraint failed: cable_types.name");
  // Plan sources became independent copies: one project may hold the same bytes twice.
  EXPECT_EQ(testing::sql_error(*conn_, "INSERT INTO geo_sources VALUES ('g1','p','a','" + kSha + "','pdf',x'01');"
                                       "INSERT INTO geo_sources VALUES ('g2','p','b','" + kSha + "','pdf',x'01');"),
            "");
  // A user-less audit row is accepted; a user that does not exist is not.
  EXPECT_TRUE(insert_audit_event(*conn_, std::nullopt, "document_exported", "document", std::nullopt));
  // The users table holds only 'u' here, so "ghost" names no row. The refusal comes back as a
  // value, and the assertion below must come before error() is read.
  auto orphan = insert_audit_event(*conn_, "ghost", "login", "user", "ghost");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind(), ErrorKind::Storage);
}

// The fixed texts are what any SQLite client sees, the command-line shell included.
TEST_F(Guards, TheCommandLineShellSeesTheSameTexts) {
  // Closed first, so the shell works alone on the file and this process holds no lock on it. From
  // here on conn_ is null and must not be used in this test.
  conn_.reset();
  struct Case {
    std::string sql;
    std::string text;
  };
  // Each statement is placed between double quotes on a shell command line, so it may contain
  // single quotes but no double quote, dollar sign or backquote, which the shell would interpret.
  const Case cases[] = {
      {"UPDATE audit_events SET action='x';", "Append-only audit"},
      {"DELETE FROM audit_events;", "Append-only audit"},
      {"DELETE FROM ite_versions WHERE id='vp';", "Retained history"},
      {"UPDATE reference_files SET title='x';", "Immutable reference version"},
      {"UPDATE sync_outbox SET kind='x';", "Immutable sync operation"},
  };
  for (const auto& c : cases) {
    // sqlite3 prints its errors on stderr while popen reads only stdout, hence the redirection.
    // The program must be on the PATH; if it is not, the shell's own complaint is captured instead
    // and the search for the text fails, showing that complaint. The single quotes around the path
    // protect spaces in it.
    std::string cmd = "sqlite3 '" + path_.string() + "' \"" + c.sql + "\" 2>&1";
    // pclose is the deleter, so the child is waited for at the end of each round, also when an
    // assertion leaves early. unique_ptr does not call it for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    // fgets takes at most 255 characters at a time and keeps the terminating zero within the
    // buffer. A longer line arrives in pieces that are joined in out, so the expected text is
    // found even when it straddles two reads.
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    // A search rather than an equality, because the shell puts words of its own around the
    // trigger's text.
    EXPECT_NE(out.find(c.text), std::string::npos) << c.sql << " -> " << out;
  }
}

// The audit row is written through the transaction's own connection, which ties it to the change
// beside it. The first block leaves without commit() and must lose both; the second commits and
// must keep its rows, whose columns are then checked one by one.
TEST_F(Guards, AuditRowsCommitWithTheirChange) {
  {
    auto tx = conn_->transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->execute("UPDATE projects SET name='x' WHERE id='p'"));
    ASSERT_TRUE(insert_audit_event(**tx, "u", "project_saved", "project", "p"));
    // rolled back: neither the change nor its audit row stays
  }
  // Read after the block has closed, when the transaction's destructor has rolled back. The
  // fixture has no 'project_saved' event, so anything above zero would be a row that survived.
  auto n = conn_->query_row<std::int64_t>("SELECT count(*) FROM audit_events WHERE action='project_saved'");
  EXPECT_EQ(*n, 0);
  {
    auto tx = conn_->transaction();
    ASSERT_TRUE(tx);
    // Two calls with identical arguments, on purpose: the rows must still be told apart by the id
    // that insert_audit_event gives each of them.
    ASSERT_TRUE(insert_audit_event(**tx, "u", "login", "user", "u"));
    ASSERT_TRUE(insert_audit_event(**tx, "u", "login", "user", "u"));
    ASSERT_TRUE(tx->commit());
  }
  // The fixture's own event 'ev' is a login too and is excluded by id. The tuple positions used
  // below follow the SELECT: 0 is the id, 1 the user, 2 and 3 the entity, 4 the date and 5 the old
  // value. Columns that may be NULL are read as optional.
  auto rows = conn_->query_all<std::string, std::optional<std::string>, std::string, std::optional<std::string>,
                               std::string, std::optional<std::string>>(
      "SELECT id, user_id, entity_type, entity_id, created_at, old_value FROM audit_events "
      "WHERE action='login' AND id<>'ev'");
  ASSERT_TRUE(rows);
  // Fatal, since the next line indexes both rows.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_NE(std::get<0>((*rows)[0]), std::get<0>((*rows)[1]));
  for (const auto& r : *rows) {
    // Thirty-six characters is the length of a UUID in its hyphenated form.
    EXPECT_EQ(std::get<0>(r).size(), 36u);
    EXPECT_EQ(std::get<1>(r), std::optional<std::string>("u"));
    EXPECT_EQ(std::get<2>(r), "user");
    EXPECT_EQ(std::get<3>(r), std::optional<std::string>("u"));
    // Dates are stored with an explicit UTC offset, not with a trailing "Z".
    EXPECT_TRUE(std::get<4>(r).ends_with("+00:00"));
    EXPECT_FALSE(std::get<5>(r).has_value());
  }
}

// A row owed to a database that had no disk to take it goes to that database only: another one, in memory too,
// or opened after the first is gone, never receives it, written or not.
TEST(OwedAuditRows, GoToTheDatabaseTheyAreOwedToAndNoOther) {
  auto count = [](Connection& c) {
    return *c.query_row<std::int64_t>("SELECT count(*) FROM audit_events WHERE action='session_locked'");
  };
  // SQLite gives each opening of ":memory:" a separate, private database, so a and b share nothing
  // although their names are equal.
  auto a = open_database(":memory:");
  auto b = open_database(":memory:");
  ASSERT_TRUE(a && b);
  // Only notes the debt against a. The insert into b comes next, while the row is still
  // outstanding, because that is the moment it could land in the wrong database.
  owe_audit_event(*a, std::nullopt, "session_locked", "user", std::nullopt);
  ASSERT_TRUE(insert_audit_event(*b, std::nullopt, "document_exported", "document", std::nullopt));
  EXPECT_EQ(count(*b), 0);
  // An ordinary audit insert is what settles the debt: the owed row is written along with it,
  // once.
  ASSERT_TRUE(insert_audit_event(*a, std::nullopt, "document_exported", "document", std::nullopt));
  EXPECT_EQ(count(*a), 1);
  // Replaces the first database with a new, empty one held in the same variable. The row has been
  // delivered by then and must not be delivered a second time.
  a = open_database(":memory:");
  ASSERT_TRUE(a);
  ASSERT_TRUE(insert_audit_event(*a, std::nullopt, "document_exported", "document", std::nullopt));
  EXPECT_EQ(count(*a), 0);
}

}  // namespace
}  // namespace unit_database_schema_guards
}  // namespace qv::database
