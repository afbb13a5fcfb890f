// The planning commands called through the router on a migrated in-memory database: a workstation bound to
// a central profile (queued operations, their states in the list, agents refused), and the export saved
// through a scripted save dialog.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "commands/planning/planning.hpp"
#include "domain/json/json.hpp"
#include "router/router.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::planning {
namespace unit_commands_planning_session {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
// The central account of the bound profile. It differs from the local user's identifier, so a test
// can tell which of the two was written as the author.
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
// The access grant is dated around this value, so it must stay equal to the fixture's clock or the
// grant would fall outside its validity.
constexpr std::int64_t kNow = 1'780'000'000;  // the fixture's clock: 2026-05-28T20:26:40Z

// The author and creation time are deliberately meaningless: planning_save replaces both on
// creation, as the first test checks.
json event() {
  return {{"kind", "essai"},    {"title", "Essai de la signalisation"}, {"start", "2026-06-01"},
          {"end", "2026-06-02"}, {"allDay", true},                       {"createdBy", "x"},
          {"createdAt", "x"},   {"assignees", json::array({{{"account", "a1"}, {"name", "Anne"}}})}};
}

// Calls go through the router with the same command names and JSON arguments as a real caller, and
// the tests then read the database directly. SignedIn supplies the store, the clock and the
// signed-in user.
class PlanningSession : public maps_test::SignedIn {
 protected:
  void SetUp() override {
    // The base comes first: exec needs its database and app.state its state.
    SignedIn::SetUp();
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste 12','N-12','active','{}','00000000-0000-4000-8000-0000000000a1','t','t')");
    // The App only borrows these pointers; the fixture owns both objects and keeps them for the
    // whole test.
    app.state = state.get();
    app.save_dialog = &dialog;
  }
  // The role is pasted into the SQL as written, so callers pass a quoted literal such as
  // "'agent'", or a bare NULL for a grant without a role.
  void bind(const char* role) {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount +
         "','66666666-6666-4666-8666-666666666666','dev')");
    // The grant runs from one minute before the clock to one hour after it. The tests move the
    // clock by ten seconds at most, so it does not expire on the way.
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1," + std::to_string(kNow - 60) + "," + std::to_string(kNow + 3600) + "," +
         role + ")");
  }
  // The reply as text, or the failure's wire text.
  std::string call(const std::string& command, const json& args) {
    auto out = router::call_blocking(app, command, args);
    // A failure's text starts with {"code", which is how the limit tests below tell a refusal from
    // a saved event.
    return out ? *out : router::failure_json(out.error());
  }
  json ok(const std::string& command, const json& args) {
    auto out = router::call_blocking(app, command, args);
    // The streamed part is evaluated only when the check fails, so error() is not asked of a
    // successful reply.
    EXPECT_TRUE(out) << command << ": " << router::failure_json(out.error());
    // After a failure the caller gets a JSON null, and a following at() on it throws, which ends
    // the test there.
    return out ? json::parse(*out) : json();
  }

  App app;
  testing::ScriptedSaveDialog dialog;
  test::TempDir dir;
};

TEST_F(PlanningSession, BoundProfileQueuesEachSaveAndListsItsState) {
  bind("'responsable'");
  // Revision 0 with no id asks for a new event; the second save below names the id and the
  // revision 1 it was built on.
  const json first = ok("planning_save", {{"projectId", kProject}, {"expectedRevision", 0}, {"event", event()}});
  const std::string id = first.at("id");
  // The "x" sent by the caller is gone: the author is the central account and the time is that of
  // the clock.
  EXPECT_EQ(first.at("event").at("createdBy"), kAccount);
  EXPECT_EQ(first.at("event").at("createdAt"), "2026-05-28T20:26:40+00:00");
  clock.advance_seconds(5);
  // Starts from the event as returned, so its author and creation time go back unchanged.
  json second_event = first.at("event");
  second_event["notes"] = "Prévoir les cales";
  ok("planning_save", {{"projectId", kProject}, {"id", id}, {"expectedRevision", 1}, {"event", second_event}});
  // The second save adds an operation instead of replacing the first, so both wait in the queue
  // under the same event.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='planning_event' AND entity_id='" + id +
                  "' AND project_id='" + kProject + "'"),
            2);
  // The queued payload is the stored event, byte for byte.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox o JOIN planning_events e ON e.id=o.entity_id WHERE "
                  "json(json_extract(o.request_json,'$.payload.data'))=json(e.payload) AND o.sequence=(SELECT "
                  "max(sequence) FROM sync_outbox)"),
            1);

  // Only the older of the two operations is settled. A list that read the first row would now show
  // "accepted".
  exec("UPDATE sync_outbox SET status='accepted' WHERE sequence=(SELECT min(sequence) FROM sync_outbox)");
  json list = ok("planning_list", {{"projectId", kProject}});
  ASSERT_EQ(list.at("items").size(), 1u);
  EXPECT_EQ(list.at("items")[0].at("sync"), "pending");  // the newest operation's state
  EXPECT_EQ(list.at("me"), kAccount);
  EXPECT_EQ(list.at("role"), "responsable");
  exec("UPDATE sync_outbox SET status='conflict' WHERE sequence=(SELECT max(sequence) FROM sync_outbox)");
  list = ok("planning_list", {{"projectId", kProject}});
  EXPECT_EQ(list.at("items")[0].at("sync"), "conflict");

  // A change pulled from the platform, dated with "Z" at the very instant of the user's look, is not newer.
  clock.advance_seconds(5);
  // The look is noted at 20:26:50, that is the start at 20:26:40 plus twice five seconds.
  ok("planning_seen", {{"projectId", kProject}});
  // The change is given another author because one's own changes are not marked. As text, "Z"
  // sorts after "+00:00", so a comparison of strings would wrongly mark this event as changed.
  exec("UPDATE planning_events SET payload=json_set(payload,'$.updatedBy','autre','$.updatedAt',"
       "'2026-05-28T20:26:50Z')");
  list = ok("planning_list", {{"projectId", kProject}});
  EXPECT_EQ(list.at("seenAt"), "2026-05-28T20:26:50+00:00");
  EXPECT_EQ(list.at("items")[0].at("changed"), false);
  // One second after the look is enough for the mark.
  exec("UPDATE planning_events SET payload=json_set(payload,'$.updatedAt','2026-05-28T20:26:51Z')");
  list = ok("planning_list", {{"projectId", kProject}});
  EXPECT_EQ(list.at("items")[0].at("changed"), true);

  // Reading waits too while an installation pauses writes.
  process.writes_paused = true;
  EXPECT_EQ(call("planning_list", {{"projectId", kProject}}),
            R"({"code":"UpdatePaused","message":"Mise à jour en préparation. Les écritures sont temporairement suspendues."})");
  process.writes_paused = false;
}

// Every free text the user types, each at its own limit: the event is stored and queued at the limit, and
// refused one byte above with nothing stored or queued.
TEST_F(PlanningSession, EachFreeTextIsAcceptedAtItsLimitAndRefusedOneByteAbove) {
  bind("'responsable'");
  struct Row {
    const char* key;
    std::size_t limit;
  } rows[] = {{"location", 300},   {"notes", 8000},   {"equipment", 8000},
              {"authorization", 300}, {"contact", 300}, {"cancelReason", 8000}};
  const std::string refused = R"({"code":"Validation","message":"Événement incomplet : texte trop long."})";
  // Counts the accepted saves. Each sends no id and so adds one event and one queued operation,
  // and a refusal must leave both totals at this number.
  std::int64_t saved = 0;
  for (const Row& row : rows) {
    json at_limit = event();
    at_limit["cancelled"] = true;  // a cancellation reason needs a cancelled event
    // Two-byte characters: the limit counts bytes, not characters.
    std::string text;
    while (text.size() + 2 <= row.limit) text += "é";
    // Fills the last byte when the limit is odd. The limits listed here are even, so 300 bytes are
    // exactly 150 characters and nothing is added.
    text.resize(row.limit, 'x');
    at_limit[row.key] = text;
    const std::string reply =
        call("planning_save", {{"projectId", kProject}, {"expectedRevision", 0}, {"event", at_limit}});
    // Stops the test here, since the next check reads the event out of this reply.
    ASSERT_FALSE(reply.starts_with(R"({"code")")) << row.key << " at " << row.limit << ": " << reply;
    ++saved;
    EXPECT_EQ(json::parse(reply).at("event").at(row.key), text) << row.key;

    json above = at_limit;
    // One single-byte letter more: 301 bytes but only 151 characters, so a limit counted in
    // characters would let it through.
    above[row.key] = text + "x";
    EXPECT_EQ(call("planning_save", {{"projectId", kProject}, {"expectedRevision", 0}, {"event", above}}), refused)
        << row.key << " at " << row.limit + 1;
    EXPECT_EQ(count("SELECT count(*) FROM planning_events"), saved) << row.key;
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='planning_event'"), saved) << row.key;
  }
}

// The other limits of an event, each accepted at the limit and refused one above with its own reason.
TEST_F(PlanningSession, EachCountAndIdentifierLimitThroughTheSave) {
  bind("'responsable'");
  // Builds n assignees with names and accounts of a chosen size in bytes, so one quantity can be
  // pushed over its limit while the others stay small.
  const auto agents = [](std::size_t n, std::size_t name_bytes = 4, std::size_t account_bytes = 2) {
    json out = json::array();
    for (std::size_t i = 0; i < n; ++i) {
      std::string account = "a" + std::to_string(i);
      // The size is a minimum: cutting "a10" to two bytes would give "a1" again, and the list of
      // 60 would hold duplicate accounts.
      account.resize(std::max(account_bytes, account.size()), 'c');
      std::string name = "Agent " + std::to_string(i);
      // Names are cut as well as padded: at the default of four bytes they all read "Agen", so
      // these rows also rely on equal names being accepted.
      name.resize(name_bytes, 'n');
      out.push_back({{"account", account}, {"name", name}});
    }
    return out;
  };
  const auto ids = [](std::size_t n, std::size_t bytes = 2) {
    json out = json::array();
    // The same identifier is repeated, so the count limit is tested on the length of the list, not
    // on distinct values.
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::string(bytes, 'f'));
    return out;
  };
  struct Row {
    const char* what;
    const char* key;
    json at_limit;
    json above;
    const char* reason;
  } rows[] = {
      {"title", "title", std::string(300, 't'), std::string(301, 't'), "intitulé manquant ou trop long"},
      {"assignee count", "assignees", agents(60), agents(61), "agents affectés invalides"},
      {"assignee name", "assignees", agents(1, 300), agents(1, 301), "agents affectés invalides"},
      {"assignee account", "assignees", agents(1, 4, 64), agents(1, 4, 65), "agents affectés invalides"},
      {"baseId", "baseId", std::string(64, 'b'), std::string(65, 'b'), "lieu invalide"},
      {"posteId", "posteId", std::string(64, 'p'), std::string(65, 'p'), "lieu invalide"},
      {"cahierId", "cahierId", std::string(64, 'c'), std::string(65, 'c'),
       "liens cahier VT / FA invalides (30 FA au plus)"},
      {"FA count", "faIds", ids(30), ids(31), "liens cahier VT / FA invalides (30 FA au plus)"},
      {"FA identifier", "faIds", ids(1, 64), ids(1, 65), "liens cahier VT / FA invalides (30 FA au plus)"},
  };
  std::int64_t saved = 0;
  for (const Row& row : rows) {
    // A fresh event for each row, so the field under test is the only one that departs from a
    // valid event.
    json e = event();
    e[row.key] = row.at_limit;
    const std::string reply = call("planning_save", {{"projectId", kProject}, {"expectedRevision", 0}, {"event", e}});
    EXPECT_FALSE(reply.starts_with(R"({"code")")) << row.what << ": " << reply;
    // The check above lets the loop go on after a failure, so only real successes are counted and
    // the later totals stay meaningful.
    saved += reply.starts_with(R"({"code")") ? 0 : 1;
    e[row.key] = row.above;
    // Several fields share one reason, so the exact message is compared. The JSON library writes
    // keys in alphabetical order, which puts "code" before "message" as in the reply.
    EXPECT_EQ(call("planning_save", {{"projectId", kProject}, {"expectedRevision", 0}, {"event", e}}),
              json({{"code", "Validation"}, {"message", std::string("Événement incomplet : ") + row.reason + "."}}).dump())
        << row.what;
    EXPECT_EQ(count("SELECT count(*) FROM planning_events"), saved) << row.what;
  }
}

// A date starts with four digits of year: a longer or signed year, which the date reader would take, is refused.
TEST_F(PlanningSession, OnlyAFourDigitYearIsTakenThroughTheSave) {
  bind("'responsable'");
  // Start and end carry the same long year and stay in order, so the form of the year is the only
  // ground for refusal. "+026" below has the right length, but a sign in place of a digit.
  const json timed = {{"start", "20260-06-01T08:00"}, {"end", "20260-06-01T09:00"}, {"allDay", false}};
  const json all_day = {{"start", "20260-06-01"}, {"end", "20260-06-02"}, {"allDay", true}};
  const json signed_year = {{"start", "+026-06-01"}, {"end", "+026-06-02"}, {"allDay", true}};
  for (const json& times : {timed, all_day, signed_year}) {
    json e = event();
    // Overwrites the start, the end and the all-day flag, and keeps the rest of the valid event.
    e.update(times);
    EXPECT_EQ(call("planning_save", {{"projectId", kProject}, {"expectedRevision", 0}, {"event", e}}),
              R"({"code":"Validation","message":"Événement incomplet : début ou fin invalide."})")
        << times;
  }
  EXPECT_EQ(count("SELECT count(*) FROM planning_events"), 0);
}

TEST_F(PlanningSession, MissionEventIsQueuedUnderItsDerivedId) {
  // A grant without a recorded role still lets the user save here.
  bind("NULL");
  const json planned = ok("planning_save", {{"projectId", kProject},
                                            {"expectedRevision", 0},
                                            {"event", event()},
                                            {"missionId", "0b3f6c9e5d2a4c1b9e7f2a6d8c4b1e00"}});
  // The mission was sent without hyphens; the identifier comes back in the usual form, with 4c1b
  // turned into 8c1b.
  EXPECT_EQ(planned.at("id"), "0b3f6c9e-5d2a-8c1b-9e7f-2a6d8c4b1e00");
  // The queue must use the derived identifier too, or the platform would receive the event under
  // another name than the local one.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='planning_event' AND "
                  "entity_id='0b3f6c9e-5d2a-8c1b-9e7f-2a6d8c4b1e00'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='planning.save'"), 1);
}

TEST_F(PlanningSession, AgentsConsultOnlyAndUnreachableProjectsAreRefused) {
  bind("'agent'");
  EXPECT_EQ(call("planning_save", {{"projectId", kProject}, {"expectedRevision", 0}, {"event", event()}}),
            R"({"code":"Forbidden","message":"Le planning est tenu par le responsable VT du chantier ; les agents le consultent."})");
  // The same agent may still read the list, which reports that managing is not allowed.
  const json list = ok("planning_list", {{"projectId", kProject}});
  EXPECT_EQ(list.at("role"), "agent");
  EXPECT_EQ(list.at("canManage"), false);
  // Counts cannot be negative, so a sum of zero proves that both tables are empty.
  EXPECT_EQ(count("SELECT count(*) FROM planning_events") + count("SELECT count(*) FROM sync_outbox"), 0);

  const std::string refused =
      R"({"code":"Forbidden","message":"Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont conservées."})";
  // The grant stays in place but no longer allows access, and reading is now refused as well as
  // writing.
  exec("UPDATE project_access_grants SET allowed=0");
  EXPECT_EQ(call("planning_list", {{"projectId", kProject}}), refused);
  EXPECT_EQ(call("planning_seen", {{"projectId", kProject}}), refused);
  // Refused before the bytes are looked at.
  EXPECT_EQ(call("planning_save_file", {{"projectId", kProject}, {"bytes", json::array()}, {"fileName", "p.ics"}}),
            refused);
  EXPECT_TRUE(dialog.requests().empty());
}

TEST_F(PlanningSession, PulledEventsRaiseTheRevision) {
  auto pulled = json::parse(event().dump());
  // This event does not pass through planning_save, which would set the creation time, so it is
  // given a readable one here.
  pulled["createdAt"] = "2026-05-01T00:00:00Z";
  auto record = qv::json::from_value_ref<protocol::PlanningEvent>(pulled);
  ASSERT_TRUE(record) << record.error().message;
  const std::string id = "77777777-7777-4777-8777-777777777777";
  // Applied straight to the database, as a change received from the platform, with no local
  // operation queued.
  ASSERT_TRUE(apply_remote_planning_event(*db, id, kProject, *record, "2026-05-01T00:00:00Z"));
  record->title = "Essai reporté";
  ASSERT_TRUE(apply_remote_planning_event(*db, id, kProject, *record, "2026-05-02T00:00:00Z"));
  const json list = ok("planning_list", {{"projectId", kProject}});
  ASSERT_EQ(list.at("items").size(), 1u);
  // The second application under the same id updates the one item and raises its revision to 2.
  EXPECT_EQ(list.at("items")[0].at("revision"), 2);
  EXPECT_EQ(list.at("items")[0].at("event").at("title"), "Essai reporté");
  // The state is null because nothing from this workstation waits to be sent.
  EXPECT_EQ(list.at("items")[0].at("sync"), nullptr);
}

// As a JSON value this vector becomes a list of numbers, the form in which the command receives
// the bytes.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string file_text(const fs::path& path) {
  // Binary mode keeps the "\r\n" of the calendar as written, so the comparison is exact on every
  // platform.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST_F(PlanningSession, ExportWritesTheBytesWhereTheUserChooses) {
  const fs::path target = dir.path() / "planning.ics";
  const std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
  {
    // The inner block closes this stream before the export writes to the same path. The old text
    // shows that the export replaces the file and does not append to it.
    std::ofstream previous(target, std::ios::binary);
    previous << "ancien contenu";
  }
  // The answer is set before the call, because the dialog is asked while the command runs.
  dialog.answer(platform::SaveDialogChoice::chosen(target));
  EXPECT_EQ(call("planning_save_file",
                 {{"projectId", kProject}, {"bytes", bytes_of(calendar)}, {"fileName", "Planning:mars/2026.ICS"}}),
            json(target.string()).dump());
  EXPECT_EQ(file_text(target), calendar);
  ASSERT_EQ(dialog.requests().size(), 1u);
  const auto request = dialog.requests()[0];
  EXPECT_EQ(request.title, "Enregistrer le planning");
  EXPECT_EQ(request.filter_name, "Agenda iCal");
  EXPECT_EQ(request.extensions, std::vector<std::string>{"ics"});
  // The colon and the slash become hyphens, while the capital extension is kept as sent.
  EXPECT_EQ(request.proposed_name, "Planning-mars-2026.ICS");

  // Content that is not what the name says is refused before any dialog, and the file stays as it was.
  EXPECT_EQ(call("planning_save_file",
                 {{"projectId", kProject}, {"bytes", bytes_of("%PDF-1.7")}, {"fileName", "planning.ics"}}),
            R"({"code":"Validation","message":"Export du planning invalide."})");
  // Still one request: the refusal came before the user was asked for a location.
  EXPECT_EQ(dialog.requests().size(), 1u);
  EXPECT_EQ(file_text(target), calendar);

  // A PDF under any other name, a reader's export, a cancelled dialog and a location that is not a file.
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
  // Cancelling is not an error: the reply is null.
  dialog.answer(platform::SaveDialogChoice::cancelled());
  EXPECT_EQ(call("planning_save_file", {{"projectId", kProject}, {"bytes", bytes_of("%PDF-1.7")}, {"fileName", "p.txt"}}),
            "null");
  // The kind follows the name's extension, so ".txt" is offered as a PDF and its content is
  // checked as one.
  EXPECT_EQ(dialog.requests().back().filter_name, "Document PDF");
  EXPECT_EQ(dialog.requests().back().proposed_name, "p.txt");
  dialog.answer(platform::SaveDialogChoice::not_local());
  EXPECT_EQ(call("planning_save_file", {{"projectId", kProject}, {"bytes", bytes_of("%PDF-1.7")}, {"fileName", "p.pdf"}}),
            R"({"code":"Validation","message":"Chemin invalide."})");
  // The folder "absent" does not exist and is not created, so the write itself fails.
  dialog.answer(platform::SaveDialogChoice::chosen(dir.path() / "absent" / "p.pdf"));
  EXPECT_EQ(call("planning_save_file", {{"projectId", kProject}, {"bytes", bytes_of("%PDF-1.7")}, {"fileName", "p.pdf"}}),
            R"({"code":"Validation","message":"Écriture du fichier impossible."})");
  sign_out();
  // No dialog answer is prepared: the locked session is reported before one would be needed.
  EXPECT_EQ(call("planning_save_file", {{"projectId", kProject}, {"bytes", bytes_of("%PDF-1.7")}, {"fileName", "p.pdf"}}),
            R"({"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."})");
}

}  // namespace
}  // namespace unit_commands_planning_session
}  // namespace qv::commands::planning
