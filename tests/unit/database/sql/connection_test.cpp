/*
 * Exercises Connection on in-memory SQLite databases: typed binding and reading, failures returned
 * as values, UTF-8 checks, transactions and the statement cache, with one separate test of RFC
 * 3339 formatting. The connection tests each take their database from memory(), so they share no
 * tables or rows. Rows reach the test either as typed tuples or through a callback, whose returned
 * Status decides whether the query goes on.
 */
#include "database/sql/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "domain/time.hpp"

namespace qv::database {
namespace unit_database_sql_connection {

namespace {

// Each open of ":memory:" creates a separate database that lasts as long as its connection. The
// check is an EXPECT because ASSERT macros need a function returning void.
Connection memory() {
  auto c = Connection::open(":memory:");
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

TEST(Connection, ExecuteAndQueryRowsOfEveryType) {
  auto c = memory();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n TEXT);"));
  // An empty optional is bound as NULL and comes back as an empty optional in column n.
  std::optional<std::string> none;
  auto changed = c.execute("INSERT INTO t VALUES (?1,?2,?3,?4,?5)", 42, 2.5, "texte é", Blob{1, 2, 3}, none);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1u);
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?1,?2,?3,?4,?5)", std::int64_t{7}, 0.0, std::string("b"),
                        as_blob(std::string_view("")), std::optional<std::string>("x")));

  auto row = c.query_row<std::int64_t, double, std::string, Blob, std::optional<std::string>>(
      "SELECT i,r,s,b,n FROM t WHERE i=?1", 42);
  ASSERT_TRUE(row) << row.error().text();
  auto [i, r, s, b, n] = *row;
  EXPECT_EQ(i, 42);
  EXPECT_EQ(r, 2.5);
  EXPECT_EQ(s, "texte é");
  EXPECT_EQ(b, (Blob{1, 2, 3}));
  EXPECT_FALSE(n.has_value());

  // An empty BLOB stays a zero-length BLOB, not NULL.
  auto kind = c.query_row<std::string>("SELECT typeof(b) FROM t WHERE i=7");
  ASSERT_TRUE(kind);
  EXPECT_EQ(*kind, "blob");

  auto all = c.query_all<std::int64_t>("SELECT i FROM t ORDER BY i");
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::int64_t>{7, 42}));

  std::vector<std::string> seen;
  // The return type is spelled out because TRY leaves the lambda early with the error, while the
  // normal path returns an empty Status.
  auto q = c.query("SELECT s FROM t WHERE i>?1 ORDER BY i", 0, [&](Row& row) -> Status {
    seen.push_back(TRY(row.get<std::string>(0)));
    return {};
  });
  ASSERT_TRUE(q);
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "texte é"}));

  // A list of values built at run time, passed as one argument yet filling the numbered parameters
  // like separate ones.
  Params dynamic{{Value{std::int64_t{42}}}};
  auto via_params = c.query_row<std::string>("SELECT s FROM t WHERE i=?1", dynamic);
  ASSERT_TRUE(via_params);
  EXPECT_EQ(*via_params, "texte é");
}

TEST(Connection, FailuresAreValuesWithTheirKind) {
  auto c = memory();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t(id TEXT PRIMARY KEY, v INTEGER);"));
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES ('a', 1)"));

  struct Case {
    const char* name;
    DbResult<std::size_t> result;
    DbError::Kind kind;
  };
  // The checks after the loop address entries 0 and 3 by position, so new cases belong at the end.
  std::vector<Case> cases;
  cases.push_back({"too few values", c.execute("INSERT INTO t VALUES (?1,?2)", "b"), DbError::Kind::ParameterCount});
  cases.push_back({"too many values", c.execute("INSERT INTO t VALUES (?1,?2)", "b", 1, 2),
                   DbError::Kind::ParameterCount});
  cases.push_back({"two statements", c.execute("SELECT 1; SELECT 2"), DbError::Kind::MultipleStatements});
  cases.push_back({"unique", c.execute("INSERT INTO t VALUES ('a', 2)"), DbError::Kind::Sqlite});
  cases.push_back({"syntax", c.execute("INSERT INTO nowhere VALUES (1)"), DbError::Kind::Sqlite});
  for (auto& cs : cases) {
    ASSERT_FALSE(cs.result) << cs.name;
    EXPECT_EQ(cs.result.error().kind(), cs.kind) << cs.name;
    // Whatever the failure, a command answers the neutral Storage text.
    AppError app = cs.result.error();
    EXPECT_EQ(app, AppError::storage("Impossible d’effectuer cette opération. Réessayez.")) << cs.name;
  }
  EXPECT_EQ(cases[0].result.error().failure().extended_code, 0);  // logged as "other"
  EXPECT_EQ(database::sqlite_failure_class(cases[0].result.error().failure()), "other");
  EXPECT_TRUE(cases[3].result.error().is_unique_constraint());
  // The clash is on the primary key, for which SQLite has its own extended code, distinct from the
  // one for other UNIQUE columns. is_unique_constraint() has to accept it as well.
  EXPECT_EQ(cases[3].result.error().extended_code(), SQLITE_CONSTRAINT_PRIMARYKEY);

  // With no matching row, query_row fails with its own recognisable error, whereas query_optional
  // succeeds and holds nothing.
  auto missing = c.query_row<std::int64_t>("SELECT v FROM t WHERE id=?1", "zz");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_no_rows());
  auto absent = c.query_optional<std::int64_t>("SELECT v FROM t WHERE id=?1", "zz");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());

  // The stored value is the text 'a'. SQLite's own integer accessor would turn it into 0, so the
  // wrapper must compare the column type first.
  auto wrong_type = c.query_row<std::int64_t>("SELECT id FROM t");
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error().kind(), DbError::Kind::ColumnType);
  auto null_into_text = c.query_row<std::string>("SELECT NULL");
  ASSERT_FALSE(null_into_text);
  EXPECT_EQ(null_into_text.error().kind(), DbError::Kind::ColumnType);
  // 0xC3 announces a two-byte character, but 0x28 is no continuation byte. The CAST relabels the
  // bytes as text without checking them.
  auto bad_utf8 = c.query_row<std::string>("SELECT CAST(x'c328' AS TEXT)");
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().kind(), DbError::Kind::InvalidUtf8);

  // A callback failure stops the query at that row.
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES ('b', 2)"));
  int calls = 0;
  // The table holds the values 1 and 2, so a single call shows that the second row was never
  // delivered. The callback's own error comes back unchanged.
  auto stopped = c.query("SELECT v FROM t ORDER BY v", [&](Row&) -> Status {
    ++calls;
    return fail(AppError::validation("stop"));
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), AppError::validation("stop"));
  EXPECT_EQ(calls, 1);
}

// A stored text is read only when it is well-formed UTF-8, wherever its first character beyond ASCII lies in a
// long plain run (the check goes eight bytes at a time there).
TEST(Connection, ATextIsCheckedWhereverItsFirstCharacterBeyondAsciiLies) {
  auto c = memory();
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // The refused forms include a cut sequence, a wrong second byte, an overlong encoding, a
  // surrogate, a value above U+10FFFF and bytes that cannot start a character.
  const Case cases[] = {
      {"\xc3\xa9", true},          {"\xe2\x80\x99", true},  {"\xf0\x9f\x9a\x86", true}, {"\xc3", false},
      {"\xc3\x28", false},         {"\xc0\xaf", false},      {"\xed\xa0\x80", false},     {"\xf4\x90\x80\x80", false},
      {"\x80", false},              {"\xff", false},
  };
  for (const Case& k : cases) {
    // Prefixes of 0 to 24 letters put the tested bytes at every position within an eight-byte
    // step, and after up to three full steps. A tail of 9 letters leaves a further full step
    // behind them.
    for (std::size_t at = 0; at <= 24; ++at) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
        const std::string text = std::string(at, 'a') + std::string(k.bytes) + std::string(after, 'z');
        // Bound as a BLOB and cast in SQL, so malformed bytes reach the reading side, where the
        // check under test takes place.
        auto read = c.query_row<std::string>("SELECT CAST(?1 AS TEXT)", as_blob(std::string_view(text)));
        SCOPED_TRACE(testing::Message() << "at " << at << ", " << after << " after, valid " << k.valid);
        ASSERT_EQ(read.has_value(), k.valid);
        if (k.valid) {
          EXPECT_EQ(*read, text);
        } else {
          EXPECT_EQ(read.error().kind(), DbError::Kind::InvalidUtf8);
        }
      }
    }
  }
}

TEST(Connection, TransactionsCommitOrRollBack) {
  auto c = memory();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t(v INTEGER);"));
  {
    auto tx = c.transaction();
    ASSERT_TRUE(tx);
    EXPECT_TRUE(c.in_transaction());
    ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (1)"));
    // dropped without commit
  }
  // Leaving the block destroyed the transaction object, and that alone rolled the insert back. The
  // count of 0 confirms it.
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(*c.query_row<std::int64_t>("SELECT count(*) FROM t"), 0);
  {
    auto tx = c.transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  // Counts only the committed row; the one rolled back earlier has not returned.
  EXPECT_EQ(*c.query_row<std::int64_t>("SELECT count(*) FROM t"), 1);
}

TEST(Connection, StatementCacheReusesAndBoundsItself) {
  auto c = memory();
  // Nested use of one statement text works (the busy one is not handed out twice).
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1),(2);"));
  int outer = 0;
  auto r = c.query("SELECT v FROM t", [&](Row&) -> Status {
    ++outer;
    // The same SQL text runs while the outer query is still stepping. Sharing one statement would
    // reset the outer one, so the two rows expected outside depend on a second statement being
    // prepared.
    auto inner = TRY(c.query_all<std::int64_t>("SELECT v FROM t"));
    EXPECT_EQ(inner.size(), 2u);
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(outer, 2);
  // Every turn has a different text, so none can reuse the statement of an earlier turn and the
  // cache has to give up old entries.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(c.query_row<std::int64_t>("SELECT " + std::to_string(i)));
  }
  auto live = c.query_row<std::int64_t>("SELECT count(*) FROM t");
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, 2);
  // The cache holds at most its capacity of finished statements.
  int statements = 0;
  // SQLite lists each statement of the connection that is not yet finalized, starting from null.
  // An evicted statement that was merely forgotten would still be counted.
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s)) ++statements;
  EXPECT_LE(statements, static_cast<int>(Connection::kCacheCapacity));
}

TEST(Time, Rfc3339Forms) {
  using namespace std::chrono;
  sys_days d = year{2024} / 3 / 5;
  // The fraction is left out when zero and otherwise takes 3, 6 or 9 digits, the shortest group
  // that holds the value: 120 ms stays ".120" and 1 µs becomes ".000001". UTC is written as
  // +00:00, not Z.
  EXPECT_EQ(time::format_rfc3339(d + hours{7} + minutes{8} + seconds{9}), "2024-03-05T07:08:09+00:00");
  EXPECT_EQ(time::format_rfc3339(d + milliseconds{120}), "2024-03-05T00:00:00.120+00:00");
  EXPECT_EQ(time::format_rfc3339(d + microseconds{1}), "2024-03-05T00:00:00.000001+00:00");
  EXPECT_EQ(time::format_rfc3339(system_clock::time_point(d) + nanoseconds{5}), "2024-03-05T00:00:00.000000005+00:00");
}

}  // namespace
}  // namespace unit_database_sql_connection
}  // namespace qv::database
