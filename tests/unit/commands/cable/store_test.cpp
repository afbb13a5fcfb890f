// The cable-life sheet, type and settings commands and the operations the sync engine calls, on a migrated
// in-memory database with a signed-in technician.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/cable/cable.hpp"
#include "domain/json/json.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "protocol/cable/rules.hpp"
#include "protocol/envelope.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_cable_store {
namespace {

using nlohmann::json;
namespace cb = qv::commands::cable;
namespace pc = qv::protocol::cable;

// Ids are UUID-shaped where the sync code needs it: several tests pass kProject and kAccount to
// Uuid::parse and dereference the result unchecked. kUser is the author a save records while no
// profile is bound.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOther = "22222222-2222-4222-8222-222222222222";
const std::string kPoste = "44444444-4444-4444-8444-444444444444";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";

// Reads the error only on failure and turns success into "ok", so that a table of cases can hold
// refusals and accepted calls in one expected column.
template <class T>
std::string message(const qv::Result<T>& r) {
  return r ? "ok" : r.error().message();
}

// Fills just what a local save insists on: a name, a known state and a poste that SetUp stored.
// Author, times and centre stay at their defaults, so a test that needs them sets them itself.
pc::FicheVieCable sheet(std::string name, std::string poste = kPoste) {
  pc::FicheVieCable s;
  s.name = std::move(name);
  s.state = "neuf";
  s.poste_id = std::move(poste);
  return s;
}

// The base class supplies the database, the session state and the clock. This one adds two active
// projects, one poste with two centres, and short ways to save and read sheets.
class Cable : public qv::maps_test::SignedIn {
 protected:
  // The base SetUp has to run first, because the inserts below already use its db.
  void SetUp() override {
    SignedIn::SetUp();
    // kOther is as active as kProject but owns no poste. It serves to show that sheets, history
    // and synchronisation stay within their own project.
    for (const auto& [id, status] : {std::pair{kProject, "active"}, std::pair{kOther, "active"}}) {
      ASSERT_TRUE(db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,"
                              "updated_at) VALUES(?1,'Chantier','N1',?2,'{}',?3,'t','t')",
                              id, status, kUser));
    }
    // The stray spaces are deliberate: a saved sheet must carry "PN 4" and "Centre A", trimmed.
    // Centre c2 has an id and no name.
    ASSERT_TRUE(db->execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
                            "VALUES(?1,?2,?3,'t','t')",
                            kPoste, kProject,
                            R"({"name":"  PN 4 ","centres":[{"id":"c1","n":" Centre A "},{"id":"c2"}]})"));
  }

  // Ties the database to kAccount, after which changes go to the outbox and kAccount replaces
  // kUser as the author. The grant goes to kProject alone, and a bound profile refuses a project
  // without one, so kOther stays closed. A test calls this at the moment it wants queueing to
  // start.
  void bind() {
    ASSERT_TRUE(db->execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,"
                            "'66666666-6666-4666-8666-666666666666','dev')",
                            kAccount));
    ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                            "expires_at,role) VALUES(?1,1,1,0,4102444800,'responsable')",
                            kProject));
  }

  // Without an id and with revision 0 this creates a sheet; with an id, the revision must be the
  // stored one. It uses EXPECT because ASSERT cannot leave a function that returns a value. A
  // failure yields a null json, on which the caller's next at() throws.
  json save_ok(pc::FicheVieCable s, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0) {
    auto r = cb::cable_save(*state, kProject, std::move(id), revision, std::move(s));
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? *r : json();
  }
  // Reads the payload column directly, past the commands, so a test sees what was written and not
  // what a command returned. The row must exist and must read as a sheet.
  pc::FicheVieCable stored(const std::string& id) {
    return *qv::json::from_json<pc::FicheVieCable>(
        *db->query_row<std::string>("SELECT payload FROM cable_lives WHERE id=?1", id));
  }
  // The data that accompanies a received sheet: its id, project, author id, author name and time
  // of acceptance. The author's name is the one the history later shows.
  cb::ReceivedCable received(const std::string& id) {
    return {id, kProject, "77777777-7777-4777-8777-777777777777", "Équipe Nord", "2026-05-01T10:00:00+00:00"};
  }
};

TEST_F(Cable, SaveTwiceListHistoryAndDelete) {
  pc::FicheVieCable first = sheet(" Câble 12 ");
  // The author and the deleted mark are not the caller's to set: the save below must answer with
  // kUser and no "deleted" key.
  first.created_by = "quelqu’un d’autre";
  first.deleted = true;
  first.length_m = 500.0;
  const json saved = save_ok(first);
  const std::string id = saved.at("id");
  EXPECT_EQ(saved.at("revision"), 1);
  // For the same 500 m the figure is 200 while the cable is "neuf" and falls to 20 once the second
  // save makes it "en_service".
  EXPECT_EQ(saved.at("admissibleMohm"), 200.0);
  const json& cable = saved.at("cable");
  EXPECT_EQ(cable.at("name"), "Câble 12");
  EXPECT_EQ(cable.at("poste"), "PN 4");
  EXPECT_EQ(cable.at("createdBy"), kUser);
  EXPECT_FALSE(cable.contains("deleted"));
  EXPECT_EQ(cable.at("createdAt"), qv::time::format_rfc3339(clock.wall()));

  // The edit starts from the stored sheet because the save compares the author and creation time
  // with the stored ones and refuses a difference.
  pc::FicheVieCable again = stored(id);
  again.state = "en_service";
  again.track = "V1";
  // Without this step both saves would bear the same time, and the savedAt check below could not
  // tell the second entry from the first.
  clock.advance(std::chrono::seconds(60));
  const json second = save_ok(again, id, 1);
  EXPECT_EQ(second.at("revision"), 2);
  EXPECT_EQ(second.at("admissibleMohm"), 20.0);
  // The second save moved the sheet to revision 2, so the same call with revision 1 is now stale.
  // It must be refused before anything is written, as the count of audit events confirms further
  // down.
  EXPECT_EQ(message(cb::cable_save(*state, kProject, id, 1, again)),
            "La fiche câble a été modifiée ailleurs : rechargez-la avant de continuer.");

  auto history = cb::cable_history(*state, kProject, id);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 2u);
  // The newest entry comes first, so index 0 is revision 2 and index 1 is the creation.
  EXPECT_EQ((*history)[0].at("revision"), 2);
  EXPECT_EQ((*history)[0].at("savedAt"), qv::time::format_rfc3339(clock.wall()));
  EXPECT_FALSE((*history)[0].at("changes").empty());
  EXPECT_EQ((*history)[1].at("changes"), json::array({"Fiche créée"}));
  // The history is filtered by project as well as by sheet: asking through another project gives
  // an empty list, not an error.
  EXPECT_EQ(cb::cable_history(*state, kOther, id)->size(), 0u);

  // Saved out of order on purpose. Plain byte order would give "A", "Câble 12", "b"; the expected
  // "A", "b", "Câble 12" shows that the list ignores the case of letters.
  save_ok(sheet("b"));
  save_ok(sheet("A"));
  auto list = cb::cable_list(*state, kProject);
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& item : list->at("items")) names.push_back(item.at("cable").at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "Câble 12"}));
  EXPECT_EQ(list->at("me"), kUser);
  EXPECT_EQ(list->at("role"), "responsable");
  EXPECT_EQ(list->at("canManage"), true);
  // A new database already holds 17 types, and the settings come with all 13 keys although none
  // were ever saved.
  EXPECT_EQ(list->at("types").size(), 17u);
  EXPECT_EQ(list->at("settings").size(), 13u);

  // A deletion checks the revision just as a save does: 1 is stale, 2 is current.
  EXPECT_EQ(message(cb::cable_delete(*state, kProject, id, 1)),
            "La fiche câble a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  EXPECT_EQ(message(cb::cable_delete(*state, kProject, id, 2)), "ok");
  // The history goes with its sheet. The two sheets left are "b" and "A".
  EXPECT_EQ(count("SELECT count(*) FROM cable_life_history WHERE cable_id='" + id + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cable_lives"), 2);
  // Four saves succeeded: two of "Câble 12", then "b" and "A". The stale one left no event.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cable.save' AND entity_type='cable_life'"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cable.delete'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);  // no central profile bound
}

TEST_F(Cable, RefusalsLeaveNothingBehind) {
  const json kept = save_ok(sheet("Câble 12"));
  const std::string id = kept.at("id");
  const std::string other_id = "x1";
  // Written directly, so this sheet has neither history nor audit event. The final counts rely on
  // that: two sheets, but one history row and one event.
  ASSERT_TRUE(db->execute("INSERT INTO cable_lives VALUES(?1,?2,'Ailleurs',1,?3,'t')", other_id, kOther,
                          qv::json::to_json(sheet("Ailleurs"))));
  // Takes the sheet by value and returns the changed copy, so a case can alter one field inline
  // without touching the others.
  auto with = [](pc::FicheVieCable s, auto change) {
    change(s);
    return s;
  };
  // Each case breaks one rule. "other project first" also passes revision 7 against a stored 1, so
  // its message shows that the project is checked before the revision. In "name clash" the name is
  // trimmed, then matches "Câble 12" without regard to the case of C. An empty id is not the same
  // as no id: it is looked up and not found.
  struct Case {
    const char* what;
    std::optional<std::string> id;
    std::int64_t revision;
    pc::FicheVieCable cable;
    std::string expected;
  } cases[] = {
      {"unknown poste", std::nullopt, 0, sheet("C2", "nowhere"), std::string(cb::kNoPosteMessage)},
      {"no poste", std::nullopt, 0, sheet("C2", ""), std::string(cb::kNoPosteMessage)},
      {"empty id", std::string(), 0, sheet("C2"), "Fiche câble introuvable."},
      {"other project first", other_id, 7, sheet("C2"), "Fiche câble d’un autre chantier."},
      {"name clash", std::nullopt, 0, sheet(" câble 12"), "Le câble « câble 12 » existe déjà sur ce chantier."},
      {"unknown centre", std::nullopt, 0, with(sheet("C2"), [](auto& s) { s.centre_id = "zz"; }),
       std::string(cb::kNoCentreMessage)},
      {"slash", std::nullopt, 0, sheet("A/B"),
       "Fiche câble invalide : identification du câble : « / » et « \\ » interdits."},
      {"creation time changed", id, 1,
       with(stored(id), [](auto& s) { s.created_at = "2020-01-01T00:00:00+00:00"; }),
       "Fiche incohérente : rechargez les câbles du chantier."},
      {"author changed", id, 1, with(stored(id), [](auto& s) { s.created_by = "99999999-9999-4999-8999-999999999999"; }),
       "Fiche incohérente : rechargez les câbles du chantier."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(cb::cable_save(*state, kProject, c.id, c.revision, c.cable)), c.expected) << c.what;
  }
  // Still the kept sheet and the one of the other project, with the single history row and audit
  // event of the first save.
  EXPECT_EQ(count("SELECT count(*) FROM cable_lives"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM cable_life_history"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action LIKE 'cable.%'"), 1);

  // ASCII letters fold, others do not; a sheet keeps its own name in another case.
  save_ok(sheet("CÂBLE 12"));
  // "CâBLE 12" folds to "câble 12", which is this sheet's own old name and so no clash. The sheet
  // saved just above folds to "cÂble 12", since Â is not ASCII, and remains a different name.
  save_ok(with(stored(id), [](auto& s) { s.name = "CâBLE 12"; }), id, 1);

  // The sheet "C3" is valid in itself, so the refusal can come from the project's status alone.
  ASSERT_TRUE(db->execute("UPDATE projects SET status='archived' WHERE id=?1", kProject));
  EXPECT_EQ(message(cb::cable_save(*state, kProject, std::nullopt, 0, sheet("C3"))),
            "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // The project is reopened first, so that the next refusal is due to the reader's role and not to
  // the status.
  ASSERT_TRUE(db->execute("UPDATE projects SET status='active' WHERE id=?1", kProject));
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  EXPECT_EQ(message(cb::cable_save(*state, kProject, std::nullopt, 0, sheet("C3"))),
            "Le compte lecteur est en consultation seule.");
  // A reader may still list the sheets; the list tells the page that editing is off.
  EXPECT_EQ(cb::cable_list(*state, kProject)->at("canEdit"), false);
  // A project this workstation does not hold lists no sheet.
  EXPECT_EQ(cb::cable_list(*state, "99999999-9999-4999-8999-999999999999")->at("items"), nlohmann::json::array());
  // Even reading needs an open session.
  sign_out();
  EXPECT_EQ(message(cb::cable_list(*state, kProject)), "Session verrouillée. Connectez-vous pour continuer.");
}

// Named by the list and the history, never skipped; a change of it is refused and writes nothing.
TEST_F(Cable, AnUnreadableStoredSheetIsReportedNotSkipped) {
  // A readable sheet beside the broken one, to show that one bad row does not cost the list its
  // good ones.
  save_ok(sheet("Lisible"));
  // The payload is valid JSON but has only a name, so it does not read as a sheet. The name column
  // still holds "Illisible".
  ASSERT_TRUE(db->execute("INSERT INTO cable_lives VALUES('bad',?1,'Illisible',1,'{\"name\":\"Illisible\"}','t')",
                          kProject));
  ASSERT_TRUE(db->execute("INSERT INTO cable_life_history VALUES('bad',1,'[]','u','U','t')"));
  auto list = cb::cable_list(*state, kProject);
  ASSERT_TRUE(list) << list.error().message();
  // The broken row is left out of "items" and named under "unreadable" with its id and the reason.
  EXPECT_EQ(list->at("items").size(), 1u);
  EXPECT_EQ(list->at("unreadable"), nlohmann::json::parse(R"([{"id":"bad","refusal":"Fiche câble locale illisible."}])"));
  // Id, project and revision are all right here, so what stops the save and the deletion is the
  // stored payload that cannot be read.
  EXPECT_EQ(message(cb::cable_save(*state, kProject, "bad", 1, sheet("Illisible"))), "Fiche câble locale illisible.");
  EXPECT_EQ(message(cb::cable_delete(*state, kProject, "bad", 1)), "Fiche câble locale illisible.");
  // The call succeeds as a whole. The entry keeps what its row can still tell, such as revision,
  // author and time, and carries the refusal beside it.
  auto history = cb::cable_history(*state, kProject, "bad");
  ASSERT_TRUE(history) << history.error().message();
  EXPECT_EQ(*history, nlohmann::json::parse(R"([{"changes":[],"refusal":"Fiche câble locale illisible.","revision":1,)"
                                            R"("savedAt":"t","savedBy":"U"}])"));
  EXPECT_EQ(count("SELECT count(*) FROM cable_lives"), 2);
}

TEST_F(Cable, CentreNamesComeFromThePosteAndAVanishedCentreStaysOnItsSheet) {
  pc::FicheVieCable s = sheet("C1");
  // The id is trimmed to "c1" and the typed centre name is discarded: the stored name is looked up
  // in the poste and becomes "Centre A".
  s.centre_id = " c1 ";
  s.centre = "typed by the page";
  const std::string id = save_ok(s).at("id");
  EXPECT_EQ(stored(id).centre_id, "c1");
  EXPECT_EQ(stored(id).centre, "Centre A");

  // The poste loses all its centres. A sheet that keeps its old centre_id can still be saved, with
  // the centre name it already had.
  ASSERT_TRUE(db->execute("UPDATE installations SET fields_json='{\"name\":\"PN 4\",\"centres\":[]}'"));
  save_ok(stored(id), id, 1);
  EXPECT_EQ(stored(id).centre, "Centre A");
  // Changing to another centre is checked against the poste as it is now. c2 existed at first but
  // is gone, so it is refused, and the sheet stays at revision 2 for the next save.
  pc::FicheVieCable moved = stored(id);
  moved.centre_id = "c2";
  EXPECT_EQ(message(cb::cable_save(*state, kProject, id, 2, moved)), std::string(cb::kNoCentreMessage));
  // An id of spaces trims to nothing, which means no centre. The name is emptied too, so the "x"
  // sent with it is not kept.
  moved.centre_id = "  ";
  moved.centre = "x";
  save_ok(moved, id, 2);
  EXPECT_EQ(stored(id).centre, "");

  // A name held as a number is not a text: the read fails as storage.
  ASSERT_TRUE(db->execute("UPDATE installations SET fields_json='{\"name\":12}'"));
  // The kind is compared and not the text, because what matters is that this counts as a storage
  // failure and not as a bad entry by the user.
  EXPECT_EQ(cb::cable_save(*state, kProject, std::nullopt, 0, sheet("C9")).error().kind(),
            qv::ErrorKind::Storage);
}

TEST_F(Cable, AgentsSaveButNeitherDeleteNorSetSettings) {
  // No profile is bound here, and the grant's role applies all the same. Without any grant the
  // list gives "responsable", as the first test shows.
  ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                          "expires_at,role) VALUES(?1,1,1,0,4102444800,'agent')",
                          kProject));
  const std::string id = save_ok(sheet("C1")).at("id");
  const json list = *cb::cable_list(*state, kProject);
  EXPECT_EQ(list.at("role"), "agent");
  EXPECT_EQ(list.at("canEdit"), true);
  EXPECT_EQ(list.at("canManage"), false);
  // The revision is the current one, so the refusal rests on the role alone.
  auto refused = cb::cable_delete(*state, kProject, id, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(refused.error().message(),
            "La suppression d’une fiche de vie câble est réservée au responsable VT du chantier.");
  EXPECT_EQ(message(cb::cable_settings_save(*state, kProject, {})),
            std::string(qv::guards::kVtManagerOnlyMessage));
  // The refused deletion left the sheet in place.
  EXPECT_EQ(count("SELECT count(*) FROM cable_lives"), 1);
}

// The tombstone keeps what names the cable (its poste and centre among them) and empties the rest.
TEST_F(Cable, BoundSavesQueueTheSheetAndDeletesItsTombstone) {
  // Binding comes before the save, so that the sheet is queued and its author is the account from
  // the start.
  bind();
  // Fields beyond the cable's identity are filled in so that the tombstone has something to empty.
  pc::FicheVieCable full = sheet("C1");
  full.centre_id = "c1";
  full.sheet_number = "F-12";
  full.length_m = 120;
  full.track = "V1";
  full.pk_km = 12.5;
  full.laid_on = "2026-05-01";
  full.schema = "S-4";
  full.observations = "Gaine fendue au PK 12";
  const std::string id = save_ok(full).at("id");
  // Taken now because the deletion removes the row, while the expected tombstone needs its poste
  // name and creation time. The two checks that follow make sure centre and track were really
  // stored; otherwise their presence or absence in the tombstone would prove nothing.
  const pc::FicheVieCable before = stored(id);
  ASSERT_EQ(before.centre, "Centre A");
  ASSERT_EQ(before.track, "V1");
  auto texts = *db->query_all<std::string>(
      "SELECT request_json FROM sync_outbox WHERE kind='fiche_vie_cable' AND entity_id=?1 ORDER BY sequence", id);
  ASSERT_EQ(texts.size(), 1u);
  auto op = qv::protocol::operation_from_json(texts[0]);
  ASSERT_TRUE(op);
  const auto* queued = op->payload.get_if<qv::protocol::FicheVieCable>();
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->created_by, kAccount);  // the bound account is the actor
  // What is sent is the sheet as stored, after trimming and lookup, not as the caller passed it.
  EXPECT_EQ(*queued, stored(id));

  // An operation already rejected must not linger beside the deletion: it has to end as
  // "superseded", counted below, while a new pending operation carries the tombstone.
  ASSERT_TRUE(db->execute("UPDATE sync_outbox SET status='rejected'"));
  EXPECT_EQ(message(cb::cable_delete(*state, kProject, id, 1)), "ok");
  texts = *db->query_all<std::string>(
      "SELECT request_json FROM sync_outbox WHERE entity_id=?1 AND status='pending'", id);
  ASSERT_EQ(texts.size(), 1u);
  op = qv::protocol::operation_from_json(texts[0]);
  ASSERT_TRUE(op);
  const auto* tombstone = op->payload.get_if<qv::protocol::FicheVieCable>();
  ASSERT_NE(tombstone, nullptr);
  // Built from an empty sheet, so every field not set here must be back at its default in the
  // tombstone. The comparison goes through JSON, which also shows that emptied fields are written
  // just as in a blank sheet.
  pc::FicheVieCable expected;
  expected.name = "C1";
  expected.poste_id = kPoste;
  expected.poste = before.poste;
  expected.centre_id = "c1";
  expected.centre = "Centre A";
  expected.state = "neuf";
  expected.created_by = kAccount;
  expected.created_at = before.created_at;
  expected.deleted = true;
  EXPECT_EQ(qv::json::to_json(*tombstone), qv::json::to_json(expected));
  // The reduced sheet must still pass the payload rules, since it travels as an ordinary operation
  // of the same kind.
  EXPECT_TRUE(qv::database::payload_is_valid(op->payload));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='superseded'"), 1);
  // A deletion counts as pending through either of two sources: a live tombstone in the outbox, or
  // a base whose payload is marked deleted. Superseding the operation removes the first and gives
  // false; the base inserted next gives true again.
  EXPECT_TRUE(*cb::cable_deletion_pending(*db, id));
  ASSERT_TRUE(db->execute("UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1", id));
  EXPECT_FALSE(*cb::cable_deletion_pending(*db, id));
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases VALUES('fiche_vie_cable',?1,?2)", id,
                          R"({"payload":{"kind":"fiche_vie_cable","data":{"deleted":true}}})"));
  EXPECT_TRUE(*cb::cable_deletion_pending(*db, id));
}

TEST_F(Cable, ReceivedSheetsTakeTheirNameFromLocalOnes) {
  // The profile is bound so that a rename is queued as well as stored.
  bind();
  // The received name wins and the local sheet gives way. "CÂBLE 4" does not clash with "Câble 4",
  // as Â and â do not fold. Where it does clash, " (doublon)" is added, then " (doublon 2)" and so
  // on while the result is taken under the same folding. In the last case the 120 letters are cut
  // to 100 before the 10-character suffix, giving 110.
  struct Case {
    std::vector<std::string> local;  // names already in the project
    std::string received;
    std::string expected_first;      // the first local sheet's name afterwards
  } cases[] = {
      {{"CÂBLE 4"}, "Câble 4", "CÂBLE 4"},
      {{"câble 4"}, "Câble 4", "câble 4 (doublon)"},
      {{"câble 4", "CÂBLE 4 (DOUBLON)"}, "Câble 4", "câble 4 (doublon)"},
      {{"câble 4", "câble 4 (Doublon)"}, "Câble 4", "câble 4 (doublon 2)"},
      {{"câble 4", "câble 4 (doublon)", "câble 4 (doublon 2)"}, "Câble 4", "câble 4 (doublon 3)"},
      {{std::string(120, 'x')}, std::string(120, 'X'), std::string(100, 'x') + " (doublon)"},
  };
  for (const auto& c : cases) {
    // Every case starts without sheets. The outbox is not emptied, which is why the queries below
    // select by the sheet's id.
    ASSERT_TRUE(db->execute_batch("DELETE FROM cable_life_history; DELETE FROM cable_lives;"));
    std::vector<std::string> ids;
    // The clashing name is listed first in each case, so ids[0] is the sheet that may be renamed;
    // the rest only occupy candidate names.
    for (const auto& name : c.local) ids.push_back(save_ok(sheet(name)).at("id"));
    const std::string incoming = "88888888-8888-4888-8888-888888888888";
    // No poste "elsewhere" exists here. A local save would refuse it, but a received sheet is
    // stored without that lookup.
    auto r = cb::apply_remote_cable_life(*db, received(incoming), sheet(c.received, "elsewhere"), clock);
    ASSERT_TRUE(r) << r.error().diagnostic();
    EXPECT_EQ(stored(ids[0]).name, c.expected_first) << c.received;
    EXPECT_EQ(stored(incoming).name, c.received);
    EXPECT_EQ(stored(incoming).poste_id, "elsewhere");  // stored as received
    if (c.expected_first != c.local[0]) {
      // The renamed sheet moves one revision on, with its history, so that a page holding the old one is stale.
      EXPECT_EQ(*db->query_row<std::string>("SELECT name||'|'||revision FROM cable_lives WHERE id=?1", ids[0]),
                c.expected_first + "|2");
      // The entry names synchronisation as its author, so a user can tell the forced rename from a
      // colleague's edit.
      EXPECT_EQ(*db->query_row<std::string>(
                    "SELECT saved_by||'|'||saved_by_name||'|'||revision FROM cable_life_history WHERE cable_id=?1 "
                    "ORDER BY revision DESC LIMIT 1",
                    ids[0]),
                "synchronisation|Synchronisation (nom déjà pris par l’équipe)|2");
      // The save queued an operation with the old name, so the latest one is read: the rename must
      // be sent to the others too.
      auto text = *db->query_row<std::string>(
          "SELECT request_json FROM sync_outbox WHERE entity_id=?1 ORDER BY sequence DESC LIMIT 1", ids[0]);
      EXPECT_EQ(qv::protocol::operation_from_json(text)->payload.get_if<qv::protocol::FicheVieCable>()->name,
                c.expected_first);
    }
  }
}

TEST_F(Cable, ReceivedVersionsCountLocallyAndDeletionsRemove) {
  const std::string id = "88888888-8888-4888-8888-888888888888";
  // The same sheet is received twice. Each arrival adds one to the local revision and one history
  // entry, even with equal content, and the name keeps its spaces, unlike in a local save.
  ASSERT_TRUE(cb::apply_remote_cable_life(*db, received(id), sheet(" Reçu "), clock));
  ASSERT_TRUE(cb::apply_remote_cable_life(*db, received(id), sheet(" Reçu "), clock));
  EXPECT_EQ(*db->query_row<std::string>("SELECT name||'|'||revision FROM cable_lives WHERE id=?1", id), " Reçu |2");
  EXPECT_EQ(*db->query_row<std::string>("SELECT group_concat(revision||':'||saved_by_name) FROM cable_life_history "
                                        "WHERE cable_id=?1",
                                        id),
            "1:Équipe Nord,2:Équipe Nord");
  EXPECT_EQ(cb::cable_history(*state, kProject, id)->at(0).at("savedBy"), "Équipe Nord");

  // An invalid sheet is skipped without failing the page.
  pc::FicheVieCable invalid = sheet("");
  // Success here means skipped: an empty name breaks the sheet rules, yet the call reports no
  // error, so the remaining records can still be applied.
  ASSERT_TRUE(cb::apply_remote_cable_life(*db, received(id), invalid, clock));
  pc::FicheVieCable bad_date = sheet("Reçu");
  // A date in the right form that does not exist: February 2024 has 29 days.
  bad_date.laid_on = "2024-02-30";
  ASSERT_TRUE(cb::apply_remote_cable_life(*db, received(id), bad_date, clock));
  // Still 2, so neither invalid sheet touched the stored one.
  EXPECT_EQ(*db->query_row<std::int64_t>("SELECT revision FROM cable_lives WHERE id=?1", id), 2);

  // Receiving a tombstone deletes: both the sheet and its history go, and no deleted row is kept.
  pc::FicheVieCable gone = pc::cable_sheet_tombstone(sheet("Reçu"));
  ASSERT_TRUE(cb::apply_remote_cable_life(*db, received(id), gone, clock));
  EXPECT_EQ(count("SELECT count(*) FROM cable_lives"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cable_life_history"), 0);
  ASSERT_TRUE(cb::apply_remote_cable_life(*db, received(id), gone, clock));  // unknown id: nothing to do

  // The clashing local sheet must read, or the whole page fails.
  ASSERT_TRUE(db->execute("INSERT INTO cable_lives VALUES('bad',?1,'Reçu',1,'{\"name\":\"Reçu\"}','t')", kProject));
  // "reçu" clashes with the stored "Reçu", so that local sheet would have to be renamed, which
  // means reading it first. Its payload holds only a name, and the error is returned instead of a
  // rename that would lose data.
  EXPECT_EQ(message(cb::apply_remote_cable_life(*db, received(id), sheet("reçu"), clock)),
            "Fiche câble locale illisible.");
}

// The engine's entry: a state holding a sheet is stored under its ids and author; any other payload is refused.
TEST_F(Cable, ReceivedStatesCarryTheirSheetOrAreRefused) {
  // The ids arrive as parsed UUIDs here, while the tables hold text; the queries below check that
  // they come out in the same written form.
  qv::protocol::State state;
  state.entity_id = *qv::json::Uuid::parse("88888888-8888-4888-8888-888888888888");
  state.project_id = *qv::json::Uuid::parse(kProject);
  state.author_id = *qv::json::Uuid::parse(kAccount);
  state.author_name = "Équipe Nord";
  state.accepted_at = "2026-05-01T10:00:00+00:00";
  state.payload = qv::protocol::Payload{sheet("Reçu")};
  ASSERT_TRUE(cb::apply_remote_cable_life(*db, state, clock));
  EXPECT_EQ(*db->query_row<std::string>("SELECT project_id||'|'||name FROM cable_lives WHERE id=?1",
                                        state.entity_id.to_string()),
            kProject + "|Reçu");
  EXPECT_EQ(*db->query_row<std::string>("SELECT saved_by||'|'||saved_by_name FROM cable_life_history"),
            kAccount + "|Équipe Nord");

  // Only the payload changes, to a cable type, so the refusal comes from its kind. The sheet
  // stored before stays untouched.
  state.payload = qv::protocol::Payload{pc::CableType{"t-1", "Type", "paire", 1, std::nullopt, "", false}};
  EXPECT_EQ(message(cb::apply_remote_cable_life(*db, state, clock)), "Fiche câble locale illisible.");
  EXPECT_EQ(count("SELECT count(*) FROM cable_lives"), 1);
}

TEST_F(Cable, TypesSaveDeleteAndReceive) {
  // An empty id asks for a new one. The save must also trim the name, accept a missing section and
  // clear the deleted mark, since saving cannot serve to delete.
  pc::CableType type{"", "  SCG 10C  ", "conducteur", 10, std::nullopt, "", true};
  auto list = cb::cable_type_save(*state, type);
  ASSERT_TRUE(list) << list.error().diagnostic();
  // The save answers with the whole catalogue: the 17 initial types and the new one.
  EXPECT_EQ(list->size(), 18u);
  auto saved = std::find_if(list->begin(), list->end(), [](const auto& t) { return t.name == "SCG 10C"; });
  ASSERT_NE(saved, list->end());
  EXPECT_EQ(saved->id.size(), 36u);
  EXPECT_FALSE(saved->deleted);
  // A missing section is stored as NULL and not as 0. A type saved here gets an update time,
  // unlike the received one further down.
  EXPECT_EQ(count("SELECT count(*) FROM cable_types WHERE section_mm2 IS NULL AND updated_at<>''"), 1);
  // The deleted mark is written only when it is true.
  EXPECT_EQ(qv::json::to_json(*saved).find("deleted"), std::string::npos);

  auto with = [](pc::CableType t, auto change) {
    change(t);
    return t;
  };
  // 112 is the highest count these cases show as accepted: 113 is refused below, and this very
  // type passes validation after the sign-out, where it gets as far as the session check.
  pc::CableType valid{"", "Nouveau", "paire", 112, 1.0, "", false};
  // The first case clashes with the catalogue's "zpfu-1p" once case is ignored. The last one gives
  // that same id, so the match is the type itself and the change of case is allowed.
  struct Case {
    pc::CableType type;
    std::string expected;
  } cases[] = {
      {with(valid, [](auto& t) { t.name = "zpfu 1p 1 mm²"; }), "Le type « zpfu 1p 1 mm² » existe déjà."},
      {with(valid, [](auto& t) { t.name = "   "; }), "Type de câble invalide : nom ou symbole du type de câble invalide."},
      {with(valid, [](auto& t) { t.count = 113; }),
       "Type de câble invalide : nombre de paires, quartes ou conducteurs invalide."},
      {with(valid, [](auto& t) { t.kind = "Paire"; }),
       "Type de câble invalide : le type de fils doit être paire, quarte ou conducteur."},
      {with(valid, [](auto& t) { t.section_mm2 = 400.5; }), "Type de câble invalide : section invalide."},
      {with(valid, [](auto& t) { t.id = "zpfu-1p"; t.name = "ZPFU 1p 1 MM²"; }), "ok"},  // its own name
  };
  for (const auto& c : cases) EXPECT_EQ(message(cb::cable_type_save(*state, c.type)), c.expected) << c.type.name;
  EXPECT_EQ(*db->query_row<std::string>("SELECT name FROM cable_types WHERE id='zpfu-1p'"), "ZPFU 1p 1 MM²");

  // Validation before the guards.
  sign_out();
  // The session is closed and the count is wrong; the answer speaks of the count. The valid type
  // on the next check is the one that meets the locked session.
  EXPECT_EQ(message(cb::cable_type_save(*state, with(valid, [](auto& t) { t.count = 0; }))),
            "Type de câble invalide : nombre de paires, quartes ou conducteurs invalide.");
  EXPECT_EQ(message(cb::cable_type_save(*state, valid)), "Session verrouillée. Connectez-vous pour continuer.");
  sign_in("technician");

  // Deleting an unknown id is not an error and returns the catalogue unchanged at 18; a known id
  // brings it to 17.
  EXPECT_EQ(cb::cable_type_delete(*state, "nothing")->size(), 18u);
  EXPECT_EQ(cb::cable_type_delete(*state, "scg-12c")->size(), 17u);

  // Received types: of two names that clash the smaller id stays.
  ASSERT_TRUE(cb::apply_remote_cable_type(*db, {"zzz", "SCG 6C 1 MM²", "conducteur", 6, 1.0, "", false}));
  // "zzz" sorts after the id that already has this name, so the received type is dropped. "aaa"
  // sorts before it and takes its place. As the choice depends on the ids and not on the order of
  // arrival, every workstation ends with the same one.
  EXPECT_EQ(count("SELECT count(*) FROM cable_types WHERE id='zzz'"), 0);
  auto applied = cb::apply_remote_cable_type(*db, {"aaa", "scg 6c 1 mm²", "conducteur", 6, 1.0, "", false});
  ASSERT_TRUE(applied) << applied.error().diagnostic();
  // LIKE ignores the case of ASCII letters in SQLite, so this would also find the replaced type if
  // it were still there.
  EXPECT_EQ(*db->query_row<std::string>("SELECT group_concat(id) FROM cable_types WHERE name LIKE 'scg 6c%'"), "aaa");
  // The empty time marks a type that came from synchronisation rather than from a save on this
  // workstation.
  EXPECT_EQ(*db->query_row<std::string>("SELECT updated_at FROM cable_types WHERE id='aaa'"), "");
  // An id that starts with a space is not acceptable: the type is skipped, again without an error.
  ASSERT_TRUE(cb::apply_remote_cable_type(*db, {" bad", "Autre", "conducteur", 6, 1.0, "", false}));
  EXPECT_EQ(count("SELECT count(*) FROM cable_types WHERE name='Autre'"), 0);
  // The deletion goes by id. Name, kind and count differ from the stored type and play no part.
  ASSERT_TRUE(cb::apply_remote_cable_type(*db, {"aaa", "x", "paire", 1, std::nullopt, "", true}));
  EXPECT_EQ(count("SELECT count(*) FROM cable_types WHERE id='aaa'"), 0);
}

TEST_F(Cable, BoundTypeChangesReachEverySyncedProject) {
  bind();
  // The base is what makes kProject count as synchronised. kOther has none and must receive
  // nothing.
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", kProject));
  pc::CableType type{"t-1", "Nouveau", "quarte", 56, std::nullopt, "", false};
  ASSERT_TRUE(cb::cable_type_save(*state, type));
  // The record's id is derived from the project and the type's id, so one type is a separate
  // record in each project and can be found again without storing a mapping.
  const std::string entity = pc::cable_type_entity_id(*qv::json::Uuid::parse(kProject), "t-1").to_string();
  EXPECT_EQ(*db->query_row<std::string>("SELECT group_concat(entity_id) FROM sync_outbox WHERE kind='cable_type'"),
            entity);  // kOther is not synchronised
  // The platform held the change as a conflict: the deletion closes it, and another record's stays open.
  ASSERT_TRUE(db->execute("UPDATE sync_outbox SET status='conflict' WHERE kind='cable_type'"));
  // Copied from the queued row, so the conflict refers to the type's own operation and record.
  ASSERT_TRUE(db->execute("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) SELECT operation_id,"
                          "entity_id,request_json,'r' FROM sync_outbox WHERE kind='cable_type'"));
  // A conflict of another record, whose JSON nevertheless names the cable_type kind. Closing
  // conflicts by the kind found in that text would wrongly remove it.
  ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                          "created_at) VALUES('op-x','e-x',?1,'project','{}','accepted','t')",
                          kProject));
  ASSERT_TRUE(db->execute("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES('op-x','e-x',"
                          "'{\"payload\":{\"kind\":\"cable_type\"}}','r')"));
  ASSERT_TRUE(cb::cable_type_delete(*state, "t-1"));
  EXPECT_EQ(*db->query_row<std::string>("SELECT group_concat(entity_id) FROM sync_conflicts"), "e-x");
  auto text = *db->query_row<std::string>(
      "SELECT request_json FROM sync_outbox WHERE kind='cable_type' ORDER BY sequence DESC LIMIT 1");
  // The type has already been queued once, so its deletion must be sent as an operation of its
  // own.
  EXPECT_TRUE(qv::protocol::operation_from_json(text)->payload.get_if<qv::protocol::CableType>()->deleted);

  // A type the platform never knew leaves without a trace.
  ASSERT_TRUE(db->execute("INSERT INTO cable_types VALUES('t-2','Local','paire',1,NULL,'','t')"));
  // t-2 has no earlier operation, so there is nothing to delete elsewhere. The count stays at 2:
  // the save and the deletion of t-1.
  ASSERT_TRUE(cb::enqueue_cable_type_for_project(*db, kProject, {"t-2", "Local", "paire", 1, std::nullopt, "", true},
                                                 clock));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='cable_type'"), 2);
  EXPECT_EQ(message(cb::enqueue_cable_type_for_project(*db, "not-a-uuid", type, clock)),
            "Données de synchronisation invalides ; saisie conservée.");
}

// A stored count reads when it fits the record's 16 bits and fails the read otherwise, at both ends.
TEST_F(Cable, StoredTypeCountsReadWithinSixteenBits) {
  // 65535 is the largest value of 16 unsigned bits. 0 reads as well, although a save refuses it:
  // reading checks the range alone and not the rules for a new type.
  const struct {
    std::int64_t count;
    bool reads;
  } cases[] = {{0, true}, {65535, true}, {-1, false}, {65536, false}};
  for (const auto& c : cases) {
    // The same id is used in every turn, so the row of the turn before has to go first.
    exec("DELETE FROM cable_types WHERE id='t-edge'");
    ASSERT_TRUE(db->execute("INSERT INTO cable_types VALUES('t-edge','Bord','conducteur',?1,NULL,'','t')", c.count));
    // Deleting an id that does not exist changes nothing and returns the catalogue, which makes it
    // a plain way to read it.
    auto list = cb::cable_type_delete(*state, "nothing");
    // One count out of range fails the whole list and not just its row, so there is no list to
    // search in those turns.
    ASSERT_EQ(static_cast<bool>(list), c.reads) << c.count;
    if (!list) continue;
    auto edge = std::find_if(list->begin(), list->end(), [](const auto& t) { return t.id == "t-edge"; });
    ASSERT_NE(edge, list->end());
    EXPECT_EQ(edge->count, c.count);
  }
}

// The synchronised open projects are those of an open status with a project base or operation, an id that
// reads as a UUID, and the access gate's leave; a type saved reaches those alone.
TEST_F(Cable, SynchronisedOpenProjectsPassTheAccessGate) {
  bind();
  // One project per row. Apart from the first and third, each misses a single condition, so a
  // project listed by mistake points to the check that failed.
  struct Row {
    std::string id;
    const char* status;
    const char* synced;  // "base", "operation" or ""
    const char* grant;   // "1", "0" or nullptr (none)
    bool listed;
  };
  const Row rows[] = {
      {kProject, "active", "base", "1", true},
      {kOther, "active", "base", nullptr, false},  // bound, no grant: the gate refuses it
      {"33333333-3333-4333-8333-333333333333", "preparation", "operation", "1", true},
      {"66666666-0000-4000-8000-000000000001", "active", "base", "0", false},
      {"66666666-0000-4000-8000-000000000002", "completed", "base", "1", false},
      {"66666666-0000-4000-8000-000000000003", "active", "", "1", false},
      {"legacy-project", "active", "base", "1", false},
  };
  for (const Row& r : rows) {
    // SetUp has already inserted these two, and a second insert would repeat their ids.
    if (r.id != kProject && r.id != kOther) {
      ASSERT_TRUE(db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,"
                              "updated_at) VALUES(?1,'Chantier','N1',?2,'{}',?3,'t','t')",
                              r.id, r.status, kUser));
    }
    if (std::string(r.synced) == "base") {
      ASSERT_TRUE(db->execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", r.id));
    }
    if (std::string(r.synced) == "operation") {
      ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                              "created_at) VALUES(?1,?1,?1,'project','{}','accepted','t')",
                              r.id));
    }
    // bind() wrote the grant of kProject. A null grant means no row at all, which differs from
    // "0", a row that denies access; both keep the project out.
    if (r.grant && r.id != kProject) {
      ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                              "expires_at,role) VALUES(?1,?2,1,0,4102444800,'responsable')",
                              r.id, std::stoi(r.grant)));
    }
  }
  std::vector<std::string> expected;
  for (const Row& r : rows)
    if (r.listed) expected.push_back(r.id);
  auto listed = cb::list_synced_open_projects(*db, clock);
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  // The comparison includes the order: the rows expected in the list stand in ascending order of
  // id.
  EXPECT_EQ(*listed, expected);

  // One save queues one operation for each listed project, hence two. The second count repeats the
  // query for those two projects only, so no other project received one.
  ASSERT_TRUE(cb::cable_type_save(*state, {"t-1", "Nouveau", "quarte", 56, std::nullopt, "", false}));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='cable_type'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='cable_type' AND project_id IN('" + kProject +
                  "','33333333-3333-4333-8333-333333333333')"),
            2);
}

TEST_F(Cable, CatchUpQueuesWhatReplicationNeverSaw) {
  // These three saves happen before bind(), so none of them is queued. They stand for work done
  // before the profile was linked.
  const std::string id = save_ok(sheet("Avant")).at("id");
  ASSERT_TRUE(cb::cable_settings_save(*state, kProject, {.station = "Gare"}));
  ASSERT_TRUE(cb::cable_type_save(*state, {"t-1", "Local", "paire", 2, std::nullopt, "", false}));
  // Inserted directly because a save creates its own id. This one is no UUID, so it cannot name a
  // record of the sync protocol.
  ASSERT_TRUE(db->execute("INSERT INTO cable_lives VALUES('not-a-uuid',?1,'Autre',1,?2,'t')", kProject,
                          qv::json::to_json(sheet("Autre"))));
  bind();
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", kProject));

  ASSERT_TRUE(cb::enqueue_local_cable_records(*db, clock));
  // Sheets go first, then settings, then types. Just one type is queued: t-1, saved here, and not
  // the 17 initial ones. The inner query fixes the order before group_concat joins the kinds.
  EXPECT_EQ(*db->query_row<std::string>("SELECT group_concat(kind,',') FROM (SELECT kind FROM sync_outbox ORDER BY "
                                        "sequence)"),
            "fiche_vie_cable,cable_settings,cable_type");
  // The save recorded kUser; the catch-up puts the bound account in its place before sending.
  EXPECT_EQ(stored(id).created_by, kAccount);
  EXPECT_EQ(stored("not-a-uuid").created_by, kAccount);  // rewritten, but not queued
  // Replacing the author is not an edit: the revision stays at 1, so a page that holds the sheet
  // can still save it.
  EXPECT_EQ(*db->query_row<std::int64_t>("SELECT revision FROM cable_lives WHERE id=?1", id), 1);
  // Running the catch-up again adds nothing, since all three records now have an operation.
  ASSERT_TRUE(cb::enqueue_local_cable_records(*db, clock));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 3);
}

TEST_F(Cable, SettingsSaveListAndQueue) {
  pc::CableSettings settings;
  // The limit lies between the two lengths tried: 121 characters are refused and 120 are stored.
  settings.station = std::string(121, 's');
  EXPECT_EQ(message(cb::cable_settings_save(*state, kProject, settings)),
            "Réglages câbles invalides : texte trop long.");
  settings.station = std::string(120, 's');
  ASSERT_TRUE(cb::cable_settings_save(*state, kProject, settings));
  EXPECT_EQ(cb::cable_list(*state, kProject)->at("settings").at("station"), settings.station);

  // A number where a text belongs makes the stored settings unreadable. The list then shows the
  // empty defaults and does not fail, and the save further down simply replaces the row.
  ASSERT_TRUE(db->execute("UPDATE cable_settings SET payload='{\"station\":1}'"));
  EXPECT_EQ(cb::cable_list(*state, kProject)->at("settings").at("station"), "");
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);

  bind();
  ASSERT_TRUE(cb::cable_settings_save(*state, kProject, settings));
  // The record's id comes from the project alone, each byte of its UUID XORed with the text
  // "cable-settings-v". For kProject the first byte is 0x11 xor 0x63 ('c') = 0x72. There is thus
  // one settings record per project, and every workstation computes the same id.
  const std::string entity = cb::cable_settings_entity_id(*qv::json::Uuid::parse(kProject)).to_string();
  EXPECT_EQ(*db->query_row<std::string>("SELECT entity_id FROM sync_outbox WHERE kind='cable_settings'"), entity);
  // Received settings land in the same row.
  ASSERT_TRUE(cb::apply_remote_cable_settings(*db, kProject, {.line_from = "Paris"}, "2025-03-02T10:00:00+00:00"));
  EXPECT_EQ(cb::load_cable_settings(*db, kProject)->line_from, "Paris");
}

TEST_F(Cable, CatchUpSendsOnlyWhatTheRulesAllow) {
  bind();
  // Settings: readable, valid, and not for a project where this user is an agent; one synchronised project a row.
  struct Settings {
    std::string project;
    std::optional<std::string> role;  // none: no grant row
    std::string payload;
    std::int64_t queued;
  } settings[] = {
      {kProject, "responsable", R"({"station":"Gare"})", 1},  // the grant bind() writes
      // No grant on a bound profile: the access gate keeps the project out of the catch-up.
      {"aaaaaaaa-aaaa-4aaa-8aaa-000000000001", std::nullopt, R"({"station":"Gare"})", 0},
      {"aaaaaaaa-aaaa-4aaa-8aaa-000000000002", "agent", R"({"station":"Gare"})", 0},
      {"aaaaaaaa-aaaa-4aaa-8aaa-000000000003", "responsable",
       qv::json::to_json(pc::CableSettings{.station = std::string(121, 's')}), 0},
      {"aaaaaaaa-aaaa-4aaa-8aaa-000000000004", "responsable", R"({"station":1})", 0},
  };
  for (const auto& s : settings) {
    if (s.project != kProject) {  // kProject and its grant are there already
      ASSERT_TRUE(db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,"
                              "updated_at) VALUES(?1,?1,?1,'active','{}',?2,'t','t')",
                              s.project, kUser));
      if (s.role) {
        ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,"
                                "issued_at,expires_at,role) VALUES(?1,1,1,0,4102444800,?2)",
                                s.project, *s.role));
      }
    }
    // Every project gets a base, so a missing one is never the reason: role, grant or payload
    // alone decides whether its settings are sent.
    ASSERT_TRUE(db->execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", s.project));
    ASSERT_TRUE(db->execute("INSERT INTO cable_settings VALUES(?1,?2,'t')", s.project, s.payload));
  }

  // Sheets: a UUID id and the sheet rules; types: a count the catalogue can hold.
  pc::FicheVieCable unknown_state = sheet("Inconnu");
  // The state is a text, so the sheet reads without error; it is the sheet rules that refuse the
  // value. This tests validity apart from readability.
  unknown_state.state = "x";
  // The one sheet of the three that should be sent. The next two have UUID ids as well, so their
  // ids are not what holds them back.
  ASSERT_TRUE(db->execute("INSERT INTO cable_lives VALUES('99999999-9999-4999-8999-999999999991',?1,'Bon',1,?2,'t')",
                          kProject, qv::json::to_json(sheet("Bon"))));
  ASSERT_TRUE(db->execute("INSERT INTO cable_lives VALUES('99999999-9999-4999-8999-999999999992',?1,'Inconnu',1,?2,"
                          "'t')",
                          kProject, qv::json::to_json(unknown_state)));
  // A tombstone is a valid sheet, but one never sent needs no deletion on the platform.
  pc::FicheVieCable removed = pc::cable_sheet_tombstone(sheet("Retiré"));
  removed.deleted = true;
  // Makes sure the tombstone is left out for being a deletion never sent, and not for being
  // invalid.
  ASSERT_TRUE(pc::is_valid_cable_sheet(removed));
  ASSERT_TRUE(db->execute("INSERT INTO cable_lives VALUES('99999999-9999-4999-8999-999999999993',?1,'Retiré',1,?2,"
                          "'t')",
                          kProject, qv::json::to_json(removed)));
  // 65,537 and -65,535 would read as 1 once narrowed to the record's 16 bits.
  exec("INSERT INTO cable_types VALUES('t-big','Trop grand','conducteur',65537,NULL,'','t');"
       "INSERT INTO cable_types VALUES('t-neg','Négatif','conducteur',-65535,NULL,'','t');"
       "INSERT INTO cable_types VALUES('t-ok','Local','conducteur',2,NULL,'','t');");

  // Success is part of the test: unreadable settings, an invalid sheet and counts out of range are
  // each passed over, and none stops the valid records from being queued.
  ASSERT_TRUE(cb::enqueue_local_cable_records(*db, clock));
  for (const auto& s : settings) {
    // Counted per project, with the project's id printed on failure, as the rows differ in little
    // else.
    EXPECT_EQ(*db->query_row<std::int64_t>(
                  "SELECT count(*) FROM sync_outbox WHERE kind='cable_settings' AND project_id=?1", s.project),
              s.queued)
        << s.project;
  }
  // The project's bytes combined with "cable-settings-v".
  EXPECT_EQ(*db->query_row<std::string>(
                "SELECT entity_id FROM sync_outbox WHERE kind='cable_settings' AND project_id=?1", kProject),
            "7270737d-743c-3274-f565-787f76623c67");
  EXPECT_EQ(*db->query_row<std::string>("SELECT group_concat(entity_id) FROM sync_outbox WHERE kind='fiche_vie_cable'"),
            "99999999-9999-4999-8999-999999999991");
  // A type is queued once for every synchronised project, so the query is limited to kProject.
  // Only t-ok appears; had the two counts been narrowed to 1 they would have looked valid and been
  // sent.
  EXPECT_EQ(*db->query_row<std::string>(
                "SELECT group_concat(entity_id) FROM sync_outbox WHERE kind='cable_type' AND project_id=?1", kProject),
            pc::cable_type_entity_id(*qv::json::Uuid::parse(kProject), "t-ok").to_string());
}

}  // namespace

}  // namespace unit_commands_cable_store
