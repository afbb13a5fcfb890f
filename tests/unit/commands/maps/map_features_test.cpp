// map_feature_save and map_features_list on a migrated database with a signed-in local user.

#include <string>

#include <gtest/gtest.h>

#include "commands/maps/map_features.hpp"
#include "domain/json/json.hpp"
#include "domain/time.hpp"
#include "protocol/envelope.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_maps_map_features {
namespace pm = qv::commands::maps;
using qv::protocol::MapFeature;

namespace {

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOtherProject = "22222222-2222-4222-8222-222222222222";
// SignedIn signs this id in by default. The tests depend on that match without passing the id to
// the fixture: the created row's createdBy and the list's "me" are compared with it.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";

// Each test starts with two active projects, so a feature of one can be addressed through the
// other and refused for that reason alone.
class MapFeatures : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    add_project(kProject, "active");
    add_project(kOtherProject, "active");
  }
  // The ASSERT needs a void function and leaves only this helper, so SetUp goes on to its next
  // call after a failed insert. gtest still skips the test body, because a fatal failure in SetUp
  // or in a function it calls has that effect.
  void add_project(const std::string& id, const std::string& status) {
    auto r = db->execute(
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,'Chantier','N1',?2,'{}',?3,'t','t')",
        id, status, kUser);
    ASSERT_TRUE(r) << r.error().text();
  }
  // The smallest zone the save accepts here: three corners of a right triangle with sides of 0.1
  // degree, hence an area above zero. The author and creation date are placeholders that a
  // creation replaces with the session's user and the clock's time.
  static MapFeature zone() {
    MapFeature f;
    f.kind = "zone";
    f.title = "Zone";
    f.coordinates = {{2.0, 48.0}, {2.1, 48.0}, {2.1, 48.1}};
    f.created_by = "ignoré";
    f.created_at = "2000-01-01T00:00:00Z";
    return f;
  }
  // The defaults describe a creation in the main project: no id and expected revision 0. A change
  // passes the id and the revision its caller last saw.
  qv::Result<nlohmann::json> save(const MapFeature& f, std::optional<std::string> id = std::nullopt,
                                  std::int64_t expected = 0, const std::string& project = kProject) {
    return pm::map_feature_save(*state, project, id, expected, f);
  }
  // Folds success and refusal into one string, so a single comparison checks both the verdict and
  // the exact French text, and a failure prints the unexpected message.
  template <class T>
  std::string message(const qv::Result<T>& r) {
    return r ? "ok" : r.error().message();
  }
};

}  // namespace

TEST_F(MapFeatures, ZoneWithoutAreaIsRefusedAndAValidOneSaved) {
  MapFeature flat = zone();
  // Three distinct points on one line: the shoelace sum is (0·1−1·0) + (1·2−2·1) + (2·0−0·2) = 0.
  // zone() also has three points and passes, so the missing area is what gets this one refused.
  flat.coordinates = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_EQ(message(save(flat)), "Repère incomplet : zone sans surface.");
  EXPECT_EQ(count("SELECT count(*) FROM map_features"), 0);

  clock.advance(std::chrono::milliseconds(250));
  // The expected revision 7 matches nothing. Without an id it is not compared, and the new row
  // starts at revision 1.
  auto saved = save(zone(), std::nullopt, 7);
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  EXPECT_EQ((*saved)["changed"], true);
  EXPECT_EQ((*saved)["revision"], 1);
  EXPECT_EQ((*saved)["sync"], "pending");
  const std::string id = (*saved)["id"];
  // A UUID in text form: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);
  const auto& event = (*saved)["event"];
  EXPECT_EQ(event["createdBy"], kUser);
  EXPECT_EQ(event["updatedBy"], kUser);
  // Reading the clock after the save gives the same text because the injected clock stands still
  // between the test's advance calls.
  EXPECT_EQ(event["createdAt"], qv::time::format_rfc3339(clock.wall()));
  EXPECT_EQ(event["createdAt"], event["updatedAt"]);
  EXPECT_NE(event["createdAt"], "2000-01-01T00:00:00Z");
  // The reply is an nlohmann::json object, whose keys come out sorted: "changed", then "event",
  // whose own first key is "coordinates". The payload column below is written in another order,
  // with "kind" first.
  EXPECT_EQ(saved->dump().substr(0, 30), R"({"changed":true,"event":{"coor)");

  // Stored compact, in declared key order; audited under the local user.
  auto payload = *db->query_row<std::string>("SELECT payload FROM map_features WHERE id=?1", id);
  EXPECT_EQ(payload.substr(0, 23), R"({"kind":"zone","title":)");
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='map.save' AND entity_type='map_feature'"), 1);
  // Not bound: nothing queued, and the list shows no status.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
  auto list = pm::map_features_list(*state, kProject);
  ASSERT_TRUE(list) << list.error().diagnostic();
  EXPECT_EQ(list->dump().substr(0, 26), R"({"canManage":true,"items":)");
  // This must stop the test. On an empty array the non-const operator[] would add a null item, and
  // the check of "sync" below would then read null and pass.
  ASSERT_EQ((*list)["items"].size(), 1u);
  EXPECT_TRUE((*list)["items"][0]["sync"].is_null());
  EXPECT_EQ((*list)["me"], kUser);
  EXPECT_EQ((*list)["role"], "responsable");
}

// One feature goes through revisions 1, 2 and 3 (creation, rename, deletion), with refused saves
// in between that must leave the revision where it was.
TEST_F(MapFeatures, ChangesFollowTheRevisionAndTheRules) {
  auto created = save(zone());
  ASSERT_TRUE(created);
  const std::string id = (*created)["id"];
  // The edit starts from the event the save returned, so it carries the stored author and creation
  // date. One built from zone() would differ from the row in those fields, and a changed creation
  // date is refused further down.
  MapFeature edit = *qv::json::from_value_ref<MapFeature>((*created)["event"]);
  edit.title = "Zone renommée";
  auto row = pm::select_map_feature_row(*db, id);
  // Two levels to check before reading: the outer result says whether the query ran, the inner
  // optional whether a row was found. An unknown id is therefore a success holding nullopt, as the
  // last check of this group shows.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->project_id, kProject);
  EXPECT_EQ((*row)->revision, 1);
  EXPECT_EQ(pm::parse_stored_map_feature((*row)->payload)->title, "Zone");
  EXPECT_EQ(*pm::select_map_feature_row(*db, "33333333-3333-4333-8333-333333333333"), std::nullopt);

  EXPECT_EQ(message(save(edit, "33333333-3333-4333-8333-333333333333", 1)), "Repère introuvable.");
  // Both the project and the revision are wrong here (9 against a stored 1). The answer names the
  // project, so that check comes before the revision check.
  EXPECT_EQ(message(save(edit, id, 9, kOtherProject)), "Repère d’un autre chantier.");
  EXPECT_EQ(message(save(edit, id, 2)), "La carte a changé entre-temps : rechargez-la avant de continuer.");
  auto changed = save(edit, id, 1);
  ASSERT_TRUE(changed) << changed.error().diagnostic();
  EXPECT_EQ((*changed)["revision"], 2);

  MapFeature moved = edit;
  // Revision 2 is current and the project is right, so the altered creation date alone causes the
  // refusal.
  moved.created_at = "2024-01-01T00:00:00Z";
  EXPECT_EQ(message(save(moved, id, 2)), "Repère incohérent : rechargez la carte.");

  // Deletion hides the feature and is final.
  MapFeature gone = edit;
  // A deletion is an ordinary save with the flag set. It takes the next revision and the row stays
  // in the table, which is why its revision can still be read at the end.
  gone.deleted = true;
  ASSERT_TRUE(save(gone, id, 2));
  EXPECT_EQ((*pm::map_features_list(*state, kProject))["items"].size(), 0u);
  clock.advance_seconds(1);
  // Revision 3 is the current one, so the refusal comes from the stored deletion and not from a
  // stale revision.
  EXPECT_EQ(message(save(gone, id, 3)), "Ce repère a été retiré de la carte.");

  // Nothing of a refused save remains.
  EXPECT_EQ(*db->query_row<std::int64_t>("SELECT revision FROM map_features WHERE id=?1", id), 3);
  // One audit row for each accepted save: creation, rename and deletion. The five refusals wrote
  // none.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='map.save'"), 3);
}

TEST_F(MapFeatures, RolesAndProjectStatus) {
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  // The project id is invalid too, yet the answer is about the role: a reader is turned away
  // before the project is looked at.
  EXPECT_EQ(message(save(zone(), std::nullopt, 0, "not-a-project")), "Le compte lecteur est en consultation seule.");
  auto reader_list = pm::map_features_list(*state, kProject);
  ASSERT_TRUE(reader_list);
  EXPECT_EQ((*reader_list)["canManage"], false);

  sign_in("technician");
  ASSERT_TRUE(db->execute("UPDATE projects SET status='archived' WHERE id=?1", kProject));
  EXPECT_EQ(message(save(zone())), "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // An archived project refuses changes but can still be listed.
  EXPECT_TRUE(pm::map_features_list(*state, kProject));
  EXPECT_EQ(message(save(zone(), std::nullopt, 0, "44444444-4444-4444-8444-444444444444")),
            "Sélectionnez un chantier existant.");

  // An unreadable stored payload is named by the list.
  ASSERT_TRUE(db->execute("INSERT INTO map_features VALUES('x',?1,1,'{}','t')", kOtherProject));
  auto listed = pm::map_features_list(*state, kOtherProject);
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  // The stored '{}' lacks the fields of a feature. The listing still succeeds and reports the row
  // by its id, so one damaged row does not hide the rest of the map.
  EXPECT_EQ((*listed)["unreadable"], nlohmann::json::parse(R"([{"id":"x","refusal":"Repère local illisible."}])"));
}

TEST_F(MapFeatures, BoundWorkstationActsAsTheAccountAndQueuesEachSave) {
  // The binding changes who acts: its fifth value is the account id that becomes "me" and
  // updatedBy in place of the local user, and its sixth is the organization id each queued
  // operation carries.
  ASSERT_TRUE(db->execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',"
                          "'55555555-5555-4555-8555-555555555555','66666666-6666-4666-8666-666666666666','dev')"));
  ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                          "expires_at,role) VALUES(?1,1,1,0,4102444800,'responsable')",
                          kProject));
  auto list = pm::map_features_list(*state, kProject);
  ASSERT_TRUE(list) << list.error().diagnostic();
  EXPECT_EQ((*list)["me"], "55555555-5555-4555-8555-555555555555");

  auto created = save(zone());
  ASSERT_TRUE(created) << created.error().diagnostic();
  const std::string id = (*created)["id"];
  MapFeature edit = *qv::json::from_value_ref<MapFeature>((*created)["event"]);
  edit.title = "Zone renommée";
  ASSERT_TRUE(save(edit, id, 1));

  auto ops = *db->query_all<std::string, std::string, std::string, std::string>(
      "SELECT operation_id,kind,entity_id,request_json FROM sync_outbox ORDER BY sequence");
  // The sequence order makes ops[0] the creation and ops[1] the rename. The dependency check after
  // the loop indexes both, so a wrong count must stop the test here.
  ASSERT_EQ(ops.size(), 2u);
  for (const auto& [op_id, kind, entity, text] : ops) {
    EXPECT_EQ(kind, "map_feature");
    EXPECT_EQ(entity, id);
    auto op = qv::protocol::operation_from_json(text);
    ASSERT_TRUE(op) << text;
    EXPECT_EQ(op->organization_id.to_string(), "66666666-6666-4666-8666-666666666666");
    EXPECT_EQ(op->project_id.to_string(), kProject);
    // The rename was saved against local revision 1, yet its operation also has base 0. The order
    // of the two is carried by the dependency, not by the base revision.
    EXPECT_EQ(op->base_revision, 0);
    EXPECT_TRUE(qv::database::payload_is_valid(op->payload));
    EXPECT_EQ(op->payload.get_if<MapFeature>()->updated_by, "55555555-5555-4555-8555-555555555555");
  }
  // The second change depends on the first, still pending.
  auto second = *qv::protocol::operation_from_json(std::get<3>(ops[1]));
  ASSERT_TRUE(second.dependency);
  EXPECT_EQ(second.dependency->to_string(), std::get<0>(ops[0]));
  EXPECT_EQ(second.payload.get_if<MapFeature>()->title, "Zone renommée");
  auto listed = pm::map_features_list(*state, kProject);
  EXPECT_EQ((*listed)["items"][0]["sync"], "pending");
}

}  // namespace unit_commands_maps_map_features
