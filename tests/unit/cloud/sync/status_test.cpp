// The sync status list on a bound in-memory profile: open operations of reachable projects in queue order,
// and the repair hint of a file the platform refused as purged, first matching condition first.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/status.hpp"
#include "commands/geo/sync_files.hpp"
#include "database/schema/database.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"

namespace qv::cloud::sync {
namespace unit_cloud_sync_status {

using commands::geo::kHintLocalCopy;
using commands::geo::kHintNoActiveDocument;
using commands::geo::kHintNoLocalCopy;
using commands::geo::kHintOtherSize;
using commands::geo::kHintReceivedVersion;

namespace {

using nlohmann::json;
namespace protocol = qv::protocol;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kSource = "71111111-1111-4111-8111-111111111111";

class Status : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES('" + kAccount +
         "','Jean','Dupont','jdupont','x','technician','t')");
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste','N','active','{}','" + kAccount + "','t','t')");
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount + "','" + kOrganization +
         "','77777777-7777-4777-8777-777777777777')");
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'responsable')");
  }
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // A refused chunk of a 10-byte file whose digest is `hash`.
  std::string refused_chunk(const std::string& hash, const std::string& status = "rejected",
                            const std::string& code = "source_purged") {
    const json chunk = {{"sourceId", kSource}, {"name", "plan.pdf"}, {"hash", hash}, {"kind", "pdf"},
                        {"size", 10},         {"index", 0},          {"data", ""}};
    auto payload = protocol::read_payload_data(protocol::EntityKind::kGeoSource, json(chunk));
    EXPECT_TRUE(payload);
    protocol::Operation op;
    op.operation_id = *protocol::Uuid::parse(new_id());
    op.organization_id = *protocol::Uuid::parse(kOrganization);
    op.project_id = *protocol::Uuid::parse(kProject);
    op.entity_id = *protocol::Uuid::parse(new_id());
    op.payload = std::move(*payload);
    const std::string id = op.operation_id.to_string();
    auto r = db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                         "receipt_json,created_at) VALUES(?1,?2,?3,'geo_source',?4,?5,?6,'t')",
                         id, op.entity_id.to_string(), kProject, protocol::operation_to_json(op), status,
                         json{{"operationId", id}, {"status", status}, {"code", code}}.dump());
    EXPECT_TRUE(r) << r.error().text();
    return id;
  }
  void document_naming_source(bool deleted) {
    exec("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('" + new_id() + "','" +
         kProject + "',1,'" + json{{"versions", json::array({{{"sourceId", kSource}}})}, {"deleted", deleted}}.dump() +
         "','t')");
  }
  std::string hint_of(const std::string& id) {
    auto listed = list_sync_status(*db);
    EXPECT_TRUE(listed) << listed.error().diagnostic();
    for (const auto& item : (*listed)["operations"])
      if (item["operationId"] == id) return item.contains("repairHint") ? item["repairHint"].get<std::string>() : "<none>";
    return "<absent>";
  }

  std::optional<database::Connection> db;
};

TEST_F(Status, TheHintFollowsTheFirstConditionThatHolds) {
  const std::vector<std::uint8_t> bytes(10, 7);
  const std::string hash = sha256_hex(bytes);
  const std::string id = refused_chunk(hash);
  EXPECT_EQ(hint_of(id), kHintNoActiveDocument);
  document_naming_source(true);  // a deleted document does not count
  EXPECT_EQ(hint_of(id), kHintNoActiveDocument);
  document_naming_source(false);
  EXPECT_EQ(hint_of(id), kHintNoLocalCopy);
  auto stored = db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,"
                            "'pdf',?4)",
                            kSource, kProject, hash, database::as_blob(std::span<const std::uint8_t>(bytes)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(hint_of(id), kHintLocalCopy);
  exec("UPDATE geo_sources SET bytes=substr(bytes,1,9)");
  EXPECT_EQ(hint_of(id), kHintOtherSize);
  exec("INSERT INTO sync_bases VALUES('geo_plan','" + new_id() + "','" +
       json{{"projectId", kProject}, {"payload", {{"data", {{"sources", json::array({{{"id", kSource}}})}}}}}}.dump() +
       "')");
  EXPECT_EQ(hint_of(id), kHintReceivedVersion);
}

TEST_F(Status, OnlyRefusedPurgedFilesOfReachableProjectsGetAHint) {
  const std::string conflict = refused_chunk(std::string(64, 'a'), "conflict");
  const std::string other_code = refused_chunk(std::string(64, 'a'), "rejected", "Source_purged");
  EXPECT_EQ(hint_of(conflict), "<none>");
  EXPECT_EQ(hint_of(other_code), "<none>");
  exec("UPDATE sync_outbox SET status='accepted' WHERE operation_id='" + conflict + "'");
  EXPECT_EQ(hint_of(conflict), "<absent>");
  exec("INSERT INTO project_tombstones(project_id) VALUES('" + kProject + "')");
  EXPECT_EQ(hint_of(other_code), "<absent>");
}

}  // namespace
}  // namespace unit_cloud_sync_status
}  // namespace qv::cloud::sync
