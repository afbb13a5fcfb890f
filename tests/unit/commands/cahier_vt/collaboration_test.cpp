// Shared work on a VT book in process: what an act command stores and refuses, the messages of the rule
// codes, and the parts of the collaboration view that come from the store (targets, pending, rejections).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "domain/encoding.hpp"
#include "domain/json/uuid.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/mission/records.hpp"
#include "app/app.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_cahier_vt_collaboration {
namespace {

using nlohmann::json;
namespace cv = qv::commands::cahier_vt;
namespace pcv = qv::protocol::cahier_vt;

// Runs the VT book commands in process on a signed-in store that holds one project and one fixture
// book. Tests shape the situation by writing rows directly (the book, acts already in the log,
// grants, queued operations), call a command, then check its answer and what it left in the
// tables. The `received` column separates acts the platform holds (1) from those still local (0),
// and most expectations turn on it. The `book` member is only a copy in memory: a change to it
// reaches the commands through `store_book`. The later tests apply the same method to photos, the
// local purge and the file exports.
const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kBook = "0e000000-0000-4000-8000-000000000001";
const std::string kStartAct = "00000000-0000-4000-8000-000000000001";
// The account every act made by make_act is signed by.
const std::string kActor = "00000000-0000-4000-8000-0000000000b2";

// Read again from disk for each test, so a test may alter its copy freely. A missing or unreadable
// fixture is not reported: the result is dereferenced unchecked.
pcv::CahierVt fixture_book() {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream text;
  text << in.rdbuf();
  return *pcv::cahier_vt_from_json(text.str());
}

// Builds an act as the log would hold it, without passing through the command, so tests can create
// states the command itself would not write, such as a chosen `late` flag.
pcv::Received make_act(const std::string& id, pcv::Action action, bool late = false) {
  pcv::Received act;
  act.event.id = *qv::json::Uuid::parse(id);
  act.event.cahier_id = *qv::json::Uuid::parse(kBook);
  act.event.actor = kActor;
  act.event.actor_name = "Paul Roux";
  act.event.at = "2026-01-01T00:00:00+00:00";
  act.event.action = std::move(action);
  act.late = late;
  return act;
}

// The change refers to no earlier act. Two of them on the same reserve therefore stand side by
// side instead of one following the other.
pcv::Action reserve_change(const std::string& reserve, std::uint32_t number, const std::string& text) {
  return {pcv::ReserveChange{{reserve, number, text, "", std::nullopt, std::nullopt, {}}, {}, false, ""}};
}

class SharedWork : public qv::maps_test::SignedIn {
 protected:
  // The base set-up comes first because it provides the database and the session used here. The
  // project row goes in before the book that refers to it.
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste 12','N-12','active','{}','" + kUser + "','t','t')");
    book = fixture_book();
    store_book();
    set_names("Jean", "Dupont");
  }
  std::string text(const std::string& sql) { return *db->query_row<std::string>(sql); }
  // Updated in place: replacing the row would drop its acts with it.
  void store_book() {
    // Only the payload is replaced on conflict, so the project and the other columns keep their
    // first values however often a test stores the book.
    auto r = db->execute("INSERT INTO cahiers_vt VALUES(?1,?2,1,?3,'t') ON CONFLICT(id) DO UPDATE SET "
                         "payload=excluded.payload", kBook, kProject, pcv::cahier_vt_to_json(book));
    ASSERT_TRUE(r) << r.error().text();
  }
  // Writes straight to the log and bypasses the rules of `cahier_vt_act`. With `received` at 0 the
  // act looks like local work not yet confirmed; with 1 it is one the platform holds.
  void insert_act(const pcv::Received& act, int received) {
    auto r = db->execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,?5)",
                         act.event.id.to_string(), kProject, kBook, pcv::received_act_to_json(act), received);
    ASSERT_TRUE(r) << r.error().text();
  }
  // The platform's confirmed start of the shared work.
  void start(int received = 1) { insert_act(make_act(kStartAct, {pcv::Start{book}}), received); }
  // Needs a signed-in session, since it is dereferenced without a check. The lock is held until
  // both names are set.
  void set_names(const std::string& first, const std::string& last) {
    auto lock = state->store.lock();
    (*lock)->session->user.first_name = first;
    (*lock)->session->user.last_name = last;
  }
  // A workstation bound to an organisation, with a current grant on the project.
  void bind_profile() {
    // Once this row exists, the acting account is the bound one (55555555-…) and no longer the
    // local user `kUser`.
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
         "'66666666-6666-4666-8666-666666666666','dev')");
    grant("NULL");
  }
  // A current grant on the project, with the role given as SQL (a quoted word or NULL).
  void grant(const std::string& role) {
    // The dates are taken from the test clock, one minute back and one day ahead, so the grant is
    // current whatever time that clock shows. The role is pasted in as SQL, hence `"'agent'"` with
    // its inner quotes.
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1," + std::to_string(clock.unix_seconds() - 60) + "," +
         std::to_string(clock.unix_seconds() + 86400) + "," + role + ")");
  }
  // The condition should match a single act, which is why the loops below delete the local acts
  // before each new call. No match at all would dereference an empty result.
  pcv::Received stored_act(const std::string& where) {
    return *pcv::received_act_from_json(text("SELECT payload FROM cahier_vt_acts WHERE " + where));
  }

  pcv::CahierVt book;
};

// The book id is not even a UUID, and the second pass has no session. The same message both times
// shows that the kind of act is checked before either of them.
TEST_F(SharedWork, AStartActIsRefusedBeforeAnythingElse) {
  const std::string message = "Le mode travail partagé a été retiré. Pointez directement dans les fiches de VT.";
  for (bool signed_in : {true, false}) {
    if (!signed_in) sign_out();
    auto r = cv::cahier_vt_act(*state, "pas un cahier", {pcv::Start{book}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), message);
    EXPECT_EQ(r.error().kind(), qv::ErrorKind::Validation);
  }
}

// Each step removes the previous obstacle and leaves the next one, so every message can be put
// down to one cause.
TEST_F(SharedWork, RefusalsComeInOrderAndWriteNothing) {
  const pcv::Action act = reserve_change("res-new", 7, "Câble");
  // A reader is refused before the book is looked for.
  sign_out();
  // The id passed below belongs to no book. Getting Forbidden, and not a complaint about the book,
  // proves that the role is checked first.
  sign_in("reader", "00000000-0000-4000-8000-0000000000c3");
  auto reader = cv::cahier_vt_act(*state, "0e000000-0000-4000-8000-0000000000ff", act);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(reader.error().message(), "Le compte lecteur est en consultation seule.");
  sign_out();
  sign_in("technician");

  // A start that the platform has not confirmed yet.
  start(0);
  auto unconfirmed = cv::cahier_vt_act(*state, kBook, act);
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().message(),
            "L’activation doit d’abord être confirmée par le serveur. Synchronisez le cahier.");

  // Confirmed, but the book is in the trash.
  exec("UPDATE cahier_vt_acts SET received=1");
  // The start is confirmed by now, so the trash is the only reason left to refuse. The count of 1
  // further down is the start act itself: none of the three refusals added a row.
  book.trashed_at = "2026-01-01T00:00:00+00:00";
  store_book();
  auto trashed = cv::cahier_vt_act(*state, kBook, act);
  ASSERT_FALSE(trashed);
  EXPECT_EQ(trashed.error().message(), "Restaurez le cahier avant de le modifier.");
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 1);
}

TEST_F(SharedWork, AnAcceptedActIsStoredAsSentAndAnswersTheView) {
  start();
  // The spaces are placed to show where trimming applies. Joined with a space, the names give "
  // Jean  Dupont "; cutting the ends leaves "Jean  Dupont", whose two inner spaces remain.
  set_names(" Jean ", "Dupont ");
  auto view = cv::cahier_vt_act(*state, kBook, reserve_change("res-new", 7, "Câble"));
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->size(), 12u);
  EXPECT_EQ(view->at("activated"), true);
  EXPECT_EQ(view->at("enabled"), true);
  // The start act is received and does not count, so the 1 is the act just made.
  EXPECT_EQ(view->at("pending"), 1);

  const std::string id = text("SELECT id FROM cahier_vt_acts WHERE received=0");
  EXPECT_EQ(text("SELECT cahier_id FROM cahier_vt_acts WHERE received=0"), kBook);
  // The actor and the name come from the session and the time is set by the command; the caller
  // supplied nothing but the action. `received_at` stays empty, as the platform has not answered
  // yet.
  const pcv::Received act = stored_act("received=0");
  EXPECT_EQ(act.event.id.to_string(), id);
  EXPECT_EQ(act.event.actor, kUser);
  EXPECT_EQ(act.event.actor_name, "Jean  Dupont");  // only the ends trimmed
  EXPECT_TRUE(act.event.at.ends_with("+00:00"));
  EXPECT_FALSE(act.late);
  EXPECT_TRUE(act.received_at.empty());
  // Written with its declared keys, no reserve number.
  EXPECT_TRUE(text("SELECT payload FROM cahier_vt_acts WHERE received=0").ends_with(",\"receivedAt\":\"\",\"late\":false}"));
}

// The act row and its outbox operation must be written together: an act without an operation would
// never be sent, and an operation without its act would have nothing behind it.
TEST_F(SharedWork, TheActIsQueuedWithItsRowOnABoundWorkstation) {
  bind_profile();
  start();
  auto view = cv::cahier_vt_act(*state, kBook, reserve_change("res-new", 7, "Câble"));
  ASSERT_TRUE(view) << view.error().message();
  const std::string id = text("SELECT id FROM cahier_vt_acts WHERE received=0");
  EXPECT_EQ(text("SELECT entity_id FROM sync_outbox WHERE kind='cahier_vt_act'"), id);
  // The bound account acts.
  EXPECT_EQ(stored_act("received=0").event.actor, "55555555-5555-4555-8555-555555555555");

  // A failing queue leaves no act row either.
  exec("CREATE TEMP TRIGGER no_queue BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT,'no'); END;");
  auto refused = cv::cahier_vt_act(*state, kBook, reserve_change("res-other", 8, "Gaine"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 2);
}

// Whoever fills in the record cannot choose who signs it. The false signer, time and image set
// below must all be replaced by the account, the time of the act and the book's signature for the
// visa.
TEST_F(SharedWork, AStatementIsSignedByTheActorWithTheBooksVisa) {
  start();
  const pcv::Target target{"f-unit", "", "u3"};
  // Visas are matched with their case: "PMA" finds its signature in the book, "pma" finds none and
  // the stored statement has no image.
  for (const auto& [visa, signature] : {std::pair<std::string, std::optional<std::string>>{"PMA", book.signatures["PMA"]},
                                        {"pma", std::nullopt}}) {
    pcv::Statement statement;
    statement.target = target;
    // The definition is taken from the book as it stands, so that the statement describes the
    // operation in its current form.
    statement.definition = *pcv::vt_definition_json(book, target);
    statement.record.value = "C";
    statement.record.name = "DUPONT";
    statement.record.date = "2026-01-02";
    statement.record.visa = visa;
    statement.record.signed_by = "quelqu’un d’autre";
    statement.record.signed_name = "Faux Nom";
    statement.record.signed_at = "2020-01-01T00:00:00+00:00";
    statement.signature = "data:image/png;base64,faux";
    // Removes the statement of the previous pass, so that `received=0` names one act again.
    exec("DELETE FROM cahier_vt_acts WHERE received=0");
    // The second one on a closed book: statements still go on there, marked late.
    const bool closed = visa == "pma";
    if (closed) {
      book.state = "closed";
      store_book();
    }
    auto view = cv::cahier_vt_act(*state, kBook, {statement});
    ASSERT_TRUE(view) << visa << ": " << view.error().message();
    const pcv::Received act = stored_act("received=0");
    const auto* stored = pcv::action_as<pcv::Statement>(act);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->record.signed_by, kUser);
    EXPECT_EQ(stored->record.signed_name, "Jean Dupont");
    // Both times are the same value, so the signature can never be dated differently from the act
    // that carries it.
    EXPECT_EQ(stored->record.signed_at, act.event.at);
    EXPECT_EQ(stored->signature, signature) << visa;
    EXPECT_EQ(act.late, closed);
  }
}

// An act the rules accept is marked late on a closed or an archived book, and only there.
TEST_F(SharedWork, AnActIsLateExactlyOnAClosedOrArchivedBook) {
  start();
  const pcv::Target target{"f-unit", "", "u3"};
  // A statement is used because it is still accepted on a closed and on an archived book; an act
  // refused there would leave no `late` flag to read.
  pcv::Statement statement;
  statement.target = target;
  statement.definition = *pcv::vt_definition_json(book, target);
  statement.record.value = "C";
  statement.record.name = "DUPONT";
  statement.record.date = "2026-01-02";
  statement.record.visa = "PMA";
  for (const auto& [state_name, late] : {std::pair<std::string, bool>{"preparation", false},
                                         {"execution", false},
                                         {"closed", true},
                                         {"archived", true}}) {
    // The loop reuses the same statement in each state. Without this deletion, `stored_act` could
    // read the act of an earlier state.
    exec("DELETE FROM cahier_vt_acts WHERE received=0");
    book.state = state_name;
    store_book();
    auto view = cv::cahier_vt_act(*state, kBook, {statement});
    ASSERT_TRUE(view) << state_name << ": " << view.error().message();
    EXPECT_EQ(stored_act("received=0").late, late) << state_name;
  }
}

// The rules learn the account's role on the project from the command: a VT manager assigns a fiche, an
// agent of the project is refused.
TEST_F(SharedWork, OnlyTheProjectsVtManagerAssignsAFiche) {
  start();
  // The lot names a sheet, no installation (so the whole sheet), the agent and the agent's name.
  const pcv::Action assign{pcv::Assign{{"f-unit", std::nullopt, kUser, "Jean Dupont"}, {}}};
  // No grant row exists yet, and the signed-in account is accepted as a manager. The grant added
  // afterwards is the only thing that changes between the two calls, so the refusal comes from the
  // role "agent".
  auto manager = cv::cahier_vt_act(*state, kBook, assign);
  ASSERT_TRUE(manager) << manager.error().message();
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts WHERE received=0"), 1);

  exec("DELETE FROM cahier_vt_acts WHERE received=0");
  grant("'agent'");
  auto agent = cv::cahier_vt_act(*state, kBook, assign);
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().message(), "Cette action est réservée au responsable VT. Votre saisie reste à l’écran.");
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts WHERE received=0"), 0);
}

// An act changes the project: it goes on while the project is in preparation or active, and is refused,
// with nothing stored, once the project is finished or archived.
TEST_F(SharedWork, AnActNeedsAnOpenProject) {
  start();
  for (const auto& [status, open] : {std::pair<std::string, bool>{"preparation", true},
                                     {"active", true},
                                     {"completed", false},
                                     {"archived", false}}) {
    // Clears the act of the previous status, so the count at the end of the pass is 1 or 0 for
    // this status alone.
    exec("DELETE FROM cahier_vt_acts WHERE received=0");
    exec("UPDATE projects SET status='" + status + "'");
    auto r = cv::cahier_vt_act(*state, kBook, reserve_change("res-new", 7, "Câble"));
    EXPECT_EQ(r.has_value(), open) << status;
    if (!open) {
      EXPECT_EQ(r.error().message(), "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.") << status;
    }
    EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts WHERE received=0"), open ? 1 : 0) << status;
  }
}

TEST_F(SharedWork, RuleCodesAnswerTheirMessages) {
  // The suffix is added to each message, including the fallback, so the table holds the texts
  // without it.
  const std::string suffix = " Votre saisie reste à l’écran.";
  const std::string changed =
      "Le cahier a changé. Actualisez-le et vérifiez les nouvelles informations avant de confirmer.";
  const std::string fallback = "Vérifiez les champs du constat et actualisez le cahier avant de réessayer.";
  // The last four codes have no text of their own here. An upper-case code and an empty one also
  // give the fallback, so the user is never shown a raw code or a blank message.
  const std::pair<const char*, std::string> cases[] = {
      {"vt_assignment_changed", changed},
      {"vt_snapshot_changed", changed},
      {"vt_decision_reason_required", "Indiquez le motif de votre décision."},
      {"vt_cannot_withdraw_other_signer",
       "Vous pouvez retirer uniquement votre propre proposition. La signature du collègue est conservée."},
      {"vt_invalid_act", fallback},
      {"vt_reserve_limit", fallback},
      {"VT_CLOSED", fallback},
      {"", fallback},
  };
  for (const auto& [code, message] : cases) {
    const qv::AppError e = cv::vt_act_error_message(code);
    EXPECT_EQ(e.kind(), qv::ErrorKind::Validation);
    EXPECT_EQ(e.message(), message + suffix) << code;
  }
}

// No start act is stored, so the shared work is off; the targets are listed all the same, because
// they are read from the book and not from the log.
TEST_F(SharedWork, TheViewListsEveryPointWithItsPositionNumber) {
  // The second group fiche names a generic the book does not have; the fiches after it keep their numbers.
  book.fiches[3].generic_id = "gen-absent";
  // One blank installation is kept, so that the fiche yields nothing because its generic is
  // missing and not because it has no rows.
  book.fiches[3].installations = {{}};
  // The copy keeps the generic of the second fiche and therefore its three operations. Cut down to
  // one installation, it must add exactly three targets.
  pcv::Fiche extra = book.fiches[1];
  extra.id = "f-group3";
  extra.identification = "Poste B";
  extra.installations.resize(1);
  extra.installations[0].label = "Aiguille 3";
  book.fiches.push_back(extra);
  store_book();

  auto view = cv::cahier_vt_collaboration(*state, kBook);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->at("enabled"), false);
  EXPECT_EQ(view->at("activated"), false);
  EXPECT_EQ(view->at("pending"), 0);
  for (const char* empty : {"assignments", "rejectedEvents", "reserveConflicts", "events", "points"})
    EXPECT_EQ(view->at(empty), json::array()) << empty;
  const json& targets = view->at("targets");
  // F1 gives 3 targets, F2 gives 2 installations × 3 operations = 6, and the added fiche gives 1 ×
  // 3 = 3. So indexes 0 to 2 are F1, 3 to 5 and 6 to 8 the two installations of F2, and 9 to 11
  // the added one. It is labelled F5, its place in the book, although the two fiches before it
  // list nothing.
  ASSERT_EQ(targets.size(), 3u + 6u + 3u);
  EXPECT_EQ(targets[0].at("sheet"), "F1 · " + book.fiches[0].identification);
  EXPECT_EQ(targets[0].at("target"), json({{"fiche", "f-unit"}, {"installation", ""}, {"operation", "u1"}}));
  // An operation that does not apply is still listed, with its flag at false; dropping it would
  // shift the indexes above.
  EXPECT_EQ(targets[2].at("applicable"), false);
  EXPECT_TRUE(targets[0].at("definition").is_string());
  // Installation by installation, the generic's operations.
  EXPECT_EQ(targets[3].at("target").at("installation"), book.fiches[1].installations[0].id);
  EXPECT_EQ(targets[6].at("target").at("installation"), book.fiches[1].installations[1].id);
  EXPECT_EQ(targets[3].at("sheet"),
            "F2 · " + book.fiches[1].identification + " · " + book.fiches[1].installations[0].label);
  EXPECT_EQ(targets[9].at("sheet"), "F5 · Poste B · Aiguille 3");
}

// Four local acts meet four situations: no operation, a superseded one, a quarantined one followed
// by a newer pending one, and a rejected one. Each act has a separate reserve, so they do not
// conflict with one another.
TEST_F(SharedWork, PendingAndRejectedActsFollowTheirOperations) {
  bind_profile();
  start();
  const std::string ids[] = {"00000000-0000-4000-8000-000000000011", "00000000-0000-4000-8000-000000000012",
                             "00000000-0000-4000-8000-000000000013", "00000000-0000-4000-8000-000000000014"};
  // `substr(34)` keeps the last two digits of the 36-character id, so the first act changes
  // "res-11" and the last "res-14".
  for (const auto& id : ids) insert_act(make_act(id, reserve_change("res-" + id.substr(34), 9, "Câble")), 0);
  auto op = [&](const std::string& entity, int sequence, const char* status, const char* receipt) {
    // The operation id stays a valid UUID as long as 10 + `sequence` has two digits: sequence 1
    // ends in 11. A null receipt is stored as SQL NULL, not as an empty text.
    auto r = db->execute(
        "INSERT INTO sync_outbox(operation_id,sequence,project_id,kind,entity_id,status,request_json,receipt_json,"
        "created_at) VALUES(?1,?2,?3,'cahier_vt_act',?4,?5,'{}',?6,'t')",
        "0f000000-0000-4000-8000-0000000000" + std::to_string(10 + sequence), sequence, kProject, entity, status,
        receipt ? std::optional<std::string>(receipt) : std::nullopt);
    ASSERT_TRUE(r) << r.error().text();
  };
  op(ids[1], 1, "superseded", nullptr);
  op(ids[2], 2, "quarantined", R"({"code":"bad_thing"})");
  // The quarantine on the older operation is enough to list the act as rejected, and the newer
  // pending one does not put it back among the pending. The code is read from the newest receipt,
  // which has none, so "bad_thing" must not show up.
  op(ids[2], 3, "pending", R"({"status":"ok"})");
  op(ids[3], 4, "rejected", R"({"code":"refused"})");
  // An act the platform holds is no longer pending.
  insert_act(make_act("00000000-0000-4000-8000-000000000015", reserve_change("res-15", 10, "Câble")), 1);

  auto view = cv::cahier_vt_collaboration(*state, kBook);
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->at("pending"), 1);  // no operation at all counts; superseded does not
  const json& rejected = view->at("rejectedEvents");
  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_EQ(rejected[0].at("event").at("id"), ids[2]);
  EXPECT_EQ(rejected[0].at("rejectionCode"), nullptr);  // its newest receipt has no code
  EXPECT_EQ(rejected[1].at("rejectionCode"), "refused");

  // A stored payload that does not read answers the error alone.
  exec("UPDATE cahier_vt_acts SET payload='{' WHERE id='" + ids[3] + "'");
  auto unreadable = cv::cahier_vt_collaboration(*state, kBook);
  ASSERT_FALSE(unreadable);
  // So does one that reads but is no object.
  exec("UPDATE cahier_vt_acts SET payload='[1]' WHERE id='" + ids[3] + "'");
  auto not_an_object = cv::cahier_vt_collaboration(*state, kBook);
  ASSERT_FALSE(not_an_object);
  EXPECT_EQ(not_an_object.error().message(), unreadable.error().message());
}

// A reserve is listed as a conflict once two changes of it are heads, and only then.
TEST_F(SharedWork, AReserveConflictNeedsTwoHeads) {
  start();
  const std::string first = "00000000-0000-4000-8000-000000000051";
  insert_act(make_act(first, reserve_change("res-c", 20, "Câble")), 1);
  auto one = cv::cahier_vt_collaboration(*state, kBook);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(one->at("reserveConflicts"), json::array());

  // Same reserve, other text, and neither act refers to the other: both remain heads and the
  // reserve becomes a conflict.
  insert_act(make_act("00000000-0000-4000-8000-000000000052", reserve_change("res-c", 20, "Gaine")), 1);
  auto two = cv::cahier_vt_collaboration(*state, kBook);
  ASSERT_TRUE(two) << two.error().message();
  const json& conflicts = two->at("reserveConflicts");
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].at("id"), "res-c");
  EXPECT_EQ(conflicts[0].at("heads").size(), 2u);
}

TEST_F(SharedWork, LateActsStayOutOfTheExportPoints) {
  start();
  const pcv::Target target{"f-unit", "", "u3"};
  pcv::Statement statement;
  statement.target = target;
  statement.definition = *pcv::vt_definition_json(book, target);
  statement.record = {"C", "DUPONT", "2026-01-02", "PMA", "", kUser, "Jean Dupont", "2026-01-02T00:00:00+00:00", {}};
  // The act is received but marked late. It must show in `points`, where people look at the work,
  // and be absent from `exportPoints`.
  insert_act(make_act("00000000-0000-4000-8000-000000000021", {statement}, true), 1);
  auto view = cv::cahier_vt_collaboration(*state, kBook);
  ASSERT_TRUE(view) << view.error().message();
  bool listed = false;
  for (const auto& p : view->at("points")) listed = listed || p.at("target").at("operation") == "u3";
  bool exported = false;
  for (const auto& p : view->at("exportPoints")) exported = exported || p.at("target").at("operation") == "u3";
  // This check gives the next one its meaning: if the statement had not been read at all, it would
  // be missing from the export points as well.
  EXPECT_TRUE(listed);
  EXPECT_FALSE(exported);
}

// A lot's work is transmitted only by a transmission or a take-over of that very assignment naming exactly
// the lot's statements, received in time; the view then stops asking for it.
TEST_F(SharedWork, ALotIsTransmittedOnlyByItsOwnAssignmentWithExactlyItsStatements) {
  start();
  const std::string assignment = "00000000-0000-4000-8000-000000000031";
  const std::string other_assignment = "00000000-0000-4000-8000-000000000032";
  const std::string statement_id = "00000000-0000-4000-8000-000000000033";
  const std::string act_id = "00000000-0000-4000-8000-000000000034";
  // `make_act` signs with this same account, so the statement stored below counts as the work of
  // the agent who holds the lot.
  const std::string& agent = kActor;
  insert_act(make_act(assignment, {pcv::Assign{pcv::Lot{"f-unit", std::nullopt, agent, "Paul Roux"}, {}}}), 1);
  insert_act(make_act(other_assignment, {pcv::Assign{pcv::Lot{"f-group", std::nullopt, agent, "Paul Roux"}, {}}}), 1);
  const pcv::Target target{"f-unit", "", "u3"};
  pcv::Statement statement;
  statement.target = target;
  statement.definition = *pcv::vt_definition_json(book, target);
  statement.record = {"C", "ROUX", "2026-01-02", "PRO", "", agent, "Paul Roux", "2026-01-02T00:00:00+00:00", {}};
  insert_act(make_act(statement_id, {statement}), 1);

  const pcv::ActId own_id = *qv::json::Uuid::parse(assignment);
  const pcv::ActId other_id = *qv::json::Uuid::parse(other_assignment);
  const pcv::ActId stated = *qv::json::Uuid::parse(statement_id);
  // No stored act has this id. It makes a list that contains the right statement plus one too
  // many.
  const pcv::ActId stranger = *qv::json::Uuid::parse("00000000-0000-4000-8000-000000000035");
  struct Row {
    const char* what;
    std::optional<pcv::Action> act;
    bool late;
    bool transmitted;
  };
  // The rows vary one thing at a time around the accepted form: the assignment named, the
  // statements listed, or the late flag. An empty list lacks the statement and `{stated,
  // stranger}` has one in excess; both leave the lot untransmitted.
  const Row rows[] = {
      {"nothing sent", std::nullopt, false, false},
      {"transmission", pcv::Action{pcv::Transmit{own_id, {stated}}}, false, true},
      {"transmission received late", pcv::Action{pcv::Transmit{own_id, {stated}}}, true, false},
      {"transmission of another lot", pcv::Action{pcv::Transmit{other_id, {stated}}}, false, false},
      {"transmission without the statement", pcv::Action{pcv::Transmit{own_id, {}}}, false, false},
      {"transmission with a stranger", pcv::Action{pcv::Transmit{own_id, {stated, stranger}}}, false, false},
      {"take-over", pcv::Action{pcv::TakeOver{own_id, {stated}, "absent"}}, false, true},
      {"take-over of another lot", pcv::Action{pcv::TakeOver{other_id, {stated}, "absent"}}, false, false},
      {"take-over without the statement", pcv::Action{pcv::TakeOver{own_id, {}, "absent"}}, false, false},
  };
  const std::string line = "f-unit : travail de Paul Roux non transmis";
  for (const Row& row : rows) {
    // The same id is reused for each row, so the act of the row before must go first; otherwise an
    // accepted transmission would keep answering for the rows after it.
    exec("DELETE FROM cahier_vt_acts WHERE id='" + act_id + "'");
    if (row.act) insert_act(make_act(act_id, *row.act, row.late), 1);
    auto view = cv::cahier_vt_collaboration(*state, kBook);
    ASSERT_TRUE(view) << view.error().message();
    const json& issues = view->at("issues");
    const bool asked = std::find(issues.begin(), issues.end(), line) != issues.end();
    EXPECT_EQ(asked, !row.transmitted) << row.what;
  }
}

// Two current lots of one sheet for one agent compete unless they name two different installations.
TEST_F(SharedWork, TwoLotsOfOneAgentCompeteUnlessTheirInstallationsDiffer) {
  start();
  const std::string& agent = kActor;
  struct Row {
    std::optional<std::string> first, second;
    bool concurrent;
  };
  // A lot without an installation covers the whole sheet, so it overlaps a lot on any single row.
  // That is why "row-1" against no installation competes, while "row-1" against "row-2" does not.
  const Row rows[] = {
      {"row-1", "row-2", false},
      {"row-1", "row-1", true},
      {"row-1", std::nullopt, true},
      {std::nullopt, "row-2", true},
  };
  const std::string line = "f-group : attributions concurrentes à vérifier";
  for (const Row& row : rows) {
    // The start act has to stay, since the shared work rests on it; only the two lots of the
    // previous row are removed.
    exec("DELETE FROM cahier_vt_acts WHERE id<>'" + kStartAct + "'");
    insert_act(make_act("00000000-0000-4000-8000-000000000041",
                        {pcv::Assign{pcv::Lot{"f-group", row.first, agent, "Paul Roux"}, {}}}), 1);
    insert_act(make_act("00000000-0000-4000-8000-000000000042",
                        {pcv::Assign{pcv::Lot{"f-group", row.second, agent, "Paul Roux"}, {}}}), 1);
    auto view = cv::cahier_vt_collaboration(*state, kBook);
    ASSERT_TRUE(view) << view.error().message();
    const json& issues = view->at("issues");
    EXPECT_EQ(std::find(issues.begin(), issues.end(), line) != issues.end(), row.concurrent)
        << row.first.value_or("-") << " / " << row.second.value_or("-");
  }
}

// ---- Photos ----

std::vector<std::uint8_t> png(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0x41);
  const std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(signature), std::end(signature), bytes.begin());
  return bytes;
}

TEST_F(SharedWork, APhotoIsStoredQueuedAndReadBack) {
  bind_profile();
  const auto bytes = png(64);
  // The name is 130 characters long and comes back cut to 120: a long name is shortened, not
  // refused.
  auto added = cv::cahier_vt_photo_add(*state, kBook, "res-1", std::string(130, 'p'), "image/png", bytes);
  ASSERT_TRUE(added) << added.error().message();
  const std::string id = added->at("id");
  EXPECT_EQ(added->at("name"), std::string(120, 'p'));
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos WHERE id='" + id + "' AND length(bytes)=64"), 1);
  // The queued request must announce the digest of the stored bytes, or the operation and the
  // photo would disagree.
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.payload.data.sha256') FROM sync_outbox WHERE "
                 "kind='cahier_vt_photo' AND entity_id='" + id + "'"),
            text("SELECT sha256 FROM cahier_vt_photos"));
  auto url = cv::cahier_vt_photo(*state, id);
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(*url, "data:image/png;base64," + qv::base64_encode(bytes));
  // An unknown photo is not an error: the call succeeds with a null value, which a caller must
  // tell apart from a refusal.
  auto none = cv::cahier_vt_photo(*state, "00000000-0000-4000-8000-00000000dead");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
  // A project that became unreachable keeps its photo to itself.
  exec("UPDATE project_access_grants SET allowed=0");
  auto refused = cv::cahier_vt_photo(*state, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Forbidden);
}

TEST_F(SharedWork, PhotoRefusalsLeaveNoRowAndNoOperation) {
  bind_profile();
  const std::string refused_photo = "Photo refusée : JPEG ou PNG de 600 Ko au maximum.";
  const std::string two_bytes(220, 'x');
  std::string accented;
  // 110 times "é" is below the 120 characters a name may keep, yet it makes 220 bytes. It
  // separates the limit in characters from the one in bytes.
  for (int i = 0; i < 110; ++i) accented += "é";
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  struct Case {
    std::string reserve, name, mime;
    std::vector<std::uint8_t> bytes;
    std::string message;
  } cases[] = {
      {"res-1", "photo", "image/gif", gif, refused_photo},
      {"res-1", "photo", "image/png", png(614'401), refused_photo},
      {"res-1", "   ", "image/png", png(16), refused_photo},
      {"res-1", accented, "image/png", png(16), refused_photo},  // 110 characters kept, 220 bytes refused
      {"res-1", "photo", "image/jpeg", png(16), refused_photo},
      {"res-9", "photo", "image/png", png(16), "Réserve introuvable : enregistrez-la avant d’ajouter une photo."},
  };
  for (const auto& c : cases) {
    auto r = cv::cahier_vt_photo_add(*state, kBook, c.reserve, c.name, c.mime, c.bytes);
    ASSERT_FALSE(r) << c.mime << " " << c.bytes.size();
    EXPECT_EQ(r.error().message(), c.message) << c.mime << " " << c.bytes.size();
  }
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt_photo'"), 0);
}

// Neither reserve accepted here is in the fixture book: one exists only as an act in the log, the
// other only in a mission entry.
TEST_F(SharedWork, ThePhotoReserveMayComeFromTheLogOrTheActorsOwnMissionEntry) {
  start();
  insert_act(make_act("00000000-0000-4000-8000-000000000031", reserve_change("res-log", 5, "Câble")), 1);
  auto from_log = cv::cahier_vt_photo_add(*state, kBook, "res-log", "p", "image/png", png(16));
  EXPECT_TRUE(from_log) << from_log.error().message();

  auto entry = [&](const std::string& id, const std::string& author, const std::string& reserve) {
    qv::protocol::mission::MissionSaisie s;
    s.mission_id = *qv::json::Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    s.cahier_id = *qv::json::Uuid::parse(kBook);
    s.author = author;
    s.author_name = "Agent";
    s.fiche.id = "f-unit";
    s.reserves = {{reserve, 9001, "Câble", "", std::nullopt, std::nullopt, {}}};
    s.updated_at = "t";
    exec("INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,updated_at) VALUES('" + id + "','" +
         kProject + "','m1','" + kBook + "','" + qv::protocol::mission::mission_saisie_to_json(s) + "','t')");
  };
  // The two entries differ by author and reserve. The signed-in account is `kUser`, so the reserve
  // in the other author's entry must stay unknown to it.
  entry("s1", "00000000-0000-4000-8000-0000000000b2", "res-other");
  entry("s2", kUser, "res-mine");
  auto other = cv::cahier_vt_photo_add(*state, kBook, "res-other", "p", "image/png", png(16));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "Réserve introuvable : enregistrez-la avant d’ajouter une photo.");
  auto mine = cv::cahier_vt_photo_add(*state, kBook, "res-mine", "p", "image/png", png(16));
  EXPECT_TRUE(mine) << mine.error().message();
}

TEST_F(SharedWork, OnlyAManagerAddsPhotosToAClosedBookAndNobodyToATrashedOne) {
  book.state = "closed";
  store_book();
  auto manager = cv::cahier_vt_photo_add(*state, kBook, "res-1", "p", "image/png", png(16));
  EXPECT_TRUE(manager) << manager.error().message();
  // The binding is inserted by hand because `bind_profile` would also add a grant without a role,
  // and this step needs the role "agent".
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
       "'66666666-6666-4666-8666-666666666666','dev')");
  grant("'agent'");
  auto agent = cv::cahier_vt_photo_add(*state, kBook, "res-1", "p", "image/png", png(16));
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().message(), cv::cahier_error_message(pcv::CahierRule::kManagerRequired).message());
  // Clearing the role keeps it from explaining the next refusal, which is due to the trash
  // although it carries the same message.
  exec("UPDATE project_access_grants SET role=NULL");
  book.trashed_at = "2026-01-01T00:00:00+00:00";
  store_book();
  auto trashed = cv::cahier_vt_photo_add(*state, kBook, "res-1", "p", "image/png", png(16));
  ASSERT_FALSE(trashed);
  EXPECT_EQ(trashed.error().message(), cv::cahier_error_message(pcv::CahierRule::kManagerRequired).message());
}

// ---- Purge ----

TEST_F(SharedWork, ALocalPurgeErasesTheBookItsSheetsAndAllTheirOperations) {
  bind_profile();
  start();
  ASSERT_TRUE(cv::cahier_vt_photo_add(*state, kBook, "res-1", "p", "image/png", png(16)));
  ASSERT_TRUE(cv::cahier_vt_act(*state, kBook, reserve_change("res-new", 7, "Câble")));
  const std::string sheet = "0a000000-0000-4000-8000-000000000051";
  // The sheet is tied to the book only through `cahierId` inside its JSON payload; the purge has
  // to find that link there.
  exec("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('" + sheet + "','" +
       kProject + "',1,1,'{\"reserve\":{\"cahierId\":\"" + kBook + "\"}}','t')");
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES("
       "'0f000000-0000-4000-8000-000000000051','" + sheet + "','" + kProject + "','fiche_anomalie','{}','blocked','t')");
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES("
       "'0f000000-0000-4000-8000-000000000052','" + kBook + "','" + kProject + "','cahier_vt','{}','pending','t')");

  auto summary = cv::cahier_vt_purge_summary(*state, kBook);
  ASSERT_TRUE(summary) << summary.error().message();
  // The reserves counted are those of the stored book. "res-new" exists only as an act in the log
  // and does not add to the number.
  EXPECT_EQ(*summary, json({{"fiches", 1}, {"photos", 1}, {"reserves", book.reserves.size()}}));

  const std::string absent = "0a000000-0000-4000-8000-000000000052";
  {
    // The caller holds the transaction and commits it, so the deletions and the purge records take
    // effect together. The block closes it before the second purge below.
    auto tx = db->transaction();
    ASSERT_TRUE(tx);
    // A sheet listed twice (by the platform and by its link) is purged once.
    auto purged = cv::purge_cahier_vt_local(*db, std::string_view(kBook), {sheet, absent}, clock);
    ASSERT_TRUE(purged) << purged.error().message();
    ASSERT_TRUE(tx->commit());
  }
  // `sync_outbox` has to be empty too, even of the blocked and pending operations: one left behind
  // could send work for a book that no longer exists.
  for (const char* table : {"cahiers_vt", "cahier_vt_acts", "cahier_vt_photos", "cahier_vt_events", "sync_outbox",
                            "fiches_anomalie"})
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  EXPECT_EQ(text("SELECT project_id FROM cahier_vt_purges WHERE id='" + kBook + "'"), kProject);
  EXPECT_EQ(text("SELECT project_id FROM fiche_anomalie_purges WHERE id='" + sheet + "'"), kProject);
  // This sheet was never on the device, so its project is unknown. It is still recorded, with an
  // empty project.
  EXPECT_EQ(text("SELECT project_id FROM fiche_anomalie_purges WHERE id='" + absent + "'"), "");
  // Exactly one audit entry is expected, without a user, since the purge was called with a
  // database and a clock but no session.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged_now' AND user_id IS NULL AND "
                  "entity_id='" + kBook + "'"),
            1);

  // A book that is not on the device is still recorded, with an empty project.
  const std::string elsewhere = "0e000000-0000-4000-8000-000000000099";
  ASSERT_TRUE(cv::purge_cahier_vt_local(*db, std::string_view(elsewhere), {}, clock));
  EXPECT_EQ(text("SELECT project_id FROM cahier_vt_purges WHERE id='" + elsewhere + "'"), "");
}

// ---- Exports ----

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Each refused character becomes one underscore and its neighbours stay, so "a*b?c|d" gives
// "a_b_c_d" and " / " gives " _ ". Accents, the typographic apostrophe, brackets and the
// non-breaking space are kept, and an empty name stays empty.
TEST_F(SharedWork, ExportNamesReplaceOnlyWhatAFileSystemRefuses) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cahier n°3 / poste:A", "Cahier n°3 _ poste_A"}, {"Équipe ÉLÉ-2_b.x", "Équipe ÉLÉ-2_b.x"}, {"", ""},
      {"a\tb\u00A0c", "a_b\u00A0c"}, {"Cahier VT d’Évry (lot 2)", "Cahier VT d’Évry (lot 2)"}, {"a*b?c|d", "a_b_c_d"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(cv::cahier_vt_export_name(in), out) << in;
}

TEST_F(SharedWork, AnExportIsCheckedThenWrittenThroughATemporaryFile) {
  qv::test::TempDir dir;
  qv::testing::ScriptedSaveDialog dialog;
  qv::App app;
  // The app only borrows the state and the dialog; the fixture and this test keep them alive until
  // the end.
  app.state = state.get();
  app.save_dialog = &dialog;
  namespace fs = std::filesystem;
  using qv::platform::SaveDialogChoice;

  // The content is checked first, even signed out; only the first bytes are looked at.
  sign_out();
  // The first is one byte short of the "%PDF-" header, the second has the wrong fifth byte, and
  // the third is empty.
  const std::pair<std::vector<std::uint8_t>, bool> contents[] = {
      {bytes_of("%PDF"), false}, {bytes_of("%PDF+1.7"), false}, {{}, false}};
  for (const auto& [bytes, workbook] : contents) {
    auto r = workbook ? cv::cahier_vt_save_excel(app, kBook, bytes, "c") : cv::cahier_vt_save_pdf(app, kBook, bytes, "c");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "PDF du cahier invalide.");
  }
  auto empty_workbook = cv::cahier_vt_save_excel(app, kBook, {}, "c");
  ASSERT_FALSE(empty_workbook);
  EXPECT_EQ(empty_workbook.error().message(), "Classeur du cahier invalide.");
  // Still no request, so bad content is turned away before the user is asked where to save.
  EXPECT_TRUE(dialog.requests().empty());
  sign_in("technician");

  // The file already exists and its extension is in capitals. The export must accept that
  // extension and replace the old content.
  const fs::path target = dir.path() / "EXPORT.XLSX";
  { std::ofstream(target) << "ancien"; }
  dialog.answer(SaveDialogChoice::chosen(target));
  const std::vector<std::uint8_t> workbook = {0x50, 0x4B, 0x03, 0x04};
  auto saved = cv::cahier_vt_save_excel(app, kBook, workbook, "Rapport.pdf");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*saved, target.string());
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_EQ(dialog.requests()[0].title, "Exporter le cahier VT");
  EXPECT_EQ(dialog.requests()[0].filter_name, "Classeur Excel");
  // ".pdf" is not the extension of a workbook, so ".xlsx" is added after it instead of taking its
  // place.
  EXPECT_EQ(dialog.requests()[0].proposed_name, "Rapport.pdf.xlsx");
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PK\x03\x04");
  // A single entry in the folder means that the temporary file did not stay beside the export.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The proposed name keeps its case; a cancel writes nothing; a wrong extension is refused.
  dialog.answer(SaveDialogChoice::cancelled());
  auto cancelled = cv::cahier_vt_save_pdf(app, kBook, bytes_of("%PDF-1.7"), "Rapport.PDF");
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_EQ(dialog.requests().back().proposed_name, "Rapport.PDF");
  // The extension is checked on the path the user picked, after the dialog has closed, and a
  // refusal creates no file. The empty name given below is proposed as ".xlsx" alone.
  dialog.answer(SaveDialogChoice::chosen(dir.path() / "export.xls"));
  auto wrong = cv::cahier_vt_save_excel(app, kBook, workbook, "");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "Le fichier doit se terminer par .xlsx");
  EXPECT_EQ(dialog.requests().back().proposed_name, ".xlsx");
  EXPECT_FALSE(fs::exists(dir.path() / "export.xls"));

  // An agent is refused before any dialog opens.
  bind_profile();
  exec("UPDATE project_access_grants SET role='agent'");
  const std::size_t shown = dialog.requests().size();
  // The bytes form a valid PDF header, so the content check passes and the role alone causes the
  // refusal.
  auto agent = cv::cahier_vt_save_pdf(app, kBook, bytes_of("%PDF-1.7"), "c");
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(dialog.requests().size(), shown);
}

}  // namespace

}  // namespace unit_commands_cahier_vt_collaboration
