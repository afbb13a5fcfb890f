// Purge, received states and the local-only set on a migrated in-memory database bound to a central
// profile; the PDF export through the dialog double.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "commands/battery/battery.hpp"
#include "commands/safety/safety.hpp"
#include "database/schema/database.hpp"
#include "domain/json/json.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_battery_rules {
namespace {

using nlohmann::json;
using qv::database::Connection;
namespace protocol = qv::protocol;
namespace bt = qv::commands::battery;

// BoundStore, BoundCommands and PdfExport insert a project under this id in their own databases,
// so a test can name it without first reading it back.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
// Used by the tests that call the store functions directly with an id they choose. The command
// tests take the id that the save returned instead.
const std::string kTest = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";

// A document that the save, the queue and the receiving side accept as it stands. The refusal
// tests start from it and spoil one field, so the refusal can only come from that field.
json valid_doc(const char* date = "2025-03-14") {
  return {{"date", date},          {"createdBy", "Léa PETIT"}, {"createdAt", "2025-03-14T09:00:00+00:00"},
          {"updatedBy", "Léa PETIT"}, {"updatedAt", "2025-03-14T09:00:00+00:00"}, {"enregistrements", json::array()}};
}

// Works straight on a connection, with no app state and no session, so the tests here reach the
// store functions below the commands' own guards.
class BoundStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = qv::database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    // The user goes in before the project, whose created_by names it.
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES('u1','Jean','Dupont','jdupont','x','technician','t')");
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste','N','active','{}','u1','t','t')");
    // The insert has no column list, so the values must follow the table's columns in number and
    // order. A column added to the table breaks this line.
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
         "'66666666-6666-4666-8666-666666666666','dev')");
  }
  // ASSERT_TRUE returns from this helper only, not from the test that called it. After a failed
  // statement the test goes on, and later expectations may fail as a consequence.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // This reader and the next dereference the result unchecked, so the SQL must be valid and give a
  // row. An aggregate such as count(*) gives one even on an empty table, and a plain SELECT reads
  // its first row.
  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  std::string text(const std::string& sql) { return *db->query_row<std::string>(sql); }
  // Identity and acceptance time of a received state, without its document. The time ends up in
  // updated_at, which is how ReceivedStates recognises it.
  bt::ReceivedTest state(const std::string& at = "2025-03-01T10:00:00Z") { return {kTest, kProject, at}; }
  // An outbox row of the test in `status`, waiting on `dependency` when given.
  void operation(const std::string& op, const std::string& status, const std::string& dependency = "",
                 const std::string& entity = kTest) {
    // The dependency is spliced into JSON text, so it has to arrive either quoted or as a bare
    // null. "op-awaited" gives {"dependency":"op-awaited",...} and an empty argument gives
    // {"dependency":null,...}.
    const std::string dep = dependency.empty() ? "null" : "\"" + dependency + "\"";
    exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('" +
         op + "','" + entity + "','" + kProject + "','battery_test','{\"dependency\":" + dep +
         ",\"payload\":{\"kind\":\"battery_test\"}}','" + status + "','t')");
    // Every operation also gets one receipt, so the number of receipts left after a purge shows
    // whether they went with their operations.
    exec("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES('" + op + "','{}','t')");
  }

  std::optional<Connection> db;
};

// Nine operations go in. The five in a final status go, and four stay: one that a pending
// operation depends on, the pending one, a blocked one, and one that belongs to another test.
TEST_F(BoundStore, PurgeKeepsWhatIsStillAwaitedAndRemovesTheRest) {
  exec("INSERT INTO battery_tests VALUES('" + kTest + "','" + kProject + "','2025-03-14',3,'{}','t')");
  exec("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('battery_test','" + kTest + "','{}')");
  for (const char* st : {"accepted", "superseded", "rejected", "conflict", "quarantined"}) {
    operation(std::string("op-") + st, st);
  }
  // Same status and same test as op-accepted, which is removed. What saves this row is op-pending
  // naming it as its dependency.
  operation("op-awaited", "accepted");
  operation("op-pending", "pending", "op-awaited");
  operation("op-blocked", "blocked");
  // Accepted and awaited by nobody, but for another entity, so the purge of kTest must leave it
  // alone.
  operation("op-other", "accepted", "", "cccccccc-cccc-4ccc-8ccc-cccccccccccc");
  // The local_json names a kind other than battery_test and the conflict must still go, so its
  // removal cannot rest on the kind written there.
  exec("INSERT INTO sync_conflicts(operation_id,entity_id,base_json,local_json,remote_json,reason) VALUES"
       "('op-conflict','" + kTest + "','{}','{\"payload\":{\"kind\":\"other\"}}','{}','r')");

  auto purged = bt::purge_battery_test(*db, kProject, kTest);
  ASSERT_TRUE(purged) << purged.error().message();
  // The subquery sorts the ids before they are joined, which makes the text independent of
  // insertion order.
  EXPECT_EQ(text("SELECT group_concat(operation_id,',') FROM (SELECT operation_id FROM sync_outbox ORDER BY 1)"),
            "op-awaited,op-blocked,op-other,op-pending");
  // Nine receipts minus the five of the removed operations.
  EXPECT_EQ(count("SELECT count(*) FROM sync_receipt_history"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_bases"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM battery_tests"), 0);
  // Read before the second purge, which finds no battery_tests row to remove and must succeed all
  // the same.
  const std::string first = text("SELECT purged_at FROM battery_test_purges WHERE id='" + kTest + "'");
  ASSERT_TRUE(bt::purge_battery_test(*db, kProject, kTest));  // again: the first mark stays
  EXPECT_EQ(text("SELECT purged_at FROM battery_test_purges WHERE id='" + kTest + "'"), first);
  EXPECT_TRUE(*bt::battery_test_purged(*db, kTest));
}

// The steps build on one row and their order matters: revision 1 on arrival, set to 4 by hand, 5
// after the next state, still 5 after the refusal, then no row once the deletion arrives.
TEST_F(BoundStore, ReceivedStates) {
  // A new test starts at revision 1; the same state again takes the local revision plus one.
  ASSERT_TRUE(bt::apply_remote_battery_test(*db, state(), {valid_doc(), false}));
  EXPECT_EQ(text("SELECT test_date||'|'||revision||'|'||updated_at FROM battery_tests"),
            "2025-03-14|1|2025-03-01T10:00:00Z");
  // Moves the local revision away from the number of states received. The next state must then
  // give 4 + 1 = 5, where counting the states would give 2.
  exec("UPDATE battery_tests SET revision=4");
  ASSERT_TRUE(bt::apply_remote_battery_test(*db, state("2025-03-02T10:00:00Z"), {valid_doc("2025-03-15"), false}));
  EXPECT_EQ(text("SELECT test_date||'|'||revision||'|'||project_id FROM battery_tests"), "2025-03-15|5|" + kProject);
  // The text is compared exactly, so the stored payload must have the key order and spacing that
  // qv::json::to_text produces.
  EXPECT_EQ(text("SELECT payload FROM battery_tests"), qv::json::to_text(valid_doc("2025-03-15")));

  // An invalid state is refused and writes nothing.
  json bad = valid_doc();
  bad.erase("enregistrements");
  auto refused = bt::apply_remote_battery_test(*db, state(), {bad, false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Essai de décharge reçu invalide.");
  // Still 5 and not 6: the refusal comes before the row is touched.
  EXPECT_EQ(count("SELECT revision FROM battery_tests"), 5);

  // A deletion purges; a later state of the purged test changes nothing and succeeds.
  ASSERT_TRUE(bt::apply_remote_battery_test(*db, state(), {nullptr, true}));
  EXPECT_EQ(count("SELECT count(*) FROM battery_tests"), 0);
  ASSERT_TRUE(bt::apply_remote_battery_test(*db, state(), {valid_doc(), false}));
  EXPECT_EQ(count("SELECT count(*) FROM battery_tests"), 0);

  // From the accepted state itself; a deletion of a never-seen test leaves its purge mark.
  protocol::State st;
  // This overload takes the ids, the time and the document from the platform's state instead of a
  // ReceivedTest. The parse results are dereferenced unchecked, so the literals must be
  // well-formed UUIDs.
  st.entity_id = *qv::json::Uuid::parse("dddddddd-dddd-4ddd-8ddd-dddddddddddd");
  st.project_id = *qv::json::Uuid::parse(kProject);
  st.accepted_at = "2025-03-01T10:00:00Z";
  st.payload = protocol::Payload{protocol::BatteryTest{nullptr, true}};
  ASSERT_TRUE(bt::apply_remote_battery_test(*db, st));
  // No battery_tests row ever existed for this id, so the mark cannot depend on a row having been
  // removed.
  EXPECT_EQ(count("SELECT count(*) FROM battery_test_purges WHERE id='dddddddd-dddd-4ddd-8ddd-dddddddddddd'"), 1);
}

// Follows three changes of one test. The second replaces the first once that is rejected, and the
// deletion replaces the second once that is in conflict, which leaves two superseded rows and one
// pending.
TEST_F(BoundStore, ChangesAreQueuedAndSupersedeWhatTheyReplace) {
  const protocol::BatteryTest change{valid_doc(), false};
  ASSERT_TRUE(bt::enqueue_battery_test_change(*db, kProject, kTest, change));
  // Plays the platform's answer by hand. No WHERE is needed while the queue holds a single row.
  exec("UPDATE sync_outbox SET status='rejected'");
  ASSERT_TRUE(bt::enqueue_battery_test_change(*db, kProject, kTest, change));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='superseded'"), 1);
  // The WHERE leaves the row superseded earlier as it is, so only the second change becomes a
  // conflict for the deletion to replace.
  exec("UPDATE sync_outbox SET status='conflict' WHERE status='pending'");
  ASSERT_TRUE(bt::enqueue_battery_test_change(*db, kProject, kTest, {nullptr, true}));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='superseded'"), 2);
  // SQLite's json_extract turns a JSON true into 1. json_type answers the text 'null' for a JSON
  // null but SQL NULL for an absent key, so this also proves that doc is present in the request.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='pending' AND "
                  "json_extract(request_json,'$.payload.data.deleted')=1 AND "
                  "json_type(request_json,'$.payload.data.doc')='null'"),
            1);
  // A document that would not pass the platform's check is not queued.
  json bad = valid_doc();
  bad["createdBy"] = "";
  EXPECT_FALSE(bt::enqueue_battery_test_change(*db, kProject, kTest, {bad, false}));
}

// These functions take only an id, so the set is shared by the whole process and outlives a
// fixture. The test uses an id of its own and ends with it removed, so nothing leaks into other
// tests.
TEST(LocalOnlySet, LastSaveModeWins) {
  const std::string id = "eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee";
  EXPECT_FALSE(bt::is_battery_test_local_only(id));
  bt::set_battery_test_local_only(id, true);
  bt::set_battery_test_local_only(id, true);
  EXPECT_TRUE(bt::is_battery_test_local_only(id));
  bt::set_battery_test_local_only(id, false);
  EXPECT_FALSE(bt::is_battery_test_local_only(id));  // held once, removed once
}

// Both commands clean a hint the same way and differ only in the fallback name. Separators become
// underscores, and a hint of blanks or dots leaves nothing, hence the fallback. ".pdf" loses its
// leading dot and gets the extension: "pdf.pdf". With 146 letters before ".pdf" the cut at 150
// falls right after the extension, so none is added.
TEST(PdfFileName, Proposals) {
  struct Case {
    std::string hint;
    std::string battery;
    std::string safety;
  } cases[] = {
      {"Essai 12", "Essai 12.pdf", "Essai 12.pdf"},
      {"Rapport.PDF", "Rapport.PDF", "Rapport.PDF"},
      {"a/b:c", "a_b_c.pdf", "a_b_c.pdf"},
      {"   ", "Essai de décharge.pdf", "Document sécurité.pdf"},
      {"...", "Essai de décharge.pdf", "Document sécurité.pdf"},
      {".pdf", "pdf.pdf", "pdf.pdf"},
      // The first 150 characters, then ".pdf" unless they end with it.
      {std::string(200, 'e'), std::string(150, 'e') + ".pdf", std::string(150, 'e') + ".pdf"},
      {std::string(146, 'e') + ".pdf" + std::string(100, 'x'), std::string(146, 'e') + ".pdf",
       std::string(146, 'e') + ".pdf"},
      {std::string(250, 'e') + std::string("Ω"), std::string(150, 'e') + ".pdf", std::string(150, 'e') + ".pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bt::battery_test_file_name(c.hint), c.battery) << c.hint;
    EXPECT_EQ(qv::commands::safety::safety_pdf_file_name(c.hint), c.safety) << c.hint;
  }
}

// Adds to the signed-in store what the project access check looks at: the project, the profile
// binding and a grant for that project. The commands then run whole, guards included.
class BoundCommands : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    // A braced list in a range-for needs elements of one type. The first and last are already
    // strings through concatenation, and the middle literal is wrapped in std::string to match.
    for (const std::string& sql :
         {"INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
              kProject + "','Poste','N','active','{}','" + kUser + "','t','t')",
          std::string("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',"
                      "'55555555-5555-4555-8555-555555555555','66666666-6666-4666-8666-666666666666','dev')"),
          "INSERT INTO project_access_grants VALUES('" + kProject + "',1,1,1780000000,1790000000,NULL)"}) {
      auto r = db->execute_batch(sql);
      ASSERT_TRUE(r) << sql << ": " << r.error().text() << " " << r.error().extended_code();
    }
    // The author label needs the signed-in user's names.
    auto lock = state->store.lock();
    // Must hold before *lock is used below. The lock is released when SetUp returns, before a
    // command of the test needs the store.
    ASSERT_TRUE(lock);
    qv::SessionUser user;
    // The same id as the project's created_by, so the session belongs to the user who created it.
    user.id = kUser;
    user.first_name = "Léa";
    user.last_name = "Petit";
    user.username = "lpetit";
    user.role = qv::Role::Technician;
    (*lock)->start_session(user);
  }
};

// Each call passes the revision it last saw: 0 without an id to create, 1 for the second save, 2
// for the deletion. Every successful save raises it by one.
TEST_F(BoundCommands, LocalOnlySaveIsNotQueuedUntilANormalSaveAndDeletionAlwaysIs) {
  json doc = valid_doc();
  auto first = bt::battery_test_save(*state, kProject, std::nullopt, 0, doc, true);
  ASSERT_TRUE(first) << first.error().message();
  const std::string id = first->at("id");
  // Only the queue is skipped: the save itself is written and audited like another.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='battery_test.save'"), 1);
  EXPECT_TRUE(bt::is_battery_test_local_only(id));

  // Without a save mode this is a normal save. It takes the id out of the local-only set and
  // queues the whole document, including what the first save kept local.
  auto second = bt::battery_test_save(*state, kProject, id, 1, doc, std::nullopt);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(bt::is_battery_test_local_only(id));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='battery_test' AND status='pending' AND "
                  "json_extract(request_json,'$.payload.data.doc.date')='2025-03-14'"),
            1);

  // The deletion is queued (after the pending change it waits for) and the test purged.
  ASSERT_TRUE(bt::battery_test_delete(*state, kProject, id, 2));
  // The save stays pending beside the deletion. A pending change is waited for, unlike a rejected
  // or conflicting one, which is superseded, and the purge keeps it because the deletion depends
  // on it.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='pending'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM battery_tests"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM battery_test_purges WHERE id='" + id + "'"), 1);
}

// The accepted side of the recordings' limits: ten recordings, and a recording of 50,000 points, are saved and
// queued.
TEST_F(BoundCommands, TenRecordingsAndFiftyThousandPointsPass) {
  json doc = valid_doc();
  json points = json::array();
  for (int i = 0; i < 50'000; ++i) points.push_back(json::array({i, 12.5, -3, 4}));
  // Only the first recording holds the 50,000 points and the nine others are empty, so one
  // document reaches both limits at once.
  for (int i = 0; i < 10; ++i) doc["enregistrements"].push_back({{"points", i == 0 ? points : json::array()}});
  auto saved = bt::battery_test_save(*state, kProject, std::nullopt, 0, doc, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->at("doc").at("enregistrements").size(), 10u);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='battery_test'"), 1);
  // An eleventh recording, empty, so the refusal comes from the number of recordings and not from
  // their points.
  doc["enregistrements"].push_back({{"points", json::array()}});
  EXPECT_EQ(bt::battery_test_save(*state, kProject, std::nullopt, 0, doc, std::nullopt).error().message(),
            "Dix enregistrements du banc au plus par essai.");
}

// A project the profile may no longer reach: every battery command refuses it, the listing included, and
// nothing is written.
TEST_F(BoundCommands, EveryCommandChecksTheProjectAccess) {
  // Saved while the grant still allows the project. The update and the deletion below need an
  // existing test, so that access is the only thing left to refuse them.
  auto saved = bt::battery_test_save(*state, kProject, std::nullopt, 0, valid_doc(), std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message();
  const std::string id = saved->at("id");
  ASSERT_TRUE(db->execute_batch("UPDATE project_access_grants SET allowed=0"));
  // Read after the first save, whose own queue row must not count as something written by a
  // refused command.
  const std::int64_t queued = count("SELECT count(*) FROM sync_outbox");
  const std::string refused = "Chantier non autorisé ou habilitation locale à synchroniser. Les données et "
                              "modifications en attente sont conservées.";
  // Generic because the commands return different result types. ASSERT_FALSE leaves the lambda
  // only, so one command that gets through does not stop the others from being checked.
  const auto check = [&](const auto& r, const char* what) {
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().kind(), qv::ErrorKind::Forbidden) << what;
    EXPECT_EQ(r.error().message(), refused) << what;
  };
  check(bt::battery_test_list(*state, kProject), "list");
  check(bt::battery_test_save(*state, kProject, std::nullopt, 0, valid_doc(), std::nullopt), "create");
  check(bt::battery_test_save(*state, kProject, id, 1, valid_doc(), std::nullopt), "update");
  check(bt::battery_test_delete(*state, kProject, id, 1), "delete");
  // The export takes the App and not just its state. No dialog is set on it, as the access refusal
  // comes before one is needed.
  qv::App app;
  app.state = state.get();
  check(bt::battery_test_save_file(app, kProject, json::parse("[37,80,68,70,45]"), "x"), "save file");
  EXPECT_EQ(count("SELECT count(*) FROM battery_tests"), 1);
  EXPECT_EQ(count("SELECT revision FROM battery_tests"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), queued);
}

json bytes_of(const std::string& s) {
  json out = json::array();
  // Read as unsigned char so that bytes from 0x80 up give 128 to 255. A plain char may be signed
  // and would turn 0xFF into -1, which the export refuses.
  for (unsigned char c : s) out.push_back(c);
  return out;
}

class PdfExport : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    // Archived, and with neither binding nor grant: exporting a PDF needs a readable project, not
    // a modifiable one.
    auto r = db->execute_batch("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,"
                               "updated_at) VALUES('" + kProject + "','Poste','N','archived','{}','" + kUser + "','t','t')");
    ASSERT_TRUE(r) << r.error().text();
    app.state = state.get();
    app.save_dialog = &dialog;
  }
  std::string file(const std::filesystem::path& p) {
    // Binary mode keeps the platform from translating line endings, so the comparison is byte for
    // byte.
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  qv::App app;
  qv::testing::ScriptedSaveDialog dialog;
  qv::test::TempDir dir;
};

TEST_F(PdfExport, BytesCheckedFirstThenWrittenWhereChosen) {
  const std::string pdf = "%PDF-1.7\n%%EOF\n";
  const auto target = dir.path() / "essai.pdf";
  {
    // Longer than the PDF that replaces it, so a write that did not truncate would leave old text
    // at the end. The temporary stream closes with the statement, which puts the text on disk
    // before the export.
    std::ofstream(target) << "ancien contenu plus long que le nouveau";
  }
  // The answer holds until another is given: the safety export below lands on the same file
  // without a new one.
  dialog.answer(qv::platform::SaveDialogChoice::chosen(target));
  // An archived project exports; the written file holds exactly the bytes.
  auto saved = bt::battery_test_save_file(app, kProject, bytes_of(pdf), "Essai/12");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*saved, json(target.string()));
  EXPECT_EQ(file(target), pdf);
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_EQ(dialog.requests()[0].title, "Enregistrer l’essai de décharge");
  EXPECT_EQ(dialog.requests()[0].filter_name, "Document PDF");
  EXPECT_EQ(dialog.requests()[0].proposed_name, "Essai_12.pdf");

  // The header alone, five bytes, is enough to pass. The empty hint brings out the fallback name.
  auto safety = qv::commands::safety::safety_save_pdf(app, kProject, bytes_of("%PDF-"), "");
  ASSERT_TRUE(safety) << safety.error().message();
  EXPECT_EQ(file(target), "%PDF-");
  EXPECT_EQ(dialog.requests()[1].title, "Enregistrer le document de sécurité");
  EXPECT_EQ(dialog.requests()[1].proposed_name, "Document sécurité.pdf");

  // Cancel answers null and touches nothing.
  dialog.answer(qv::platform::SaveDialogChoice::cancelled());
  EXPECT_EQ(*bt::battery_test_save_file(app, kProject, bytes_of(pdf), "x"), json(nullptr));
  EXPECT_EQ(file(target), "%PDF-");
  dialog.answer(qv::platform::SaveDialogChoice::not_local());
  EXPECT_EQ(bt::battery_test_save_file(app, kProject, bytes_of(pdf), "x").error().message(), "Chemin invalide.");
  // The parent folder does not exist, so the file cannot be opened: the choice is valid and the
  // write fails.
  dialog.answer(qv::platform::SaveDialogChoice::chosen(dir.path() / "absent" / "x.pdf"));
  EXPECT_EQ(bt::battery_test_save_file(app, kProject, bytes_of(pdf), "x").error().message(),
            "Écriture du PDF impossible.");

  // Bad bytes are refused before any guard, even without a session or for an unreachable project.
  sign_out();
  // With the session closed and the project tombstoned, both guards would refuse. Getting the
  // invalid PDF message anyway shows that the bytes are looked at first.
  ASSERT_TRUE(db->execute_batch("INSERT INTO project_tombstones(project_id) VALUES('" + kProject + "')"));
  // In turn: a header cut short, a fifth byte that is not the dash, a value above 255, one below
  // 0, a float equal to a valid byte, and a string instead of an array.
  struct Case {
    json bytes;
  } refused[] = {{bytes_of("%PDF")}, {bytes_of("%PDF1xx")}, {json::array({37, 80, 68, 70, 45, 256})},
                 {json::array({37, 80, 68, 70, 45, -1})}, {json::array({37, 80, 68, 70, 45.0})}, {"%PDF-"}};
  for (const auto& c : refused) {
    auto r = bt::battery_test_save_file(app, kProject, c.bytes, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "PDF de l’essai invalide.");
    auto s = qv::commands::safety::safety_save_pdf(app, kProject, c.bytes, "x");
    EXPECT_EQ(s.error().message(), "PDF du document invalide.");
  }
  EXPECT_EQ(bt::battery_test_save_file(app, kProject, bytes_of(pdf), "x").error().kind(), qv::ErrorKind::Session);
  // The largest size is accepted, one byte more is not (shown on a small limit: the rule is the same).
  EXPECT_TRUE(bt::pdf_argument(bytes_of("%PDF-123"), 8, "refusé"));
  EXPECT_EQ(bt::pdf_argument(bytes_of("%PDF-1234"), 8, "refusé").error().message(), "refusé");
  // The tombstone is still there, so signing in moves the refusal from Session to Forbidden.
  sign_in("reader");
  EXPECT_EQ(bt::battery_test_save_file(app, kProject, bytes_of(pdf), "x").error().kind(), qv::ErrorKind::Forbidden);
}

// The bytes as the page sends them, read from JSON text (so unsigned numbers): every byte value from 0 to 255
// is kept, anything else and any other shape is refused, for both commands.
TEST_F(PdfExport, EveryByteValueFromTheTextPassesAndNothingElse) {
  const auto target = dir.path() / "binaire.pdf";
  dialog.answer(qv::platform::SaveDialogChoice::chosen(target));
  auto saved = bt::battery_test_save_file(app, kProject, json::parse("[37,80,68,70,45,0,255,1,254,10]"), "x");
  ASSERT_TRUE(saved) << saved.error().message();
  // The length is given because the text holds a zero byte: without it the string would stop after
  // the five header bytes instead of ten.
  EXPECT_EQ(file(target), std::string("%PDF-\x00\xff\x01\xfe\n", 10));
  auto safety = qv::commands::safety::safety_save_pdf(app, kProject, json::parse("[37,80,68,70,45,0,255]"), "");
  ASSERT_TRUE(safety) << safety.error().message();
  EXPECT_EQ(file(target), std::string("%PDF-\x00\xff", 7));
  // The second number is the largest unsigned 64-bit value. Narrowed before the range check it
  // would become -1 or 255, so it must be compared as it is. The object holds the right five
  // values but is not an array.
  for (const char* text : {"[37,80,68,70,45,256]", "[37,80,68,70,45,18446744073709551615]", "[37,80,68,70,45,-1]",
                           R"({"a":37,"b":80,"c":68,"d":70,"e":45})"}) {
    auto r = bt::battery_test_save_file(app, kProject, json::parse(text), "x");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), "PDF de l’essai invalide.") << text;
    auto s = qv::commands::safety::safety_save_pdf(app, kProject, json::parse(text), "x");
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error().message(), "PDF du document invalide.") << text;
  }
  // Still the seven bytes of the last accepted export: none of the refusals wrote to the file.
  EXPECT_EQ(file(target), std::string("%PDF-\x00\xff", 7));
}

}  // namespace

}  // namespace unit_commands_battery_rules
