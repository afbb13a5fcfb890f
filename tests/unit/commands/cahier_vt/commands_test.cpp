// The VT book commands in process, on a migrated in-memory database with a signed-in local user and a
// clock the tests move: what each command writes, what a refusal leaves, and where time decides.

#include <fstream>
#include <functional>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/missions/missions.hpp"
#include "database/schema/migrations.hpp"
#include "domain/json/uuid.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_cahier_vt_commands {
namespace {

using nlohmann::json;
namespace cv = qv::commands::cahier_vt;
namespace pcv = qv::protocol::cahier_vt;

// The ids are fixed so that the SQL strings and the expectations can name them. kUser is the
// account the session starts with and the project's creator; kOther stands for a second account
// and signs in where a test needs one.
const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kOther = "00000000-0000-4000-8000-0000000000b2";

// The small fixture book with no work recorded: a creation accepts it as it is.
pcv::CahierVt blank_book(const std::string& number = "12", const std::string& indice = "A") {
  // The fixture is read from disk on each call, so a test may change its copy freely. The parse
  // result is dereferenced at once: the file must exist under QV_FIXTURES_DIR and hold a readable
  // book.
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream text;
  text << in.rdbuf();
  pcv::CahierVt book = *pcv::cahier_vt_from_json(text.str());
  // Reserves, records and cells go, but an installation row keeps its name, date, visa and signer.
  // ANewEditionStartsEmptyWithTheNextIndice relies on that leftover signature, while
  // ASaveAcceptsOnlyTheRowsAnEntryWasEntrustedWith has to clear the signer itself.
  book.reserves.clear();
  for (auto& f : book.fiches) {
    f.records.clear();
    for (auto& row : f.installations) row.cells.clear();
  }
  // With the default arguments the book's label reads "12-A", which is the text the trash command
  // wants typed back. A blank indice leaves the number alone as the label, so "1" with "" is
  // confirmed with "1".
  book.header.number = number;
  book.header.indice = indice;
  return book;
}

std::string message(const qv::AppError& e) { return e.message(); }

// The fixture behind the command tests. Commands run on `state`, while checks read `db` directly,
// so a test compares what a command answered with what was really stored. GoogleTest builds a new
// instance for each test, so no member carries over from one to the next.
class CahierVtCommands : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    {
      // The block limits the life of the store lock: it is released before the SQL below runs. The
      // names set here are the ones the listing later shows for the signed-in account among its
      // people.
      auto lock = state->store.lock();
      (*lock)->session->user.first_name = "Jean";
      (*lock)->session->user.last_name = "Dupont";
    }
    // The project is active and has no row in project_access_grants. In that condition the
    // signed-in technician is treated as responsable; tests that need an agent insert a grant
    // whose role is 'agent'.
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste 12','N-12','active','{}','" + kUser + "','t','t')");
  }
  // For queries that give one non-null text. The result is dereferenced directly, so the query
  // must return a row.
  std::string text(const std::string& sql) { return *db->query_row<std::string>(sql); }

  // A created book: its id and its view.
  json create(pcv::CahierVt book = blank_book()) {
    // The EXPECT records a failed creation without stopping the test. The null json returned in
    // that case makes the usual `.at("id")` of the caller throw, so a test does not go on with an
    // empty id.
    auto view = cv::cahier_vt_create(*state, kProject, std::move(book));
    EXPECT_TRUE(view) << view.error().message();
    return view ? *view : json();
  }
  pcv::CahierVt stored(const std::string& id) {
    // Reads the payload column and not a command's view. The two differ for a book with an act
    // log, where the view folds the acts in and the column keeps the reserves as stored.
    return *pcv::cahier_vt_from_json(text("SELECT payload FROM cahiers_vt WHERE id='" + id + "'"));
  }
  std::int64_t revision(const std::string& id) {
    return count("SELECT revision FROM cahiers_vt WHERE id='" + id + "'");
  }
  // Moves the clock; the user stays active, so the session does not lock meanwhile.
  void advance(std::int64_t seconds) {
    // Both readings move together: the wall clock, from which trash delays are counted, and the
    // monotonic one, against which the session's activity is held. `advance(0)` is therefore
    // useful after a direct `clock.advance`: it moves no time and only refreshes the activity
    // mark.
    clock.advance(std::chrono::seconds(seconds));
    auto lock = state->store.lock();
    if ((*lock)->session) (*lock)->session->last_activity = clock.monotonic();
  }
};

// The book sent carries values that a caller may not choose at creation: a running state, a trash
// mark, a reserve and a foreign author on its sheets. The command replaces them instead of
// refusing the book, so the stored copy starts in "preparation", without reserve or mark, and
// belongs to the signed-in account.
TEST_F(CahierVtCommands, CreationStoresTheBookItsHistoryAndItsAuditTogether) {
  pcv::CahierVt sent = blank_book();
  sent.state = "execution";
  sent.trashed_at = "2024-01-01T00:00:00Z";
  sent.reserves.push_back({"res-9", 9, "Câble", "", std::nullopt, std::nullopt, {}});
  for (auto& f : sent.fiches) f.created_by = "quelqu’un";
  const json view = create(sent);
  const std::string id = view.at("id");
  EXPECT_EQ(view.at("revision"), 1);
  EXPECT_EQ(view.at("permissions").at("creator"), true);
  const pcv::CahierVt book = stored(id);
  EXPECT_EQ(book.state, "preparation");
  EXPECT_FALSE(book.trashed_at);
  EXPECT_TRUE(book.reserves.empty());
  EXPECT_EQ(book.creator, kUser);
  for (const auto& f : book.fiches) EXPECT_EQ(f.created_by, kUser);
  // The history row has to hold the very text of the book row, not just an equivalent book. The
  // inner SELECT needs no id because this test stores a single book.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events WHERE revision=1 AND payload=(SELECT payload FROM "
                  "cahiers_vt)"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.created' AND user_id='" + kUser +
                  "' AND entity_id='" + id + "'"),
            1);
}

TEST_F(CahierVtCommands, AFailingStepLeavesNothingOfTheWrite) {
  // The audit row is part of the change: when it cannot be written, the book is not stored either.
  exec("CREATE TEMP TRIGGER no_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT,'no'); END;");
  // The trigger aborts the insertion into audit_events, so the failure comes from the database and
  // is reported as a Storage error, unlike a rule's refusal. The two counts below then show that
  // the book row and its history row went back with it.
  auto refused = cv::cahier_vt_create(*state, kProject, blank_book());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Storage);
  // The trigger has to go before the next part, whose creation needs its own audit row to succeed.
  exec("DROP TRIGGER no_audit;");
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events"), 0);

  // A creation over an existing id, and a change of a book that has no row, leave nothing either.
  const std::string id = create().at("id");
  const pcv::CahierVt book = stored(id);
  const std::string missing = "0b000000-0000-4000-8000-000000000000";
  // Two requests whose `creation` flag contradicts the table: an id that exists is sent as a
  // creation, and an id without a row is sent as a change. Both must fail, otherwise the first
  // would overwrite a book and the second would leave a history row without its book.
  for (auto [target, creation] : {std::pair{id, true}, std::pair{missing, false}}) {
    cv::WriteRequest write{.project_id = kProject, .id = target, .revision = 2, .book = &book,
                           .creation = creation, .replicate = true, .audit_action = "cahier_vt.created",
                           .audit_user = kUser};
    EXPECT_FALSE(cv::write_cahier_vt(*db, write, clock)) << target;
  }
  // The single book, history row and audit row are those of the valid creation above. A count of 2
  // in one of them would mean that a refused write had kept a part of its work.
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events"), 1);
  EXPECT_EQ(revision(id), 1);
}

TEST_F(CahierVtCommands, TheOverrideIsStoredWhileTheQueuedOperationCarriesTheBook) {
  // The binding row comes before the writes because the checks at the end read sync_outbox, where
  // a bound workstation queues its operations.
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
       "'66666666-6666-4666-8666-666666666666','dev')");
  const std::string id = "0c000000-0000-4000-8000-000000000000";
  pcv::CahierVt book = blank_book();
  book.creator = kUser;
  ASSERT_TRUE(cv::write_cahier_vt(
      *db, {.project_id = kProject, .id = id, .revision = 1, .book = &book, .creation = true, .replicate = true},
      clock));
  // Two versions of one revision are handed in: `book`, which is what the platform is to be told,
  // and `folded`, which is what this workstation keeps. They differ by their state alone, so each
  // check below tells which of the two reached which table.
  pcv::CahierVt folded = book;
  folded.state = "closed";
  ASSERT_TRUE(cv::write_cahier_vt(*db,
                                  {.project_id = kProject, .id = id, .revision = 2, .book = &book, .replicate = true,
                                   .stored_override = &folded},
                                  clock));
  // The override goes to the book row and to the history row alike. Were the history written from
  // `book`, revision 2 would show a state the book did not have here.
  EXPECT_EQ(text("SELECT json_extract(payload,'$.state') FROM cahiers_vt"), "closed");
  EXPECT_EQ(text("SELECT json_extract(payload,'$.state') FROM cahier_vt_events WHERE revision=2"), "closed");
  // The highest sequence is the second of the two queued operations. Its state "execution" is the
  // fixture's own: write_cahier_vt keeps the state it is handed, whereas cahier_vt_create would
  // have reset it to "preparation".
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.payload.data.state') FROM sync_outbox WHERE kind='cahier_vt' "
                 "ORDER BY sequence DESC LIMIT 1"),
            "execution");
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt'"), 2);
}

TEST_F(CahierVtCommands, AnActIsQueuedAfterTheProjectsUnsettledBookOperation) {
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
       "'66666666-6666-4666-8666-666666666666','dev')");
  const std::string id = "0d000000-0000-4000-8000-000000000000";
  pcv::CahierVt book = blank_book();
  // This first write is replicated and leaves an unsettled operation of kind 'cahier_vt' in the
  // queue. It is the operation the act must wait for, since the platform cannot take an act on a
  // book it has not received.
  ASSERT_TRUE(cv::write_cahier_vt(
      *db, {.project_id = kProject, .id = id, .revision = 1, .book = &book, .creation = true, .replicate = true},
      clock));
  pcv::Received act;
  act.event.id = *qv::json::Uuid::parse("00000000-0000-4000-8000-0000000000d1");
  act.event.cahier_id = *qv::json::Uuid::parse(id);
  act.event.actor = kUser;
  act.event.actor_name = "Jean Dupont";
  act.event.at = "2026-01-01T00:00:00+00:00";
  // The braces give the reserve as changed, then no parent acts, then `false` for the deletion
  // mark. These become `reserve`, `parents` and `deleted` under `$.event.action.data` in the
  // stored JSON, the paths that the shared book tests query.
  act.event.action.value = pcv::ReserveChange{{"res-1", 1, "Câble", "", std::nullopt, std::nullopt, {}}, {}, false, ""};
  auto written =
      cv::write_cahier_vt(*db, {.project_id = kProject, .id = id, .revision = 2, .book = &book, .acts = {act}}, clock);
  ASSERT_TRUE(written) << written.error().message();
  // The dependency is the operation_id of the book's own operation. Both subqueries are read as
  // single values, which holds here because one book operation and one act operation are queued.
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.dependency') FROM sync_outbox WHERE kind='cahier_vt_act'"),
            text("SELECT operation_id FROM sync_outbox WHERE kind='cahier_vt'"));
  // The queued act is filed under its own id, not the book's; the book is found through `cahierId`
  // inside the event. Several acts on one book thus stay separate entities in the queue.
  EXPECT_EQ(text("SELECT entity_id FROM sync_outbox WHERE kind='cahier_vt_act'"), act.event.id.to_string());
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.payload.data.event.cahierId') FROM sync_outbox WHERE "
                 "kind='cahier_vt_act'"),
            id);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts WHERE received=0"), 1);
  // Without the replicate flag the book itself is not queued again.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt'"), 1);

  // An act whose operation was rejected leaves the log but keeps its row.
  exec("UPDATE sync_outbox SET status='rejected' WHERE kind='cahier_vt_act'");
  // The active acts are read together with the state of their operations: the row in
  // cahier_vt_acts is untouched by the update above, yet the act no longer counts. The last check
  // confirms that it was left out of the reading and not deleted.
  auto acts = cv::cahier_vt_active_acts(*db, id);
  ASSERT_TRUE(acts);
  EXPECT_TRUE(acts->empty());
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 1);
}

TEST_F(CahierVtCommands, AStaleSaveWritesNothingAndACurrentOneRaisesTheRevision) {
  const std::string id = create().at("id");
  pcv::CahierVt edited = stored(id);
  edited.header.title = "Poste de Lyon-Vaise";
  // Revision 0 does not match the stored 1, so the save is refused before anything is written. The
  // edit itself is valid, as the same book passes below with revision 1; the revision alone
  // decides.
  auto stale = cv::cahier_vt_save(*state, id, 0, edited, std::nullopt);
  ASSERT_FALSE(stale);
  EXPECT_EQ(message(stale.error()), cv::kStaleMessage);
  EXPECT_EQ(revision(id), 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events"), 1);

  auto saved = cv::cahier_vt_save(*state, id, 1, edited, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->at("revision"), 2);
  EXPECT_EQ(stored(id).header.title, "Poste de Lyon-Vaise");
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events"), 1);  // a save has no audit row of its own

  // A new sheet without an author gets the actor; a stored one keeps its empty author.
  pcv::CahierVt more = stored(id);
  // After the creation the stored sheets have the actor as author, so emptying the first one is a
  // real change. It shows that an author is filled in for a sheet that is new to the book, not for
  // a sheet whose author happens to be empty.
  more.fiches[0].created_by.clear();
  // The copy takes an id of its own, as it would otherwise repeat the sheet it was copied from. It
  // goes at the end, where `back()` finds it after the save.
  pcv::Fiche added = more.fiches[2];
  added.id = "f-new";
  added.created_by.clear();
  more.fiches.push_back(added);
  ASSERT_TRUE(cv::cahier_vt_save(*state, id, 2, more, std::nullopt));
  EXPECT_EQ(stored(id).fiches[0].created_by, "");
  EXPECT_EQ(stored(id).fiches.back().created_by, kUser);
}

// A save that changes nothing but its time is stored without being queued for the platform; a save goes
// on only while the project is open.
TEST_F(CahierVtCommands, OnlyAChangeIsQueuedAndOnlyOnAnOpenProject) {
  // A workstation bound to an organisation, with a current grant on the project.
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
       "'66666666-6666-4666-8666-666666666666','dev')");
  // The grant was issued a minute ago and ends in a day by the test clock, so it is current during
  // the whole test. Its role is NULL, and the saves below still pass.
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
       "VALUES('" + kProject + "',1,1," + std::to_string(clock.unix_seconds() - 60) + "," +
       std::to_string(clock.unix_seconds() + 86400) + ",NULL)");
  const std::string id = create().at("id");
  const auto queued = [&] { return count("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt'"); };
  // Counted after the creation, so that the creation's own operation is left out and the checks
  // speak of the saves alone.
  const std::int64_t before = queued();
  // The stored book is sent back as it is. The save succeeds and still raises the revision, as the
  // next call has to send 2, but the queue does not grow.
  auto same = cv::cahier_vt_save(*state, id, 1, stored(id), std::nullopt);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(queued(), before);
  pcv::CahierVt edited = stored(id);
  edited.header.title = "Poste de Lyon-Vaise";
  auto changed = cv::cahier_vt_save(*state, id, 2, edited, std::nullopt);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(queued(), before + 1);

  // The title changes once more, so the refused saves carry a real edit, and revision 3 is the
  // current one. With staleness and an unchanged book ruled out, the project's status is what
  // stops them.
  edited.header.title = "Poste de Lyon-Gorge-de-Loup";
  for (const char* status : {"completed", "archived"}) {
    exec(std::string("UPDATE projects SET status='") + status + "'");
    auto refused = cv::cahier_vt_save(*state, id, 3, edited, std::nullopt);
    ASSERT_FALSE(refused) << status;
    EXPECT_EQ(message(refused.error()), "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.") << status;
    EXPECT_EQ(revision(id), 3) << status;
  }
}

TEST_F(CahierVtCommands, TheNumberIsUniqueWithoutLetterCaseAmongBooksInUse) {
  const std::string first = create(blank_book("12", "A")).at("id");
  struct Case {
    std::string number, indice;
    bool accepted;
  } cases[] = {
      {"12", "a", false}, {" 12 ", " A ", false}, {"12", "B", true}, {"12", "", true}, {"12", "  ", true},
  };
  for (const auto& c : cases) {
    // "new" is the id of the book being checked and belongs to no stored book, so each stored one
    // counts as another. Trace: " 12 " with " A " is trimmed to 12 and A and meets the first book;
    // "12" with "  " is trimmed to 12 without indice, which nobody holds yet.
    auto r = cv::cahier_vt_number_unique(*db, kProject, "new", blank_book(c.number, c.indice));
    EXPECT_EQ(r.has_value(), c.accepted) << c.number << "/" << c.indice;
    if (!r) {
      EXPECT_EQ(message(r.error()), cv::kNumberTakenMessage);
    }
  }
  // "12" alone is taken once a book without indice exists; a book in the trash takes no number.
  ASSERT_TRUE(cv::cahier_vt_create(*state, kProject, blank_book("12", "")));
  // The same blank indice that was accepted in the table is refused now: two spaces and an empty
  // indice are the same label, and the book created just above holds it.
  EXPECT_FALSE(cv::cahier_vt_number_unique(*db, kProject, "new", blank_book("12", "  ")));
  // The book keeps its number in its payload while in the trash, but the check passes over it, so
  // "12" with "a" is free again.
  ASSERT_TRUE(cv::cahier_vt_trash(*state, first, 1, "12-A"));
  EXPECT_TRUE(cv::cahier_vt_number_unique(*db, kProject, "new", blank_book("12", "a")));
  // Full Unicode lower-casing: "É" and "é" collide.
  ASSERT_TRUE(cv::cahier_vt_create(*state, kProject, blank_book("12", "É")));
  // Lower-casing limited to the letters A to Z would leave "É" and "é" different and let two books
  // share a label.
  EXPECT_FALSE(cv::cahier_vt_number_unique(*db, kProject, "new", blank_book("12", "é")));
}

TEST_F(CahierVtCommands, TheNumberCheckFollowsBooksWrittenByOtherWriters) {
  // The creation runs the number check through the command, so what it learns about the book's
  // label may be kept. The updates that follow go round the commands and leave the revision at 1,
  // so the revision cannot be what reveals them.
  const std::string id = create(blank_book("12", "A")).at("id");
  // Another writer (the sync engine) renumbers the book: the kept label no longer holds.
  exec("UPDATE cahiers_vt SET payload=json_set(payload,'$.header.number','13') WHERE id='" + id + "'");
  EXPECT_TRUE(cv::cahier_vt_number_unique(*db, kProject, "new", blank_book("12", "A")));
  EXPECT_FALSE(cv::cahier_vt_number_unique(*db, kProject, "new", blank_book("13", "a")));
  // A book that no longer reads stops every check of the project.
  exec("UPDATE cahiers_vt SET payload='{' WHERE id='" + id + "'");
  // The number 14 is free as far as one can tell, but the label of the damaged book can't be read
  // and might be the same. The creation is therefore refused, though its own book has nothing
  // wrong.
  auto r = cv::cahier_vt_create(*state, kProject, blank_book("14", "A"));
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), cv::kUnreadableStoredMessage);
}

TEST_F(CahierVtCommands, TrashNeedsTheExactLabelAndWritesOneAuditRow) {
  const std::string id = create(blank_book("12", "A")).at("id");
  // The label has to match in letter case, in its dash and in both parts: "12-a", "12 A" and "12"
  // each miss one of these. This is stricter than the uniqueness check, which ignores letter case.
  for (const char* typed : {"12-a", "12 A", "12", ""}) {
    auto r = cv::cahier_vt_trash(*state, id, 1, typed);
    ASSERT_FALSE(r) << typed;
    EXPECT_EQ(message(r.error()), cv::kConfirmationMessage);
  }
  EXPECT_EQ(revision(id), 1);
  // Spaces around the typed label are dropped before the comparison. Revision 1 is still the
  // current one, since the four refusals wrote nothing.
  auto trashed = cv::cahier_vt_trash(*state, id, 1, " 12-A ");
  ASSERT_TRUE(trashed) << trashed.error().message();
  EXPECT_EQ(trashed->at("revision"), 2);
  // No time has passed since the mark, so 30 days less 0 whole days are left.
  EXPECT_EQ(trashed->at("daysLeft"), 30);
  EXPECT_TRUE(stored(id).trashed_at);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.trashed'"), 1);
  // Already in the trash, and a stale revision.
  advance(1);
  // The revision and the label are both right this time, so the refusal can only come from the
  // book being in the trash.
  auto again = cv::cahier_vt_trash(*state, id, 2, "12-A");
  ASSERT_FALSE(again);
  EXPECT_EQ(message(again.error()), "Ce cahier est dans la corbeille. Restaurez-le avant de le modifier.");
  // The book could be restored, but revision 1 is stale after the trash raised it to 2: the
  // revision is judged for a restoration as for a save.
  EXPECT_EQ(message(cv::cahier_vt_restore(*state, id, 1).error()), cv::kStaleMessage);
  // The two rows are the creation and the one accepted trash. The four wrong labels, the second
  // trash and the stale restoration left none.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action LIKE 'cahier_vt.%'"), 2);
}

TEST_F(CahierVtCommands, RestoreWorksForThirtyDaysLessOneSecond) {
  // The two books go to the trash one second apart, so a single later instant puts one on the
  // limit and the other just inside it.
  const std::string kept = create(blank_book("1", "")).at("id");
  const std::string lost = create(blank_book("2", "")).at("id");
  ASSERT_TRUE(cv::cahier_vt_trash(*state, kept, 1, "1"));
  advance(1);
  ASSERT_TRUE(cv::cahier_vt_trash(*state, lost, 1, "2"));
  advance(cv::kTrashSeconds - 1);  // `kept` is now exactly 30 days in the trash, `lost` one second less
  // The limit itself is too late: at exactly kTrashSeconds the restoration is refused. One second
  // less is accepted, so the delay runs while the elapsed time is below kTrashSeconds. Both books
  // are sent with revision 2, the one their trash gave them.
  auto late = cv::cahier_vt_restore(*state, kept, 2);
  ASSERT_FALSE(late);
  EXPECT_EQ(message(late.error()), "Le délai de restauration de 30 jours est dépassé.");
  auto restored = cv::cahier_vt_restore(*state, lost, 2);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(restored->at("revision"), 3);
  EXPECT_FALSE(stored(lost).trashed_at);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.restored'"), 1);
}

TEST_F(CahierVtCommands, RestoringANumberTakenMeanwhileIsRefused) {
  const std::string id = create(blank_book("12", "A")).at("id");
  ASSERT_TRUE(cv::cahier_vt_trash(*state, id, 1, "12-A"));
  // This creation passes because a book in the trash holds no number. Its "12-a" differs from the
  // trashed "12-A" by letter case alone, which the uniqueness check does not count as a
  // difference.
  create(blank_book("12", "a"));
  auto r = cv::cahier_vt_restore(*state, id, 2);
  ASSERT_FALSE(r);
  // A restoration brings the number back into use, so it goes through the same uniqueness check as
  // a creation. On a refusal the trash mark must stay, or two books in use would share one label.
  EXPECT_EQ(message(r.error()), cv::kNumberTakenMessage);
  EXPECT_TRUE(stored(id).trashed_at);
}

TEST_F(CahierVtCommands, TheListingErasesBooksThirtyDaysInTheTrashOnceSettled) {
  // Three books for the three cases of the purge: `expired` is old enough and settled, `waiting`
  // is just as old but has an operation that is not settled, and `recent` is settled but one
  // second too young.
  const std::string expired = create(blank_book("1", "")).at("id");
  const std::string waiting = create(blank_book("2", "")).at("id");
  const std::string recent = create(blank_book("3", "")).at("id");
  ASSERT_TRUE(cv::cahier_vt_trash(*state, expired, 1, "1"));
  ASSERT_TRUE(cv::cahier_vt_trash(*state, waiting, 1, "2"));
  advance(1);
  ASSERT_TRUE(cv::cahier_vt_trash(*state, recent, 1, "3"));
  exec("INSERT INTO cahier_vt_photos VALUES('ph','" + kProject + "','" + expired + "','r','p.jpg','image/jpeg','" +
       std::string(64, 'a') + "',x'00','t')");
  // The statuses decide between the two old books. An 'accepted' operation counts as settled and
  // lets the purge go on; a 'rejected' one keeps the book here, where what it holds may still be
  // the only copy.
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES"
       "('o1','" + expired + "','" + kProject + "','cahier_vt','{}','accepted','t'),"
       "('o2','" + waiting + "','" + kProject + "','cahier_vt','{}','rejected','t')");
  advance(cv::kTrashSeconds - 1);  // expired and waiting: 2,592,000 s; recent: 2,591,999 s

  // The listing is what runs the purge, before it answers. A book that has reached its thirty days
  // is already gone from the very list this call returns.
  auto list = cv::cahier_vt_list(*state, kProject);
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt WHERE id='" + expired + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events WHERE cahier_id='" + expired + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos"), 0);
  // The purge is recorded with no user, although a user is signed in: the delay erased the book,
  // not the person who happened to open the list.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged' AND user_id IS NULL AND "
                  "entity_id='" + expired + "'"),
            1);
  std::vector<std::string> trash;
  for (const auto& v : list->at("trash")) trash.push_back(v.at("id"));
  EXPECT_EQ(trash, (std::vector<std::string>{recent, waiting}));  // most recently updated first
  // `recent` has spent 2,591,999 s in the trash, which is 29 whole days and leaves 1. `waiting`
  // has spent 2,592,000 s, or 30 days, which leaves 0; it is still listed because its operation
  // keeps it.
  EXPECT_EQ(list->at("trash")[0].at("daysLeft"), 1);
  EXPECT_EQ(list->at("trash")[1].at("daysLeft"), 0);
  EXPECT_TRUE(list->at("items").empty());
  EXPECT_EQ(list->at("role"), "responsable");
  EXPECT_EQ(list->at("me"), kUser);
}

TEST_F(CahierVtCommands, TheTrashIsShownToItsCreatorAndToNoOtherResponsable) {
  const std::string id = create(blank_book("1", "")).at("id");
  ASSERT_TRUE(cv::cahier_vt_trash(*state, id, 1, "1"));
  ASSERT_EQ(cv::cahier_vt_list(*state, kProject)->at("trash").size(), 1u);
  // The second account has no grant row either, so it is a responsable like the first. The role is
  // thus the same in both listings, and being the creator is what makes the difference.
  sign_in("technician", kOther);
  auto other = cv::cahier_vt_list(*state, kProject);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->at("trash").empty());
  EXPECT_EQ(other->at("me"), kOther);
}

TEST_F(CahierVtCommands, DaysLeftCountWholeDaysSinceTheTrashMark) {
  // The offset is counted backwards, so a negative argument gives a mark in the future. That case
  // happens when the mark was set by a workstation whose clock runs ahead.
  const auto at = [&](std::int64_t seconds_ago) {
    return qv::time::format_rfc3339(clock.wall() - std::chrono::seconds(seconds_ago));
  };
  // The days left are 30 less the whole days elapsed. 29 days and 23 hours count as 29 and leave
  // 1; 40 days are held at 0 and do not go negative; a mark two days ahead gives 32, as there is
  // no upper bound. A mark that is no date gives null and not an error.
  const std::pair<std::string, json> cases[] = {
      {at(29 * 86'400 + 23 * 3'600), 1}, {at(30 * 86'400), 0}, {at(40 * 86'400), 0},
      {at(-2 * 86'400), 32},             {at(0), 30},          {"hier", nullptr},
  };
  for (const auto& [trashed_at, days] : cases) {
    pcv::CahierVt book = blank_book();
    book.trashed_at = trashed_at;
    // The view is built straight from the book, with an id and a revision that no row has. The
    // cases past thirty days have to be tested this way, since the listing would erase such books
    // first.
    auto view = cv::cahier_vt_view(*db, "x", 1, book, kUser, qv::guards::ProjectRole::VtManager, clock);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->at("daysLeft"), days) << trashed_at;
  }
}

// The trash mark's fraction of a second counts in the elapsed time, to the nanosecond, and an offset is no
// fraction: at a day's edge the listing's `daysLeft` tells them apart.
TEST_F(CahierVtCommands, DaysLeftCountTheTrashMarksFractionButNotItsOffset) {
  using namespace std::chrono;
  auto days_left = [&](const std::string& trashed_at) {
    // The number is taken from the count of stored books, so repeated calls create T0, T1, T2 and
    // so on without meeting the uniqueness check. The marks used here are about a day old, far
    // from the purge, so the count keeps growing.
    const std::string id = create(blank_book("T" + std::to_string(count("SELECT count(*) FROM cahiers_vt")), "")).at("id");
    // The mark is written into the payload because the trash command would stamp the clock's own
    // time, and the test needs its exact text, fraction and offset included.
    exec("UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt','" + trashed_at + "') WHERE id='" + id + "'");
    auto list = cv::cahier_vt_list(*state, kProject);
    EXPECT_TRUE(list) << list.error().message();
    json left;
    if (list)
      for (const json& item : list->at("trash"))
        if (item.at("id") == id) left = item.at("daysLeft");
    return left;
  };
  // Trashed at a whole second plus the fraction; the clock set one nanosecond short of a day later, then on it.
  const std::pair<const char*, std::int64_t> fractions[] = {
      {".5", 500'000'000}, {".495", 495'000'000}, {".499999999", 499'999'999}, {".000000001", 1}, {".9", 900'000'000}};
  for (const auto& [digits, ns] : fractions) {
    SCOPED_TRACE(digits);
    // The mark is set one day before the next whole second. Adding 24 hours to it gives an instant
    // later than the present one, so the advance below is a forward move, as the smallest `ns` of
    // 1 adds nothing to it.
    const auto mark = floor<seconds>(clock.wall()) + seconds(1) - hours(24);
    std::string trashed_at = qv::time::format_rfc3339(mark);
    // "YYYY-MM-DDTHH:MM:SS" takes 19 characters, so position 19 lies just after the seconds and
    // before the offset, which is where RFC 3339 puts the fraction.
    trashed_at.insert(19, digits);
    clock.advance(mark + hours(24) + nanoseconds(ns - 1) - clock.wall());
    advance(0);
    // One nanosecond short of 24 hours makes 0 whole days, so 30 are left. For ".5" the clock
    // stands at 499,999,999 ns after the second: a mark cut down to whole seconds would already
    // count a full day and give 29.
    EXPECT_EQ(days_left(trashed_at), 30);
    clock.advance(nanoseconds(1));
    advance(0);
    // The added nanosecond completes the 24 hours: 1 whole day has passed and 29 are left. A
    // fraction rounded to milliseconds would miss this edge for ".499999999" and ".000000001".
    EXPECT_EQ(days_left(trashed_at), 29);
  }
  // Trashed exactly one day ago at a whole second, written at +01:00.
  clock.advance(floor<seconds>(clock.wall()) + seconds(1) - clock.wall());
  advance(0);
  // An hour is added to the written time and the six characters of the offset are replaced by
  // "+01:00", so the text names the same instant, exactly 24 hours ago. If the offset were
  // ignored, 23 hours would seem to have passed and 30 days would be left instead of 29.
  std::string offset = qv::time::format_rfc3339(clock.wall() - hours(24) + hours(1));
  offset.replace(offset.size() - 6, 6, "+01:00");
  EXPECT_EQ(days_left(offset), 29);
}

TEST_F(CahierVtCommands, AFailingTrashPurgeKeepsTheBookWhole) {
  const std::string id = create(blank_book("1", "")).at("id");
  ASSERT_TRUE(cv::cahier_vt_trash(*state, id, 1, "1"));
  exec("INSERT INTO cahier_vt_photos VALUES('ph','" + kProject + "','" + id + "','r','p.jpg','image/jpeg','" +
       std::string(64, 'a') + "',x'00','t')");
  advance(cv::kTrashSeconds);
  // Deleting the book row is the step made to fail. Whatever the purge removed before it, photos
  // and history included, has to come back.
  exec("CREATE TEMP TRIGGER keep_books BEFORE DELETE ON cahiers_vt BEGIN SELECT RAISE(ABORT,'no'); END;");
  auto list = cv::cahier_vt_list(*state, kProject);
  // The listing fails as a whole and does not answer with a half-erased book. The two history rows
  // still there are the creation and the trash, and no audit row claims a purge that did not take
  // place.
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), qv::ErrorKind::Storage);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_events"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged'"), 0);
}

TEST_F(CahierVtCommands, ANewEditionStartsEmptyWithTheNextIndice) {
  pcv::CahierVt source_book = blank_book("12", "2");
  const std::string source = create(source_book).at("id");
  // Work recorded on the source, which the edition empties.
  pcv::CahierVt worked = stored(source);
  worked.fiches[0].observations = "RAS";
  worked.fiches[0].done_date = "2024-04-02";
  worked.header.preparation = {"MARTIN", "Technicien", "2024-03-01", "PMA"};
  worked.header.responsible = {"DURAND", "Responsable", "2024-03-04", "JDU"};
  ASSERT_TRUE(cv::cahier_vt_save(*state, source, 1, worked, std::nullopt));
  // A row signed on the source (the book's fixture signs row 1 of the group sheet).
  ASSERT_EQ(worked.fiches[1].installations[0].visa, "PMA");

  auto edition = cv::cahier_vt_new_edition(*state, source);
  ASSERT_TRUE(edition) << edition.error().message();
  const std::string id = edition->at("id");
  EXPECT_EQ(edition->at("revision"), 1);
  // The edition's view and its row agree on revision 1: the new book starts its own count and does
  // not continue the source's.
  EXPECT_EQ(revision(id), 1);  // stored as answered
  const pcv::CahierVt book = stored(id);
  EXPECT_EQ(book.header.indice, "3");
  EXPECT_EQ(book.state, "preparation");
  EXPECT_EQ(book.previous_edition, source);
  // Of the two signatories the name and function carry over, as the same people usually prepare
  // the next edition, while the date and visa are emptied: they attest the previous one.
  EXPECT_EQ(book.header.preparation.date, "");
  EXPECT_EQ(book.header.preparation.visa, "");
  EXPECT_EQ(book.header.preparation.name, "MARTIN");
  EXPECT_EQ(book.header.responsible.date, "");
  EXPECT_EQ(book.header.responsible.visa, "");
  EXPECT_EQ(book.header.responsible.name, "DURAND");
  EXPECT_EQ(book.header.responsible.function, "Responsable");
  // Each row keeps its id and label; its signature goes whole: name, date, visa and signer.
  const pcv::Installation& row = book.fiches[1].installations[0];
  EXPECT_EQ(row.id, "row-1");
  EXPECT_EQ(row.label, "C1");
  EXPECT_EQ(row.name, "");
  EXPECT_EQ(row.date, "");
  EXPECT_EQ(row.visa, "");
  EXPECT_EQ(row.signed_by, "");
  EXPECT_EQ(row.signed_name, "");
  EXPECT_EQ(row.signed_at, "");
  EXPECT_EQ(book.fiches[0].observations, "");
  EXPECT_EQ(book.fiches[0].done_date, "");
  // The generic sheets are taken over unchanged. The VT sheets refer to their operations, so an
  // edition without them would have nothing to point.
  EXPECT_EQ(book.generics, worked.generics);
  EXPECT_TRUE(qv::time::is_calendar_date(book.header.edition_date));
  // The source stays at the revision its own save gave it: making an edition reads it and writes
  // nothing to it. The link between the two is kept in the new book's `previous_edition`.
  EXPECT_EQ(revision(source), 2);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='cahier_vt.edition' AND entity_id='" + id + "'"), 1);

  // A second edition from the same source takes the same label.
  auto second = cv::cahier_vt_new_edition(*state, source);
  ASSERT_FALSE(second);
  EXPECT_EQ(message(second.error()), cv::kNumberTakenMessage);
}

// The new edition's `responsible`: when it names the actor, the source book's creator takes it back, or none
// when that creator is the actor too; any other (or none) stays as it was.
TEST_F(CahierVtCommands, ANewEditionHandsTheResponsibilityBackOnlyWhenTheActorHeldIt) {
  const std::string kThird = "00000000-0000-4000-8000-0000000000c3";
  struct Case {
    const char* number;
    std::string creator;
    std::optional<std::string> responsible;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"31", kUser, kOther, kUser},           // held by the actor: back to the source's creator
      {"32", kOther, kOther, std::nullopt},   // the actor made the source too: nobody
      {"33", kUser, kThird, kThird},          // another's: kept
      {"34", kOther, kThird, kThird},         // another's, the actor the creator: kept
      {"35", kUser, std::nullopt, std::nullopt},  // none: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Two accounts play two parts in each case: kUser creates the source, then kOther makes the
    // edition. The loop signs kUser in again because the previous case ended with kOther.
    sign_in("technician", kUser);
    const std::string source = create(blank_book(c.number, "A")).at("id");
    // "None" is tested by removing the key from the JSON, not by an empty text. The expression
    // works on `p`, the payload in which the inner SELECT below has already set the creator, so
    // one UPDATE changes both fields.
    const std::string responsible =
        c.responsible ? "json_set(p,'$.responsible','" + *c.responsible + "')" : "json_remove(p,'$.responsible')";
    exec("UPDATE cahiers_vt SET payload=(SELECT " + std::string(responsible) +
         " FROM (SELECT json_set(payload,'$.creator','" + c.creator + "') AS p)) WHERE id='" + source + "'");
    // Makes sure that the SQL gave the source the responsible the case describes. Without this
    // check, a case that expects none could pass on a book that was set up wrongly.
    ASSERT_EQ(stored(source).responsible, c.responsible);
    sign_in("technician", kOther);
    auto edition = cv::cahier_vt_new_edition(*state, source);
    ASSERT_TRUE(edition) << edition.error().message();
    const pcv::CahierVt book = stored(edition->at("id"));
    // In each case the actor is kOther. For "31" the responsible is kOther, so it goes back to
    // kUser, the source's creator; for "32" that creator is kOther too, so nobody is named; for
    // "33" a third account holds it and keeps it.
    EXPECT_EQ(book.responsible, c.expected);
    EXPECT_EQ(book.creator, kOther);
  }
}

TEST_F(CahierVtCommands, AnAgentNeitherCreatesNorRenews) {
  // The source is created before the grant exists, while the account is still responsable. Once
  // the agent grant is in, the same call is refused.
  const std::string source = create().at("id");
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
       "VALUES('" + kProject + "',1,1,0,0,'agent')");
  const std::string refusal = "Seul le responsable VT du chantier crée un cahier ou son édition suivante.";
  auto created = cv::cahier_vt_create(*state, kProject, blank_book("99", ""));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(message(created.error()), refusal);
  auto renewed = cv::cahier_vt_new_edition(*state, source);
  ASSERT_FALSE(renewed);
  EXPECT_EQ(message(renewed.error()), refusal);
  auto list = cv::cahier_vt_list(*state, kProject);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at("canCreate"), false);
  // The account did create this book, so `creator` is true, yet `trash` is false: an agent's role
  // outweighs having created the book. The listing itself stays open to agents.
  EXPECT_EQ(list->at("items")[0].at("permissions"),
            json({{"creator", true}, {"edition", false}, {"export", false}, {"manager", false}, {"trash", false}}));
}

// A lift turns the pointages citing its reserve into "C" under the lifter's stamp; reopening the reserve turns
// them back to R<n> under that same stamp, whoever reopens. Two accounts, each lifting and the other reopening.
TEST_F(CahierVtCommands, AReserveLiftedByOneAccountIsReopenedByAnother) {
  const std::string id = create().at("id");
  // A grant row belongs to the project and names no account. It therefore turns whoever is signed
  // in into an agent, and the test has to insert or delete it along with each change of account.
  const std::string grant = "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                            "expires_at,role) VALUES('" + kProject + "',1,1,0,0,'agent')";
  const std::string no_grant = "DELETE FROM project_access_grants";
  // Builds a whole record from its value, signer and date, so that the comparisons below cover the
  // complete stamp: name, visa, signer and time, and not the value alone.
  auto stamped = [](std::string value, const std::string& by, std::string date) {
    return pcv::Record{std::move(value), "SIGNEUR", std::move(date), "SGN", "12 V", by, "Signeur " + by,
                       date + "T08:00:00.000Z", std::nullopt};
  };
  pcv::CahierVt book = stored(id);
  book.state = "execution";
  book.reserves = {{"res-1", 1, "Câble abîmé", "", std::nullopt, std::nullopt, {}}};
  book.fiches[0].records["u2"] = stamped("R1", kUser, "2026-01-02");
  ASSERT_TRUE(cv::cahier_vt_save(*state, id, 1, book, std::nullopt));

  auto lift = [&](const std::string& by, const std::string& date) {
    // Starting from the stored book keeps the rest of it as it is. A lift changes two places that
    // must agree: the reserve gets its `lift`, and the pointage that cited R1 becomes "C" with
    // `lifted_reserve` 1, which is how a later reopening knows what to turn back.
    pcv::CahierVt next = stored(id);
    next.reserves[0].lift = pcv::Lift{date, "SIGNEUR", "Agent VT", "SGN", "", by, "Signeur " + by, date + "T09:00:00Z"};
    pcv::Record r = stamped("C", by, date);
    r.lifted_reserve = 1;
    next.fiches[0].records["u2"] = r;
    return next;
  };
  // What the page sends on "Rouvrir": the mark goes, the value is R1 again, the stamp stays.
  auto reopen = [&] {
    pcv::CahierVt next = stored(id);
    next.reserves[0].lift.reset();
    pcv::Record& r = next.fiches[0].records.at("u2");
    r.value = "R1";
    r.lifted_reserve.reset();
    return next;
  };
  // Reads the revision at the time of the call. The saves of this test are judged on their
  // content, as none of them can be stale.
  auto save = [&](const pcv::CahierVt& next) { return cv::cahier_vt_save(*state, id, revision(id), next, std::nullopt); };

  // An agent lifts, the manager reopens.
  sign_in("technician", kOther);
  exec(grant);
  auto lifted = save(lift(kOther, "2026-01-03"));
  ASSERT_TRUE(lifted) << lifted.error().message();
  sign_in("technician", kUser);
  exec(no_grant);
  auto reopened = save(reopen());
  ASSERT_TRUE(reopened) << reopened.error().message();
  // kUser made this save, but the record equals kOther's stamp of the lift in every field except
  // the value, which is R1 again. Reopening is thus no new signature, and the rule against signing
  // for another account does not apply to it.
  EXPECT_EQ(stored(id).fiches[0].records.at("u2"), stamped("R1", kOther, "2026-01-03"));
  EXPECT_FALSE(stored(id).reserves[0].lift);

  // The manager lifts; an agent may not reopen, another manager may, and the stamp stays the lifter's.
  auto relifted = save(lift(kUser, "2026-01-04"));
  ASSERT_TRUE(relifted) << relifted.error().message();
  sign_in("technician", kOther);
  exec(grant);
  const std::int64_t before = revision(id);
  // The same change that kUser just made as manager is refused to an agent, and by the manager
  // rule rather than the signature rule.
  auto by_agent = save(reopen());
  ASSERT_FALSE(by_agent);
  EXPECT_EQ(message(by_agent.error()), message(cv::cahier_error_message(pcv::CahierRule::kManagerRequired)));
  EXPECT_EQ(revision(id), before);
  exec(no_grant);
  // Anything more than turning the mark back is still a change of the lifter's pointage.
  pcv::CahierVt restamped = reopen();
  // The value and the mark are turned back as in a plain reopening, but the date changes too. That
  // puts a new statement under kUser's signature while kOther is connected, so the save counts as
  // forged.
  restamped.fiches[0].records.at("u2").date = "2026-01-05";
  auto forged = save(restamped);
  ASSERT_FALSE(forged);
  EXPECT_EQ(message(forged.error()), "Un pointage ou une levée ne peut être signé qu’au nom du compte connecté.");
  pcv::CahierVt kept_lift = reopen();
  // Here the record goes back to R1 while the reserve keeps its lift. No reserve is being
  // reopened, so nothing excuses the change of another account's record and the signature rule
  // refuses it.
  kept_lift.reserves[0].lift = stored(id).reserves[0].lift;
  auto still_lifted = save(kept_lift);
  ASSERT_FALSE(still_lifted);
  EXPECT_EQ(message(still_lifted.error()), "Un pointage ou une levée ne peut être signé qu’au nom du compte connecté.");
  EXPECT_EQ(revision(id), before);
  auto by_manager = save(reopen());
  ASSERT_TRUE(by_manager) << by_manager.error().message();
  EXPECT_EQ(stored(id).fiches[0].records.at("u2"), stamped("R1", kUser, "2026-01-04"));
  EXPECT_FALSE(stored(id).reserves[0].lift);
}

// An agent declares reserves and edits their texts, but deleting one or changing its number is the manager's.
TEST_F(CahierVtCommands, AnAgentNeitherDeletesNorRenumbersAReserve) {
  const std::string id = create().at("id");
  pcv::CahierVt book = stored(id);
  book.state = "execution";
  book.reserves = {{"res-1", 1, "Câble abîmé", "", std::nullopt, std::nullopt, {}},
                   {"res-2", 2, "Gaine fendue", "", std::nullopt, std::nullopt, {}}};
  // The reserves are declared before the account changes, so what the agent meets below are
  // reserves declared by someone else, at revision 2.
  ASSERT_TRUE(cv::cahier_vt_save(*state, id, 1, book, std::nullopt));
  sign_in("technician", kOther);
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
       "VALUES('" + kProject + "',1,1,0,0,'agent')");
  const std::string refusal = message(cv::cahier_error_message(pcv::CahierRule::kManagerRequired));
  // Deleting the first reserve and deleting the last one are tried separately: the first shifts
  // the positions of those that follow, the second leaves them. Renumbering turns R2 into R3
  // without removing anything.
  const std::vector<std::pair<const char*, std::function<void(pcv::CahierVt&)>>> refused = {
      {"deleted", [](pcv::CahierVt& b) { b.reserves.erase(b.reserves.begin()); }},
      {"last deleted", [](pcv::CahierVt& b) { b.reserves.pop_back(); }},
      {"renumbered", [](pcv::CahierVt& b) { b.reserves[1].number = 3; }},
  };
  for (const auto& [name, change] : refused) {
    SCOPED_TRACE(name);
    pcv::CahierVt next = stored(id);
    change(next);
    auto r = cv::cahier_vt_save(*state, id, 2, next, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), refusal);
    EXPECT_EQ(revision(id), 2);
  }
  pcv::CahierVt edited = stored(id);
  edited.reserves[1].identification = "Gaine refaite";
  // An edited text and a new reserve go into one save and both pass. Adding takes the next number,
  // 3, and leaves the ids and numbers of the first two alone.
  edited.reserves.push_back({"res-3", 3, "Borne tordue", "", std::nullopt, std::nullopt, {}});
  auto saved = cv::cahier_vt_save(*state, id, 2, edited, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(stored(id).reserves.size(), 3u);
}

// A group cell of spaces is no pointing: the view names its row and the book does not close over it.
TEST_F(CahierVtCommands, AGroupCellOfSpacesLeavesItsRowToPoint) {
  const std::string id = create().at("id");
  pcv::CahierVt book = stored(id);
  book.state = "execution";
  // The closing also demands the signature date of the person responsible. It is filled in, like
  // the rest of the book, so that the group cell is the one point left open.
  book.header.responsible.date = "2026-01-02";
  const std::string at = "2026-01-02T08:00:00.000Z";
  for (const char* op : {"u1", "u2"})
    book.fiches[0].records[op] = pcv::Record{"C", "SIGNEUR", "2026-01-02", "SGN", "", kUser, "Signeur", at, std::nullopt};
  // Each row is fully signed and has its first cell filled; the second cell is the parameter. A
  // row reported as incomplete can then only owe it to that cell.
  auto row = [&](const char* rid, const char* label, std::string op_b) {
    pcv::Installation r;
    r.id = rid;
    r.label = label;
    r.cells = {{"op-a", "C"}, {"op-b", std::move(op_b)}};
    r.name = "SIGNEUR";
    r.date = "2026-01-02";
    r.visa = "SGN";
    r.signed_by = kUser;
    r.signed_name = "Signeur";
    r.signed_at = at;
    return r;
  };
  // C1 is complete. C2 has two spaces in `op-b`, which is not an empty string but says nothing
  // either: it counts as blank.
  book.fiches[1].installations = {row("row-3", "C1", "C"), row("row-4", "C2", "  ")};
  pcv::Material m;
  m.id = "m-1";
  m.designation = "Relais NS1";
  book.fiches[2].material = {m};
  book.fiches.pop_back();  // the group without installations
  auto saved = cv::cahier_vt_save(*state, id, 1, book, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message();
  // An incomplete book is saved all the same, and the view lists what is missing. The list holds
  // one entry, so the other sheets are complete and the closing below fails because of C2.
  EXPECT_EQ(saved->at("issues"), json::array({"Fiche 2 (Signaux C) / C2 : pointage ou visa incomplet"}));

  book = stored(id);
  book.state = "closed";
  auto closing = cv::cahier_vt_save(*state, id, 2, book, std::nullopt);
  ASSERT_FALSE(closing);
  EXPECT_EQ(message(closing.error()), message(cv::cahier_error_message(pcv::CahierRule::kIncomplete)));
  // "NA" counts as a pointing as "C" does. The change is made on the same closing book, and
  // revision 2 is still current because the refused closing wrote nothing.
  book.fiches[1].installations[1].cells["op-b"] = "NA";
  auto closed = cv::cahier_vt_save(*state, id, 2, book, std::nullopt);
  ASSERT_TRUE(closed) << closed.error().message();
  EXPECT_EQ(closed->at("issues"), json::array());
}

// The listing's `trash` permission: the creator acting as responsable or an organisation manager, on an open
// book; another responsable, an agent, or anyone on a closed or archived book, not.
TEST_F(CahierVtCommands, TheTrashPermissionFollowsTheCreatorOrTheOrganisationManager) {
  const std::string id = create().at("id");
  auto trash = [&] {
    // The permission is read through the listing, as the page gets it. The first item is the book
    // under test, the only one in the project.
    auto list = cv::cahier_vt_list(*state, kProject);
    EXPECT_TRUE(list) << list.error().message();
    return list ? list->at("items")[0].at("permissions").at("trash") : json();
  };
  EXPECT_EQ(trash(), true);
  sign_in("technician", kOther);
  // This account is a responsable by default, like the creator, and still may not trash the book:
  // the role alone is not enough.
  EXPECT_EQ(trash(), false);
  {
    // The block releases the write guard on the rights before the account signs in. The right
    // gives an organisation manager what a responsable who is not the creator lacks.
    auto rights = process.rights.write();
    ASSERT_TRUE(rights);
    **rights = {"organizations.manage"};
  }
  sign_in("admin", kOther);
  EXPECT_EQ(trash(), true);
  for (const char* closed : {"closed", "archived"}) {
    SCOPED_TRACE(closed);
    // The state is set by SQL because closing through the command would need a complete book. The
    // organisation manager loses the permission in both states, as a closed book has to be kept.
    exec(std::string("UPDATE cahiers_vt SET payload=json_set(payload,'$.state','") + closed + "') WHERE id='" + id + "'");
    EXPECT_EQ(trash(), false);
  }
  exec("UPDATE cahiers_vt SET payload=json_set(payload,'$.state','execution') WHERE id='" + id + "'");
  EXPECT_EQ(trash(), true);
  sign_in("technician", kUser);
  // Back to the creator on an open book, now with an agent's grant: the permission is refused
  // through the role, the other half of the condition.
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
       "VALUES('" + kProject + "',1,1,0,0,'agent')");
  EXPECT_EQ(trash(), false);
}

// On a bound workstation the actor is the central account, not a local user: the listing's people add it.
TEST_F(CahierVtCommands, TheBoundAccountIsAmongThePeopleThoughNoLocalUser) {
  const std::string account = "77777777-7777-4777-8777-777777777777";
  // The fifth value is the account id, which the listing returns as `me`. From then on the actor
  // is this account, although the same person has signed in locally.
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + account +
       "','66666666-6666-4666-8666-666666666666','dev')");
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
       "VALUES('" + kProject + "',1,1,0,4102444800,'responsable')");
  auto list = cv::cahier_vt_list(*state, kProject);
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->at("me"), account);
  // The list has the local user first and then the bound account, which no row of the users table
  // holds. Both carry the same name because the bound account takes it from the session; the ids
  // tell them apart.
  EXPECT_EQ(list->at("people"), json::array({{{"id", kUser}, {"name", "Jean Dupont"}},
                                             {{"id", account}, {"name", "Jean Dupont"}}}));
}

// A new edition is a change of the project: a completed or archived project makes none.
TEST_F(CahierVtCommands, ANewEditionNeedsAnOpenProject) {
  const std::string source = create().at("id");
  for (const char* status : {"completed", "archived"}) {
    SCOPED_TRACE(status);
    exec(std::string("UPDATE projects SET status='") + status + "'");
    auto refused = cv::cahier_vt_new_edition(*state, source);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
    // The source is the one book left, so the refusal came before the edition was stored.
    EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), 1);
  }
}

TEST_F(CahierVtCommands, AReaderChangesNothing) {
  const std::string id = create().at("id");
  sign_in("reader", kOther);
  const std::string reader = "Le compte lecteur est en consultation seule.";
  EXPECT_EQ(message(cv::cahier_vt_create(*state, kProject, blank_book("5", "")).error()), reader);
  // The stored book is sent back without a change and is refused all the same: the account's role
  // is judged, not what the save would alter. The other arguments here are valid too, so no other
  // rule could be the reason.
  EXPECT_EQ(message(cv::cahier_vt_save(*state, id, 1, stored(id), std::nullopt).error()), reader);
  EXPECT_EQ(message(cv::cahier_vt_trash(*state, id, 1, "12-A").error()), reader);
  EXPECT_EQ(message(cv::cahier_vt_new_edition(*state, id).error()), reader);
  // Reading stays open to this account: the listing and the history both answer.
  EXPECT_TRUE(cv::cahier_vt_list(*state, kProject));
  EXPECT_TRUE(cv::cahier_vt_history(*state, id));
  EXPECT_EQ(revision(id), 1);
}

TEST_F(CahierVtCommands, TheHistoryListsRevisionsOldestFirst) {
  const std::string id = create(blank_book("12", "A")).at("id");
  advance(10);
  ASSERT_TRUE(cv::cahier_vt_trash(*state, id, 1, "12-A"));
  advance(10);
  ASSERT_TRUE(cv::cahier_vt_restore(*state, id, 2));
  // Two revisions recorded at the same time come out by revision.
  ASSERT_TRUE(cv::cahier_vt_save(*state, id, 3, stored(id), std::nullopt));
  auto history = cv::cahier_vt_history(*state, id);
  ASSERT_TRUE(history) << history.error().message();
  std::vector<std::tuple<std::int64_t, bool>> seen;
  for (const auto& e : *history) seen.emplace_back(e.at("revision"), e.at("trashed"));
  // Each entry describes the book as that revision left it. Revision 2 is the trash and the one
  // marked; revision 3 is the restoration, which clears the mark for the entries after it without
  // touching the earlier one.
  EXPECT_EQ(seen, (std::vector<std::tuple<std::int64_t, bool>>{{1, false}, {2, true}, {3, false}, {4, false}}));
  EXPECT_EQ((*history)[0].at("state"), "preparation");
  EXPECT_EQ(message(cv::cahier_vt_history(*state, "nope").error()), cv::kNotFoundMessage);
}

// The history answers from what each revision's write kept of it, whoever writes the revision: a command, a
// row written or changed by hand (as the replication writes them), a profile whose revisions were stored before
// those summaries existed; a revision deleted leaves it, one whose payload does not read refuses it.
TEST_F(CahierVtCommands, TheHistoryFollowsEveryWriteOfARevision) {
  const std::string id = create(blank_book("12", "A")).at("id");
  ASSERT_TRUE(cv::cahier_vt_save(*state, id, 1, stored(id), std::nullopt));
  // Gathers the four fields the history gives for a revision into comparable tuples. Successive
  // states of the history can then be compared as whole lists, including their order.
  const auto entries = [&] {
    auto history = cv::cahier_vt_history(*state, id);
    EXPECT_TRUE(history) << history.error().message();
    std::vector<std::tuple<std::int64_t, std::string, std::string, bool>> out;
    if (history)
      for (const auto& e : *history) out.emplace_back(e.at("revision"), e.at("at"), e.at("state"), e.at("trashed"));
    return out;
  };
  const auto first = entries();
  ASSERT_EQ(first.size(), 2u);

  // A revision received at an earlier time, in the trash and closed, comes first; one changed by hand follows.
  exec("INSERT INTO cahier_vt_events VALUES('ev-received','" + id + "',7,json_set((SELECT payload FROM cahiers_vt "
       "WHERE id='" + id + "'),'$.state','closed','$.trashedAt','2020-01-01T00:00:00Z'),'2000-01-01T00:00:00Z')");
  auto seen = entries();
  ASSERT_EQ(seen.size(), 3u);
  // Revision 7 comes first because the year 2000 precedes the other two moments: the time decides
  // the order and the revision only separates equal times.
  EXPECT_EQ(seen[0], std::make_tuple(std::int64_t{7}, std::string("2000-01-01T00:00:00Z"), std::string("closed"), true));
  // The update changes what the summary keeps as well as the time. `json('null')` puts a real JSON
  // null in place of the mark; a plain 'null' would store a text, which is not the absence of a
  // mark.
  exec("UPDATE cahier_vt_events SET payload=json_set(payload,'$.state','archived','$.trashedAt',json('null')),"
       "created_at='2999-01-01T00:00:00Z' WHERE id='ev-received'");
  seen = entries();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], std::make_tuple(std::int64_t{7}, std::string("2999-01-01T00:00:00Z"), std::string("archived"), false));
  // The two revisions written by the commands are unchanged. Updating one history row rebuilds
  // that row's summary alone.
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 2), first);

  // Stored before the summaries existed: filled once when the derived schema is laid again.
  exec("DROP TRIGGER cahier_vt_event_summaries_insert; DROP TRIGGER cahier_vt_event_summaries_update;"
       "DROP TRIGGER cahier_vt_event_summaries_delete; DROP TABLE cahier_vt_event_summaries;");
  // The auxiliary schema creates the table and its triggers again and fills the table from the
  // history rows, which were not touched. The summaries are derived data and can be rebuilt at any
  // time.
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  EXPECT_EQ(entries(), seen);
  // Their table alone lost, its triggers still there: filled again the same way.
  exec("DROP TABLE cahier_vt_event_summaries;");
  // SQLite drops a table's own triggers with it, but these sit on cahier_vt_events and survive.
  // The refill can't therefore depend on the triggers having been missing.
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  EXPECT_EQ(entries(), seen);

  // The delete trigger removes the summary along with its revision. Without it the history would
  // go on listing a revision that no longer exists.
  exec("DELETE FROM cahier_vt_events WHERE id='ev-received'");
  EXPECT_EQ(entries(), first);

  // A revision whose payload does not read: the history is refused, as reading that payload refused it.
  exec("INSERT INTO cahier_vt_events VALUES('ev-broken','" + id + "',9,'{pas du json','2999-01-01T00:00:00Z')");
  // One unreadable revision refuses the entire history. Leaving it out silently would show a
  // history with a gap that nobody is told about.
  auto refused = cv::cahier_vt_history(*state, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Storage);
}

// The refill when the derived schema is laid again: revisions written while the insert trigger alone was gone
// (the table still holding the others) get their summaries; a revision whose payload does not read is kept
// without a state rather than failing the refill, and the history refuses it as before.
TEST_F(CahierVtCommands, TheHistoryIsRefilledForWhatItsTriggerMissed) {
  const std::string id = create(blank_book("12", "A")).at("id");
  const auto revisions = [&] {
    auto history = cv::cahier_vt_history(*state, id);
    EXPECT_TRUE(history) << history.error().message();
    std::vector<std::int64_t> out;
    if (history)
      for (const auto& e : *history) out.push_back(e.at("revision"));
    return out;
  };
  // With this trigger gone, the next history row gets no summary while the earlier one keeps its
  // own. The table is then neither missing nor empty, so a refill that looked only for those two
  // cases would pass it by.
  exec("DROP TRIGGER cahier_vt_event_summaries_insert;");
  exec("INSERT INTO cahier_vt_events VALUES('ev-missed','" + id + "',5,(SELECT payload FROM cahiers_vt WHERE id='" + id +
       "'),'2999-01-01T00:00:00Z')");
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  // Revision 5 now has its summary and revision 1 is listed once: the refill adds what is missing
  // without repeating what is there.
  EXPECT_EQ(revisions(), (std::vector<std::int64_t>{1, 5}));

  exec("INSERT INTO cahier_vt_events VALUES('ev-broken','" + id + "',9,'{pas du json','2999-01-02T00:00:00Z')");
  exec("DROP TABLE cahier_vt_event_summaries;");
  // The table is rebuilt while an unreadable revision is present, and laying the schema still
  // succeeds. One damaged row must not stop the database from being prepared.
  ASSERT_TRUE(qv::database::apply_auxiliary_schema(*db));
  auto refused = cv::cahier_vt_history(*state, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Storage);
  exec("DELETE FROM cahier_vt_events WHERE id='ev-broken'");
  // With the damaged revision deleted, the others are listed again: the refill had kept their
  // summaries while the history was being refused.
  EXPECT_EQ(revisions(), (std::vector<std::int64_t>{1, 5}));
}

// ---- Shared books ----

class SharedBook : public CahierVtCommands {
 protected:
  // Leaves a book at revision 2 whose two sources differ on purpose. The stored reserve 1 reads
  // "Câble abîmé", and the log holds a received act that makes it "Câble remplacé". The tests
  // derive from this gap whether a command read the row, the log or both.
  void SetUp() override {
    CahierVtCommands::SetUp();
    // The book has to be created and its reserves saved before the act is recorded: once a book
    // has a log, a change of its reserves becomes an act and no longer goes into the stored book.
    id = create(blank_book("12", "A")).at("id").get<std::string>();
    pcv::CahierVt book = stored(id);
    book.reserves = {{"res-1", 1, "Câble abîmé", "", std::nullopt, std::nullopt, {}},
                     {"res-2", 2, "Gaine fendue", "", std::nullopt, std::nullopt, {}}};
    auto saved = cv::cahier_vt_save(*state, id, 1, book, std::nullopt);
    ASSERT_TRUE(saved) << saved.error().message();
    // A colleague changed res-1 through the act log.
    colleague_act("00000000-0000-4000-8000-0000000000c1", {"res-1", 1, "Câble remplacé", "", std::nullopt,
                                                          std::nullopt, {}}, true);
  }
  // A reserve change by the colleague in the book's log; `received` once the platform holds it.
  void colleague_act(const char* act_id, pcv::Reserve reserve, bool received) {
    // The act goes straight into the table, as one received from elsewhere would, so the book's
    // revision does not move. With `received` at 0 it is an act the platform does not hold yet.
    pcv::Received act;
    act.event.id = *qv::json::Uuid::parse(act_id);
    act.event.cahier_id = *qv::json::Uuid::parse(id);
    act.event.actor = kOther;
    act.event.actor_name = "Paul Roux";
    act.event.at = "2026-01-01T00:00:00+00:00";
    act.event.action.value = pcv::ReserveChange{std::move(reserve), {}, false, ""};
    // The act's JSON is placed in the SQL text between single quotes, so the texts given to the
    // reserve must not contain an apostrophe.
    exec("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES('" +
         act.event.id.to_string() + "','" + kProject + "','" + id + "','" + pcv::received_act_to_json(act) + "'," +
         (received ? "1" : "0") + ")");
  }
  std::string id;
};

TEST_F(SharedBook, TheViewShowsTheReservesAsTheLogLeavesThem) {
  auto list = cv::cahier_vt_list(*state, kProject);
  ASSERT_TRUE(list) << list.error().message();
  const json& view = list->at("items")[0];
  EXPECT_EQ(view.at("collaboration"), true);
  // The view names the acts it has folded in. An editor sends such ids back with its save, which
  // is how the command knows what that editor had seen.
  EXPECT_EQ(view.at("collaborationEvents"), json::array({"00000000-0000-4000-8000-0000000000c1"}));
  EXPECT_EQ(view.at("cahier").at("reserves")[0].at("identification"), "Câble remplacé");
  EXPECT_EQ(stored(id).reserves[0].identification, "Câble abîmé");
}

TEST_F(SharedBook, ASaveTurnsReserveEditsIntoActs) {
  pcv::CahierVt edited = stored(id);
  // Reserve 1 is sent as the log leaves it, so it is no edit, although it differs from the stored
  // text. Reserve 2 does differ from what the view showed and gives the one act expected below.
  edited.reserves = {{"res-1", 1, "Câble remplacé", "", std::nullopt, std::nullopt, {}},
                     {"res-2", 2, "Gaine réparée", "", std::nullopt, std::nullopt, {}}};
  auto saved = cv::cahier_vt_save(*state, id, 2, edited, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts WHERE received=0"), 1);
  EXPECT_EQ(text("SELECT json_extract(payload,'$.event.action.data.reserve.identification') FROM cahier_vt_acts "
                 "WHERE received=0"),
            "Gaine réparée");
  EXPECT_EQ(stored(id).reserves[1].identification, "Gaine fendue");  // the stored reserves stay

  // Removing a reserve records its deletion, carrying the reserve as it was seen.
  pcv::CahierVt removed = stored(id);
  // After the erasure the former reserve 2 stands at index 0. It is given the text that the
  // previous act left, as its stored text would count as an edit back to "Gaine fendue".
  removed.reserves.erase(removed.reserves.begin());
  removed.reserves[0].identification = "Gaine réparée";
  auto removal = cv::cahier_vt_save(*state, id, 3, removed, std::nullopt);
  ASSERT_TRUE(removal) << removal.error().message();
  // The deletion carries "Câble remplacé", the text of the log, and not the stored "Câble abîmé".
  // Whoever reads the act later sees what was on screen when the reserve was removed.
  EXPECT_EQ(text("SELECT json_extract(payload,'$.event.action.data.reserve.identification') FROM cahier_vt_acts "
                 "WHERE json_extract(payload,'$.event.action.data.deleted')=1"),
            "Câble remplacé");

  // A changed pointage is refused and nothing is written.
  pcv::CahierVt pointed = stored(id);
  // A record appears for an operation that had none. On a shared book this save may carry reserve
  // edits and the book's other content, but no pointage, so it is refused at revision 4.
  pointed.fiches[0].records["x"] = pcv::Record{"C", "", "", "", "", "", "", "", std::nullopt};
  auto refused = cv::cahier_vt_save(*state, id, 4, pointed, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), cv::kSharedPointagesMessage);
  EXPECT_EQ(revision(id), 4);

  // A new installation row is no pointage while its cells are empty; with a cell it is one.
  pcv::Installation added;
  added.id = "row-new";
  added.label = "C9";
  pcv::CahierVt grown = stored(id);
  grown.fiches[1].installations.push_back(added);
  // A row without cells, signer or date is part of the book's layout, so this save passes and
  // brings the book to revision 5.
  auto accepted = cv::cahier_vt_save(*state, id, 4, grown, std::nullopt);
  ASSERT_TRUE(accepted) << accepted.error().message();
  added.id = "row-new-2";
  // One filled cell is what separates this row from the accepted one, and it is enough to make the
  // row a pointage.
  added.cells["op-a"] = "C";
  pcv::CahierVt celled = stored(id);
  celled.fiches[1].installations.push_back(added);
  auto cell_refused = cv::cahier_vt_save(*state, id, 5, celled, std::nullopt);
  ASSERT_FALSE(cell_refused);
  EXPECT_EQ(message(cell_refused.error()), cv::kSharedPointagesMessage);
  EXPECT_EQ(revision(id), 5);
}

// A shared book closes only once every act made here has reached the platform; a reserve edit that the act
// rules refuse names their code and the book stays as stored.
TEST_F(SharedBook, ClosingWaitsForLocalActsAndARefusedReserveEditStaysOnScreen) {
  const std::string where = " WHERE id='" + id + "'";
  exec("UPDATE cahiers_vt SET payload=json_set(payload,'$.state','execution')" + where);
  const std::string pending = "00000000-0000-4000-8000-0000000000c2";
  colleague_act(pending.c_str(), {"res-2", 2, "Gaine changée", "", std::nullopt, std::nullopt, {}}, false);
  // The book is read again and sent with the current revision at each call, so the two attempts
  // differ by the state of the log and not by the request.
  auto closing = [&] {
    pcv::CahierVt book = stored(id);
    book.state = "closed";
    return cv::cahier_vt_save(*state, id, revision(id), book, std::nullopt);
  };
  const std::int64_t before = revision(id);
  auto waiting = closing();
  ASSERT_FALSE(waiting);
  // The closing is refused for the pending act before the book's own completeness is judged,
  // though this book is incomplete too. Both acts stay in the log: the pending one is neither sent
  // nor dropped by the attempt.
  EXPECT_EQ(message(waiting.error()), cv::kSharedClosingMessage);
  EXPECT_EQ(revision(id), before);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 2);

  // Once the platform holds it, the closing goes on to the book's own rules (here: no VT sheet yet).
  exec("UPDATE cahier_vt_acts SET received=1 WHERE id='" + pending + "'");
  auto judged = closing();
  // The message has changed although the book is the same: receipt of the act removed the first
  // obstacle and the completeness rule is reached.
  ASSERT_FALSE(judged);
  EXPECT_EQ(message(judged.error()), message(cv::cahier_error_message(pcv::CahierRule::kIncomplete)));

  // On a closed book a reserve may only be lifted: another edit is refused with the rule's code.
  exec("UPDATE cahiers_vt SET payload=json_set(payload,'$.state','closed')" + where);
  pcv::CahierVt edited = stored(id);
  edited.reserves[1].identification = "Gaine refaite";
  auto refused = cv::cahier_vt_save(*state, id, revision(id), edited, std::nullopt);
  ASSERT_FALSE(refused);
  // The message is the prefix followed by the rule's code, so the page can tell that the reserve
  // edit, and not the rest of the save, was refused. The state was set by SQL, so the revision is
  // still the one read at the start.
  EXPECT_EQ(message(refused.error()), std::string(cv::kReserveKeptPrefix) + "vt_closed");
  EXPECT_EQ(revision(id), before);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 2);
}

// The reserves handed in are read against the acts the editor had seen: a colleague's change it never saw is
// kept, not undone by the reserve it still shows; once seen, showing the reserve as stored is an edit over it.
TEST_F(SharedBook, AReserveEditIsReadAgainstTheActsTheEditorHadSeen) {
  const pcv::CahierVt shown = stored(id);  // reserve 1 as stored, before the colleague's change
  // An empty list says that the editor had seen no act. Its reserves are then compared with the
  // stored ones, they are equal, and no act results. The save itself is accepted and leads to
  // revision 3.
  auto unseen = cv::cahier_vt_save(*state, id, 2, shown, std::vector<std::string>{});
  ASSERT_TRUE(unseen) << unseen.error().message();
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts WHERE received=0"), 0);

  const std::string colleague = "00000000-0000-4000-8000-0000000000c1";
  // The same book now comes from an editor that had seen the colleague's act. It is compared with
  // "Câble remplacé", so showing "Câble abîmé" is a deliberate change and becomes an act.
  auto seen = cv::cahier_vt_save(*state, id, 3, shown, std::vector<std::string>{colleague});
  ASSERT_TRUE(seen) << seen.error().message();
  // The new act names the colleague's act as its parent. That records on which version the edit
  // was made, so that it follows the earlier change and does not compete with it.
  EXPECT_EQ(text("SELECT json_extract(payload,'$.event.action.data.reserve.identification')||' '||"
                 "json_extract(payload,'$.event.action.data.parents[0]') FROM cahier_vt_acts WHERE received=0"),
            "Câble abîmé " + colleague);
}

// A shared book that closes is stored closed with its log folded in, so that the book kept for good holds what
// the colleagues changed; the stored reserves stay otherwise as they were.
TEST_F(SharedBook, AClosingStoresTheBookAsItsLogLeavesIt) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream fixture;
  fixture << in.rdbuf();
  // The full fixture is needed here, not blank_book: a closing is judged on completeness, and the
  // lines below supply the dates, the signature and the material the fixture leaves open.
  pcv::CahierVt complete = *pcv::cahier_vt_from_json(fixture.str());
  complete.header.responsible.date = "2024-03-04";
  complete.fiches[0].records["u2"].date = "2024-03-02";
  complete.fiches[1].installations[1].name = "MARTIN";
  complete.fiches[1].installations[1].date = "2024-03-02";
  complete.fiches[2].material.resize(1);
  complete.fiches[2].material[0].id = "m1";
  complete.fiches.pop_back();
  // The creator, the times and the label are copied from the stored book. The fixture's own would
  // make this payload another book than the one created in SetUp.
  const pcv::CahierVt before = stored(id);
  complete.creator = before.creator;
  complete.creator_name = before.creator_name;
  complete.created_at = before.created_at;
  complete.updated_at = before.updated_at;
  complete.header.number = before.header.number;
  complete.header.indice = before.header.indice;
  // Single quotes are doubled for the SQL literal. After an insertion the search goes on at `at +
  // 2`, past both quotes; from `at + 1` it would find the second one again and never end. For
  // "l'eau" the quote at 1 gives "l''eau" and the search resumes at 3.
  std::string payload = pcv::cahier_vt_to_json(complete);
  for (std::size_t at = payload.find('\''); at != std::string::npos; at = payload.find('\'', at + 2))
    payload.insert(at, 1, '\'');
  // Written by SQL because the commands refuse a changed pointage on a shared book. The revision
  // stays at 2, which the closing below sends.
  exec("UPDATE cahiers_vt SET payload='" + payload + "' WHERE id='" + id + "'");

  pcv::CahierVt closing = stored(id);
  closing.state = "closed";
  closing.reserves[0].identification = "Câble remplacé";  // as the log leaves it
  auto closed = cv::cahier_vt_save(*state, id, 2, closing, std::nullopt);
  ASSERT_TRUE(closed) << closed.error().message();
  const pcv::CahierVt kept = stored(id);
  EXPECT_EQ(kept.state, "closed");
  // Before the closing the stored row had the old text and the log the new one. The fold brings
  // the change into the row, so the closed book can be read without its log.
  EXPECT_EQ(kept.reserves[0].identification, "Câble remplacé");
  EXPECT_EQ(kept.reserves[1], complete.reserves[1]);
  EXPECT_EQ(revision(id), 3);
  // The reserve was sent as the log leaves it, so the closing made no act of its own. The
  // colleague's act stays in the log after being folded in.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 1);
}

// An act of the log that no longer reads stops the view and the save alike, and nothing is rewritten.
TEST_F(SharedBook, AnUnreadableActIsNamedAndTheBookIsKept) {
  // The payload is valid JSON, but its `event` is a number, so it can't be read as an act. It
  // passes the table's own checks and fails when the log is folded.
  exec("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES("
       "'00000000-0000-4000-8000-0000000000c9','" + kProject + "','" + id + "','{\"event\":1}',1)");
  const std::int64_t before = revision(id);
  auto list = cv::cahier_vt_list(*state, kProject);
  ASSERT_FALSE(list);
  // The listing is refused rather than answered without the act: the reserves shown would
  // otherwise lack a change that nobody is told about.
  EXPECT_EQ(message(list.error()), cv::kUnreadableActsMessage);
  pcv::CahierVt edited = stored(id);
  edited.reserves[1].identification = "Gaine refaite";
  auto saved = cv::cahier_vt_save(*state, id, before, edited, std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(message(saved.error()), cv::kUnreadableActsMessage);
  // Both refusals leave the book's revision, its stored reserve and the two rows of the log as
  // they were, the damaged act among them.
  EXPECT_EQ(revision(id), before);
  EXPECT_EQ(stored(id).reserves[1].identification, "Gaine fendue");
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 2);
}

// A book in the trash counts as closed for the act rules: a reserve edit there is refused as on a closed book,
// before the book's own trash rule, and nothing is recorded.
TEST_F(SharedBook, AReserveEditOnATrashedBookIsRefusedAsOnAClosedOne) {
  // Trashing needs no act and raises the book to revision 3, which the save below has to send to
  // get past the staleness check.
  ASSERT_TRUE(cv::cahier_vt_trash(*state, id, 2, "12-A"));
  pcv::CahierVt edited = stored(id);
  edited.reserves[1].identification = "Gaine refaite";
  auto refused = cv::cahier_vt_save(*state, id, 3, edited, std::nullopt);
  ASSERT_FALSE(refused);
  // The code is vt_closed and not the trash message that an ordinary change of a trashed book
  // gets: the reserve edit is turned into an act first, and the act rules judge it before the
  // book's own rules are reached.
  EXPECT_EQ(message(refused.error()), "Réserve conservée à l’écran : vt_closed");
  EXPECT_EQ(revision(id), 3);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 1);
}

// Only the manager deletes a reserve of a shared book; an agent's edit of the same reserve is recorded.
TEST_F(SharedBook, AnAgentEditsAReserveButDoesNotDeleteIt) {
  sign_in("technician", kOther);
  {
    // The names change with the account, as an act records its actor's name. The block releases
    // the lock before the SQL that follows.
    auto lock = state->store.lock();
    (*lock)->session->user.first_name = "Paul";
    (*lock)->session->user.last_name = "Roux";
  }
  exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
       "VALUES('" + kProject + "',1,1,0,0,'agent')");
  // The editor holds the reserves as the log leaves them.
  pcv::CahierVt removed = stored(id);
  // Without this line the save would also ask for reserve 1 to be set back to its stored text, and
  // the refusal would not speak of the deletion alone.
  removed.reserves[0].identification = "Câble remplacé";
  removed.reserves.pop_back();
  auto refused = cv::cahier_vt_save(*state, id, 2, removed, std::nullopt);
  ASSERT_FALSE(refused);
  // The refused deletion stops the whole save: the revision stays at 2 and the log holds the
  // colleague's act alone.
  EXPECT_EQ(message(refused.error()), "Réserve conservée à l’écran : vt_manager_required");
  EXPECT_EQ(revision(id), 2);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 1);

  pcv::CahierVt edited = stored(id);
  edited.reserves[0].identification = "Câble remplacé";
  edited.reserves[1].identification = "Gaine réparée";
  auto saved = cv::cahier_vt_save(*state, id, 2, edited, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message();
  // `group_concat` joins the texts of all local acts, so equality with a single text also proves
  // that there is just one: the unchanged reserve 1 gave none.
  EXPECT_EQ(text("SELECT group_concat(json_extract(payload,'$.event.action.data.reserve.identification')) FROM "
                 "cahier_vt_acts WHERE received=0"),
            "Gaine réparée");
}

TEST_F(SharedBook, TrashAndRestoreKeepTheColleaguesReserveChanges) {
  // Both commands rewrite the book from its row. If they folded the log into it, or took the
  // difference between row and log for an edit, the colleague's change would be stored twice or
  // undone.
  ASSERT_TRUE(cv::cahier_vt_trash(*state, id, 2, "12-A"));
  ASSERT_TRUE(cv::cahier_vt_restore(*state, id, 3));
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_acts"), 1);  // no act recorded by either
  EXPECT_EQ(stored(id).reserves[0].identification, "Câble abîmé");
  auto list = cv::cahier_vt_list(*state, kProject);
  ASSERT_TRUE(list);
  // The row still has the old text and the view the new one, so after the round trip the log
  // applies to the book as it did before.
  EXPECT_EQ(list->at("items")[0].at("cahier").at("reserves")[0].at("identification"), "Câble remplacé");
}

// ---- Photos ----

TEST_F(CahierVtCommands, APhotoNoLongerReferencedIsErasedForGood) {
  const std::string id = create().at("id");
  const std::string other = create(blank_book("13", "")).at("id");
  const std::string sha(64, 'a');
  // Two photos of the same reserve id, in two books. "ghost", cited below, gets no row here: it
  // stands for a photo the book refers to but this workstation does not hold.
  exec("INSERT INTO cahier_vt_photos VALUES"
       "('mine','" + kProject + "','" + id + "','res-1','a.jpg','image/jpeg','" + sha + "',x'00','t'),"
       "('theirs','" + kProject + "','" + other + "','res-1','b.jpg','image/jpeg','" + sha + "',x'00','t')");
  pcv::CahierVt book = stored(id);
  book.reserves = {{"res-1", 1, "Câble", "", std::nullopt, std::nullopt,
                    {{"mine", "a.jpg"}, {"theirs", "b.jpg"}, {"ghost", "c.jpg"}}}};
  // The first save makes the book refer to the three photos. The purge compares the book before
  // and after a save, so there has to be a stored reference for the next one to drop.
  ASSERT_TRUE(cv::cahier_vt_save(*state, id, 1, book, std::nullopt));
  book = stored(id);
  book.reserves[0].photos.clear();
  ASSERT_TRUE(cv::cahier_vt_save(*state, id, 2, book, std::nullopt));
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos WHERE id='mine'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos WHERE id='theirs'"), 1);
  // "mine" and "ghost" are both marked as purged, the second without having a row here, so that a
  // copy arriving later is known to be unwanted. "theirs" is neither deleted nor marked because it
  // belongs to the other book, even though this one cited it.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photo_purges WHERE id IN('mine','ghost')"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photo_purges WHERE id='theirs'"), 0);
}

// ---- Missions ----

TEST_F(CahierVtCommands, OpenMissionTargetsGuardTheirSheetsAndTheBook) {
  const std::string id = create().at("id");
  auto mission = [&](const std::string& mid, const std::string& state_, const json& target) {
    // The mission is written as JSON in its table, with one target. A target may carry a `review`
    // of its own, so it can be finished while its mission is still open.
    json m = {{"number", 1}, {"assignee", kOther}, {"assigneeName", "Paul"}, {"targets", json::array({target})},
              {"state", state_}, {"createdBy", kUser}, {"createdByName", "Jean"}, {"createdAt", "t"},
              {"updatedAt", "t"}};
    exec("INSERT INTO missions(id,project_id,payload,updated_at) VALUES('" + mid + "','" + kProject + "','" +
         m.dump() + "','t')");
  };
  // Three missions on three sheets: the first is open, the second is cancelled, and the third is
  // still assigned but its target has been validated. The first alone holds its sheet, which gives
  // the single open target counted below.
  mission("m1", "attribuee", {{"cahierId", id}, {"fiche", "f-unit"}});
  mission("m2", "annulee", {{"cahierId", id}, {"fiche", "f-rel"}});
  mission("m3", "attribuee", {{"cahierId", id}, {"fiche", "f-group"},
                           {"review", {{"by", kUser}, {"byName", "Jean"}, {"at", "t"}, {"decision", "validee"}}}});
  auto targets = qv::commands::missions::project_open_targets(*db, kProject);
  ASSERT_TRUE(targets) << targets.error().message();
  ASSERT_EQ(targets->size(), 1u);

  pcv::CahierVt entrusted = stored(id);
  // The first sheet is the one entrusted by the open mission. Its observations are enough to
  // refuse the save: the rule covers the sheet's content, not the pointages alone.
  entrusted.fiches[0].observations = "RAS";
  auto refused = cv::cahier_vt_save(*state, id, 1, entrusted, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "Cette fiche est confiée à un agent : retirez-la-lui pour la remplir vous-même.");
  pcv::CahierVt free = stored(id);
  free.fiches[1].observations = "RAS";
  // Revision 1 is still valid after the refusal. The second sheet is named by the validated
  // target, which no longer guards it.
  EXPECT_TRUE(cv::cahier_vt_save(*state, id, 1, free, std::nullopt));
  // The trash concerns the whole book, so one open target on one sheet blocks it. The label and
  // revision 2 are right, and the account is the creator, which leaves the mission as the reason.
  auto trash = cv::cahier_vt_trash(*state, id, 2, "12-A");
  ASSERT_FALSE(trash);
  EXPECT_EQ(trash.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(message(trash.error()),
            "Une mission est en cours sur ce cahier : validez-la ou annulez-la avant de le clôturer ou de le "
            "supprimer.");
}

// A save takes from the agents' mission entries only what each agent signed in them, and of an entry
// entrusted with one installation that installation's row alone: the agent's signature on another row of
// the same fiche is not the manager's to copy into the book.
TEST_F(CahierVtCommands, ASaveAcceptsOnlyTheRowsAnEntryWasEntrustedWith) {
  const std::string forged = "Un pointage ou une levée ne peut être signé qu’au nom du compte connecté.";
  struct Case {
    const char* name;
    std::optional<std::string> entrusted;  // the entry's installation
    std::vector<std::string> taken;        // the rows the manager copies into the book
    bool accepted;
  } cases[] = {
      {"the entrusted row", "row-1", {"row-1"}, true},
      {"another row of the same fiche", "row-1", {"row-2"}, false},
      {"both rows", "row-1", {"row-1", "row-2"}, false},
      {"an entry of the whole fiche", std::nullopt, {"row-1", "row-2"}, true},
  };
  int number = 20;
  for (const Case& c : cases) {
    // The counter gives each case a number of its own, 21 to 24, so that the four books don't meet
    // the uniqueness check.
    pcv::CahierVt blank = blank_book(std::to_string(++number));
    // The fixture's rows arrive signed. With the signer removed, a copied row adds the agent's
    // signature to an unsigned one instead of replacing another account's.
    for (auto& row : blank.fiches[1].installations) row.signed_by.clear();
    const std::string id = create(blank).at("id");
    pcv::CahierVt book = stored(id);
    ASSERT_EQ(book.fiches[1].id, "f-group");
    qv::protocol::mission::MissionSaisie entry;
    entry.mission_id = *qv::json::Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    entry.cahier_id = *qv::json::Uuid::parse(id);
    entry.installation = c.entrusted;
    entry.author = kOther;
    entry.author_name = "Paul";
    // The entry starts as a copy of the sheet and both of its rows are then signed by the agent.
    // Even when the entry was entrusted with one row, it holds a signature on the other, which is
    // the case the rule has to catch.
    entry.fiche = book.fiches[1];
    for (auto& row : entry.fiche.installations) {
      row.cells = {{"op-a", "C"}};
      row.signed_by = kOther;
    }
    entry.updated_at = "2026-03-01T10:00:00Z";
    exec("INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,updated_at) VALUES('entry-" +
         std::to_string(number) + "','" + kProject + "','" + entry.mission_id.to_string() + "','" + id + "','" +
         qv::protocol::mission::mission_saisie_to_json(entry) + "','t')");

    // Copies the agent's rows into the book by id, limited to those the case takes. This is the
    // save a manager would send after accepting the entry.
    for (auto& row : book.fiches[1].installations)
      for (const auto& signed_row : entry.fiche.installations)
        if (row.id == signed_row.id && std::ranges::find(c.taken, row.id) != c.taken.end()) row = signed_row;
    auto saved = cv::cahier_vt_save(*state, id, 1, book, std::nullopt);
    // With "row-1" entrusted, taking row-1 passes and taking row-2 does not; taking both fails as
    // a whole, as row-2 has no entry to answer for it. Without a named installation the entry
    // covers the sheet, and both rows pass.
    EXPECT_EQ(bool(saved), c.accepted) << c.name;
    if (!saved) {
      EXPECT_EQ(message(saved.error()), forged) << c.name;
      EXPECT_EQ(revision(id), 1) << c.name;
    }
  }
}

// ---- Limits of a book and of its sheets ----

// Each count and length limit of a book and of its sheets, held on both sides through a save: the book at
// the limit is stored, one more is refused with the rule's own words and writes nothing.
TEST_F(CahierVtCommands, EveryLimitStoresItsLimitAndRefusesOneMore) {
  const std::string id = create().at("id");
  // Each row of the table starts again from this copy, so what one limit added is gone before the
  // next is tried and no two limits are reached in one book.
  const pcv::CahierVt base = stored(id);
  const std::string png = "data:image/png;base64,";
  const auto ids = [](std::string_view prefix, std::size_t i) { return std::string(prefix) + std::to_string(i); };
  // n sheets in a list: its own, then copies of one of them under new ids.
  const auto sheets = [&](std::vector<pcv::Fiche>& list, std::size_t model, std::string_view prefix, std::size_t n) {
    // The model is copied by value because `resize` may move the vector's elements, after which a
    // reference into it would dangle. New ids start at the list's own length, so the existing
    // sheets keep theirs and the rest stay distinct.
    const pcv::Fiche copy = list[model];
    const std::size_t own = list.size();
    list.resize(n, copy);
    for (std::size_t i = own; i < n; ++i) list[i].id = ids(prefix, i);
  };
  struct Row {
    std::string name;
    std::size_t limit;
    std::function<void(pcv::CahierVt&, std::size_t)> fill;  // n entries, or a text of n bytes
    std::string refusal;                                      // the validation's sentence for limit + 1
  };
  // The sentences name the sheet by its position and identification, so they depend on the order
  // of the fixture's sheets and on the names it gives them.
  const std::string unit = "pièce 4, fiche 1 (Poste A) : ";
  const std::string group = "pièce 4, fiche 2 (Signaux C) : ";
  const std::string releve = "pièce 4, fiche 3 (Relais) : ";
  const std::vector<Row> rows = {
      // The book's collections.
      {"reference lines", 300,
       [&](pcv::CahierVt& b, std::size_t n) {
         b.references.clear();
         for (std::size_t i = 0; i < n; ++i) b.references.push_back({ids("ref-", i), "Plan", "", "", "", ""});
       },
       "trop d’éléments dans le cahier"},
      {"aide-memoire lines", 300,
       [&](pcv::CahierVt& b, std::size_t n) {
         b.aide_memoire.clear();
         for (std::size_t i = 0; i < n; ++i) b.aide_memoire.push_back({ids("am-", i), "IN 0400", "2", "", "Aide"});
       },
       "trop d’éléments dans le cahier"},
      {"generic sheets", 150, [&](pcv::CahierVt& b, std::size_t n) { sheets(b.generics, 0, "gen-x", n); },
       "trop d’éléments dans le cahier"},
      {"VT sheets", 600, [&](pcv::CahierVt& b, std::size_t n) { sheets(b.fiches, 2, "f-x", n); },
       "trop d’éléments dans le cahier"},
      {"reserves", 600,
       [&](pcv::CahierVt& b, std::size_t n) {
         // The base book has no reserves, so the numbers run from 1 to n without a gap, and each
         // is unique along with its id.
         for (std::size_t i = 1; i <= n; ++i)
           b.reserves.push_back({ids("res-", i), static_cast<std::uint32_t>(i), "Câble", "", std::nullopt,
                                 std::nullopt, {}});
       },
       "trop d’éléments dans le cahier"},
      {"signatures", 60,
       [&](pcv::CahierVt& b, std::size_t n) {
         b.signatures.clear();
         for (std::size_t i = 0; i < n; ++i) b.signatures[ids("T", i)] = png;
       },
       "trop de signatures enregistrées (60 maximum)"},
      {"trigram bytes", 12, [&](pcv::CahierVt& b, std::size_t n) { b.signatures[std::string(n, 'T')] = png; },
       "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau"},
      {"visa image bytes", 40'000,
       [&](pcv::CahierVt& b, std::size_t n) { b.signatures["PMA"] = png + std::string(n - png.size(), 'A'); },
       "signature du visa PMA invalide ou trop lourde"},
      {"photos of a reserve", 6,
       [&](pcv::CahierVt& b, std::size_t n) {
         b.reserves = {{"res-1", 1, "Câble", "", std::nullopt, std::nullopt, {}}};
         for (std::size_t i = 0; i < n; ++i) b.reserves[0].photos.push_back({ids("p", i), "photo.jpg"});
       },
       "pièce 5, réserve R1 : photos invalides (6 maximum)"},
      // A sheet's texts.
      {"sheet template title bytes", 300,
       [](pcv::CahierVt& b, std::size_t n) { b.fiches[0].template_title = std::string(n, 't'); },
       unit + "identification trop longue (300 caractères maximum)"},
      {"sheet identification bytes", 300,
       [](pcv::CahierVt& b, std::size_t n) { b.fiches[2].identification = std::string(n, 'i'); },
       "pièce 4, fiche 3 (" + std::string(301, 'i') + ") : identification trop longue (300 caractères maximum)"},
      {"sheet observations bytes", 4'000,
       [](pcv::CahierVt& b, std::size_t n) { b.fiches[0].observations = std::string(n, 'o'); },
       unit + "observations trop longues (4 000 caractères maximum)"},
      {"sheet author bytes", 100, [](pcv::CahierVt& b, std::size_t n) { b.fiches[0].created_by = std::string(n, 'a'); },
       unit + "auteur de fiche invalide"},
      {"sheet centre bytes", 300, [](pcv::CahierVt& b, std::size_t n) { b.fiches[0].centre = std::string(n, 'c'); },
       unit + "centre ou approbation de la fiche invalide"},
      // A sheet's collections.
      {"sections of a sheet", 40,
       [](pcv::CahierVt& b, std::size_t n) { b.fiches[0].sections.resize(n, pcv::Section{"Rubrique", {}}); },
       unit + "trop de rubriques (40 maximum)"},
      {"operations of a section", 120,
       [&](pcv::CahierVt& b, std::size_t n) {
         // The reference goes to the section itself, so the clearing and refilling below change
         // the book and not a copy.
         auto& operations = b.fiches[0].sections[0].operations;
         operations.clear();
         for (std::size_t i = 0; i < n; ++i) operations.push_back({ids("o", i), "Serrage"});
       },
       unit + "rubrique invalide ou trop d’opérations (120 maximum)"},
      {"installations of a group", 200,
       [&](pcv::CahierVt& b, std::size_t n) {
         auto& installations = b.fiches[1].installations;  // the signed rows stay
         for (std::size_t i = installations.size(); i < n; ++i)
           installations.push_back({ids("row-x", i), ids("C", i + 1)});
       },
       group + "trop d’installations (200 maximum par regroupement)"},
      {"cells of an installation row", 120,
       [&](pcv::CahierVt& b, std::size_t n) {
         // A second section brings the operations k0 to k119 to the generic sheet, so that at the
         // limit each of the 120 cells answers to an operation that exists.
         pcv::Section more{"Autres contrôles", {}};
         for (std::size_t i = 0; i < 120; ++i) more.operations.push_back({ids("k", i), "Contrôle"});
         b.generics[0].sections.push_back(more);
         pcv::Installation row{"row-k", "C9"};
         row.signed_by = kUser;  // the actor's own row
         for (std::size_t i = 0; i < n; ++i) row.cells[ids("k", i)] = "C";
         b.fiches[1].installations.push_back(row);
       },
       group + "installation C9 : case invalide"},
      {"material rows", 1'000,
       [&](pcv::CahierVt& b, std::size_t n) {
         b.fiches[2].material.resize(n);
         for (std::size_t i = 0; i < n; ++i) {
           b.fiches[2].material[i].id = ids("m", i);
           b.fiches[2].material[i].designation = "Relais";
         }
       },
       releve + "trop de matériels (1 000 maximum)"},
  };
  // The book over the limit is tried first, then the one at the limit with the same revision. That
  // second save passes only if the refused one left the revision alone, and it raises it by one
  // for the next row of the table.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int64_t before = revision(id);
    pcv::CahierVt over = base;
    row.fill(over, row.limit + 1);
    auto refused = cv::cahier_vt_save(*state, id, before, over, std::nullopt);
    ASSERT_FALSE(refused);
    // The expected text is the whole sentence, not the kind of error, so a book refused for some
    // other rule than the one under test would be noticed.
    EXPECT_EQ(message(refused.error()),
              "Enregistrement refusé — " + row.refusal + ". Corrigez ce point : vos autres saisies sont conservées.");
    EXPECT_EQ(revision(id), before);

    pcv::CahierVt at = base;
    row.fill(at, row.limit);
    auto saved = cv::cahier_vt_save(*state, id, before, at, std::nullopt);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(revision(id), before + 1);
  }
}

// A sheet's kind is one of four words and a book's one of two, written exactly: any other word is refused and
// nothing is stored.
TEST_F(CahierVtCommands, ASheetOrBookKindOutsideItsWordsIsRefused) {
  const std::string id = create().at("id");
  const pcv::CahierVt base = stored(id);
  struct Row {
    std::string name;
    std::function<void(pcv::CahierVt&)> change;
    std::string refusal;
  };
  const std::string bad = "type ou identifiant de fiche invalide";
  // The words are compared exactly: a capital or an accent makes another word, and an empty kind
  // does not fall back to a default. The VT sheets, the generic sheets and the book are tried
  // separately because their refusals name different places.
  const std::vector<Row> rows = {
      {"VT sheet in capitals", [](pcv::CahierVt& b) { b.fiches[0].kind = "Unit"; },
       "pièce 4, fiche 1 (Poste A) : " + bad},
      {"VT sheet with its accent", [](pcv::CahierVt& b) { b.fiches[2].kind = "relevé"; },
       "pièce 4, fiche 3 (Relais) : " + bad},
      {"VT sheet without kind", [](pcv::CahierVt& b) { b.fiches[1].kind = ""; },
       "pièce 4, fiche 2 (Signaux C) : " + bad},
      {"generic sheet in capitals", [](pcv::CahierVt& b) { b.generics[0].kind = "Generic"; },
       "pièce 3, Signaux : " + bad},
      {"book kind in capitals", [](pcv::CahierVt& b) { b.kind = "VT"; }, "type de cahier inconnu (VT ou contrôles)"},
      {"book kind with its accent", [](pcv::CahierVt& b) { b.kind = "contrôles"; },
       "type de cahier inconnu (VT ou contrôles)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pcv::CahierVt next = base;
    row.change(next);
    // Revision 1 serves for the whole table, since each case has to be refused and none may raise
    // it.
    auto refused = cv::cahier_vt_save(*state, id, 1, next, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "Enregistrement refusé — " + row.refusal + ". Corrigez ce point : vos autres saisies sont conservées.");
    EXPECT_EQ(revision(id), 1);
  }
}

// ---- Pure parts ----

TEST(CahierVtRules, NextIndice) {
  // A whole number goes up by one and loses its sign and leading zeros: "07" gives 8, "+4" gives
  // 5. 4294967295, the largest 32-bit unsigned value, still counts as a number and gives
  // 4294967296; that one no longer fits and is treated as text, with "-1" added. "-3" is text too,
  // and a blank indice starts at "1".
  const std::pair<const char*, const char*> cases[] = {
      {"", "1"},   {"   ", "1"}, {"2", "3"},   {"07", "8"}, {"+4", "5"},     {"4294967295", "4294967296"},
      {"4294967296", "4294967296-1"}, {"A", "A-1"}, {"B-1", "B-1-1"}, {" B ", "B-1"}, {"+", "+-1"}, {"-3", "-3-1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cv::next_indice(in), out) << in;
}

TEST(CahierVtRules, RuleCodesBecomeTheirMessages) {
  using R = pcv::CahierRule;
  const std::string common(cv::kCommonRuleMessage);
  // The table sets the kind of error beside the sentence, as the two are decided together: rules
  // about the state of a book give Validation, those about who may act give Forbidden. The last
  // five have no sentence of their own and share the common one.
  const struct {
    R rule;
    qv::ErrorKind kind;
    std::string message;
  } rows[] = {
      {R::kClosed, qv::ErrorKind::Validation,
       "Le cahier est clôturé : seul le suivi de levée des réserves peut encore évoluer. Créez une nouvelle édition "
       "pour le modifier."},
      {R::kTrashed, qv::ErrorKind::Validation, "Ce cahier est dans la corbeille. Restaurez-le avant de le modifier."},
      {R::kIncomplete, qv::ErrorKind::Validation,
       "Clôture impossible : des opérations, des visas ou la signature du responsable des VT manquent."},
      {R::kTrashExpired, qv::ErrorKind::Validation, "Le délai de restauration de 30 jours est dépassé."},
      {R::kInvalidTransition, qv::ErrorKind::Validation, "Changement d’état non autorisé."},
      {R::kSignedByOther, qv::ErrorKind::Forbidden,
       "Ce pointage est signé par un autre agent : seul son signataire peut le modifier. Une réserve levée le fait "
       "passer en C sous la signature de l’agent qui lève."},
      {R::kCreatorRequired, qv::ErrorKind::Forbidden,
       "Seul le créateur du cahier (responsable VT) peut le supprimer, le restaurer ou changer le responsable des "
       "VT."},
      {R::kManagerRequired, qv::ErrorKind::Forbidden,
       "Cette modification est réservée au responsable VT. En tant qu’agent VT, vous ajoutez et remplissez vos "
       "fiches, pointez sous votre signature et gérez les réserves."},
      {R::kSignatureForged, qv::ErrorKind::Forbidden,
       "Un pointage ou une levée ne peut être signé qu’au nom du compte connecté."},
      {R::kClosedNotDeletable, qv::ErrorKind::Forbidden,
       "Un cahier clôturé est conservé pendant toute la durée de vie de l’installation (IG93223 § 5). Il peut être "
       "archivé, pas supprimé."},
      {R::kProjectManagerRequired, qv::ErrorKind::Forbidden,
       "Seul le responsable VT du chantier crée un cahier ou son édition suivante."},
      {R::kInvalid, qv::ErrorKind::Validation, common},
      {R::kRestoreOnly, qv::ErrorKind::Validation, common},
      {R::kTrashOnly, qv::ErrorKind::Validation, common},
      {R::kIdentityImmutable, qv::ErrorKind::Validation, common},
      {R::kInvalidCreation, qv::ErrorKind::Validation, common},
  };
  for (const auto& row : rows) {
    const qv::AppError e = cv::cahier_error_message(row.rule);
    // The rule's code is printed on a failure, because the five rules with the common sentence
    // could not be told apart by their message.
    EXPECT_EQ(e.kind(), row.kind) << pcv::cahier_rule_code(row.rule);
    EXPECT_EQ(message(e), row.message) << pcv::cahier_rule_code(row.rule);
  }
  EXPECT_EQ(common,
            "Cahier VT incomplet ou invalide : vérifiez les dates (AAAA-MM-JJ), les liens vers les fiches génériques et "
            "les réserves citées.");

  // Only the validation's rule explains an invalid book by its first broken rule.
  pcv::CahierVt bad = blank_book();
  // Month 13 keeps the shape of a date but is not in the calendar, so this book breaks a rule that
  // the detailed message can name.
  bad.header.edition_date = "2024-13-01";
  const std::string detailed = message(cv::validate_cahier_for_save(R::kInvalid, bad));
  EXPECT_TRUE(detailed.starts_with("Enregistrement refusé — ")) << detailed;
  EXPECT_TRUE(detailed.ends_with(". Corrigez ce point : vos autres saisies sont conservées.")) << detailed;
  // The same rule with a valid book finds nothing to name and falls back on the common sentence.
  EXPECT_EQ(message(cv::validate_cahier_for_save(R::kInvalid, blank_book())), common);
  // The book is invalid here, but the rule is kClosed: its own message is given, since naming the
  // bad date would hide the real reason for the refusal.
  EXPECT_EQ(message(cv::validate_cahier_for_save(R::kClosed, bad)), message(cv::cahier_error_message(R::kClosed)));
}

}  // namespace

}  // namespace unit_commands_cahier_vt_commands
