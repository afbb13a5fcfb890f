// save_project_record and list_project_records on a migrated in-memory database with a signed-in user.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/signed_in_store.hpp"
#include "commands/projects/records.hpp"
#include "guards/project_access.hpp"
#include "domain/time.hpp"
#include "protocol/envelope.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_commands_projects_records {
namespace pj = qv::commands::projects;

namespace {

// Checks saving and listing of a project's business records against a real database, comparing
// exact user-facing messages and exact JSON. The fixture seeds two active projects, so a test can
// work in one and use the other for cross-project or access cases. Records are built from a
// minimal valid template, changed in one respect, then saved; the ids returned by earlier saves
// feed the later ones as parents or update targets. Expected revisions, counts and queue lengths
// depend on the exact number of successful saves before them, so adding or moving a save shifts
// the later figures.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOther = "22222222-2222-4222-8222-222222222222";

// Reduces a result to one string, so success and refusal are compared the same way and a mismatch
// prints the actual message. The value itself is dropped.
template <class T>
std::string message(const qv::Result<T>& r) {
  return r ? "ok" : r.error().message();
}

class Records : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    // The base set-up comes first because the inserts below go through db, which this fixture
    // inherits.
    SignedIn::SetUp();
    for (const auto& id : {kProject, kOther}) {
      ASSERT_TRUE(db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,"
                              "updated_at) VALUES(?1,'Chantier','N1','active','{}',?2,'t','t')",
                              id, kUser));
    }
  }
  // Leaves id and parent_id unset, so saving the result as it stands creates a new, unattached
  // record.
  static pj::Record record(std::string kind, std::string name = "Gare", std::string project = kProject) {
    pj::Record r;
    r.project_id = std::move(project);
    r.kind = std::move(kind);
    r.fields["name"] = std::move(name);
    return r;
  }
  // Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with a
  // value. A failed save therefore yields an empty id and the test carries on.
  std::string save_ok(pj::Record r) {
    auto id = pj::save_project_record(*state, std::move(r));
    EXPECT_TRUE(id) << id.error().diagnostic();
    return id ? *id : std::string();
  }
};

TEST_F(Records, SaveRefusalsInOrder) {
  const std::string site = save_ok(record("site"));
  const std::string other_site = save_ok(record("site", "Ailleurs", kOther));
  const std::string installation = save_ok(record("installation", "PN 4"));
  // Works on its own copy of the record, so each table entry is a single expression and no change
  // leaks into another case.
  auto with = [](pj::Record r, auto change) {
    change(r);
    return r;
  };
  struct Case {
    pj::Record in;
    std::string expected;
  };
  // Each entry departs from a record that would otherwise save. Moving other_site carries its
  // current revision, 1, so the answer concerns the move and not a stale revision. An installation
  // given as parent gets the same text as a site of another project, although it belongs to the
  // right one.
  const std::vector<Case> cases = {
      {record("site", "   "), "Renseignez la désignation."},
      {with(record("site"), [](auto& r) { r.fields.erase("name"); }), "Renseignez la désignation."},
      {with(record("site"), [](auto& r) { r.fields["date"] = "31/01/2024"; }), "Renseignez une date valide."},
      {with(record("site"), [&](auto& r) { r.parent_id = site; }), "Rattachement incompatible avec ce type d’élément."},
      {with(record("installation"), [](auto& r) { r.equipment_id = "e"; }),
       "Rattachement incompatible avec ce type d’élément."},
      {record("Site"), "Type de donnée inconnu."},
      {record("equipment"), "Type de donnée inconnu."},
      {with(record("installation"), [&](auto& r) { r.parent_id = other_site; }),
       "Le rattachement doit appartenir au même chantier."},
      {with(record("installation"), [&](auto& r) { r.parent_id = installation; }),
       "Le rattachement doit appartenir au même chantier."},
      {with(record("site"), [&](auto& r) { r.id = other_site; r.revision = 1; }),
       "Le rattachement d’un élément existant ne peut pas être déplacé."},
      {with(record("site"), [&](auto& r) { r.id = site; }), "Cet élément a changé. Rechargez-le."},
      {with(record("site"), [&](auto& r) { r.id = site; r.revision = 2; }), "Cet élément a changé. Rechargez-le."},
      {record("site", "Gare", "33333333-3333-4333-8333-333333333333"), "Sélectionnez un chantier existant."},
  };
  for (const auto& c : cases) EXPECT_EQ(message(pj::save_project_record(*state, c.in)), c.expected) << c.expected;
  // Only the three preparatory saves are audited; the refused cases add nothing.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='business_record_saved'"), 3);
  // Two sites at revision 1 each give 2. A refused case that inserted a site or raised a revision
  // would change the sum.
  EXPECT_EQ(count("SELECT sum(revision) FROM sites"), 2);

  ASSERT_TRUE(db->execute("UPDATE projects SET status='archived' WHERE id=?1", kProject));
  EXPECT_EQ(message(pj::save_project_record(*state, record("site"))),
            "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // The project is still archived here, yet the answer is about the account: the reader's role is
  // refused ahead of the project's status.
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  EXPECT_EQ(message(pj::save_project_record(*state, record("site"))), "Le compte lecteur est en consultation seule.");
  EXPECT_EQ(message(pj::list_project_records(*state, kProject)), "ok");
}

TEST_F(Records, UpdatesAndListing) {
  EXPECT_EQ(qv::json::to_json(*pj::list_project_records(*state, kProject)), "[]");
  pj::Record installation = record("installation", " PN 4 ");
  installation.revision = 7;  // ignored on creation
  const std::string inst = save_ok(installation);
  // Makes the installation older than both sites, so a listing ordered by creation time alone
  // would put it first.
  clock.advance_seconds(1);
  const std::string site_a = save_ok(record("site", "A"));
  const std::string site_b = save_ok(record("site", "B"));

  // Attach, move, then detach the installation.
  installation.id = inst;
  // Creation stored revision 1 despite the 7 passed in, and each accepted save adds one: the three
  // passes send 1, 2 and 3 and leave the row at 4. The empty optional is the detach step and must
  // read back as NULL.
  for (std::int64_t revision = 1; const auto& parent : {std::optional(site_a), std::optional(site_b),
                                                        std::optional<std::string>()}) {
    installation.parent_id = parent;
    installation.revision = revision++;
    EXPECT_EQ(message(pj::save_project_record(*state, installation)), "ok");
    EXPECT_EQ(*db->query_row<std::optional<std::string>>("SELECT site_id FROM installations WHERE id=?1", inst),
              parent);
  }
  installation.parent_id = site_a;
  // The fourth update sends 4 and leaves 5, the revision expected in the listing.
  installation.revision = 4;
  installation.fields["installedAt"] = "2024-05-02";
  ASSERT_EQ(message(pj::save_project_record(*state, installation)), "ok");
  pj::Record site = record("site", "A bis");
  site.id = site_a;
  site.revision = 1;
  ASSERT_EQ(message(pj::save_project_record(*state, site)), "ok");

  auto list = pj::list_project_records(*state, kProject);
  ASSERT_TRUE(list) << list.error().diagnostic();
  // Sites first whatever the creation times; the designation is stored untrimmed.
  const std::string expected = R"([{"id":")" + site_a + R"(","projectId":")" + kProject +
                               R"(","kind":"site","parentId":null,"equipmentId":null,"revision":2,"fields":{"name":"A bis"},"refusal":null},)"
                               R"({"id":")" + site_b + R"(","projectId":")" + kProject +
                               R"(","kind":"site","parentId":null,"equipmentId":null,"revision":1,"fields":{"name":"B"},"refusal":null},)"
                               R"({"id":")" + inst + R"(","projectId":")" + kProject + R"(","kind":"installation","parentId":")" +
                               site_a +
                               R"(","equipmentId":null,"revision":5,"fields":{"installedAt":"2024-05-02","name":" PN 4 "},"refusal":null}])";
  // The ids are generated, so either site may sort first. The full text is compared only when
  // site_a does; otherwise the size and first id are checked.
  if (site_a < site_b) {
    EXPECT_EQ(qv::json::to_json(*list), expected);
  } else {
    ASSERT_EQ(list->size(), 3u);  // same created_at: ordered by id
    EXPECT_EQ((*list)[0].id, site_b);
  }

  // A record whose fields do not read is listed with its columns and the refusal of that reading.
  ASSERT_TRUE(db->execute("UPDATE sites SET fields_json='[]' WHERE id=?1", site_b));
  auto damaged = pj::list_project_records(*state, kProject);
  ASSERT_TRUE(damaged) << damaged.error().diagnostic();
  ASSERT_EQ(damaged->size(), 3u);
  for (const pj::Record& r : *damaged) {
    // The refusal stays on the damaged row; the other two records still list without one.
    EXPECT_EQ(r.refusal, r.id == site_b ? std::optional<std::string>("Données illisibles.") : std::nullopt);
    if (r.id == site_b) {
      EXPECT_TRUE(r.fields.empty());
    }
  }
  ASSERT_TRUE(db->execute("INSERT INTO project_tombstones VALUES(?1)", kOther));
  EXPECT_EQ(message(pj::list_project_records(*state, kOther)),
            std::string(qv::guards::kProjectAccessRefusedMessage));
}

TEST_F(Records, AgentsListButDoNotSaveAndEachSaveQueuesTheProject) {
  ASSERT_TRUE(db->execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',"
                          "'55555555-5555-4555-8555-555555555555','66666666-6666-4666-8666-666666666666','dev')"));
  // The first placeholder makes the user an agent on kOther, the second a responsable on kProject,
  // so one account covers both outcomes.
  ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                          "expires_at,role) VALUES(?1,1,1,0,4102444800,'agent'),(?2,1,1,0,4102444800,'responsable')",
                          kOther, kProject));
  EXPECT_EQ(message(pj::save_project_record(*state, record("site", "Gare", kOther))),
            std::string(qv::guards::kVtManagerOnlyMessage));
  EXPECT_EQ(message(pj::list_project_records(*state, kOther)), "ok");

  const std::string site = save_ok(record("site"));
  pj::Record inst = record("installation", "PN 4");
  inst.parent_id = site;
  save_ok(inst);
  // DISTINCT collapses to a single value only if every queued row bears the same time, which holds
  // because the clock is not advanced in this test.
  EXPECT_EQ(*db->query_row<std::string>("SELECT group_concat(DISTINCT created_at) FROM sync_outbox"),
            qv::time::format_rfc3339(clock.wall()));  // the store's clock, not the system's
  // Ordering by sequence makes texts[1] the operation queued by the second save.
  auto texts = *db->query_all<std::string>("SELECT request_json FROM sync_outbox WHERE kind='project' ORDER BY sequence");
  ASSERT_EQ(texts.size(), 2u);
  auto last = qv::protocol::operation_from_json(texts[1]);
  ASSERT_TRUE(last);
  EXPECT_TRUE(qv::database::payload_is_valid(last->payload));
  const auto& project = *last->payload.get_if<qv::protocol::Project>();
  // The second operation carries the whole project, both the site and the installation, not just
  // the record saved last.
  ASSERT_EQ(project.records.size(), 2u);
  EXPECT_EQ(project.records[1].parent_id->to_string(), site);
}

}  // namespace

}  // namespace unit_commands_projects_records
