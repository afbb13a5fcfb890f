// The VT book commands through the built program's ipc front in local mode: the refusals users meet,
// the revision road, the label rules, the trash and its emptying, the next edition and the history.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/time.hpp"
#include "support/blank_records.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_cahier_vt_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::find_database;
using qv::test::req;
using qv::test::sql_text;
using qv::test::TempDir;

// Same name and password as the create_admin request in SetUp, and the login that run sends by
// default: change them together.
const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};
const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};

// Gives the whole reply line of a failure, so a comparison with r.lines checks the code and the
// full message at once.
std::string error(const char* code, const std::string& message) { return qv::test::error_line(code, message); }

// The fixture book without work recorded, numbered as asked.
json book(const std::string& number, const std::string& indice) { return qv::test::blank_vt_book(number, indice); }

// Counts back from the machine's real clock. Time goes on passing between this call and the
// program's answer, so a caller needs a margin around any limit it tests.
std::string ago(std::int64_t seconds) {
  return qv::time::format_rfc3339(std::chrono::system_clock::now() - std::chrono::seconds(seconds));
}

// GoogleTest builds a new fixture for each test, so each has its own directory and database.
// Several runs in one test share that directory: what one run stores, the next one finds, but each
// run logs in again and relies on no earlier session.
class CahierVtIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = qv::test::run_ipc(dir.path(), {
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "",
                                                   ""})}}),
        req("login", kAdminLogin),
        req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"},
                                        {"details", json::object()}}}}),
    });
    // The fourth reply answers save_project and carries the project's id as a string. The checked
    // at() throws if a reply or its "ok" is absent, so a failed preparation stops here rather than
    // giving the tests an empty id.
    project = r.replies.at(3).at("ok").get<std::string>();
    db = find_database(dir.path() / "data");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs its SQL on an
    // empty path.
    ASSERT_FALSE(db.empty());
  }
  // Puts the login first, then removes its line and its reply, so that index 0 is the caller's
  // first request in both lists. The login's own answer is dropped without a check: a refused
  // login shows only through the replies that follow.
  qv::test::IpcRun run(std::vector<json> requests, const json& login = kAdminLogin) {
    requests.insert(requests.begin(), req("login", login));
    auto r = qv::test::run_ipc(dir.path(), requests);
    r.lines.erase(r.lines.begin());
    r.replies.erase(r.replies.begin());
    return r;
  }
  // Returns the "ok" object, with the book's "id" and its "cahier". The book starts at revision 1,
  // which is why a first save or trash sends expectedRevision 1. EXPECT is used because
  // GoogleTest's ASSERT macros cannot stand in a function that returns a value.
  json create(const std::string& number, const std::string& indice) {
    auto r = run({req("cahier_vt_create", {{"projectId", project}, {"cahier", book(number, indice)}})});
    EXPECT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
    return r.replies[0]["ok"];
  }
  // The value comes back as text, so the tests compare counts and revisions with strings such as
  // "0" and "2".
  std::string count(const std::string& sql) { return sql_text(db, sql); }

  TempDir dir;
  std::string project;
  fs::path db;
};

TEST_F(CahierVtIpc, AnAgentCannotCreate) {
  // The grant is written straight into the database. With it the listing below answers the role
  // "agent" for a user whose local role is technician, so the project role is what decides here.
  qv::test::sql_rows(db, "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                         "expires_at,role) VALUES('" + project + "',1,1,0,0,'agent')");
  // The listing goes in the same run to show that the agent still reads the project: only the
  // creation is closed to him.
  auto r = run({req("cahier_vt_create", {{"projectId", project}, {"cahier", book("12", "A")}}),
                req("cahier_vt_list", {{"projectId", project}})},
               kTechLogin);
  ASSERT_EQ(r.lines[0],
            error("Forbidden", "Seul le responsable VT du chantier crée un cahier ou son édition suivante."));
  EXPECT_EQ(r.replies[1]["ok"]["canCreate"], false);
  EXPECT_EQ(r.replies[1]["ok"]["role"], "agent");
  // The refusal must come before any write, so no book row may remain.
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), "0");
}

// Revisions through the run: the creation gives 1, the save expecting 0 is refused and leaves 1,
// the save expecting 1 gives 2, and the malformed last save leaves 2.
TEST_F(CahierVtIpc, SavesFollowTheRevisionAndNumbersIgnoreLetterCase) {
  const json created = create("12", "A");
  const std::string id = created["id"];
  json edited = created["cahier"];
  edited["header"]["title"] = "Poste de Lyon-Vaise";
  auto r = run({
      req("cahier_vt_save", {{"id", id}, {"expectedRevision", 0}, {"cahier", edited}}),
      req("cahier_vt_save", {{"id", id}, {"expectedRevision", 1}, {"cahier", edited}, {"seenActs", nullptr}}),
      req("cahier_vt_create", {{"projectId", project}, {"cahier", book("12", "a")}}),
      req("cahier_vt_create", {{"projectId", project}, {"cahier", book(" 12 ", "B")}}),
      req("cahier_vt_save", {{"id", id}, {"expectedRevision", 2}, {"cahier", 3}}),
  });
  // The stale save changes nothing, which is what lets the next request succeed with
  // expectedRevision 1 and the same content.
  EXPECT_EQ(r.lines[0], error("Validation", "Le cahier a été modifié ailleurs : rechargez-le avant de continuer. "
                                            "Votre saisie n’a pas été enregistrée."));
  EXPECT_EQ(r.replies[1]["ok"]["revision"], 2);
  EXPECT_EQ(r.replies[1]["ok"]["cahier"]["header"]["title"], "Poste de Lyon-Vaise");
  // The pair 12 and "a" meets the existing 12 and "A": letter case does not make a new label.
  EXPECT_EQ(r.lines[2], error("Validation", "Ce numéro de cahier VT existe déjà sur ce chantier. Changez le numéro "
                                            "ou l’indice."));
  // The same number with another indice is another book, so " 12 " with "B" is accepted beside 12
  // with "A".
  EXPECT_TRUE(r.replies[3].contains("ok")) << r.lines[3];
  // The revision sent is the current one, so only the number 3 in place of a book can cause this
  // refusal. The prefix alone is compared, since the rest of the text details the type error.
  EXPECT_TRUE(r.replies[4]["error"].get<std::string>().starts_with("invalid args `cahier` for command `cahier_vt_save`"))
      << r.lines[4];
  // One event for the creation and one for the accepted save; the stale and the malformed saves
  // add none.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events WHERE cahier_id='" + id + "'"), "2");
  EXPECT_EQ(count("SELECT revision FROM cahiers_vt WHERE id='" + id + "'"), "2");
}

// The label is the number, a hyphen and the indice: 12 and "A" give "12-A". Letter case counts
// here, unlike in the duplicate check, so "12-a" is refused, while the spaces around " 12-A " are
// ignored. The first refusal leaves revision 1, so the second request can expect it too.
TEST_F(CahierVtIpc, TrashNeedsTheExactLabel) {
  const std::string id = create("12", "A")["id"];
  auto r = run({
      req("cahier_vt_trash", {{"id", id}, {"expectedRevision", 1}, {"confirmation", "12-a"}}),
      req("cahier_vt_trash", {{"id", id}, {"expectedRevision", 1}, {"confirmation", " 12-A "}}),
      req("cahier_vt_history", {{"id", id}}),
  });
  EXPECT_EQ(r.lines[0], error("Validation", "Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été "
                                            "supprimé."));
  // Moving a book to the trash is a revision like a save, from 1 to 2, and the full 30 days remain
  // just after it.
  EXPECT_EQ(r.replies[1]["ok"]["revision"], 2);
  EXPECT_EQ(r.replies[1]["ok"]["daysLeft"], 30);
  // Two attempts were made but only the accepted one is audited.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.trashed' AND entity_id='" + id + "'"),
            "1");
  const json& history = r.replies[2]["ok"];
  // Fatal, because indexing a const json array past its end is undefined behaviour. The entries
  // run from the oldest revision to the newest.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["revision"], 1);
  EXPECT_EQ(history[0]["trashed"], false);
  EXPECT_EQ(history[1]["revision"], 2);
  EXPECT_EQ(history[1]["trashed"], true);
  // The trash is a mark beside the state, not a state of its own: the trashed book still reads
  // "preparation".
  EXPECT_EQ(history[1]["state"], "preparation");
}

TEST_F(CahierVtIpc, NewEditionsRaiseTheIndice) {
  // An indice that reads as a number goes up by one and loses its leading zero or sign: "07" gives
  // "8", "+4" gives "5". An empty one gives "1". Other text gets "-1" added at its end, so "B-1"
  // becomes "B-1-1" and not "B-2". The last case passes the largest 32-bit unsigned value without
  // wrapping to 0.
  const std::pair<const char*, const char*> cases[] = {
      {"", "1"}, {"07", "8"}, {"+4", "5"}, {"A", "A-1"}, {"B-1", "B-1-1"}, {"4294967295", "4294967296"}};
  int n = 0;
  for (const auto& [indice, next] : cases) {
    // Each case takes its own number, E1 to E6, so that no case can meet the duplicate check
    // because of another.
    const std::string id = create("E" + std::to_string(++n), indice)["id"];
    auto r = run({req("cahier_vt_new_edition", {{"id", id}})});
    ASSERT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
    EXPECT_EQ(r.replies[0]["ok"]["cahier"]["header"]["indice"], next) << indice;
    // The new edition keeps the id of the book it was made from, which links the two.
    EXPECT_EQ(r.replies[0]["ok"]["cahier"]["previousEdition"], id);
  }
}

TEST_F(CahierVtIpc, TheListingEmptiesTheTrashAfterThirtyDays) {
  const std::string expired = create("1", "")["id"];
  const std::string kept = create("2", "")["id"];
  // Trashed well past, and well within, the 30 days (the exact second is tested in process).
  qv::test::sql_rows(db, "UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt','" + ago(2'592'000 + 120) +
                             "') WHERE id='" + expired + "';UPDATE cahiers_vt SET payload=json_set(payload,"
                             "'$.trashedAt','" + ago(2'592'000 - 120) + "') WHERE id='" + kept + "'");
  // No request asks for a purge: the listing itself removes the expired book, before it builds the
  // trash it answers.
  auto r = run({req("cahier_vt_list", {{"projectId", project}})});
  ASSERT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
  const json& trash = r.replies[0]["ok"]["trash"];
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0]["id"], kept);
  // Less than two minutes are left to this book and it still shows 1, so a day that has begun
  // counts as a whole one.
  EXPECT_EQ(trash[0]["daysLeft"], 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt WHERE id='" + expired + "'"), "0");
  // The history goes with the book; only the audit line checked next still tells of it. That line
  // has no user, although an administrator's listing set off the purge.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events WHERE cahier_id='" + expired + "'"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged' AND user_id IS NULL"), "1");
  // Local users other than readers, by first name.
  EXPECT_EQ(r.replies[0]["ok"]["people"].size(), 2u);
  EXPECT_EQ(r.replies[0]["ok"]["people"][0]["name"], "Alice Martin");
}

TEST_F(CahierVtIpc, SharedWorkAndPhotosThroughTheProgram) {
  // Shared work cannot start, signed in or not.
  const json start = {{"type", "start"}, {"data", {{"snapshot", book("12", "A")}}}};
  // Sent without run, hence without a login, and "x" names no book as none exists yet. The answer
  // is still the one about the retired mode, so neither the session nor the book decides it.
  auto anonymous = qv::test::run_ipc(dir.path(), {req("cahier_vt_act", {{"id", "x"}, {"action", start}})});
  EXPECT_EQ(anonymous.lines[0], error("Validation", "Le mode travail partagé a été retiré. Pointez directement dans "
                                                    "les fiches de VT."));

  const json created = create("12", "A");
  const std::string id = created["id"];
  json edited = created["cahier"];
  // The photos below name "res-1", which the book holds only once the first save of the run is
  // accepted. That save must therefore stay ahead of them.
  edited["reserves"] = json::array({{{"id", "res-1"}, {"number", 1}, {"identification", "Câble abîmé"},
                                     {"observations", ""}, {"lift", nullptr}}});
  json png = json::array({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});
  // Takes any JSON as bytes, so the same request serves both the malformed values and the real
  // picture.
  auto photo = [&](json bytes) {
    return req("cahier_vt_photo_add", {{"cahierId", id}, {"reserveId", "res-1"}, {"name", "vue.png"},
                                       {"mime", "image/png"}, {"bytes", std::move(bytes)}});
  };
  auto r = run({
      req("cahier_vt_save", {{"id", id}, {"expectedRevision", 1}, {"cahier", edited}}),
      req("cahier_vt_collaboration", {{"id", id}}),
      req("cahier_vt_act", {{"id", id}, {"action", {{"type", "withdraw"}, {"data", 3}}}}),
      photo(json::array({1, 256})),
      photo(json::array({1, -1})),
      photo(json::array({1, 2.5})),
      photo("AQI="),
      photo(png),
  });
  ASSERT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
  const json& view = r.replies[1]["ok"];
  // The exact number of keys is fixed, so a key added to or dropped from this view fails here.
  // Targets are still listed although shared work is off.
  EXPECT_EQ(view.size(), 12u) << r.lines[1];
  EXPECT_EQ(view["enabled"], false);
  EXPECT_FALSE(view["targets"].empty());
  EXPECT_TRUE(r.replies[2]["error"].get<std::string>().starts_with("invalid args `action` for command `cahier_vt_act`"))
      << r.lines[2];
  // Replies 3 to 6 answer the four bad photos: 256 and -1 lie outside a byte, 2.5 is not an
  // integer, and a string stands where an array is required.
  for (std::size_t i = 3; i < 7; ++i)
    EXPECT_NE(r.lines[i].find("invalid args `bytes` for command `cahier_vt_photo_add`"), std::string::npos)
        << r.lines[i];
  ASSERT_TRUE(r.replies[7].contains("ok")) << r.lines[7];
  const std::string photo_id = r.replies[7]["ok"]["id"];
  EXPECT_EQ(r.replies[7]["ok"]["name"], "vue.png");

  auto read = run({req("cahier_vt_photo", {{"id", photo_id}}), req("cahier_vt_purge_summary", {{"id", id}})});
  // The photo is read back in a new run, so it comes from what was stored. Eleven bytes make three
  // groups of three and two left over, hence sixteen base64 characters with one "=" at the end.
  EXPECT_EQ(read.replies[0]["ok"], "data:image/png;base64,iVBORw0KGgoBAgM=");
  // One photo only: the four refused requests stored nothing.
  EXPECT_EQ(read.replies[1]["ok"], json({{"fiches", 0}, {"photos", 1}, {"reserves", 1}}));
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos"), "1");
}

}  // namespace

namespace {

// The purge and the presence through the program on an unbound workstation: the purge erases here alone,
// the presence stops before any network exchange, and their arguments are read by the router.
TEST_F(CahierVtIpc, PurgeAndPresenceOnAnUnboundWorkstation) {
  const std::string id = create("12", "A")["id"];
  // The order counts: the purge without confirmation must find the book still there, and the last
  // request repeats the accepted one once the book is gone.
  auto r = run({
      req("cahier_vt_presence", {{"id", id}, {"target", "f1"}, {"reserve", false}}),
      req("cahier_vt_presence", {{"id", id}, {"reserve", "oui"}}),
      req("cahier_vt_presence", {{"id", id}, {"target", nullptr}, {"reserve", true}}),
      req("cahier_vt_purge", {{"id", id}}),
      req("cahier_vt_purge", {{"id", id}, {"confirmation", "12-A"}}),
      req("cahier_vt_purge", {{"id", id}, {"confirmation", "12-A"}}),
  });
  EXPECT_TRUE(r.replies[0]["error"].get<std::string>().starts_with(
      "invalid args `target` for command `cahier_vt_presence`: "))
      << r.lines[0];
  EXPECT_TRUE(r.replies[1]["error"].get<std::string>().starts_with(
      "invalid args `reserve` for command `cahier_vt_presence`: "))
      << r.lines[1];
  // Here both arguments are well formed, a null target included, so the request gets past their
  // reading and fails later, with a message that does not name the cause.
  EXPECT_EQ(r.lines[2], error("Storage", "Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(r.replies[3]["error"], "invalid args `confirmation` for command `cahier_vt_purge`: command cahier_vt_purge "
                                   "missing required key confirmation");
  EXPECT_EQ(r.lines[4], R"({"ok":null})");
  EXPECT_TRUE(r.replies[5].contains("error")) << r.lines[5];
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), "0");
  // The purge leaves one record under the book's id after its row is gone, and the repeated
  // request, which fails, adds no second one.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_purges WHERE id='" + id + "'"), "1");
}

// The purge asks the role on the book's project alone: on a workstation bound to no account every local user
// manages its projects, a reader included, while an agent's grant refuses it whatever the local role.
TEST_F(CahierVtIpc, ThePurgeAsksTheProjectRoleAlone) {
  const std::string id = create("12", "A")["id"];
  const json reader_login = {{"username", "mlecteur"}, {"password", "mot de passe de Marc"}};
  run({req("create_user", {{"input", json::array({"Marc", "Lecteur", "mlecteur", "mot de passe de Marc", "reader", "",
                                                  ""})}})});
  // The book was never put in the trash and no revision is sent: the role and the exact label are
  // enough to purge.
  auto r = run({req("cahier_vt_purge", {{"id", id}, {"confirmation", "12-A"}})}, reader_login);
  EXPECT_EQ(r.lines[0], R"({"ok":null})");
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), "0");

  // The second book is created while the project has no grant. From the insert on, the only thing
  // that differs from the accepted purge above is that grant.
  const std::string other = create("13", "A")["id"];
  qv::test::sql_rows(db, "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                         "expires_at,role) VALUES('" + project + "',1,1,0,0,'agent')");
  r = run({req("cahier_vt_purge", {{"id", other}, {"confirmation", "13-A"}})}, reader_login);
  EXPECT_EQ(r.lines[0], error("Session", "Seuls le responsable VT du chantier et un administrateur peuvent supprimer "
                                         "définitivement un cahier."));
  // The first book is gone and the second is intact, so the refusal erased nothing.
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), "1");
}

}  // namespace

}  // namespace unit_commands_cahier_vt_ipc
