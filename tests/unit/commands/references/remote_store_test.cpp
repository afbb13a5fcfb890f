// The remote library's bookkeeping readers on a migrated database, and the list operations on catalogues.

#include <gtest/gtest.h>

#include "commands/references/remote_store.hpp"
#include "database/schema/database.hpp"

namespace unit_commands_references_remote_store {
namespace {

using namespace qv::commands::references;
namespace rp = qv::reference_protocol;

// Runs the store's readers against a fresh in-memory database, and its list helpers against plain
// vectors. Each test starts from the same seed: one user, local rows created by u1, and rows with
// an "official-" id and a null creator. Tests then change single rows through the shared
// connection to reach edge cases, so the order of statements within a test matters.
class RemoteStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qv::database::open_database(":memory:");
    ASSERT_TRUE(opened);
    conn.emplace(std::move(*opened));
    // Document b goes in before a, so rows returned in insertion order would fail the later check
    // on order by id.
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES"
        "('u1','Alice','','alice','x','admin','t');"
        "INSERT INTO reference_documents(id,number,title,archived,created_by,created_at,updated_by,updated_at) VALUES"
        "('b','IN 2','B',0,'u1','t',NULL,'t'),('a','IN 1','A',0,'u1','t','u1','t'),('official-x','IN 3','X',0,NULL,'t',NULL,'t');"
        "INSERT INTO reference_history VALUES('h1','a','u1','deleteDocument','null','null','t'),"
        "('h2','a','u1','document','null','null','t2');"
        "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
        "notes,created_by,created_at) VALUES('f1','IN 1','A','1','','document','',1,'" + std::string(64, 'a') +
        "','a.pdf','','u1','t'),('official-f2','IN 3','X','1','','document','',1,'" + std::string(64, 'b') +
        "','b.pdf','',NULL,'t');"));
  }
  // Empty until SetUp has opened the database; a fatal assertion there keeps the test body from
  // running, so tests dereference it unchecked.
  std::optional<qv::database::Connection> conn;
};

TEST_F(RemoteStore, SingleRowReadings) {
  auto head = read_remote_state_head(*conn);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->max_version, 0u);
  EXPECT_EQ(head->max_digest, "");
  EXPECT_FALSE(head->last_observed_at);
  // value() unwraps the result first, so a failed read cannot pass for an absent payload.
  EXPECT_FALSE(read_installed_payload(*conn).value());
  // The last name is empty, yet the joining space stays: "Alice" and "" give "Alice ".
  EXPECT_EQ(editor_display_name(*conn, "u1").value(), "Alice ");
  EXPECT_FALSE(editor_display_name(*conn, "inconnu"));
  // The deletion h1 still counts although h2, a later entry of another action, follows it.
  EXPECT_TRUE(document_deleted_in_history(*conn, "a").value());
  EXPECT_FALSE(document_deleted_in_history(*conn, "b").value());
  EXPECT_FALSE(read_journal_payload(*conn, 1, "d"));

  // Versions are read as unsigned, so a stored -1 must give a storage error, not wrap to a huge
  // number.
  ASSERT_TRUE(conn->execute("UPDATE reference_remote_state SET max_version=-1 WHERE id=1"));
  auto refused = read_remote_state_head(*conn);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Storage);
  EXPECT_FALSE(read_remote_state_version(*conn));
}

TEST_F(RemoteStore, RowsOfLocalDraftsAndOfThePurge) {
  // Archiving b shows that archived drafts are still listed, with their flag set.
  ASSERT_TRUE(conn->execute("UPDATE reference_documents SET archived=1 WHERE id='b'"));
  auto docs = local_document_rows(*conn).value();
  ASSERT_EQ(docs.size(), 2u);  // local only, by id
  EXPECT_EQ(docs[0].id, "a");
  EXPECT_EQ(docs[0].updated_by, "u1");
  EXPECT_EQ(docs[1].id, "b");
  EXPECT_FALSE(docs[1].updated_by);
  EXPECT_TRUE(docs[1].archived);
  auto scan = reference_file_scan_rows(*conn).value();
  ASSERT_EQ(scan.size(), 2u);
  // Unlike the document rows, the scan also returns official files; matching on id makes the check
  // independent of row order.
  for (const auto& row : scan) EXPECT_EQ(row.local, row.id == "f1") << row.id;
  EXPECT_TRUE(active_search_file_ids(*conn).value().empty());
}

TEST_F(RemoteStore, ListOperations) {
  std::vector<rp::Withdrawal> withdrawals = {{"d1", "r1", "t"}, {"d2", "r2", "t"}, {"d1", "r3", "t"}};
  EXPECT_EQ(withdrawals_of(withdrawals, "d1").size(), 2u);
  remove_withdrawals_of(withdrawals, "d9");
  EXPECT_EQ(withdrawals.size(), 3u);
  remove_withdrawals_of(withdrawals, "d1");
  ASSERT_EQ(withdrawals.size(), 1u);
  EXPECT_EQ(withdrawals[0].reason, "r2");

  auto relation = [](std::string id, std::string source) {
    rp::Relation r;
    r.id = std::move(id);
    r.source_id = std::move(source);
    return r;
  };
  // Only relation-1 has both the "relation-" prefix and the source d1. Each other entry misses one
  // condition: official-7 and relationx the prefix, where the hyphen counts, and relation-2 the
  // source.
  std::vector<rp::Relation> relations = {relation("relation-1", "d1"), relation("official-7", "d1"),
                                         relation("relation-2", "d2"), relation("relationx", "d1")};
  drop_republished_relations(relations, {"d1"});
  std::vector<std::string> kept;
  for (const auto& r : relations) kept.push_back(r.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"official-7", "relation-2", "relationx"}));
}

}  // namespace

}  // namespace unit_commands_references_remote_store
