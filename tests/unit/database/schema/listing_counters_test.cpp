// The counters the listings read stay equal to what the payloads say, through every kind of write, and
// a database that lacks them (written before they existed) gets them filled at the next open.

#include <string>

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace qv::database {
namespace unit_database_schema_listing_counters {

namespace {

using testing::schema_db;

// The counters of every project as the listing used to compute them from the payloads.
constexpr const char* kFromPayloads =
    "SELECT group_concat(line,';') FROM (SELECT c.project_id||':'||count(*)||':'||"
    "(SELECT coalesce(sum(coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')='null'),0)"
    " FROM cahiers_vt b,json_each(b.payload,'$.reserves') r WHERE b.project_id=c.project_id AND "
    " coalesce(json_type(b.payload,'$.trashedAt'),'null')='null' AND json_type(b.payload,'$.reserves')='array')||':'||"
    "(SELECT coalesce(sum(coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')<>'null'),0)"
    " FROM cahiers_vt b,json_each(b.payload,'$.reserves') r WHERE b.project_id=c.project_id AND "
    " coalesce(json_type(b.payload,'$.trashedAt'),'null')='null' AND json_type(b.payload,'$.reserves')='array') AS line"
    " FROM cahiers_vt c WHERE coalesce(json_type(c.payload,'$.trashedAt'),'null')='null' GROUP BY c.project_id "
    "ORDER BY c.project_id)";
// Writes the same line as kFromPayloads, project:books:open:lifted, sorted by project and joined
// by ';', so the two results can be compared as plain strings. A project whose books are all
// trashed forms no group and has no entry.
constexpr const char* kFromCounters =
    "SELECT group_concat(line,';') FROM (SELECT project_id||':'||count(*)||':'||sum(reserves_open)||':'||"
    "sum(reserves_lifted) AS line FROM cahier_vt_counters WHERE trashed=0 GROUP BY project_id ORDER BY project_id)";
// Each line is project:open:total. An SQLite comparison yields 1 or 0, so sum() counts the rows
// that satisfy it. Three statuses count as open, and every status but 'annulee' counts in the
// total: a 'cloturee' sheet adds 0 and 1, an 'annulee' one 0 and 0.
constexpr const char* kSheetsFromPayloads =
    "SELECT group_concat(line,';') FROM (SELECT project_id||':'||sum(json_extract(payload,'$.status') IN"
    "('a_envoyer','envoyee','ar_moe'))||':'||sum(json_extract(payload,'$.status')<>'annulee') AS line FROM "
    "fiches_anomalie GROUP BY project_id ORDER BY project_id)";
// Must use the same status list as the query above, otherwise the comparison would report a
// difference that comes from the test.
constexpr const char* kSheetsFromCounters =
    "SELECT group_concat(line,';') FROM (SELECT project_id||':'||sum(status IN('a_envoyer','envoyee','ar_moe'))||':'||"
    "sum(status<>'annulee') AS line FROM fiche_anomalie_counters GROUP BY project_id ORDER BY project_id)";

// Every project with the sums the listing reads, then the same worked out from the per-row counters.
constexpr const char* kSums =
    "SELECT group_concat(line,';') FROM (SELECT p.id||':'||coalesce(s.cahiers,0)||':'||coalesce(s.reserves_open,0)||"
    "':'||coalesce(s.reserves_lifted,0)||':'||coalesce(s.fa_open,0)||':'||coalesce(s.fa_total,0) AS line FROM "
    "projects p LEFT JOIN project_listing_counters s ON s.project_id=p.id ORDER BY p.id)";
// Starts from projects, so a project without books or sheets still gets a line of zeros. The
// coalesce calls are essential: sum() over no rows is NULL, a NULL would turn the whole
// concatenated line into NULL, and group_concat would silently drop that project.
constexpr const char* kSumsFromRows =
    "SELECT group_concat(line,';') FROM (SELECT p.id||':'||"
    "(SELECT count(*) FROM cahier_vt_counters c WHERE c.project_id=p.id AND c.trashed=0)||':'||"
    "(SELECT coalesce(sum(reserves_open),0) FROM cahier_vt_counters c WHERE c.project_id=p.id AND c.trashed=0)||':'||"
    "(SELECT coalesce(sum(reserves_lifted),0) FROM cahier_vt_counters c WHERE c.project_id=p.id AND c.trashed=0)||':'||"
    "(SELECT coalesce(sum(status IN('a_envoyer','envoyee','ar_moe')),0) FROM fiche_anomalie_counters f WHERE "
    "f.project_id=p.id)||':'||"
    "(SELECT coalesce(sum(status<>'annulee'),0) FROM fiche_anomalie_counters f WHERE f.project_id=p.id) AS line "
    "FROM projects p ORDER BY p.id)";

// group_concat over no rows gives NULL, returned here as an empty string. A failed query returns
// the same, but has already been recorded as a failure. EXPECT is used because ASSERT needs a
// function returning void.
std::string text(Connection& conn, const char* sql) {
  auto v = conn.query_row<std::optional<std::string>>(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : std::string();
}

// The user comes first because both projects name 'u'. An ASSERT failing in here leaves only this
// helper, not the calling test.
void add_projects(Connection& conn) {
  ASSERT_TRUE(conn.execute("INSERT INTO users VALUES ('u','A','B','ab','h','admin',0,0,'t',NULL,'','')"));
  for (const char* id : {"p1", "p2"}) {
    // ?1 appears three times, so a single bound value fills the first three columns.
    auto r = conn.execute("INSERT INTO projects VALUES(?1,?1,?1,NULL,'active','{}',1,'u','t','t')", std::string(id));
    ASSERT_TRUE(r) << r.error().text();
  }
}

// Checks in two stages after each write: the per-row counters against the payloads, then the
// per-project sums against the per-row counters. An error is thus located at the stage where it
// arises.
TEST(ListingCounters, FollowEveryWriteOfTheBooksAndSheets) {
  Connection conn = schema_db();
  add_projects(conn);
  struct Step {
    const char* what;
    const char* sql;
  };
  // The writes build on one another. b1 starts with two open reserves, the null lift and the bare
  // 3, and one lifted; its update makes both remaining ones lifted, since an empty object is not
  // null. b2 leaves the count when trashedAt is set, returns with one open reserve when it is
  // null, then moves to p2. b3, whose reserves are an object, counts as a book with none until it
  // is deleted.
  const Step steps[] = {
      {"a book with an open, a lifted and a non-object reserve",
       R"(INSERT INTO cahiers_vt VALUES('b1','p1',1,'{"reserves":[{"id":"a","lift":null},{"id":"b","lift":{"date":"x"}},3]}','t'))"},
      {"a book without reserves", R"(INSERT INTO cahiers_vt VALUES('b2','p1',1,'{"header":{}}','t'))"},
      {"a book whose reserves are no list", R"(INSERT INTO cahiers_vt VALUES('b3','p2',1,'{"reserves":{"a":1}}','t'))"},
      {"a reserve lifted", R"(UPDATE cahiers_vt SET payload='{"reserves":[{"id":"a","lift":{}},{"id":"b","lift":{}}]}' WHERE id='b1')"},
      {"a book trashed", R"(UPDATE cahiers_vt SET payload='{"trashedAt":"t","reserves":[{"id":"c"}]}' WHERE id='b2')"},
      {"a book restored", R"(UPDATE cahiers_vt SET payload='{"trashedAt":null,"reserves":[{"id":"c"}]}' WHERE id='b2')"},
      {"a book moved to another project", "UPDATE cahiers_vt SET project_id='p2' WHERE id='b2'"},
      {"only its date changed", "UPDATE cahiers_vt SET updated_at='u' WHERE id='b1'"},
      {"a book deleted", "DELETE FROM cahiers_vt WHERE id='b3'"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(conn.execute(s.sql)) << s.what;
    EXPECT_EQ(text(conn, kFromCounters), text(conn, kFromPayloads)) << s.what;
    EXPECT_EQ(text(conn, kSums), text(conn, kSumsFromRows)) << s.what;
  }
  // A literal result as well, because two queries wrong in the same way, or both empty, would
  // still agree. What remains is b1 in p1 with two lifted reserves and b2 in p2 with one open.
  EXPECT_EQ(text(conn, kFromCounters), "p1:1:0:2;p2:1:1:0");

  // A payload that is no JSON does not stop its write: the book counts, without reserves.
  ASSERT_TRUE(conn.execute("INSERT INTO cahiers_vt VALUES('b4','p1',1,'{pas du json','t')"));
  // kFromPayloads cannot be used once b4 exists: SQLite's JSON functions raise an error on
  // malformed text. Only the book count of p1 moves, from 1 to 2.
  EXPECT_EQ(text(conn, kFromCounters), "p1:2:0:2;p2:1:1:0");

  // For p1 the open:total pair goes 1:2, then 0:1 once f1 is cancelled, then 0:0 once f2 is
  // deleted. p1 keeps its line because the cancelled f1 is still a row.
  const Step sheets[] = {
      {"two sheets", R"(INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES)"
                     R"(('f1','p1',1,1,'{"status":"a_envoyer"}','t'),('f2','p1',2,1,'{"status":"cloturee"}','t'))"},
      {"one cancelled", R"(UPDATE fiches_anomalie SET payload='{"status":"annulee"}' WHERE id='f1')"},
      {"one in another project", R"(INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('f3','p2',1,1,'{"status":"ar_moe"}','t'))"},
      {"one deleted", "DELETE FROM fiches_anomalie WHERE id='f2'"},
  };
  for (const Step& s : sheets) {
    ASSERT_TRUE(conn.execute(s.sql)) << s.what;
    EXPECT_EQ(text(conn, kSheetsFromCounters), text(conn, kSheetsFromPayloads)) << s.what;
    EXPECT_EQ(text(conn, kSums), text(conn, kSumsFromRows)) << s.what;
  }
  EXPECT_EQ(text(conn, kSheetsFromCounters), "p1:0:0;p2:1:1");
  EXPECT_EQ(text(conn, kSums), "p1:2:0:2:0:0;p2:1:1:0:1:1");
}

// A database without the counters (or whose counters were dropped) gets them back, filled, at the next open.
TEST(ListingCounters, AreFilledAtTheOpenForRowsWrittenWithoutThem) {
  qv::test::TempDir dir("counters");
  const auto path = dir.path() / "quentrovia.sqlite";
  {
    // The inner block closes this connection before the second open below, which is the one
    // expected to rebuild and fill the counters.
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    add_projects(*conn);
    // As a program that did not keep them left it: no table, no trigger.
    auto triggers = conn->query_all<std::string>(
        "SELECT name FROM sqlite_master WHERE type='trigger' AND (name LIKE 'cahier_vt_counters_%' OR name LIKE "
        "'fiche_anomalie_counters_%' OR name LIKE 'cahier_vt_lifted_%')");
    ASSERT_TRUE(triggers);
    // Guards the name patterns above: a trigger they missed would remain and could make the later
    // inserts fail on a table that is gone. The number has to follow when such triggers are added
    // or removed.
    EXPECT_EQ(triggers->size(), 15u);
    // Before the tables and before the inserts: a trigger left on the books or sheets would still
    // try to write to a dropped table.
    for (const auto& name : *triggers) ASSERT_TRUE(conn->execute_batch("DROP TRIGGER " + name));
    ASSERT_TRUE(conn->execute_batch(
        "DROP TABLE cahier_vt_counters; DROP TABLE fiche_anomalie_counters; DROP TABLE cahier_vt_lifted_reserves;"
        "DROP TABLE project_listing_counters;"));
    // Written while nothing is counting, so the reopened database can only learn of this book from
    // its payload: 'a' has no lift and is open, 'b' has an empty object and is lifted.
    ASSERT_TRUE(conn->execute(R"(INSERT INTO cahiers_vt VALUES('b1','p1',1,'{"reserves":[{"id":"a"},{"id":"b","lift":{}}]}','t'))"));
    ASSERT_TRUE(conn->execute(R"(INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('f1','p2',1,1,'{"status":"envoyee"}','t'))"));
  }
  auto conn = open_database(path);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(text(*conn, kFromCounters), "p1:1:1:1");
  EXPECT_EQ(text(*conn, kSheetsFromCounters), "p2:1:1");
  // p2 has no book and p1 no sheet, so each line mixes filled sums with zeros.
  EXPECT_EQ(text(*conn, kSums), "p1:1:1:1:0:0;p2:0:0:0:1:1");
  // And kept from then on.
  ASSERT_TRUE(conn->execute("DELETE FROM cahiers_vt"));
  // With no book left there is no group at all, hence the empty string; the sums below still list
  // both projects, and p2 keeps its sheet.
  EXPECT_EQ(text(*conn, kFromCounters), "");
  EXPECT_EQ(text(*conn, kSums), "p1:0:0:0:0:0;p2:0:0:0:1:1");
}

// An open that finds every derived object skips their scripts; one missing object, whichever, brings them all
// back, and the sums are kept from then on.
TEST(ListingCounters, OneMissingObjectIsCreatedAgainAtTheOpen) {
  // Two triggers and an index, one per round, each in a new directory so that one round's damage
  // does not reach the next.
  for (const char* dropped : {"DROP TRIGGER project_listing_book_in", "DROP INDEX sync_outbox_entity",
                              "DROP TRIGGER project_record_fts_realign"}) {
    SCOPED_TRACE(dropped);
    qv::test::TempDir dir("counters-one");
    const auto path = dir.path() / "quentrovia.sqlite";
    std::int64_t objects = 0;
    {
      auto conn = open_database(path);
      ASSERT_TRUE(conn) << conn.error().diagnostic();
      // Counted on the complete schema, before the drop. add_projects adds rows only, so the
      // number stays valid for the comparison after the second open.
      objects = *conn->query_row<std::int64_t>("SELECT count(*) FROM sqlite_master");
      add_projects(*conn);
      ASSERT_TRUE(conn->execute_batch(dropped));
    }
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    // Equality catches both an object that was not restored and one created in excess.
    EXPECT_EQ(*conn->query_row<std::int64_t>("SELECT count(*) FROM sqlite_master"), objects);
    // A write after the reopening shows that the restored schema still counts: one book with one
    // open reserve in p1.
    ASSERT_TRUE(conn->execute(R"(INSERT INTO cahiers_vt VALUES('b1','p1',1,'{"reserves":[{"id":"a"}]}','t'))"));
    EXPECT_EQ(text(*conn, kSums), "p1:1:1:0:0:0;p2:0:0:0:0:0");
  }
}

}  // namespace
}  // namespace unit_database_schema_listing_counters
}  // namespace qv::database
