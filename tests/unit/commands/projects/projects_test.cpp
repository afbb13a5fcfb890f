// save_project, list_projects, the details map and the editable-project guard on a migrated in-memory
// database with a signed-in local user and a clock the tests set.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/project_document_text.hpp"
#include "support/signed_in_store.hpp"
#include "commands/projects/details.hpp"
#include "commands/projects/projects.hpp"
#include "commands/projects/records.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "guards/editable_project.hpp"
#include "guards/project_access.hpp"
#include "protocol/envelope.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_commands_projects_projects {
namespace pj = qv::commands::projects;
using nlohmann::json;

namespace {

const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kCompany = "22222222-2222-4222-8222-222222222222";
const std::string kDeletedCompany = "33333333-3333-4333-8333-333333333333";
// 2025-03-10T12:00:00Z: the 10th of March in every time zone from UTC-11 to UTC+11.
constexpr std::int64_t kTenthOfMarch2025 = 1'741'608'000;

class Projects : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO companies(id,name,name_key,created_at,updated_at) VALUES('" + kCompany +
         "','Signalis','signalis','t','t')");
    exec("INSERT INTO companies(id,name,name_key,created_at,updated_at,deleted_at) VALUES('" + kDeletedCompany +
         "','Ancienne','ancienne','t','t','t')");
  }
  static pj::ProjectInput input(std::string name = "Poste 12", std::string status = "active") {
    pj::ProjectInput in;
    in.name = std::move(name);
    in.number = "N-12";
    in.status = std::move(status);
    return in;
  }
  std::string create(pj::ProjectInput in = input()) {
    auto r = pj::save_project(*state, std::move(in));
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? *r : std::string();
  }
  void bind() {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
         "'66666666-6666-4666-8666-666666666666','dev')");
    exec("INSERT INTO project_access_state VALUES(1,1,0,4102444800,1)");
  }
};

template <class T>
std::string message(const qv::Result<T>& r) {
  return r ? "ok" : r.error().message();
}

pj::TextMap map_of(std::initializer_list<std::pair<const std::string, std::string>> entries) { return entries; }

TEST(DetailsMap, Rules) {
  const std::string too_long(pj::kDetailsTooLongMessage);
  const std::string bad_date(pj::kDetailsBadDateMessage);
  const std::string order(pj::kDetailsDateOrderMessage);
  const std::string invalid(pj::kDetailsInvalidMessage);
  pj::TextMap forty;
  for (int i = 0; i < 40; ++i) forty["k" + std::to_string(100 + i)] = "v";
  pj::TextMap forty_one = forty;
  forty_one["z"] = "v";
  struct Case {
    pj::TextMap map;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "ok"},
      {forty, "ok"},
      {forty_one, too_long},
      {map_of({{std::string(64, 'k'), "v"}}), "ok"},
      {map_of({{std::string(65, 'k'), "v"}}), too_long},
      {map_of({{"k", std::string(4000, 'v')}}), "ok"},
      {map_of({{"k", std::string(4001, 'v')}}), too_long},
      {map_of({{"startDate", ""}, {"endDate", "2024-01-01"}}), "ok"},
      {map_of({{"startDate", "2024-02-01"}, {"endDate", "2024-01-31"}}), order},
      {map_of({{"startDate", "2024-02-01"}, {"endDate", "2024-02-01"}}), "ok"},
      {map_of({{"date", "31/01/2024"}}), bad_date},
      {map_of({{"installedAt", "2023-02-29"}}), bad_date},
      {map_of({{"endDate", "2024-9-30"}, {"startDate", "2024-10-01"}}), order},  // bytes agree, the calendar not
      {map_of({{"", "v"}}), invalid},
      {map_of({{"k", std::string("a\0b", 3)}}), invalid},
      {map_of({{std::string("k\0", 2), "v"}}), invalid},
      // The replication-only refusals come after the rules with their own messages.
      {map_of({{"", "v"}, {"k", std::string(4001, 'v')}}), too_long},
      {map_of({{"", "v"}, {"date", "31/01/2024"}}), bad_date},
      {map_of({{"", "v"}, {"startDate", "2024-02-01"}, {"endDate", "2024-01-31"}}), order},
  };
  for (const auto& c : cases) {
    auto r = pj::check_details_map(c.map);
    EXPECT_EQ(r ? "ok" : r.error().message(), c.expected) << qv::json::to_json(c.map);
    // Whatever passes here passes the replication check too.
    if (r) {
      EXPECT_TRUE(qv::protocol::dated_fields_are_valid(c.map)) << qv::json::to_json(c.map);
    }
  }
  EXPECT_EQ(message(pj::read_details_map(R"({"b":"2","a":"1"})")), "ok");
  EXPECT_EQ(qv::json::to_json(*pj::read_details_map(R"({"b":"2","a":"1","b":"3"})")), R"({"a":"1","b":"3"})");
  for (const char* bad : {R"({"a":1})", "[]", "", "{"}) {
    EXPECT_EQ(message(pj::read_details_map(bad)), "Données illisibles.") << bad;
  }
}

TEST_F(Projects, SaveChecksInOrder) {
  struct Case {
    pj::ProjectInput in;
    std::string expected;
  };
  auto with = [](auto change) {
    pj::ProjectInput in = input();
    change(in);
    return in;
  };
  const std::vector<Case> cases = {
      {with([](auto& in) { in.name = "   "; }), "Renseignez le nom et le numéro du projet."},
      {with([](auto& in) { in.number = "\u00a0\t"; }), "Renseignez le nom et le numéro du projet."},
      {with([](auto& in) { in.name = " " + std::string(199, 'n') + " "; }),
       "Renseignez le nom et le numéro du projet."},
      {with([](auto& in) { in.number = std::string(101, '1'); }), "Renseignez le nom et le numéro du projet."},
      {with([](auto& in) { in.status = "Active"; }), "Statut de chantier invalide."},
      {with([](auto& in) { in.details = map_of({{"startDate", "2024-02-01"}, {"endDate", "2024-01-31"}}); }),
       "La date de fin doit suivre la date de début."},
      {with([](auto& in) { in.company_id = "44444444-4444-4444-8444-444444444444"; }), "Entreprise introuvable."},
      {with([](auto& in) { in.company_id = kDeletedCompany; }), "Entreprise introuvable."},
      {with([](auto& in) { in.id = "44444444-4444-4444-8444-444444444444"; }),
       "Le chantier a changé. Rechargez-le avant de modifier."},
  };
  for (const auto& c : cases) EXPECT_EQ(message(pj::save_project(*state, c.in)), c.expected) << c.in.name;
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events"), 0);

  // Exactly 200 bytes pass; the name is stored trimmed.
  const std::string id = create(with([](auto& in) { in.name = std::string(200, 'n'); }));
  EXPECT_EQ(*db->query_row<std::string>("SELECT name FROM projects WHERE id=?1", id), std::string(200, 'n'));
  const std::string trimmed = create(with([](auto& in) { in.name = "  x  "; }));
  EXPECT_EQ(*db->query_row<std::string>("SELECT name FROM projects WHERE id=?1", trimmed), "x");

  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  EXPECT_EQ(message(pj::save_project(*state, input())), "Le compte lecteur est en consultation seule.");
  sign_out();
  EXPECT_EQ(message(pj::save_project(*state, input())), "Session verrouillée. Connectez-vous pour continuer.");
}

TEST_F(Projects, ChangesFollowTheRevision) {
  clock.set_wall_seconds(kTenthOfMarch2025);
  pj::ProjectInput in = input();
  in.company_id = kCompany;
  in.revision = 7;  // ignored on creation
  in.details = map_of({{"startDate", "2025-01-01"}});
  const std::string id = create(in);
  auto [revision, created_by, created_at, updated_at, company] =
      *db->query_row<std::int64_t, std::string, std::string, std::string, std::optional<std::string>>(
          "SELECT revision,created_by,created_at,updated_at,company_id FROM projects WHERE id=?1", id);
  EXPECT_EQ(revision, 1);
  EXPECT_EQ(created_by, kUser);
  EXPECT_EQ(created_at, "2025-03-10T12:00:00+00:00");
  EXPECT_EQ(created_at, updated_at);
  EXPECT_EQ(company, kCompany);

  in.id = id;
  in.revision = std::nullopt;
  EXPECT_EQ(message(pj::save_project(*state, in)), "Le chantier a changé. Rechargez-le avant de modifier.");
  in.revision = 1;
  in.company_id = std::nullopt;  // the company is removed
  in.status = "completed";
  clock.advance_seconds(60);
  EXPECT_EQ(message(pj::save_project(*state, in)), "ok");
  EXPECT_EQ(message(pj::save_project(*state, in)), "Le chantier a changé. Rechargez-le avant de modifier.");
  auto [revision2, updated2, company2, status2] = *db->query_row<std::int64_t, std::string, std::optional<std::string>,
                                                                 std::string>(
      "SELECT revision,updated_at,company_id,status FROM projects WHERE id=?1", id);
  EXPECT_EQ(revision2, 2);
  EXPECT_EQ(updated2, "2025-03-10T12:01:00+00:00");
  EXPECT_FALSE(company2);
  EXPECT_EQ(status2, "completed");

  // Completed: its records are frozen, the project itself can be reopened.
  EXPECT_EQ(message(qv::guards::require_editable_project(*db, id, clock)),
            "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  in.status = "active";
  in.revision = 2;
  EXPECT_EQ(message(pj::save_project(*state, in)), "ok");
  EXPECT_EQ(message(qv::guards::require_editable_project(*db, id, clock)), "ok");
  EXPECT_EQ(message(qv::guards::require_editable_project(*db, "44444444-4444-4444-8444-444444444444", clock)),
            "Sélectionnez un chantier existant.");
  exec("INSERT INTO project_tombstones VALUES('" + id + "')");
  EXPECT_EQ(message(qv::guards::require_editable_project(*db, id, clock)),
            std::string(qv::guards::kProjectAccessRefusedMessage));

  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='project_saved' AND entity_type='project'"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);  // not bound: nothing queued
}

TEST_F(Projects, DeletedCompanyStaysOnlyWhereItWas) {
  const std::string holder = create();
  exec("UPDATE projects SET company_id='" + kDeletedCompany + "' WHERE id='" + holder + "'");
  const std::string other = create();
  pj::ProjectInput in = input();
  in.company_id = kDeletedCompany;
  in.revision = 1;
  in.id = other;
  EXPECT_EQ(message(pj::save_project(*state, in)), "Entreprise introuvable.");
  in.id = holder;
  EXPECT_EQ(message(pj::save_project(*state, in)), "ok");
}

TEST_F(Projects, ListAnswersSummariesInKeyOrderWithCountersAndAlerts) {
  EXPECT_EQ(qv::json::to_json(*pj::list_projects(*state)), "[]");
  clock.set_wall_seconds(kTenthOfMarch2025);
  pj::ProjectInput in = input("Ancien");
  in.company_id = kCompany;
  in.details = map_of({{"b", "2"}, {"a", "1"}});
  const std::string older = create(in);
  clock.advance_seconds(1);
  const std::string newer = create(input("Récent", "preparation"));

  // ITE sheets, VT books with reserves, anomaly sheets and documents of the older project.
  exec("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
       "project_id,completed_at,deleted_at) VALUES"
       "('s1','t','{}','{}','" + kUser + "','" + kUser + "','t','t','" + older + "',NULL,NULL),"
       "('s2','t','{}','{}','" + kUser + "','" + kUser + "','t','t','" + older + "','t',NULL),"
       "('s3','t','{}','{}','" + kUser + "','" + kUser + "','t','t','" + older + "','t','t'),"
       // Kept from an older version without a project: no project's, and the listing still answers.
       "('s4','t','{}','{}','" + kUser + "','" + kUser + "','t','t',NULL,NULL,NULL)");
  exec("INSERT INTO cahiers_vt VALUES"
       "('c1','" + older + R"(',1,'{"reserves":[{"lift":null},{},{"lift":{"at":"x"}},"texte"]}','t'),)"
       "('c2','" + older + R"(',1,'{"trashedAt":null,"reserves":[]}','t'),)"
       "('c3','" + older + R"(',1,'{"trashedAt":"t","reserves":[{}]}','t'),)"
       // Reserves that are not an array hold no reserve.
       "('c4','" + older + R"(',1,'{"reserves":{"r":{}}}','t'),)"
       "('c5','" + older + R"(',1,'{"reserves":"texte"}','t'))");
  exec("INSERT INTO fiches_anomalie VALUES"
       "('f1','" + older + R"(',1,1,'{"status":"a_envoyer"}','t'),)"
       "('f2','" + older + R"(',2,1,'{"status":"ar_moe"}','t'),)"
       "('f3','" + older + R"(',3,1,'{"status":"levee"}','t'),)"
       "('f4','" + older + R"(',4,1,'{"status":"annulee"}','t'),)"
       "('f5','" + older + R"(',5,1,'{}','t'))");
  using qv::test::project_document_text;
  const auto doc_row = [&](const std::string& id, const std::string& payload) {
    return "('" + id + "','" + older + "',1,'" + payload + "','t')";
  };
  const json tools = {{"appareils", json::array({{{"dateValidite", "2025-03-09"}}, {{"dateValidite", "2025-03-10"}},
                                                 {{"dateValidite", "2025-04-09"}}, {{"dateValidite", "2025-04-10"}},
                                                 {{"dateValidite", "bientôt"}}, json::object()})}};
  const json habilitations = {
      {"habilitations", json::array({{{"suspension", "2025-03-01"}, {"finValidite", "2026-01-01"}},
                                     {{"suspension", "2025-03-20"}, {"finValidite", "2026-01-01"}}})},
      {"electriques", json::array({{{"finValidite", "2025-03-31"}}})}};
  const json old_tool = {{"appareils", json::array({{{"dateValidite", "2020-01-01"}}})}};
  exec("INSERT INTO project_documents VALUES" + doc_row("d1", project_document_text("105.01", false, {json::object(), tools})) +
       "," + doc_row("d2", project_document_text("105.00", false, {habilitations})) + "," +
       doc_row("d3", project_document_text("105.01", true, {old_tool})) + "," +
       doc_row("d4", project_document_text("105.02", false, {old_tool})) + "," +
       doc_row("d5", project_document_text("105.01", false, {nullptr})) + "," + doc_row("d6", "pas du JSON") +
       // Not a document record (no title, no author): skipped whatever its extract says.
       "," + doc_row("d7", R"({"section":"105.01","versions":[{"extract":{"appareils":[{"dateValidite":"2020-01-01"}]}}]})"));

  auto list = pj::list_projects(*state);
  ASSERT_TRUE(list) << list.error().diagnostic();
  const std::string text = qv::json::to_json(*list);
  EXPECT_EQ(text,
            R"([{"createdBy":")" + kUser + R"(","id":")" + newer +
                R"(","name":"Récent","number":"N-12","companyId":null,"status":"preparation","details":{},)"
                R"("revision":1,"sheetCount":0,"completedCount":0,"cahierCount":0,"reserveOpen":0,)"
                R"("reserveLifted":0,"role":"responsable","alertsExpired":0,"alertsSoon":0,"faOpen":0,"faTotal":0,"refusal":null},)"
                R"({"createdBy":")" + kUser + R"(","id":")" + older + R"(","name":"Ancien","number":"N-12","companyId":")" +
                kCompany +
                R"(","status":"active","details":{"a":"1","b":"2"},"revision":1,"sheetCount":2,"completedCount":1,)"
                R"("cahierCount":4,"reserveOpen":3,"reserveLifted":1,"role":"responsable","alertsExpired":2,)"
                R"("alertsSoon":3,"faOpen":2,"faTotal":3,"refusal":null}])");

  // A tombstoned project is left out; one whose details text does not read is listed with its columns, its counts
  // and the refusal of that reading.
  exec("INSERT INTO project_tombstones VALUES('" + newer + "')");
  EXPECT_EQ(pj::list_projects(*state)->size(), 1u);
  exec("UPDATE projects SET details_json='{\"a\":1}' WHERE id='" + older + "'");
  auto damaged = pj::list_projects(*state);
  ASSERT_TRUE(damaged) << damaged.error().diagnostic();
  ASSERT_EQ(damaged->size(), 1u);
  EXPECT_EQ((*damaged)[0].id, older);
  EXPECT_EQ((*damaged)[0].name, "Ancien");
  EXPECT_TRUE((*damaged)[0].details.empty());
  EXPECT_EQ((*damaged)[0].fa_total, 3);
  EXPECT_EQ((*damaged)[0].refusal, "Données illisibles.");
}

// A bound workstation lists a granted project that the gate holds back by the time alone (its stored authorisation
// ended by this clock, which runs days ahead of the platform's, or ended for good until a synchronisation) with
// its columns and counters and the words its own commands answer, and so is a project made here whose creation
// right no longer holds now or was withdrawn; a revoked, an ungranted and a tombstoned project stay out whatever
// the clock.
TEST_F(Projects, HeldBackProjectsAreListedWithTheGatesRefusal) {
  std::vector<std::string> ids;
  for (const char* name : {"Accordé", "Agent", "Révoqué", "Sans accès", "Supprimé", "Échu"}) {
    ids.push_back(create(input(name)));
    clock.advance_seconds(1);
  }
  const std::string granted = ids[0], agent = ids[1], revoked = ids[2], ungranted = ids[3], tombstoned = ids[4],
                    ended = ids[5];
  const std::int64_t t0 = clock.unix_seconds();
  // Central mode: the platform's time is this clock's at t0, the offline permit runs for 30 days.
  qv::Guard g = qv::Guard::initial(true);
  g.profile_dir = "/tmp/profil";
  g.offline_expiry = t0 + 30 * 86'400;
  g.platform_time = t0;
  g.platform_reference = true;
  g.reference_instant = clock.boot();
  ASSERT_TRUE(process.create_guard(g));
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
       "'66666666-6666-4666-8666-666666666666','dev')");
  const std::string page = std::to_string(t0 - 100) + "," + std::to_string(t0 + 86'400);
  exec("INSERT INTO project_access_state VALUES(1,1," + page + ",1)");
  const auto grant = [&](const std::string& id, int allowed, const std::string& window, const std::string& role) {
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + id + "'," + std::to_string(allowed) + ",1," + window + "," + role + ")");
  };
  grant(granted, 1, page, "'responsable'");
  grant(agent, 1, page, "'agent'");
  grant(revoked, 0, page, "NULL");
  grant(tombstoned, 1, page, "NULL");
  // Ended a day ago by the platform's time too: only a synchronisation brings it back.
  grant(ended, 1, std::to_string(t0 - 3 * 86'400) + "," + std::to_string(t0 - 86'400), "NULL");
  exec("INSERT INTO project_tombstones VALUES('" + tombstoned + "')");
  // Made here once bound, its creation not yet accepted: reached by the creation right, held back with it.
  clock.advance_seconds(1);
  const std::string made_here = create(input("Créé ici"));
  exec("INSERT INTO fiches_anomalie VALUES('f1','" + granted + R"(',1,1,'{"status":"a_envoyer"}','t'),)"
       "('f2','" + granted + R"(',2,1,'{"status":"levee"}','t'))");
  exec("INSERT INTO cahiers_vt VALUES('c1','" + granted + R"(',1,'{"reserves":[{}]}','t'))");

  struct Listed {
    std::string id;
    std::string role;
    std::optional<std::string> refusal;
  };
  const auto listing = [&]() {
    std::vector<Listed> out;
    auto list = pj::list_projects(*state);
    EXPECT_TRUE(list) << list.error().diagnostic();
    if (!list) return out;
    for (const pj::ProjectSummary& p : *list) {
      out.push_back({p.id, p.role, p.refusal});
      if (p.id == granted) {
        EXPECT_EQ(p.name, "Accordé");
        EXPECT_EQ(p.fa_open, 1);
        EXPECT_EQ(p.fa_total, 2);
        EXPECT_EQ(p.cahier_count, 1);
        EXPECT_EQ(p.reserve_open, 1);
      }
    }
    return out;
  };
  // What the project's own commands answer: its records' listing.
  const auto command_refusal = [&](const std::string& id) -> std::optional<std::string> {
    auto r = pj::list_project_records(*state, id);
    if (r) return std::nullopt;
    return r.error().message();
  };
  const std::string access(qv::guards::kProjectAccessRefusedMessage);
  const auto expect_listing = [&](const std::vector<Listed>& expected) {
    const std::vector<Listed> got = listing();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].id, expected[i].id);
      EXPECT_EQ(got[i].role, expected[i].role);
      EXPECT_EQ(got[i].refusal, expected[i].refusal);
      EXPECT_EQ(got[i].refusal, command_refusal(got[i].id));
    }
  };

  // The clock right: the ended page's project is held back with the access text, the others open.
  expect_listing({{made_here, "responsable", std::nullopt},
                  {ended, "responsable", access},
                  {agent, "agent", std::nullopt},
                  {granted, "responsable", std::nullopt}});
  const std::string json_text = qv::json::to_json(*pj::list_projects(*state));
  EXPECT_NE(json_text.find(R"("faTotal":2,"refusal":null})"), std::string::npos) << json_text;

  // The page in force withdraws the creation right: the project made here is held back with the access refusal
  // its commands answer, the granted ones stay open.
  exec("UPDATE project_access_state SET can_create=0");
  expect_listing({{made_here, "responsable", access},
                  {ended, "responsable", access},
                  {agent, "agent", std::nullopt},
                  {granted, "responsable", std::nullopt}});
  exec("UPDATE project_access_state SET can_create=1");

  // The clock 4 days 1 h ahead, within the permit: the page looks ended by this clock only.
  clock.set_wall_seconds(t0 + 1 + 97 * 3600);  // the second the last creation took, on both clocks
  const std::string ahead =
      "L’horloge de ce poste avance de 4 jours 1 h sur l’heure de la plateforme. Remettez-la à l’heure : l’accès "
      "reprend à la prochaine vérification de la connexion. Données conservées.";
  expect_listing({{made_here, "responsable", ahead},
                  {ended, "responsable", access},
                  {agent, "agent", ahead},
                  {granted, "responsable", ahead}});
  EXPECT_EQ(message(pj::list_project_records(*state, revoked)), access);
  EXPECT_EQ(message(pj::list_project_records(*state, ungranted)), access);
}

// The figures come from the kinds' rows by their keys: every key a row declares is a figure of the summary,
// every figure of the summary is counted by one row, and each lands in its own member.
TEST(ProjectFigures, EachRowsKeyIsOneFigureOfTheSummary) {
  std::vector<std::string_view> declared;
  for (const qv::database::ReplicatedKind& row : qv::database::replicated_kinds())
    for (std::string_view key : row.figures) {
      EXPECT_TRUE(pj::is_project_figure(key)) << key;
      EXPECT_EQ(std::count(declared.begin(), declared.end(), key), 0) << key << " declared twice";
      declared.push_back(key);
    }
  pj::CountedFigures figures;
  std::int64_t n = 0;
  for (std::string_view key : declared) figures[key] = ++n;
  pj::ProjectSummary summary;
  summary.revision = 77;
  pj::set_figures(summary, figures);
  EXPECT_EQ(qv::json::to_json(summary),
            R"({"createdBy":null,"id":"","name":"","number":"","companyId":null,"status":"","details":{},)"
            R"("revision":77,"sheetCount":1,"completedCount":2,"cahierCount":3,"reserveOpen":4,"reserveLifted":5,)"
            R"("role":"","alertsExpired":6,"alertsSoon":7,"faOpen":8,"faTotal":9,"refusal":null})");
  // The project's own columns are no figures; a figure no kind counted is 0.
  EXPECT_FALSE(pj::is_project_figure("revision"));
  EXPECT_FALSE(pj::is_project_figure("role"));
  pj::set_figures(summary, {});
  EXPECT_EQ(summary.sheet_count + summary.fa_total + summary.alerts_soon, 0);
}

TEST(DocumentAlerts, HabilitationSuspensionAndBounds) {
  // 10 March 2025 as days since the epoch.
  const std::int64_t today = 20157;
  auto alerts = [&](const std::string& extract) {
    std::vector<std::string> docs = {qv::test::project_document_text("105.00", false, {json::parse(extract)})};
    auto a = pj::document_alerts(docs, today);
    return std::to_string(a.expired) + "/" + std::to_string(a.soon);
  };
  EXPECT_EQ(alerts(R"({"habilitations":[{"suspension":"2025-03-01","finValidite":"2026-01-01"}]})"), "1/0");
  EXPECT_EQ(alerts(R"({"habilitations":[{"suspension":"2025-03-20","finValidite":"2026-01-01"}]})"), "0/0");
  EXPECT_EQ(alerts(R"({"habilitations":[{"suspension":"2025-03-10","finValidite":"2025-03-11"}]})"), "0/1");
  EXPECT_EQ(alerts(R"({"habilitations":[{"suspension":"mars","finValidite":"2025-02-28"}]})"), "1/0");
  EXPECT_EQ(alerts(R"({"electriques":[{"finValidite":"2025-04-09"},{"finValidite":"2025-04-10"}]})"), "0/1");
  EXPECT_EQ(alerts(R"({"electriques":{"finValidite":"2020-01-01"},"habilitations":"x"})"), "0/0");
  EXPECT_EQ(alerts(R"("texte")"), "0/0");
}

TEST_F(Projects, BoundWorkstationQueuesOneProjectOperationPerSave) {
  bind();
  pj::ProjectInput in = input();
  in.company_id = kCompany;
  in.details = map_of({{"startDate", "2025-01-01"}, {"endDate", "2025-12-31"}});
  const std::string id = create(in);
  // The local creation waiting for its first synchronisation stays reachable.
  EXPECT_EQ(message(qv::guards::require_editable_project(*db, id, clock)), "ok");
  in.id = id;
  in.revision = 1;
  in.name = "Poste 12 bis";
  EXPECT_EQ(message(pj::save_project(*state, in)), "ok");
  // A refused change queues nothing.
  EXPECT_EQ(message(pj::save_project(*state, in)), "Le chantier a changé. Rechargez-le avant de modifier.");

  auto ops = *db->query_all<std::string, std::string, std::string, std::string>(
      "SELECT kind,entity_id,project_id,request_json FROM sync_outbox ORDER BY sequence");
  ASSERT_EQ(ops.size(), 2u);
  for (const auto& [kind, entity, project, text] : ops) {
    EXPECT_EQ(kind, "project");
    EXPECT_EQ(entity, id);
    EXPECT_EQ(project, id);
    auto op = qv::protocol::operation_from_json(text);
    ASSERT_TRUE(op) << text;
    EXPECT_TRUE(qv::database::payload_is_valid(op->payload)) << text;
  }
  // Queued at the save's own time, from the same clock as the row.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox o JOIN projects p ON p.id=o.entity_id "
                  "WHERE o.created_at=p.created_at"),
            2);
  // The audit rows too: dated by the change's clock, not the system's.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events a JOIN projects p ON p.id=a.entity_id "
                  "WHERE a.action='project_saved' AND a.created_at=p.created_at"),
            2);
  auto last = *qv::protocol::operation_from_json(std::get<3>(ops[1]));
  EXPECT_EQ(last.payload.get_if<qv::protocol::Project>()->name, "Poste 12 bis");
  EXPECT_TRUE(last.dependency);

  // Without a current creation right, nothing is created.
  exec("UPDATE project_access_state SET can_create=0");
  EXPECT_EQ(message(pj::save_project(*state, input())), std::string(qv::guards::kCreationNotAllowedMessage));
  // An agent may not change the project.
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
       "VALUES('" + id + "',1,1,0,4102444800,'agent')");
  in.revision = 2;
  EXPECT_EQ(message(pj::save_project(*state, in)), std::string(qv::guards::kVtManagerOnlyMessage));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 2);
}

}  // namespace

}  // namespace unit_commands_projects_projects
