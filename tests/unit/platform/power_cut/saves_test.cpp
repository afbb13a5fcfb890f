// A save of each family under a power cut: maintenance sheets, VT books, anomaly sheets, work sheets, planning
// events, cable sheets, safety documents, battery tests, missions and sheet settings with their logo. A save answered before the cut is there after the restart, and the
// database is whole after every cut, answered or not.

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "power_cut.hpp"
#include "support/blank_records.hpp"
#include "unit/commands/companies/support.hpp"

namespace unit_platform_power_cut_saves {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::power_cut;

// Each test gives run_family two lambdas: one turns a round number into a request, the other looks
// for what the answered save left. run_family seeds one home and keeps it for the whole case, so
// rows of earlier rounds stay and a check has to recognise its own save, by the id, the revision
// or the payload in the answer. Most families create a new row per save; the VT book and the sheet
// settings save again over what an earlier round left, so finding a row would prove nothing there.
// Missions add rows by SQL in their first round, and sheet settings import a file ahead of the
// save.
const std::string kPoste = "44444444-4444-4444-8444-444444444444";

// An administrator, a project with one installation and a VT book, written before any cut.
struct Team {
  std::string project, book;
  // The book as cahier_vt_create answered it, not the blank one that was sent; the VtBook rounds
  // edit copies of it.
  json cahier;
};

// Runs the program twice, with direct SQL between the two runs. The checks are EXPECT, as ASSERT
// cannot be used in a function that returns a value: a failed step is recorded and the seed goes
// on.
Team seed(Home& home) {
  Team t;
  {
    auto p = home.start();
    EXPECT_TRUE(p->ready());
    p->ok("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
    sign_in(*p);
    t.project = p->ok("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"},
                                                 {"details", json::object()}}}});
    // The first program has ended before the SQL below writes to its database.
    EXPECT_EQ(p->stop(), 0);
  }
  // The site comes first because the installation names it by 's1'. The installation takes kPoste
  // as its id, which the maintenance and cable requests then send as posteId.
  qv::test::sql_rows(home.database(), "INSERT INTO sites VALUES('s1','" + t.project + "','{}',1,'t','t');"
                                      "INSERT INTO installations VALUES('" + kPoste + "','" + t.project +
                                          "','s1','{\"name\":\"PN 4\"}',1,'t','t')");
  auto p = home.start();
  sign_in(*p);
  const json created =
      p->ok("cahier_vt_create", {{"projectId", t.project}, {"cahier", qv::test::blank_vt_book("12", "A")}});
  // An answer without an id gives an empty string here instead of an exception; run_family stops
  // on it.
  t.book = created.value("id", "");
  t.cahier = created.value("cahier", json());
  EXPECT_EQ(p->stop(), 0);
  return t;
}

// The rounds of one family on a home seeded once: `save` builds round i's request, `kept` says whether the
// answered save is there after the restart.
void run_family(const std::string& name, const std::function<Round(Home&, const Team&, int)>& save,
                const std::function<bool(Home&, Program&, const Team&, const json&)>& kept) {
  // The lambdas passed to run_case hold references to home and team, so they can be called only
  // until this function returns.
  Home home;
  const Team team = seed(home);
  // A failed ASSERT leaves run_family only, not the calling test; the tests do nothing after this
  // call, so no round is run.
  ASSERT_FALSE(team.book.empty());
  run_case({.name = name,
            .home = [&](int) -> Home& { return home; },
            .round = [&](Home& h, int i) { return save(h, team, i); },
            .kept = [&](Home& h, Program& p, const json& saved) { return kept(h, p, team, saved); }});
}

// Tells that the row exists, not what it holds. The count comes back as text, hence the comparison
// with "1"; an id found in no row gives "0" and so false.
bool has_row(Home& home, const std::string& table, const json& saved) {
  return home.sql("SELECT count(*) FROM " + table + " WHERE id='" + saved.value("id", "") + "'") == "1";
}

TEST(PowerCut, MaintenanceSheet) {
  run_family(
      "maintenance sheet",
      [](Home&, const Team& t, int i) {
        return Round{"maintenance_save",
                    {{"projectId", t.project},
                     {"expectedRevision", 0},
                     {"sheet", {{"typeId", "bsp"}, {"posteId", kPoste}, {"repere", "P " + std::to_string(i)},
                                {"items", json::array()}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "maintenance_sheets", saved); });
}

TEST(PowerCut, VtBook) {
  run_family(
      "VT book",
      [](Home& home, const Team& t, int i) {
        // Starts from the seed's book every time, so edits do not add up: round 3 differs from the
        // seed by the title "Poste de Lyon-Vaise 3" alone.
        json cahier = t.cahier;
        cahier["header"]["title"] = "Poste de Lyon-Vaise " + std::to_string(i);
        // Read from the database, not worked out from the round number: a save cut before its
        // answer may or may not have raised the revision. std::stoll throws if the book's row is
        // gone.
        const std::int64_t revision = std::stoll(home.sql("SELECT revision FROM cahiers_vt WHERE id='" + t.book + "'"));
        return Round{"cahier_vt_save", {{"id", t.book}, {"expectedRevision", revision}, {"cahier", cahier}}};
      },
      [](Home& home, Program&, const Team& t, const json& saved) {
        // Every round saves the same row, so the stored revision has to equal the answered one. An
        // answer without a revision becomes "-1" and does not match a normal row.
        return home.sql("SELECT revision FROM cahiers_vt WHERE id='" + t.book + "'") ==
               std::to_string(saved.value("revision", -1));
      });
}

TEST(PowerCut, AnomalySheet) {
  run_family(
      "anomaly sheet",
      [](Home&, const Team& t, int) {
        // The content is the same in every round; only the id in the answer tells one sheet from
        // another.
        return Round{"fa_save",
                    {{"projectId", t.project},
                     {"expectedRevision", 0},
                     {"fa", {{"number", 0}, {"status", "a_envoyer"}, {"origin", "VT"}, {"poste", "PRS 12"},
                             {"subject", "Relais"}, {"blocking", true}, {"createdBy", "x"}, {"createdAt", "y"}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "fiches_anomalie", saved); });
}

TEST(PowerCut, WorkSheet) {
  run_family(
      "work sheet",
      [](Home&, const Team& t, int) {
        return Round{"work_sheet_save",
                    {{"projectId", t.project},
                     {"expectedRevision", 0},
                     {"doc", {{"docType", "fiche"}, {"date", "2025-03-14"}, {"lignes", json::array({"a", "b"})}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "fiches_travail", saved); });
}

TEST(PowerCut, PlanningEvent) {
  run_family(
      "planning event",
      [](Home&, const Team& t, int i) {
        return Round{"planning_save",
                    {{"projectId", t.project},
                     {"expectedRevision", 0},
                     {"event", {{"kind", "essai"}, {"title", "Essai " + std::to_string(i)}, {"start", "2026-06-01"},
                                {"end", "2026-06-02"}, {"allDay", true}, {"createdBy", "x"}, {"createdAt", "x"},
                                {"assignees", json::array()}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "planning_events", saved); });
}

TEST(PowerCut, CableSheet) {
  run_family(
      "cable sheet",
      [](Home&, const Team& t, int i) {
        return Round{"cable_save",
                    {{"projectId", t.project},
                     {"expectedRevision", 0},
                     {"cable", {{"name", "C " + std::to_string(i)}, {"posteId", kPoste}, {"state", "neuf"},
                                {"lengthM", 500}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "cable_lives", saved); });
}

TEST(PowerCut, SafetyDocument) {
  run_family(
      "safety document",
      [](Home&, const Team& t, int) {
        return Round{"safety_save",
                    {{"projectId", t.project},
                     {"expectedRevision", 0},
                     {"doc", {{"kind", "briefing"}, {"date", "2025-03-14"}, {"participants", json::array({"A", "B"})}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "safety_documents", saved); });
}

TEST(PowerCut, BatteryTest) {
  run_family(
      "battery test",
      [](Home&, const Team& t, int) {
        // The nested arrays come out as one record with one point of four numbers:
        // [{"points":[[0,12.5,3,4]]}].
        return Round{"battery_test_save",
                    {{"projectId", t.project},
                     {"expectedRevision", 0},
                     {"doc", {{"date", "2025-03-14"},
                              {"enregistrements", json::array({{{"points", json::array({json::array({0, 12.5, 3, 4})})}}})}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "battery_tests", saved); });
}

// The workstation bound to a profile and the project allowed by the platform, as missions need; each round
// gives a fiche of its own to the administrator.
TEST(PowerCut, Mission) {
  // Declared outside the lambda and captured by reference, so it keeps its value from round to
  // round, even if the std::function is copied. The rows are inserted once because all rounds
  // share one home.
  bool bound = false;
  run_family(
      "mission",
      [&](Home& home, const Team& t, int i) {
        if (!bound) {
          const std::string me = home.sql("SELECT id FROM users WHERE username='admin'");
          qv::test::sql_rows(home.database(),
                             "INSERT INTO cloud_profile_binding VALUES(1,'https://127.0.0.1','iss','sub','" + me +
                                 "','66666666-6666-4666-8666-666666666666','poste-1');"
                                 "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,"
                                 "issued_at,expires_at) VALUES('" + t.project + "',1,1,0,4102444800)");
          bound = true;
        }
        // Looked up by name because the id is made when the seed creates the account; the mission
        // uses it as both assignee and creator.
        const std::string me = home.sql("SELECT id FROM users WHERE username='admin'");
        const std::string at = "2026-03-01T10:00:00+00:00";
        return Round{"mission_save",
                    {{"projectId", t.project},
                     {"mission", {{"number", 1}, {"assignee", me}, {"assigneeName", "Alice MARTIN"},
                                  {"targets", json::array({{{"cahierId", t.book}, {"fiche", "F" + std::to_string(i)}}})},
                                  {"state", "attribuee"}, {"createdBy", me}, {"createdByName", "Alice MARTIN"},
                                  {"createdAt", at}, {"updatedAt", at}}}}};
      },
      [](Home& home, Program&, const Team&, const json& saved) { return has_row(home, "missions", saved); });
}

// The settings name a logo imported just before: both the settings row and the logo's file must be there.
TEST(PowerCut, SheetSettingsAndTheirLogo) {
  run_family(
      "sheet settings and logo",
      [](Home& home, const Team& t, int i) {
        // Round 0 passes 1, round 1 passes 2. The cast wraps at 256, so round 256 would pass 1
        // again.
        const auto png = qv::companies_test::small_png(static_cast<std::uint8_t>(i + 1));
        const fs::path file = home.path() / ("logo-" + std::to_string(i) + ".png");
        qv::companies_test::write_file(file, png);
        // Computed from the bytes just written, since the request must name the logo before the
        // import has run.
        const std::string hash = qv::sha256_hex(png);
        Round s{"maintenance_settings_save",
               {{"projectId", t.project},
                {"settings", {{"logoHash", hash}, {"footers", {{"bsp", "Bas de page " + std::to_string(i)}}}}}}};
        // Captures the path by value: the callback is called after this lambda has returned, when
        // its local variable no longer exists.
        s.before = [file](Program& p) {
          sign_in(p);
          p.ok("import_company_logo", {{"path", file.string()}});
        };
        return s;
      },
      [](Home& home, Program& p, const Team& t, const json& saved) {
        // Rounds write the settings of the same project, so the whole payload is compared, footer
        // text included. This needs the stored text to match dump() exactly: no spaces, keys in
        // sorted order.
        const bool row = home.sql("SELECT payload FROM maintenance_settings WHERE project_id='" + t.project + "'") ==
                         saved.dump();
        // Asks the restarted program for the logo itself, as a settings row that names a hash does
        // not show that the image can be read.
        const json logo = p.call("company_logo", {{"hash", saved.value("logoHash", "")}});
        EXPECT_TRUE(logo.contains("ok")) << logo.dump();
        return row && logo.contains("ok");
      });
}

}  // namespace
}  // namespace unit_platform_power_cut_saves
