// The replication outbox on a migrated in-memory database: nothing queued while unbound; on a bound
// workstation one checked operation per change, built on the accepted base and the pending chain.

#include <algorithm>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "database/sync/outbox.hpp"
#include "database/schema/database.hpp"
#include "domain/json/json.hpp"
#include "domain/clock.hpp"
#include "protocol/envelope.hpp"
#include "protocol/validity.hpp"

namespace unit_commands_projects_outbox {
namespace {

using qv::database::Connection;
namespace protocol = qv::protocol;

// The ids are full UUIDs because operations parse them: a text such as "projet-7" is refused
// further down.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kCompany = "22222222-2222-4222-8222-222222222222";
const std::string kSite = "33333333-3333-4333-8333-333333333333";
// With 0444... ahead of 3333..., listing the records by id would put the installation before its
// parent site, so the order check of the snapshot test cannot pass by luck.
const std::string kInstallation = "04444444-4444-4444-8444-444444444444";  // sorts before the site
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";

// Each test gets its own in-memory database holding one project with its company, one site and one
// installation on that site. It starts unbound; a test that expects operations in the outbox calls
// bind() first.
class Outbox : public ::testing::Test {
 protected:
  // Rows go in parents first, since each later one names an id already inserted: the project its
  // company and user, the site its project, the installation its site.
  void SetUp() override {
    auto conn = qv::database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    // The connection only exists once opening has succeeded, hence the optional that is filled
    // here and dereferenced by the helpers and tests.
    db.emplace(std::move(*conn));
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES('u1','Jean','Dupont','jdupont','x','technician','t')");
    exec("INSERT INTO companies(id,name,name_key,created_at,updated_at) VALUES('" + kCompany +
         "','Signalis','signalis','t','t')");
    exec("INSERT INTO projects(id,name,number,company_id,status,details_json,created_by,created_at,updated_at) "
         "VALUES('" + kProject + "','Poste 12','N-12','" + kCompany +
         "','active','{\"startDate\":\"2025-01-02\"}','u1','t','t')");
    exec("INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES('" + kSite + "','" + kProject +
         "','{\"name\":\"Gare\"}','t','t')");
    exec("INSERT INTO installations(id,project_id,site_id,fields_json,created_at,updated_at) VALUES('" +
         kInstallation + "','" + kProject + "','" + kSite + "','{\"name\":\"PN 4\"}','t','t')");
  }
  // A failed assertion returns from this helper only: the test is marked failed but its next
  // statement still runs. The SQL is printed with the error to tell which call it was.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // This one row is what turns queuing on. Its organization id comes back as the organizationId of
  // the queued requests.
  void bind() {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555','" +
         kOrganization + "','dev')");
  }
  // The result is dereferenced without a check, so the query must succeed and return a row, as
  // count(*) does.
  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  // Success becomes "ok", so that one EXPECT_EQ covers both outcomes and prints the refusal's text
  // when it differs.
  std::string message(const qv::Status& s) { return s ? "ok" : s.error().message(); }

  std::optional<Connection> db;
};

TEST_F(Outbox, UnboundWorkstationQueuesNothing) {
  // Success here means nothing to do: the row count at the end shows that no operation was
  // written.
  EXPECT_TRUE(qv::database::project_snapshot(*db, kProject));
  protocol::Payload unchecked;
  unchecked.data = protocol::GeoPlan{};
  // Neither id is a UUID and this payload kind is refused on a bound workstation, yet the call
  // succeeds: without a binding the arguments are not judged at all.
  EXPECT_TRUE(qv::database::enqueue_entity_operation(*db, "pas un uuid", "pas un uuid", unchecked));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(Outbox, SnapshotQueuesTheWholeProjectOnItsChain) {
  bind();
  // 1,741,608,000 seconds since the epoch is 2025-03-10 at 12:00:00 UTC, the created_at expected
  // below.
  const qv::ManualClock clock(1'741'608'000);
  ASSERT_TRUE(qv::database::project_snapshot(*db, kProject, clock));
  auto [op_id, entity, project, kind, text, base, status, created_at] =
      *db->query_row<std::string, std::string, std::string, std::string, std::string, std::optional<std::string>,
                     std::string, std::string>(
          "SELECT operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at FROM sync_outbox");
  EXPECT_EQ(created_at, "2025-03-10T12:00:00+00:00");  // the change's own clock, not the system's
  EXPECT_EQ(entity, kProject);
  EXPECT_EQ(project, kProject);
  EXPECT_EQ(kind, "project");
  EXPECT_EQ(status, "pending");
  // No accepted state has been stored yet, so there is no base, and the request carries
  // baseRevision 0 with a null dependency.
  EXPECT_FALSE(base);
  // Comparing the raw text pins the order of the keys as well as their values, which parsing it
  // back would not show.
  EXPECT_TRUE(text.starts_with(R"({"schema":1,"operationId":")" + op_id + R"(","organizationId":")" + kOrganization +
                               R"(","projectId":")" + kProject + R"(","entityId":")" + kProject +
                               R"(","baseRevision":0,"dependency":null,"resolves":null,"payload":{"kind":"project")"))
      << text;
  auto op = protocol::operation_from_json(text);
  ASSERT_TRUE(op) << op.error().message;
  EXPECT_TRUE(qv::database::payload_is_valid(op->payload));
  const auto& p = *op->payload.get_if<protocol::Project>();
  EXPECT_EQ(p.name, "Poste 12");
  ASSERT_TRUE(p.company);
  EXPECT_EQ(p.company->name, "Signalis");
  EXPECT_EQ(p.details.at("startDate"), "2025-01-02");
  ASSERT_EQ(p.records.size(), 2u);  // the site first, whatever the row order
  EXPECT_EQ(p.records[0].kind, "site");
  EXPECT_EQ(p.records[1].kind, "installation");
  // The installation names its site as parent, which is why the site has to come before it in the
  // records.
  EXPECT_EQ(p.records[1].parent_id->to_string(), kSite);

  // The platform accepted revision 4: the next change builds on it and on the still pending first one.
  protocol::State accepted;
  accepted.entity_id = *protocol::Uuid::parse(kProject);
  accepted.project_id = accepted.entity_id;
  accepted.revision = 4;
  accepted.payload = op->payload;
  // The text is kept in a variable because the same bytes must come back as the second operation's
  // base.
  const std::string state_text = protocol::state_to_json(accepted);
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases VALUES('project',?1,?2)", kProject, state_text));
  ASSERT_TRUE(qv::database::project_snapshot(*db, kProject));
  // The base is kept beside the operation's row, which a receipt rewrites, not in it.
  auto [text2, in_row, base2] = *db->query_row<std::string, std::optional<std::string>, std::optional<std::string>>(
      "SELECT request_json,base_json,(SELECT b.base_json FROM sync_outbox_bases b WHERE b.sequence=o.sequence) FROM "
      "sync_outbox o ORDER BY sequence DESC LIMIT 1");
  auto second = protocol::operation_from_json(text2);
  ASSERT_TRUE(second);
  // The two links are independent: the base revision comes from the accepted state (4), while the
  // dependency comes from the first operation, still pending in the outbox.
  EXPECT_EQ(second->base_revision, 4);
  EXPECT_EQ(base2, state_text);
  EXPECT_FALSE(in_row);
  ASSERT_TRUE(second->dependency);
  EXPECT_EQ(second->dependency->to_string(), op_id);

  // A settled operation is no longer a dependency.
  ASSERT_TRUE(db->execute("UPDATE sync_outbox SET status='accepted'"));
  // The base row is untouched here; only the status of the earlier operations changed, so that
  // alone makes the dependency disappear.
  ASSERT_TRUE(qv::database::project_snapshot(*db, kProject));
  auto third = protocol::operation_from_json(
      *db->query_row<std::string>("SELECT request_json FROM sync_outbox ORDER BY sequence DESC LIMIT 1"));
  EXPECT_FALSE(third->dependency);
}

// All the refusals give the same message, so each step damages the data in its own way and the
// single count at the end covers them together.
TEST_F(Outbox, RefusalsWriteNothing) {
  bind();
  const std::string invalid(qv::database::kSyncDataInvalidMessage);
  // A kind without its own checks in this build never leaves unchecked.
  protocol::Payload unchecked;
  unchecked.data = protocol::GeoPlan{};
  // Both ids are valid here and the workstation is bound, so the refusal comes from the payload's
  // kind.
  EXPECT_EQ(message(qv::database::enqueue_entity_operation(*db, kProject, kProject, unchecked)), invalid);
  // Stored data that the platform would refuse.
  exec("UPDATE projects SET details_json='{\"endDate\":\"2024-01-01\",\"startDate\":\"2024-02-01\"}'");
  EXPECT_EQ(message(qv::database::project_snapshot(*db, kProject)), invalid);
  // Details map texts to texts: a number as a value makes the stored map unreadable for the
  // snapshot.
  exec("UPDATE projects SET details_json='{\"a\":1}'");
  EXPECT_EQ(message(qv::database::project_snapshot(*db, kProject)), invalid);
  // The project's own details are mended first, so the blank name of one site is enough to refuse
  // the whole project.
  exec("UPDATE projects SET details_json='{}'; UPDATE sites SET fields_json='{\"name\":\" \"}'");
  EXPECT_EQ(message(qv::database::project_snapshot(*db, kProject)), invalid);
  exec("UPDATE sites SET fields_json='{\"name\":\"Gare\"}'");
  EXPECT_EQ(message(qv::database::enqueue_entity_operation(*db, "projet-7", kProject, unchecked)), invalid);
  // Over the size limit: a project whose records add up to more than a mebibyte.
  exec("UPDATE projects SET details_json='{}'");
  // 300 notes of 3,990 bytes make 1,197,000 bytes before any key or id is counted, against
  // 1,048,576 in a mebibyte.
  std::string big = "{\"name\":\"x\",\"notes\":\"" + std::string(3990, 'n') + "\"}";
  for (int i = 0; i < 300; ++i) {
    // The prefix has 24 characters and %012d adds 12: 36 for a UUID, plus the closing zero.
    char id[37];
    std::snprintf(id, sizeof id, "77777777-7777-4777-8777-%012d", i);
    ASSERT_TRUE(db->execute("INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,?3,'t','t')",
                            std::string(id), kProject, big));
  }
  EXPECT_EQ(message(qv::database::project_snapshot(*db, kProject)), invalid);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

// The request text is held to its limit on both sides: a project whose operation is exactly 1,047,552 bytes is
// queued, one byte more is refused and nothing is queued.
TEST_F(Outbox, AnOperationOfExactlyTheLimitIsQueuedAndOneByteMoreIsRefused) {
  bind();
  exec("UPDATE projects SET details_json='{}'");
  std::vector<std::string> ids;
  // The notes start at 900,000 bytes in total, under the limit, which leaves a gap to be filled to
  // the exact byte.
  std::vector<std::size_t> lengths(300, 3000);
  // Each 'n' is one byte and needs no JSON escape, so lengthening a note by one lengthens the
  // request by exactly one. The id must already be in ids.
  const auto write_site = [&](std::size_t i) {
    const std::string fields = "{\"name\":\"x\",\"notes\":\"" + std::string(lengths[i], 'n') + "\"}";
    ASSERT_TRUE(db->execute("UPDATE sites SET fields_json=?1 WHERE id=?2", fields, ids[i]));
  };
  for (int i = 0; i < 300; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "77777777-7777-4777-8777-%012d", i);
    ids.emplace_back(id);
    ASSERT_TRUE(db->execute("INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,'{}','t','t')",
                            ids.back(), kProject));
    write_site(ids.size() - 1);
  }
  // Measures by really queuing: it settles what was queued before, takes a snapshot and returns
  // the size of the newest request. A dependency left pending would put a quoted UUID (38 bytes)
  // in place of null (4) and shift the size by 34.
  const auto queued_size = [&]() -> std::size_t {
    // A settled operation is no longer a dependency: each snapshot is built the same way.
    exec("UPDATE sync_outbox SET status='accepted'");
    EXPECT_TRUE(qv::database::project_snapshot(*db, kProject));
    return db->query_row<std::string>("SELECT request_json FROM sync_outbox ORDER BY sequence DESC LIMIT 1")->size();
  };
  const std::size_t limit = qv::database::kOperationTextLimit;
  std::size_t missing = limit - queued_size();
  // 300 notes can each take 990 more bytes, 297,000 in all, so the loop below never runs past the
  // last site. The bound also stops the test if the unsigned subtraction wrapped round.
  ASSERT_LT(missing, 300u * 990u);
  for (std::size_t i = 0; missing > 0; ++i) {
    // A gap of 2,000 would be spread as 990, 990 and 20 over the first three sites; no note grows
    // beyond 3,990 bytes.
    const std::size_t more = std::min<std::size_t>(missing, 990);
    lengths[i] += more;
    missing -= more;
    write_site(i);
  }
  EXPECT_EQ(queued_size(), limit);
  // queued_size() settled the earlier measuring operation first, so the one pending is the
  // operation of exactly the limit.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='pending'"), 1);

  // Settled again before the last attempt: the dependency stays null, so the refusal is due to the
  // added byte alone, and a pending count of 0 then proves that nothing was queued.
  exec("UPDATE sync_outbox SET status='accepted'");
  // The gap was at most 147,552 bytes, filled within the first 150 sites, so this last note goes
  // from 3,000 to 3,001.
  ++lengths[299];
  write_site(299);
  EXPECT_EQ(message(qv::database::project_snapshot(*db, kProject)), std::string(qv::database::kSyncDataInvalidMessage));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='pending'"), 0);
}

// A deletion queued over refused work supersedes the refused and conflicting operations of the record and drops
// its unresolved conflicts; a resolved one, and another kind's, stay. A change supersedes only the refused ones.
TEST_F(Outbox, ADeletionReplacesTheRecordsRefusedWorkAndDropsItsOpenConflicts) {
  bind();
  const auto op = [&](const std::string& id, const std::string& status) {
    exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('" +
         id + "','" + kProject + "','" + kProject + "','project','{\"payload\":{\"kind\":\"project\"}}','" + status +
         "','t')");
  };
  // A null resolved_by is stored as SQL NULL, an open conflict; a text marks it resolved. The
  // record's kind is carried only by the payload inside local_json.
  const auto conflict = [&](const std::string& id, const std::string& kind, const char* resolved_by) {
    exec("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,resolved_by,reason) VALUES('" + id + "','" +
         kProject + "','{\"payload\":{\"kind\":\"" + kind + "\"}}'," +
         (resolved_by ? "'" + std::string(resolved_by) + "'" : std::string("NULL")) + ",'r')");
  };
  // This snapshot serves to obtain a valid project payload, which both rounds below queue again;
  // it is then settled so as not to count as pending.
  auto snapshot = qv::database::project_snapshot(*db, kProject);
  ASSERT_TRUE(snapshot);
  const std::string request = *db->query_row<std::string>("SELECT request_json FROM sync_outbox");
  auto queued = protocol::operation_from_json(request);
  ASSERT_TRUE(queued);
  exec("UPDATE sync_outbox SET status='accepted'");

  // Both rounds use the same rows and the same payload, so the deletion flag alone accounts for
  // the different outcomes.
  for (const bool deletion : {false, true}) {
    SCOPED_TRACE(deletion ? "deletion" : "change");
    // The operations of the round before stay in the table, merely settled, hence the other id
    // prefix for the second round; the conflicts are removed for good.
    exec("UPDATE sync_outbox SET status='accepted'; DELETE FROM sync_conflicts");
    // Operation ids are UUIDs: the new operation names the newest open one as its dependency.
    const std::string k = std::string(deletion ? "dddddddd" : "cccccccc") + "-0000-4000-8000-00000000000";
    // Four cases: 1 is refused, 2 has an open conflict of the project, 3 a resolved one, and 4 an
    // open one of another kind.
    op(k + "1", "rejected");
    op(k + "2", "conflict");
    op(k + "3", "conflict");
    op(k + "4", "conflict");
    conflict(k + "2", "project", nullptr);
    conflict(k + "3", "project", "local");
    conflict(k + "4", "sheet", nullptr);
    // The test opens and commits the transaction itself, so the superseded rows, the dropped
    // conflicts and the new operation take effect together.
    ASSERT_TRUE(db->execute_batch("BEGIN IMMEDIATE"));
    auto r = qv::database::enqueue_replacing_refused(*db, kProject, kProject, queued->payload, deletion,
                                                     qv::ManualClock(1'741'608'000));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(db->execute_batch("COMMIT"));
    EXPECT_EQ(*db->query_row<std::string>("SELECT status FROM sync_outbox WHERE operation_id='" + k + "1'"),
              "superseded");
    EXPECT_EQ(*db->query_row<std::string>("SELECT status FROM sync_outbox WHERE operation_id='" + k + "2'"),
              deletion ? "superseded" : "conflict");
    // The inner ORDER BY gives the joined ids a fixed order. After a deletion 3 and 4 remain;
    // after a change all three do.
    EXPECT_EQ(*db->query_row<std::string>(
                  "SELECT group_concat(operation_id,',') FROM (SELECT operation_id FROM sync_conflicts ORDER BY 1)"),
              deletion ? k + "3," + k + "4" : k + "2," + k + "3," + k + "4");
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='pending'"), 1);
  }
}

// The limit is chosen from the payload alone, without the database: by its kind, and for a
// Received by the action its event carries.
TEST_F(Outbox, HeavyKindsHaveTheLargerLimit) {
  protocol::Payload p;
  p.data = protocol::CahierVt{};
  EXPECT_EQ(qv::database::operation_text_limit(p), qv::database::kHeavyOperationTextLimit);
  p.data = protocol::BatteryTest{};
  EXPECT_EQ(qv::database::operation_text_limit(p), qv::database::kHeavyOperationTextLimit);
  // Only the act that opens a shared book is heavy.
  protocol::Received start;
  start.event.action.value = qv::protocol::cahier_vt::Start{};
  p.data = start;
  EXPECT_EQ(qv::database::operation_text_limit(p), qv::database::kHeavyOperationTextLimit);
  protocol::Received withdraw;
  withdraw.event.action.value = qv::protocol::cahier_vt::Withdraw{};
  // The same payload kind as just above with another action: it falls back to the ordinary limit.
  p.data = withdraw;
  EXPECT_EQ(qv::database::operation_text_limit(p), qv::database::kOperationTextLimit);
  auto plan = protocol::payload_from_json(R"({"kind":"geo_plan","data":{"document":{}}})");
  ASSERT_TRUE(plan);
  EXPECT_EQ(qv::database::operation_text_limit(*plan), qv::database::kOperationTextLimit);
}

}  // namespace

}  // namespace unit_commands_projects_outbox
