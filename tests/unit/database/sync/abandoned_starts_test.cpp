// Abandoned start acts of VT books: dropped with the operations chained behind them queued again, books
// with other activity left alone, and an unreadable outbox row refusing the repair step but never the
// opening of the profile.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "database/schema/database.hpp"
#include "database/sync/kinds/abandoned_starts.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"
#include "support/temp_dir.hpp"

namespace qv::database {
namespace unit_database_sync_abandoned_starts {

namespace {

namespace protocol = qv::protocol;

// Feeds hand-built operations to drop_abandoned_starts and checks which outbox rows it removes,
// replaces or leaves. Two builders turn ids into request JSON, the fixture's insert stores that
// text as a sync_outbox row with a chosen status, and its text helper reads single values back for
// the expectations. The rows are linked by the dependency inside the JSON, so a row queued behind
// another must be built with that other row's operation id. SetUp opens a new in-memory database
// for each test; the second test also works on a profile file on disk.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kBookX = "21111111-1111-4111-8111-111111111111";
const std::string kBookY = "31111111-1111-4111-8111-111111111111";

// The act's fresh id doubles as the operation's entity id, so two calls for one book give two
// separate acts on it. The ids passed in must be valid UUID text, because each parse result is
// dereferenced at once.
std::string act_operation(const std::string& id, const std::string& book, bool start, std::optional<std::string> after) {
  protocol::Received act;
  if (start) {
    act.event.action.value = protocol::cahier_vt::Start{};
  } else {
    act.event.action.value = protocol::cahier_vt::Withdraw{};
  }
  act.event.id = *protocol::Uuid::parse(new_id());
  act.event.cahier_id = *protocol::Uuid::parse(book);
  protocol::Operation op;
  op.operation_id = *protocol::Uuid::parse(id);
  op.organization_id = *protocol::Uuid::parse(kOrganization);
  op.project_id = *protocol::Uuid::parse(kProject);
  op.entity_id = act.event.id;
  if (after) op.dependency = *protocol::Uuid::parse(*after);
  op.payload = protocol::Payload{act};
  return protocol::operation_to_json(op);
}

// The entity id is fixed, so all sheets built here share one entity, and a dependency is
// mandatory.
std::string maintenance_operation(const std::string& id, const std::string& after) {
  protocol::Operation op;
  op.operation_id = *protocol::Uuid::parse(id);
  op.organization_id = *protocol::Uuid::parse(kOrganization);
  op.project_id = *protocol::Uuid::parse(kProject);
  op.entity_id = *protocol::Uuid::parse("41111111-1111-4111-8111-111111111111");
  op.dependency = *protocol::Uuid::parse(after);
  op.payload = protocol::Payload{protocol::FicheMaintenance{
      {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "t"}, {"repere", "P"}}, false}};
  return protocol::operation_to_json(op);
}

class AbandonedStarts : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
  }
  // Takes the connection as an argument because one test writes to a database file as well as to
  // db. The entity_id column gets its own fresh id, unrelated to the entityId in the text, so look
  // rows up here by operation_id or kind.
  void insert(Connection& conn, const std::string& id, const std::string& kind, const std::string& text,
              const std::string& status) {
    auto r = conn.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                          "created_at) VALUES(?1,?2,?3,?4,?5,?6,'t')",
                          id, new_id(), kProject, kind, text, status);
    ASSERT_TRUE(r) << r.error().text();
  }
  // The cast lets counts and strings be compared alike. An SQL error comes back between angle
  // brackets, so the expectation fails with the database's message in view.
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::string>("SELECT CAST((" + sql + ") AS TEXT)");
    return r ? *r : "<" + r.error().text() + ">";
  }
  std::optional<Connection> db;
};

TEST_F(AbandonedStarts, AStartWithoutActivityGoesAndItsDependantsFollowWhatItFollowed) {
  const std::string start = "a1111111-1111-4111-8111-111111111111";
  const std::string dependant = "a2222222-2222-4222-8222-222222222222";
  const std::string kept = "a3333333-3333-4333-8333-333333333333";
  insert(*db, start, "cahier_vt_act", act_operation(start, kBookX, true, std::nullopt), "pending");
  insert(*db, dependant, "fiche_maintenance", maintenance_operation(dependant, start), "pending");
  // Book Y shows other activity: its start stays.
  insert(*db, kept, "cahier_vt_act", act_operation(kept, kBookY, true, std::nullopt), "pending");
  // This withdrawal is already accepted, yet it counts as activity of book Y.
  insert(*db, new_id(), "cahier_vt_act", act_operation(new_id(), kBookY, false, std::nullopt), "accepted");

  auto dropped = drop_abandoned_starts(*db, UnreadableRows::kRefuse);
  ASSERT_TRUE(dropped) << dropped.error().diagnostic();
  // Counts the dropped start, not the dependant that was queued again.
  EXPECT_EQ(*dropped, 1);
  EXPECT_EQ(text("SELECT count(*) FROM sync_outbox WHERE operation_id='" + start + "'"), "0");
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + dependant + "'"), "superseded");
  // The replacement has a new operation id, so it is found by kind and status. The dropped start
  // waited for nothing, hence a null dependency instead of the start's id.
  EXPECT_EQ(text("SELECT count(*) FROM sync_outbox WHERE kind='fiche_maintenance' AND status='pending' AND "
                 "json_extract(request_json,'$.dependency') IS NULL"),
            "1");
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + kept + "'"), "pending");
  // Nothing left to drop the second time.
  EXPECT_EQ(*drop_abandoned_starts(*db, UnreadableRows::kRefuse), 0);
}

TEST_F(AbandonedStarts, AnUnreadableRowRefusesTheRepairButNotTheOpen) {
  insert(*db, "b1111111-1111-4111-8111-111111111111", "cahier_vt_act", "{ce n’est pas une opération", "pending");
  auto refused = drop_abandoned_starts(*db, UnreadableRows::kRefuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Données de synchronisation invalides ; saisie conservée.");
  // The same row under the other mode: success, with a count of 0.
  auto skipped = drop_abandoned_starts(*db, UnreadableRows::kLogAndSkip);
  ASSERT_TRUE(skipped) << skipped.error().diagnostic();
  EXPECT_EQ(*skipped, 0);

  // A profile file holding such a row still opens.
  test::TempDir dir("abandoned-starts");
  const auto path = dir.path() / "profil.sqlite";
  {
    // The inner scope closes this connection before the same path is opened again.
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    insert(*conn, "b2222222-2222-4222-8222-222222222222", "cahier_vt_act", "{illisible", "pending");
  }
  auto reopened = open_database(path);
  ASSERT_TRUE(reopened) << reopened.error().diagnostic();
}

}  // namespace
}  // namespace unit_database_sync_abandoned_starts
}  // namespace qv::database
