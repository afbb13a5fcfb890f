// The deletion notices of a cycle and the commands that ask the platform once (`push_register`, `push_start`,
// `delete_project`, `mission_purge`, `project_knowledge_remote`), through the ipc front against the loopback
// platform.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/platform_call.hpp"
#include "support/sync_workstation.hpp"

namespace unit_commands_business_commands {
namespace {

using nlohmann::json;
using qv::sync_test::k83;
using qv::sync_test::kDevice;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;

// Writes both numbers in decimal with leading zeros, so text order is number order: uuid(5, 1) is
// 00000001-0000-4000-8000-000000000005. The block keeps kinds apart: 0 for projects, 1 for VT
// books, 2 for anomaly sheets and 3 for missions. The text takes 36 characters and a terminator,
// within the 40 of the buffer.
std::string uuid(int i, int block = 0) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08d-0000-4000-8000-%012d", block, i);
  return buf;
}

class Commands : public ::testing::Test {
 protected:
  // Declared before the workstation that is built on it. Members are destroyed in reverse order,
  // so the platform is still there while the workstation shuts down.
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice};
};

// 2500 projects make notices of 1000, 1000 and 500 ids. Two of the projects are deleted on the
// platform, and the cycle must remove those two and no other.
TEST_F(Commands, DeletionNoticesAnnounceInChunksAndPurgeWhatIsConfirmed) {
  std::string sql;
  for (int i = 0; i < 2500; ++i)
    sql += "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
           uuid(i) + "','P','N','active','{}','" + a.account + "','t','t');";
  // One transaction for all the rows, as committing 2500 inserts one by one would be much slower.
  a.exec("BEGIN;" + sql + "COMMIT;");
  // Deleted in the reverse of id order, yet the draft purges below list 7 before 1999: they follow
  // the ids, not the platform's deletions.
  platform.delete_project(uuid(1999));
  platform.delete_project(uuid(7));
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  const auto bodies = platform.bodies("/v1/projects/deleted");
  // At least three, because the cycle makes more than one exchange and each announces again. Only
  // the first three bodies belong to the first announcement.
  ASSERT_GE(bodies.size(), 3u);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 3; ++i) sizes.push_back(json::parse(bodies[i])["projects"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
  // Compared as raw text, since parsing would hide the order of the keys.
  EXPECT_TRUE(bodies[0].starts_with(R"({"organizationId":")" + kOrganization + R"(","projects":[")"));
  EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 2498);
  EXPECT_EQ(a.number("SELECT count(*) FROM project_tombstones"), 2);
  // Each exchange of the cycle announces the tombstones again; the platform confirms them again.
  EXPECT_EQ(a.sessions.draft_purges, (std::vector<std::string>{uuid(7), uuid(1999), uuid(7), uuid(1999)}));
  const auto denied = a.events_named("project-access-changed");
  // The event names uuid(7) alone, although uuid(1999) is purged in the same cycle.
  EXPECT_NE(std::find(denied.begin(), denied.end(), json{{"deniedProjectIds", {uuid(7)}}}), denied.end());
  // Nothing local of VT books, sheets or missions: no request for them.
  EXPECT_EQ(platform.count("/v1/cahier-vt/purged"), 0u);
  EXPECT_EQ(platform.count("/v1/missions/purged"), 0u);
}

// The kinds' notices: the VT books and anomaly sheets share one endpoint, each under its list and cut into the
// same chunks; a confirmed book goes with its linked sheets, the sheets confirmed on their own follow; the
// missions have an endpoint of their own.
TEST_F(Commands, TheKindsDeletionNoticesShareTheirEndpointAndPurgeWhatIsConfirmed) {
  // The books, sheets and missions below all hang on this project, which the platform never
  // deletes. Their removal therefore comes from their own notices.
  const std::string project = a.create_project("Poste 12", "N-12");
  std::string sql;
  for (int i = 0; i < 1200; ++i)
    sql += "INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + uuid(i, 1) + "','" +
           project + "',1,'{}','t');";
  // Sheet 0 is raised from book 5; sheets 1 and 2 stand alone.
  sql += "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('" + uuid(0, 2) +
         "','" + project + "',1,1,'{\"reserve\":{\"cahierId\":\"" + uuid(5, 1) + "\"}}','t');";
  // Sheet 0 already has number 1 in this project, so these two take 2 and 3.
  for (int i = 1; i < 3; ++i)
    sql += "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('" + uuid(i, 2) +
           "','" + project + "'," + std::to_string(i + 1) + ",1,'{}','t');";
  for (int i = 0; i < 2; ++i)
    sql += "INSERT INTO missions(id,project_id,payload,updated_at) VALUES('" + uuid(i, 3) + "','" + project +
           "','{}','t');";
  a.exec("BEGIN;" + sql + "COMMIT;");
  // With ids taken in order, book 5 falls in the first chunk of 1000 and book 1100 in the second,
  // so the confirmations of both requests are put to use.
  platform.purge_cahier(uuid(5, 1));
  platform.purge_cahier(uuid(1100, 1));
  platform.purge_fiche(uuid(2, 2));
  platform.purge_mission(uuid(1, 3));
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));

  const auto books = platform.bodies("/v1/cahier-vt/purged");
  ASSERT_GE(books.size(), 2u);
  const json first = json::parse(books[0]);
  const json second = json::parse(books[1]);
  // 1200 books make chunks of 1000 and 200. The three sheets all fit in the first request, and the
  // second still carries an empty fiches list rather than leaving the key out.
  EXPECT_EQ(first["cahiers"].size(), 1000u);
  EXPECT_EQ(first["fiches"], json({uuid(0, 2), uuid(1, 2), uuid(2, 2)}));
  EXPECT_EQ(first["organizationId"], kOrganization);
  EXPECT_EQ(second["cahiers"].size(), 200u);
  EXPECT_EQ(second["fiches"], json::array());
  EXPECT_TRUE(books[0].starts_with(R"({"cahiers":[")"));
  EXPECT_EQ(a.number("SELECT count(*) FROM cahiers_vt"), 1198);
  EXPECT_EQ(a.number("SELECT count(*) FROM cahiers_vt WHERE id IN('" + uuid(5, 1) + "','" + uuid(1100, 1) + "')"), 0);
  // Sheet 0 went with book 5 and sheet 2 was confirmed by itself, which leaves sheet 1.
  EXPECT_EQ(a.text("SELECT group_concat(id) FROM fiches_anomalie"), uuid(1, 2));
  EXPECT_EQ(a.number("SELECT count(*) FROM cahier_vt_purges"), 2);
  // Sheet 0 gets a purge mark too, although only its book was confirmed.
  EXPECT_EQ(a.number("SELECT count(*) FROM fiche_anomalie_purges"), 2);

  const auto missions = platform.bodies("/v1/missions/purged");
  ASSERT_GE(missions.size(), 1u);
  // The whole body is compared, so an additional key would fail here.
  EXPECT_EQ(json::parse(missions[0]), json({{"missions", {uuid(0, 3), uuid(1, 3)}}, {"organizationId", kOrganization}}));
  EXPECT_EQ(a.text("SELECT group_concat(id) FROM missions"), uuid(0, 3));
}

// A step sends requests only while ids remain: none when it holds no id, and a list that fills its last chunk
// exactly is not followed by an empty one.
TEST(DeletionNoticeChunks, AStepSendsNoRequestWithoutAnIdLeft) {
  // Each row fills at most one kind to exactly 1000 ids, the chunk size, where a loop that tests
  // its end too late would send one more, empty request.
  struct Case {
    const char* name;
    int projects;  // beside the one the kinds' rows need
    int books;
    int missions;
  } cases[] = {
      {"nothing held", 0, 0, 0},
      {"projects filling one chunk", 1000, 0, 0},
      {"VT books filling one chunk, no sheet", 0, 1000, 0},
      {"missions filling one chunk", 0, 0, 1000},
  };
  for (const auto& c : cases) {
    // A new platform and workstation for each case, so the requests counted belong to that case
    // alone.
    qv::fakes::SyncPlatform platform{kOrganization};
    Workstation w{platform, "jeton-a", kDevice};
    std::string sql;
    for (int i = 0; i < c.projects; ++i)
      sql += "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
             uuid(i) + "','P','N','active','{}','" + w.account + "','t','t');";
    // Books and missions need a project to hang on. It is itself announced, which is why
    // held_projects counts one more in those cases.
    if (c.books + c.missions > 0) {
      const std::string project = w.create_project("Poste 12", "N-12");
      for (int i = 0; i < c.books; ++i)
        sql += "INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + uuid(i, 1) + "','" +
               project + "',1,'{}','t');";
      for (int i = 0; i < c.missions; ++i)
        sql += "INSERT INTO missions(id,project_id,payload,updated_at) VALUES('" + uuid(i, 3) + "','" + project +
               "','{}','t');";
    }
    if (!sql.empty()) w.exec("BEGIN;" + sql + "COMMIT;");
    ASSERT_TRUE(w.call("business_sync_run").contains("ok")) << c.name;

    // Gives the length of one list in every request sent to a path, over all the exchanges of the
    // cycle.
    const auto sizes = [&](const std::string& path, const char* list) {
      std::vector<std::size_t> out;
      for (const std::string& body : platform.bodies(path)) out.push_back(json::parse(body)[list].size());
      return out;
    };
    // True for an empty vector as well, so each kind has a separate check on whether requests were
    // sent at all.
    const auto every = [](const std::vector<std::size_t>& got, std::size_t n) {
      return std::all_of(got.begin(), got.end(), [n](std::size_t s) { return s == n; });
    };
    const auto projects = sizes("/v1/projects/deleted", "projects");
    const auto books = sizes("/v1/cahier-vt/purged", "cahiers");
    const auto missions = sizes("/v1/missions/purged", "missions");
    // 1000 + 0 when the projects fill the chunk, 0 + 1 for the books or the missions, and 0 when
    // nothing is held.
    const int held_projects = c.projects + (c.books + c.missions > 0 ? 1 : 0);
    EXPECT_EQ(projects.empty(), held_projects == 0) << c.name;
    // Every exchange must announce all the held ids in one request. An empty request after a full
    // one would show up here as a size of 0.
    EXPECT_TRUE(every(projects, static_cast<std::size_t>(held_projects))) << c.name;
    EXPECT_EQ(books.empty(), c.books == 0) << c.name;
    EXPECT_TRUE(every(books, static_cast<std::size_t>(c.books))) << c.name;
    EXPECT_EQ(missions.empty(), c.missions == 0) << c.name;
    EXPECT_TRUE(every(missions, static_cast<std::size_t>(c.missions))) << c.name;
  }
}

// Two replies with status 200 that cannot be used: a list with an id that was not announced, then
// an object where a list is expected. Either one ends the cycle before its pull.
TEST_F(Commands, ANoticeNamingAnIdNotSentRemovesNothing) {
  a.create_project("Poste 12", "N-12");
  platform.set("/v1/projects/deleted", {200, R"([")" + uuid(42) + R"("])"});
  // error() gives the kind and the message joined by a space, and "ok" followed by the JSON answer
  // when the command succeeds.
  EXPECT_EQ(a.error("business_sync_run"), "Session " + k83);
  platform.set("/v1/projects/deleted", {200, R"({"projects":[]})"});
  EXPECT_EQ(a.error("business_sync_run"), "Session " + k83);
  EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 1);
  EXPECT_EQ(platform.count("/v1/sync/pull"), 0u);
}

// What a notice reply may remove is decided after the reply: a device revoked, or a session changed, while the
// platform answers removes nothing, on the projects' endpoint as on a kind's, and is told before the reply itself
// is judged (a reply naming an id not sent then answers the revocation or the change, not the bad reply).
TEST_F(Commands, ANoticeReplyAfterARevocationOrASessionChangeRemovesNothing) {
  // The mission hangs on the project, so a project wrongly removed would also show in the missions
  // checked at the end of each case.
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string mission = uuid(1, 3);
  a.exec("INSERT INTO missions(id,project_id,payload,updated_at) VALUES('" + mission + "','" + project + "','{}','t')");
  qv::CentralGuardLock* cell = a.ipc.app.state->process.guard();
  ASSERT_NE(cell, nullptr);
  // A copy of the guard as it was before any revocation, written back after every case.
  const qv::Guard before = **cell->write();
  // Runs while the platform handles the request, so the device is revoked after the notice has
  // left and before its reply is read.
  const auto revoke = [cell](const std::string&) {
    auto guard = cell->write();
    (*guard)->armed = true;
    (*guard)->revoked = true;
  };
  // Starts a new session generation while the request is under way, so the reply belongs to the
  // session before it.
  const auto change_session = [](const std::string&) { qv::cloud::bump_session_generation(); };
  const std::string revoked = "Session Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées.";
  const std::string changed = "Session Profil changé ; réponse ignorée.";
  const std::string not_sent = R"([")" + uuid(42) + R"("])";
  const std::string mission_not_sent = R"({"missions":[")" + uuid(42) + R"("]})";
  // Two endpoints, two changes during the request and two replies, one good and one naming an id
  // not sent, make the eight cases. For a given change the message must be the same with either
  // reply.
  struct Case {
    const char* name;
    std::string path;
    std::function<void(const std::string&)> during;
    std::optional<std::string> reply;  // the platform's own answer when none
    std::string message;
  } cases[] = {
      {"projects, device revoked", "/v1/projects/deleted", revoke, std::nullopt, revoked},
      {"projects, device revoked, an id not sent", "/v1/projects/deleted", revoke, not_sent, revoked},
      {"projects, session changed", "/v1/projects/deleted", change_session, std::nullopt, changed},
      {"projects, session changed, an id not sent", "/v1/projects/deleted", change_session, not_sent, changed},
      {"missions, device revoked", "/v1/missions/purged", revoke, std::nullopt, revoked},
      {"missions, device revoked, an id not sent", "/v1/missions/purged", revoke, mission_not_sent, revoked},
      {"missions, session changed", "/v1/missions/purged", change_session, std::nullopt, changed},
      {"missions, session changed, an id not sent", "/v1/missions/purged", change_session, mission_not_sent,
       changed},
  };
  // Both deletions stand on the platform throughout. Where no reply is scripted it confirms them,
  // so the rows survive only because the reply is dropped.
  platform.delete_project(project);
  platform.purge_mission(mission);
  for (const auto& c : cases) {
    // Clears the replies scripted for the case before. Otherwise a list naming an unknown id would
    // still be answered to the next one.
    platform.unset("/v1/projects/deleted");
    platform.unset("/v1/missions/purged");
    // The missions' step runs only once the projects' step has kept the project.
    if (c.path == "/v1/missions/purged") platform.set("/v1/projects/deleted", {200, "[]"});
    if (c.reply) platform.set(c.path, {200, *c.reply});
    platform.on_request(c.path, c.during);
    EXPECT_EQ(a.error("business_sync_run"), c.message) << c.name;
    // The hook comes off and the guard is restored, so the next case starts from a device that is
    // not revoked. A new session generation needs no undoing, as later cycles run under it.
    platform.on_request(c.path, nullptr);
    **cell->write() = before;
    EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 1) << c.name;
    EXPECT_EQ(a.number("SELECT count(*) FROM project_tombstones"), 0) << c.name;
    EXPECT_EQ(a.number("SELECT count(*) FROM missions"), 1) << c.name;
  }
  // None of the eight cases reached the recovery drafts either.
  EXPECT_TRUE(a.sessions.draft_purges.empty());
  // Only the missions' reply is unscripted. The projects' endpoint keeps the empty list set by the
  // last case, so the project stays and the missions' step is reached.
  platform.unset("/v1/missions/purged");
  ASSERT_TRUE(a.call("business_sync_run").contains("ok"));
  EXPECT_EQ(a.number("SELECT count(*) FROM missions"), 0) << "the same reply taken once nothing moved";
}

// A project and its recovery drafts go in one transaction, whichever command purges it (the deletion notices
// of a cycle, the deletion asked of the platform): a purge that rolls back keeps the drafts, and drafts that
// cannot be removed keep the project, told by no event; once both can go, both go.
TEST_F(Commands, AProjectAndItsRecoveryDraftsGoTogetherOrNotAtAll) {
  // The text of this refusal must come through to the caller unchanged, unlike the database error
  // tried before it.
  const qv::AppError refused = qv::AppError::storage("Dossier des brouillons illisible");
  // Both ways of purging are given one function type, because two lambdas have different types and
  // could not sit in the same list in the loop below.
  const std::function<json(const std::string&)> notices = [&](const std::string& project) {
    platform.delete_project(project);
    return a.call("business_sync_run");
  };
  const std::function<json(const std::string&)> deletion = [&](const std::string& project) {
    // The revision and the typed number stay right over the three attempts only because the failed
    // ones leave the project as it was.
    return a.call("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "N-12"}});
  };
  for (const auto& [name, purge] : {std::pair{"deletion notices", notices}, std::pair{"deletion", deletion}}) {
    SCOPED_TRACE(name);
    const std::string project = a.create_project("Poste 12", "N-12");
    // The second round uses the same workstation, so the purges noted in the first are cleared and
    // its events are counted to be skipped.
    a.sessions.draft_purges.clear();
    const std::size_t events = a.events_named("project-access-changed").size();

    // Makes the database refuse the deletion itself, which rolls the purge back. The caller gets
    // the general storage message and not the trigger's own text.
    a.exec("CREATE TEMP TRIGGER refuse_purge BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT,'refus'); END");
    EXPECT_EQ(purge(project)["error"]["message"], "Impossible d’effectuer cette opération. Réessayez.");
    // Dropped before the second failure, which must come from the drafts alone.
    a.exec("DROP TRIGGER refuse_purge");
    EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 1);
    EXPECT_TRUE(a.sessions.draft_purges.empty());

    // The opposite failure: the project could go but its drafts cannot. The project must come back
    // with the rollback, leaving neither tombstone nor event.
    a.sessions.draft_purge_refusal = refused;
    EXPECT_EQ(purge(project)["error"]["message"], "Dossier des brouillons illisible");
    a.sessions.draft_purge_refusal.reset();
    EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 1);
    // Filtered by project, since the tombstone of the first round is still in the table during the
    // second.
    EXPECT_EQ(a.number("SELECT count(*) FROM project_tombstones WHERE project_id='" + project + "'"), 0);
    EXPECT_EQ(a.events_named("project-access-changed").size(), events);

    ASSERT_TRUE(purge(project).contains("ok"));
    EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 0);
    ASSERT_FALSE(a.sessions.draft_purges.empty());
    // Only the first entry is compared, because a cycle announces its tombstones again and may
    // purge the same drafts more than once.
    EXPECT_EQ(a.sessions.draft_purges.front(), project);
    const auto denied = a.events_named("project-access-changed");
    // The search starts after the events counted at the beginning of the round, so an earlier one
    // cannot satisfy it.
    EXPECT_NE(std::find(denied.begin() + static_cast<std::ptrdiff_t>(events), denied.end(),
                        json{{"deniedProjectIds", {project}}}),
              denied.end());
  }
}

// Platform names must match exactly, in lower case and without a trailing space. A token needs 16
// to 4096 bytes, with both ends tried on either side. A refused row must not reach the platform.
TEST_F(Commands, PushRegistrationChecksItsArgumentsFirstAndSendsNothingOnARefusal) {
  const std::string refused = "Session " + k83;
  struct Case {
    std::string platform;
    std::string token;
    bool sent;
  };
  std::string accented;
  // Each "é" takes two bytes in UTF-8. 2000 of them are 4000 bytes and pass; 200 more letters give
  // 4200 bytes and are refused, although that is only 2200 characters. The limit therefore counts
  // bytes.
  for (int i = 0; i < 2000; ++i) accented += "é";
  const Case cases[] = {
      {"Android", std::string(16, 't'), false}, {"IOS", std::string(16, 't'), false},
      {"ios ", std::string(16, 't'), false},    {"ios", std::string(15, 't'), false},
      {"ios", std::string(16, 't'), true},      {"android", std::string(4096, 't'), true},
      {"ios", std::string(4097, 't'), false},   {"ios", accented, true},
      {"ios", accented + std::string(200, 'e'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform + " " + std::to_string(c.token.size()));
    // The requests add up over the table, so each row is measured against the count just before
    // it.
    const auto before = platform.count("/v1/push/register");
    const std::string answer = a.error("push_register", {{"platform", c.platform}, {"token", c.token}});
    EXPECT_EQ(answer, c.sent ? "ok {\"ok\":null}" : refused);
    EXPECT_EQ(platform.count("/v1/push/register"), before + (c.sent ? 1 : 0));
  }
  // The first body sent is that of the fifth row, as the four before it were refused locally.
  EXPECT_EQ(platform.bodies("/v1/push/register")[0],
            R"({"organizationId":")" + kOrganization + R"(","platform":"ios","token":"tttttttttttttttt"})");
  // A registration answered without a body is done.
  platform.set("/v1/push/register", {204, ""});
  EXPECT_EQ(a.error("push_register", {{"platform", "ios"}, {"token", std::string(16, 't')}}), "ok {\"ok\":null}");
  platform.set("/v1/push/register", {500, ""});
  EXPECT_EQ(a.error("push_register", {{"platform", "ios"}, {"token", std::string(16, 't')}}), "Session " + k83);
  // The registration endpoint still answers 500 here, so push_start does not depend on a
  // registration going through.
  EXPECT_EQ(a.error("push_start"), "ok {\"ok\":null}");
}

// The unbound workstation gets a platform of its own, so that seen() covers its requests alone.
TEST_F(Commands, PushRegistrationOnAnUnboundProfileSendsNothing) {
  qv::fakes::SyncPlatform other{kOrganization};
  Workstation unbound{other, "jeton-b", kDevice, "Paul", false};
  EXPECT_EQ(unbound.error("push_register", {{"platform", "ios"}, {"token", std::string(16, 't')}}),
            "Storage Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(other.seen().size(), 0u);
}

// The local checks come first, then the platform's answer, and the project is removed only on a
// confirmation in the exact form expected.
TEST_F(Commands, ProjectDeletionChecksTheTypedNumberThenAsksThePlatformFirst) {
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string mismatch = "Session Le chantier a changé ou le numéro saisi est incorrect. Actualisez la liste.";
  // The number is compared as typed: a trailing space or a different case is refused, with the
  // same message as a revision that is out of date.
  EXPECT_EQ(a.error("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "N-12 "}}), mismatch);
  EXPECT_EQ(a.error("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "n-12"}}), mismatch);
  EXPECT_EQ(a.error("delete_project", {{"id", project}, {"revision", 0}, {"confirmation", "N-12"}}), mismatch);
  EXPECT_EQ(platform.count("/v1/projects/delete"), 0u);
  // Never accepted by the platform: revision 0 is sent; a reply naming another project keeps it.
  platform.set("/v1/projects/delete", {200, R"({"deleted":true,"projectId":")" + uuid(3) + R"("})"});
  EXPECT_EQ(a.error("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "N-12"}}), "Session " + k83);
  // The right project this time, but "true" is a string and not a boolean. The next reply wraps a
  // good answer in a list. Neither counts as a confirmation.
  platform.set("/v1/projects/delete", {200, R"({"deleted":"true","projectId":")" + project + R"("})"});
  EXPECT_EQ(a.error("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "N-12"}}), "Session " + k83);
  platform.set("/v1/projects/delete", {200, R"([{"deleted":true,"projectId":")" + project + R"("}])"});
  EXPECT_EQ(a.error("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "N-12"}}), "Session " + k83);
  // The command was called with revision 1, the local one. The body carries the revision the
  // platform knows, which is 0 for a project it never accepted.
  EXPECT_EQ(json::parse(platform.bodies("/v1/projects/delete")[0]),
            json({{"confirmation", "N-12"}, {"organizationId", kOrganization}, {"projectId", project}, {"revision", 0}}));
  EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 1);
  // Without a scripted reply the platform answers for itself and confirms the deletion.
  platform.unset("/v1/projects/delete");
  EXPECT_EQ(a.error("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "N-12"}}), "ok {\"ok\":null}");
  EXPECT_EQ(a.number("SELECT count(*) FROM projects"), 0);
  EXPECT_EQ(a.events_named("project-access-changed").back(), json({{"deniedProjectIds", {project}}}));
  // Exactly one purge, as this command runs no cycle that would announce the tombstone again.
  EXPECT_EQ(a.sessions.draft_purges, std::vector<std::string>{project});
}

// With no platform to ask, the typed number and the local purge are enough, and the interface
// still gets the same event.
TEST_F(Commands, ProjectDeletionOnAnUnboundProfileIsLocalOnly) {
  qv::fakes::SyncPlatform other{kOrganization};
  Workstation local{other, "jeton-b", kDevice, "Paul", false};
  const std::string project = local.create_project("Poste 12", "N-12");
  EXPECT_EQ(local.error("delete_project", {{"id", project}, {"revision", 1}, {"confirmation", "N-12"}}), "ok {\"ok\":null}");
  EXPECT_EQ(local.number("SELECT count(*) FROM projects"), 0);
  EXPECT_EQ(local.events_named("project-access-changed").back(), json({{"deniedProjectIds", {project}}}));
  EXPECT_EQ(other.seen().size(), 0u);
}

// An unknown mission gets the same answer whether the profile is bound or not, so the lookup comes
// before the binding is considered.
TEST_F(Commands, MissionPurgeAnswersItsLocalRefusalsFirst) {
  EXPECT_EQ(a.error("mission_purge", {{"id", uuid(5)}}), "Validation Mission introuvable.");
  qv::fakes::SyncPlatform other{kOrganization};
  Workstation local{other, "jeton-b", kDevice, "Paul", false};
  EXPECT_EQ(local.error("mission_purge", {{"id", uuid(5)}}), "Validation Mission introuvable.");
  EXPECT_EQ(platform.count("/v1/missions/purge") + other.count("/v1/missions/purge"), 0u);
}

// A cancelled mission that the platform already knows as cancelled, on the given workstation's project.
void insert_cancelled_mission(Workstation& w, const std::string& project, const std::string& id) {
  // The document is later spliced between single quotes in the SQL, so none of its values may
  // contain one.
  const json doc = {{"number", 1},          {"assignee", w.account},   {"assigneeName", "Agent"},
                    {"targets", json::array()}, {"state", "annulee"},  {"createdBy", w.account},
                    {"createdByName", "Resp"}, {"createdAt", "2026-03-01T10:00:00+00:00"},
                    {"updatedAt", "2026-03-01T10:00:00+00:00"}};
  // The sync_bases row stands for the state the platform last acknowledged. Without it the mission
  // would look like one that was never sent.
  w.exec("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('" + id + "','" + project + "','" +
         doc.dump() + "',NULL,'2026-03-01');INSERT INTO sync_bases VALUES('mission','" + id + "','{}')");
}

TEST_F(Commands, MissionPurgeRemovesTheMissionOnlyOnceThePlatformConfirmsIt) {
  const std::string project = a.create_project("Poste 12", "N-12");
  const std::string mission = uuid(7);
  insert_cancelled_mission(a, project, mission);
  // Adds the mission row and its base row: 2 when both are there, 0 when both are gone. A purge
  // that removed just one would give 1 and fail either check.
  auto missions_here = [&] {
    return a.number("SELECT count(*) FROM missions") + a.number("SELECT count(*) FROM sync_bases WHERE kind='mission'");
  };
  struct Case {
    int status;
    std::string body;
    std::string answer;
  };
  // The first four answer 200 but fail as confirmations: another mission, a string for the
  // boolean, the flag missing, and a list around the object. The last three are statuses that each
  // have their own message, and all seven keep the mission.
  const Case refused[] = {
      {200, R"({"missionId":")" + uuid(8) + R"(","purged":true})", "Session " + k83},
      {200, R"({"missionId":")" + mission + R"(","purged":"true"})", "Session " + k83},
      {200, R"({"missionId":")" + mission + R"("})", "Session " + k83},
      {200, R"([{"missionId":")" + mission + R"(","purged":true}])", "Session " + k83},
      {409, "", "Session Cette mission n’est pas annulée sur le serveur : rien n’a été supprimé."},
      {404, "",
       "Session La plateforme n’est pas encore à jour pour la suppression des missions. Réessayez après sa mise à "
       "jour ; rien n’a été supprimé."},
      {500, "",
       "Session Le serveur ne peut pas confirmer la suppression actuellement. La mission est conservée ; réessayez "
       "plus tard."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    platform.set("/v1/missions/purge", {c.status, c.body});
    EXPECT_EQ(a.error("mission_purge", {{"id", mission}}), c.answer);
    EXPECT_EQ(missions_here(), 2);
  }
  // The request names the project as well as the mission, although the caller gave only the
  // mission's id.
  EXPECT_EQ(json::parse(platform.bodies("/v1/missions/purge")[0]),
            json({{"missionId", mission}, {"organizationId", kOrganization}, {"projectId", project}}));
  platform.unset("/v1/missions/purge");
  EXPECT_EQ(a.error("mission_purge", {{"id", mission}}), "ok {\"ok\":null}");
  EXPECT_EQ(missions_here(), 0);
  // The mission is gone, so a repeat is refused locally as unknown.
  EXPECT_EQ(a.error("mission_purge", {{"id", mission}}), "Validation Mission introuvable.");
}

// The mission exists and is cancelled, so the refusal left is the missing connection. Unlike a
// project, a mission is never purged on the local side alone.
TEST_F(Commands, MissionPurgeOnAnUnboundProfileIsRefusedAfterItsLocalChecks) {
  qv::fakes::SyncPlatform other{kOrganization};
  Workstation local{other, "jeton-b", kDevice, "Paul", false};
  const std::string project = local.create_project("Poste 12", "N-12");
  insert_cancelled_mission(local, project, uuid(7));
  EXPECT_EQ(local.error("mission_purge", {{"id", uuid(7)}}),
            "Session Connexion à la plateforme requise pour supprimer une mission.");
  EXPECT_EQ(local.number("SELECT count(*) FROM missions"), 1);
  EXPECT_EQ(other.seen().size(), 0u);
}

TEST_F(Commands, RemoteKnowledgeForwardsTheActionAndAnswersTheReplySorted) {
  const std::string project = a.create_project("Poste 12", "N-12");
  // An action must match a known name exactly: a capital letter is refused, and so is the geo_
  // prefix with nothing after it. Both are stopped before a request is sent.
  EXPECT_EQ(a.error("project_knowledge_remote", {{"projectId", project}, {"action", "Search"}}), "Session " + k83);
  EXPECT_EQ(a.error("project_knowledge_remote", {{"projectId", project}, {"action", "geo_"}}), "Session " + k83);
  EXPECT_EQ(platform.seen().size(), 0u);

  a.ok("project_knowledge_remote", {{"projectId", project}, {"action", "search"}});
  // geo_plan becomes the path geo/plan, and each action sends its own set of fields. The versionId
  // given here does not appear in the body, while expectedSha, not given, is sent as null.
  a.ok("project_knowledge_remote",
       {{"projectId", project}, {"action", "geo_plan"}, {"query", "PN"}, {"versionId", "v"}, {"planId", "p"}});
  EXPECT_EQ(platform.bodies("/v1/business/knowledge/search")[0],
            R"({"organizationId":")" + kOrganization + R"(","projectId":")" + project + R"(","query":null,"versionId":null})");
  EXPECT_EQ(platform.bodies("/v1/business/knowledge/geo/plan")[0],
            R"({"expectedSha":null,"organizationId":")" + kOrganization + R"(","planId":"p","projectId":")" + project +
                R"(","query":"PN"})");
  // Keys are sorted at every depth, so "a" comes before "z" and also before "b" inside it. The
  // array [2,1] keeps its order, since order carries meaning there.
  platform.set("/v1/business/knowledge/version", {200, R"({"z":{"b":1,"a":[2,1]},"a":true})"});
  EXPECT_EQ(a.ok("project_knowledge_remote", {{"projectId", project}, {"action", "version"}}).dump(),
            R"({"a":true,"z":{"a":[2,1],"b":1}})");
  // The bound account changed while the platform answered: the reply is dropped.
  platform.on_request("/v1/business/knowledge/prepare", [&](const std::string&) {
    a.exec("UPDATE cloud_profile_binding SET account_id='" + uuid(9) + "'");
  });
  EXPECT_EQ(a.error("project_knowledge_remote", {{"projectId", project}, {"action", "prepare"}}), "Session " + k83);
}

}  // namespace

}  // namespace unit_commands_business_commands
