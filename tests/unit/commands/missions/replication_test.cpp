// Pulled missions and entries, and the purge of a mission, on a migrated database.

#include <gtest/gtest.h>

#include "commands/missions/missions.hpp"
#include "protocol/cahier_vt/signatures.hpp"
#include "support/schema_db.hpp"

namespace qv::commands::missions {
namespace unit_commands_missions_replication {

namespace {

namespace pm = protocol::mission;

// These ids are shared by the fixture and the tests. kBook and kMission must stay well-formed
// UUIDs, because the builders below dereference the result of Uuid::parse without checking it. kAt
// is both passed in as the update time and compared with the stored updated_at.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kBook = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kMission = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kAt = "2026-03-01T10:00:00+00:00";

// Gives each test one user, one project, one book and two photos, plus builders for a mission and
// an entry that a test alters in one or two fields before applying them. No mission or entry is
// stored by the fixture, so each test applies the ones it needs.
class MissionReplication : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows go in from parent to child (user, project, book, photos), since each later insert names
    // an id from an earlier one.
    ASSERT_TRUE(db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                           "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                           kUser));
    ASSERT_TRUE(db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,"
                           "updated_at) VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                           kProject, kUser));
    // The book's payload names book-photo only. That is what separates the two photos stored next:
    // entry-only belongs to the same book but nothing in the payload refers to it.
    ASSERT_TRUE(db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                           kBook, kProject, std::string(R"({"reserves":[{"photos":[{"id":"book-photo"}]}]})")));
    for (const char* photo : {"book-photo", "entry-only"})
      ASSERT_TRUE(db.execute("INSERT INTO cahier_vt_photos VALUES(?1,?2,?3,'r1','n','image/jpeg','h',x'00','t')",
                             std::string(photo), kProject, kBook));
  }
  // Wraps the query as a scalar subquery cast to text, so a count compares as "1" and a flag as
  // "1". A failed query comes back as its error text between angle brackets, which makes the
  // EXPECT_EQ fail with the reason visible. The SQL must therefore yield a single column and carry
  // no trailing semicolon.
  std::string text(const std::string& sql) {
    auto r = db.query_row<std::string>("SELECT CAST((" + sql + ") AS TEXT)");
    return r ? *r : "<" + r.error().text() + ">";
  }

  Mission mission() {
    Mission m;
    m.number = 1;
    m.assignee = kUser;
    m.assignee_name = "Jean";
    // The single target, fiche F1 of kBook, is what the open-target count of 1 rests on further
    // down.
    m.targets = {pm::Target{*qv::json::Uuid::parse(kBook), "F1", std::nullopt, std::nullopt, std::nullopt}};
    m.state = "attribuee";
    m.created_by = kUser;
    m.created_by_name = "Jean";
    m.created_at = m.updated_at = kAt;
    return m;
  }
  // Puts all the given photos in one reserve, r1. An empty list still yields the reserve, only
  // without photos, so a second version of an entry can drop its photos and keep everything else.
  MissionSaisie saisie(std::vector<std::string> photos) {
    MissionSaisie s;
    s.mission_id = *qv::json::Uuid::parse(kMission);
    s.cahier_id = *qv::json::Uuid::parse(kBook);
    s.author = kUser;
    s.author_name = "Jean";
    s.fiche.id = "F1";
    s.updated_at = kAt;
    protocol::cahier_vt::Reserve r;
    r.id = "r1";
    r.number = 9001;
    r.identification = "Câble";
    for (auto& p : photos) r.photos.push_back({p, "n.jpg"});
    s.reserves.push_back(r);
    return s;
  }

  // googletest builds a new fixture object for each test, so this initialiser runs again before
  // each SetUp and rows don't carry over from one test to the next.
  database::Connection db = database::testing::schema_db();
};

TEST_F(MissionReplication, PulledVersionsReplaceTheRowsAndSpareTheBooksPhotos) {
  Mission bad = mission();
  bad.number = 0;
  auto refused = apply_remote_mission(db, kMission, kProject, kAt, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Mission reçue invalide.");

  // Seeds a row with a sync error and the timestamp 't', so the next check can tell that applying
  // the pulled mission both cleared the error (NULL reads as 'none') and moved updated_at to kAt.
  ASSERT_TRUE(db.execute("INSERT INTO missions VALUES(?1,?2,'{}','revision_conflict','t')", kMission, kProject));
  ASSERT_TRUE(apply_remote_mission(db, kMission, kProject, kAt, mission()));
  EXPECT_EQ(text("SELECT coalesce(sync_error,'none')||'|'||updated_at FROM missions"), "none|" + kAt);

  // One entry id serves both versions, so the second call replaces the first row instead of adding
  // another.
  const std::string entry = "14a79f4a-e8cf-5770-d00c-be4fafe7cdd7";
  ASSERT_TRUE(apply_remote_mission_saisie(db, entry, kProject, kAt, saisie({"book-photo", "entry-only"})));
  // This version names no photo. entry-only, held by the first version alone, must go, while
  // book-photo stays because the book's payload still names it. Had both survived, group_concat
  // would list two ids.
  MissionSaisie late = saisie({});
  late.late = true;
  ASSERT_TRUE(apply_remote_mission_saisie(db, entry, kProject, kAt, late));
  EXPECT_EQ(text("SELECT group_concat(id) FROM cahier_vt_photos"), "book-photo");
  EXPECT_EQ(text("SELECT late FROM mission_saisies"), "1");

  // The purge takes the mission and its entry together and leaves one audit event. The book's own
  // photo must outlive it, as it did the replacement.
  auto purged = apply_mission_purge(db, kMission);
  ASSERT_TRUE(purged) << purged.error().message();
  EXPECT_EQ(text("SELECT count(*) FROM missions"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM mission_saisies"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM audit_events WHERE action='mission.purged'"), "1");
  EXPECT_EQ(text("SELECT group_concat(id) FROM cahier_vt_photos"), "book-photo");
}

TEST_F(MissionReplication, LoadersReadEveryMissionAndTheBooksEntries) {
  ASSERT_TRUE(apply_remote_mission(db, kMission, kProject, kAt, mission()));
  ASSERT_TRUE(apply_remote_mission_saisie(db, "14a79f4a-e8cf-5770-d00c-be4fafe7cdd7", kProject, kAt, saisie({})));
  auto all = load_all_missions(db);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].project_id, kProject);
  // The same reserve is asked for under two authors. A wrong author is a successful false, not an
  // error.
  EXPECT_EQ(mission_entry_holds_reserve(db, kBook, kUser, "r1"), Result<bool>(true));
  EXPECT_EQ(mission_entry_holds_reserve(db, kBook, "autre", "r1"), Result<bool>(false));
  auto open = project_open_targets(db, kProject);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->size(), 1u);
  // A sync error on the mission takes its target out of the open ones: the count goes from 1 to 0
  // with no other change.
  ASSERT_TRUE(db.execute("UPDATE missions SET sync_error='mission_missing_target'"));
  EXPECT_TRUE(project_open_targets(db, kProject)->empty());
}

// What the cahier save accepts as signed by the agent: the entry author's own pointages, and of the
// installation rows those of the installation the entry was entrusted with (every row when it names none).
TEST_F(MissionReplication, TheBooksEntriesAttestOnlyWhatTheirAgentWasEntrustedWithAndSigned) {
  namespace pcv = protocol::cahier_vt;
  // Rows differ only by id and signer, so a differing verdict can't come from the cell values.
  auto row = [](const char* id, const std::string& by) {
    pcv::Installation r;
    r.id = id;
    r.cells = {{"c1", "OK"}};
    r.signed_by = by;
    return r;
  };
  pcv::Record mine;
  mine.value = "C";
  mine.signed_by = kUser;
  pcv::Record theirs = mine;
  theirs.signed_by = "autre";

  // This entry names I1 yet also carries I2 signed by the same agent. I2 on F1 thus tests the
  // entrusted installation separately from the signature, and I3 tests the signer.
  MissionSaisie one = saisie({});
  one.installation = "I1";
  one.fiche.installations = {row("I1", kUser), row("I2", kUser), row("I3", "autre")};
  one.fiche.records = {{"u1", mine}, {"u2", theirs}};
  // Same rows with no installation named. It sits on fiche F2 so the cases can address each entry
  // by its fiche id.
  MissionSaisie whole = saisie({});
  whole.fiche.id = "F2";
  whole.fiche.installations = {row("I1", kUser), row("I2", kUser), row("I3", "autre")};
  ASSERT_TRUE(apply_remote_mission_saisie(db, "14a79f4a-e8cf-5770-d00c-be4fafe7cdd7", kProject, kAt, one));
  ASSERT_TRUE(apply_remote_mission_saisie(db, "24a79f4a-e8cf-5770-d00c-be4fafe7cdd7", kProject, kAt, whole));

  auto context = mission_saisies_for_cahier(db, kBook);
  ASSERT_TRUE(context) << context.error().message();
  struct Case {
    const char* fiche;
    pcv::Installation row;
    bool attested;
  };
  const Case cases[] = {
      {"F1", row("I1", kUser), true},     // the entrusted installation, signed by the agent
      {"F1", row("I2", kUser), false},    // another installation of the same fiche
      {"F1", row("I3", "autre"), false},  // signed by someone else
      {"F2", row("I1", kUser), true},     // an entry of the whole fiche: each row its agent signed
      {"F2", row("I2", kUser), true},
      {"F2", row("I3", "autre"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pcv::is_attested_row(*context, c.fiche, c.row), c.attested) << c.fiche << " " << c.row.id;
  }
  EXPECT_TRUE(pcv::is_attested_pointage(*context, "F1", "u1", mine));
  EXPECT_FALSE(pcv::is_attested_pointage(*context, "F1", "u2", theirs));
}

}  // namespace
}  // namespace unit_commands_missions_replication
}  // namespace qv::commands::missions

namespace qv::commands::missions {
namespace unit_commands_missions_replication {

namespace {

// Keeps what would be shown on the desktop. emplace_back builds owned strings from the two views,
// so the record doesn't depend on the caller's buffers after notify returns.
struct RecordingNotifier final : platform::DesktopNotifier {
  std::vector<std::pair<std::string, std::string>> shown;
  void notify(std::string_view title, std::string_view body) override { shown.emplace_back(title, body); }
};

// Covers both sides of the threshold: 3 notices give 3 notifications, 4 give a single summary
// carrying the count, and 0 give none. Each case has its own recorder so that counts don't add up.
TEST(MissionNoticesShown, OneEachBelowFourThenASummary) {
  const std::vector<pm::MissionNotice> three(3, pm::MissionNotice{"Mission n° 1", "1 fiche validée."});
  RecordingNotifier few;
  show_mission_notices(few, three);
  EXPECT_EQ(few.shown.size(), 3u);
  RecordingNotifier many;
  show_mission_notices(many, std::vector<pm::MissionNotice>(4, three[0]));
  ASSERT_EQ(many.shown.size(), 1u);
  EXPECT_EQ(many.shown[0], (std::pair<std::string, std::string>{"Missions", "4 nouveautés dans vos missions."}));
  RecordingNotifier none;
  show_mission_notices(none, {});
  EXPECT_TRUE(none.shown.empty());
}

TEST_F(MissionReplication, NoticesCompareEachMissionWithItsSnapshot) {
  Mission before = mission();
  // The assignee becomes the session user below and the creator a third person, so the user is
  // told of a mission someone else gave them.
  before.assignee = "22222222-2222-4222-8222-222222222222";
  before.created_by = "33333333-3333-4333-8333-333333333333";
  ASSERT_TRUE(apply_remote_mission(db, kMission, kProject, kAt, before));
  SessionUser user;
  user.id = "22222222-2222-4222-8222-222222222222";
  user.role = Role::Technician;
  ProcessState process;
  // With an empty snapshot the stored mission counts as new. Passing the identical mission as its
  // snapshot, further down, leaves nothing to report.
  auto notices = mission_notices(db, {}, user, process);
  ASSERT_TRUE(notices) << notices.error().message();
  ASSERT_EQ(notices->size(), 1u);
  EXPECT_EQ((*notices)[0].first, "Nouvelle mission n° 1");
  EXPECT_TRUE(mission_notices(db, {{kMission, before}}, user, process)->empty());
}

}  // namespace
}  // namespace unit_commands_missions_replication
}  // namespace qv::commands::missions

namespace qv::commands::missions {
namespace unit_commands_missions_replication {

namespace {

TEST_F(MissionReplication, PurgeCheckNeedsACancelledSynchronisedMission) {
  SessionUser user;
  user.id = kUser;
  user.role = Role::Technician;
  ProcessState process;
  // Flattens the result to one string, with "ok:" marking success. It queries the database again
  // at each call, so the same check can be repeated after each change of state.
  auto message = [&] {
    auto r = mission_purge_check(db, user, kMission, process);
    return r ? "ok:" + *r : r.error().message();
  };
  EXPECT_EQ(message(), "Mission introuvable.");
  ASSERT_TRUE(apply_remote_mission(db, kMission, kProject, kAt, mission()));
  EXPECT_EQ(message(), "Seule une mission annulée peut être supprimée : annulez-la d’abord.");
  // Applying the cancelled version under the same id moves the check past the state condition and
  // on to the synchronisation one.
  Mission cancelled = mission();
  cancelled.state = "annulee";
  ASSERT_TRUE(apply_remote_mission(db, kMission, kProject, kAt, cancelled));
  EXPECT_EQ(message(), "L’annulation n’est pas encore synchronisée. Réessayez après la synchronisation.");
  // A base row for this mission is what the check takes as proof of synchronisation. It then
  // succeeds and returns the mission's project id.
  ASSERT_TRUE(db.execute("INSERT INTO sync_bases VALUES('mission',?1,'{}')", kMission));
  EXPECT_EQ(message(), "ok:" + kProject);
}

}  // namespace
}  // namespace unit_commands_missions_replication
}  // namespace qv::commands::missions
