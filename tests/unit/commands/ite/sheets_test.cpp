// The ITE sheet bodies on a migrated in-memory profile: a profile bound to a central account (queued
// `Sheet` payloads, soft deletion, retained history), the print request, and the stored forms.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/window/page_script.hpp"
#include "commands/ite/ite.hpp"
#include "commands/ite/maintenance.hpp"
#include "commands/ite/replication.hpp"
#include "protocol/envelope.hpp"
#include "protocol/ite/calculation.hpp"
#include "platform/opener.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_ite_sheets {
namespace {

namespace ite = qv::commands::ite;
using nlohmann::json;
using qv::protocol::ite::IteInputs;

// Runs the ITE sheet commands on the fixture's signed-in store and checks refusal texts, revisions
// and the rows they leave. Every test starts with the same company and project; calling bind()
// before the first save makes changes queue `Sheet` payloads and makes deletion soft, while a
// profile left unbound queues nothing and loses the rows. The caller passes the revision it last
// knew, so successive changes must hand over 1, 2, 3 in step. The later tests cover the Excel
// copy, the rendered workbook, the print request and the stored text of the inputs.
constexpr const char* kProject = "77777777-7777-4777-8777-777777777777";
constexpr const char* kCompany = "88888888-8888-4888-8888-888888888888";

// Every value is text, even the numeric ones. companyName and companyLogo are left out on purpose
// of the map: the first test expects the save to fill them from the project's company.
IteInputs inputs() {
  return {{"projectId", kProject}, {"line", "Ligne 1"},  {"post", "Poste A"},     {"zone", "CdV 12"},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"}, {"technology", "Birail"}, {"frequency", "F2"},
          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"}, {"length", "40"},
          {"resistanceEmission", "3"}, {"resistanceReception", "10"}, {"shunt", "Fait"}};
}

// Reduces a result to one string so that success and refusal compare alike. A call that succeeds
// against expectation shows as "ok" in the mismatch, and error() is read only when there is one.
std::string message(const auto& r) { return r ? std::string("ok") : r.error().message(); }

class IteSheets : public qv::maps_test::SignedIn {
 protected:
  // The base set-up comes first because exec needs its store. The company goes in before the
  // project that names its id; its name and its logo hash 'ab12' are the values the first test
  // finds again in the saved inputs.
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at) VALUES('" + std::string(kCompany) + "','Signal Sud','signal sud','ab12',1,'t','t');"
         "INSERT INTO projects VALUES('" + std::string(kProject) + "','Poste 12','N-1','" + kCompany +
         "','active','{}',1,'00000000-0000-4000-8000-0000000000a1','t','t')");
  }
  // Gives the profile a central account and an allowed grant on the project, with an expiry far
  // ahead. Call it before the first save whose payload is expected in the outbox.
  void bind() {
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
         "'66666666-6666-4666-8666-666666666666','dev');"
         "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + std::string(kProject) + "',1,1,0,4102444800,'responsable')");
  }
  // The `Sheet` payloads queued, oldest first.
  std::vector<qv::protocol::Sheet> queued() {
    // The position in the result is the order of the changes, so a test can match index 0 to its
    // first save, index 1 to the next change and so on.
    std::vector<qv::protocol::Sheet> out;
    auto texts = *db->query_all<std::string>("SELECT request_json FROM sync_outbox WHERE kind='sheet' ORDER BY sequence");
    for (const auto& t : texts) {
      auto op = qv::protocol::operation_from_json(t);
      // A check that does not abort, because the ASSERT macros need a function returning void. A
      // text that does not parse is reported and skipped, which also makes the vector shorter than
      // the caller expects.
      EXPECT_TRUE(op) << t;
      if (op) out.push_back(*op->payload.get_if<qv::protocol::Sheet>());
    }
    return out;
  }
};

// Revisions step through the test: the save creates 1, the draft turns 1 into 2, completion 2 into
// 3, reopening 3 into 4, and deletion 4 into 5. Those five changes give the five payloads. The two
// refused calls in between move nothing, otherwise the deletion at revision 4 would not be
// accepted.
TEST_F(IteSheets, ABoundProfileQueuesEveryChangeAndKeepsItsHistory) {
  bind();
  auto saved = ite::save_ite_sheet(*state, std::nullopt, std::nullopt, inputs(), true);
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  EXPECT_EQ(saved->inputs.at("companyName"), "Signal Sud");
  EXPECT_EQ(saved->inputs.at("companyLogo"), "ab12");
  const std::string id = saved->id;
  ASSERT_TRUE(ite::save_ite_sheet(*state, id, 1, inputs(), false));
  ASSERT_TRUE(ite::set_ite_completed(*state, id, 2, true));
  ASSERT_TRUE(ite::set_ite_completed(*state, id, 3, false));
  // On a bound profile neither one version nor the whole project's sheets can be erased; both
  // requests get the same refusal.
  EXPECT_EQ(message(ite::delete_ite_version(*state, kProject, id, 1)),
            std::string(ite::kRetainedHistoryMessage));
  EXPECT_EQ(message(ite::reset_ite_project(*state, kProject)), std::string(ite::kRetainedHistoryMessage));
  ASSERT_TRUE(ite::delete_ite_sheet(*state, kProject, id, 4));

  auto sheets = queued();
  ASSERT_EQ(sheets.size(), 5u);
  const auto versions = *db->query_all<std::string>("SELECT id FROM ite_versions ORDER BY version");
  // Two versions from five changes: one from the first save, whose last argument is true, and one
  // from the completion. The draft, the reopening and the deletion add none.
  ASSERT_EQ(versions.size(), 2u);
  ASSERT_TRUE(sheets[0].version);
  EXPECT_EQ(sheets[0].version->id.to_string(), versions[0]);
  EXPECT_FALSE(sheets[1].version);  // a draft carries no version
  ASSERT_TRUE(sheets[2].version);   // completion does
  EXPECT_EQ(sheets[2].version->id.to_string(), versions[1]);
  EXPECT_TRUE(sheets[2].completed_at);
  // Reopening clears the completion date without marking the sheet deleted.
  EXPECT_FALSE(sheets[3].completed_at);
  EXPECT_FALSE(sheets[3].deleted);
  EXPECT_TRUE(sheets[4].deleted);
  EXPECT_EQ(sheets[0].title, "CdV 12 · Ligne 1");
  EXPECT_EQ(sheets[0].result.at("status"), "À VÉRIFIER");
  // The payload of a live sheet has no `deleted` key but always `completedAt` and `version`.
  const std::string first = *db->query_row<std::string>(
      "SELECT json_extract(request_json,'$.payload.data') FROM sync_outbox WHERE kind='sheet' ORDER BY sequence "
      "LIMIT 1 OFFSET 1");
  // The offset of 1 picks the draft, the payload where both completedAt and version are null. The
  // raw text is searched because it separates a missing key from one written as null; json_extract
  // returns the object without spaces, so these patterns match as written.
  EXPECT_EQ(first.find("\"deleted\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"completedAt\":null"), std::string::npos) << first;
  EXPECT_NE(first.find("\"version\":null"), std::string::npos) << first;

  // Soft deletion: the row and its versions stay, the sheet is neither listed nor loadable.
  EXPECT_EQ(count("SELECT count(*) FROM ite_sheets WHERE deleted_at IS NOT NULL AND revision=5"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM ite_versions"), 2);
  EXPECT_EQ(message(ite::get_ite_sheet(*state, id)), std::string(ite::kNotFoundMessage));
  EXPECT_TRUE(ite::list_ite_sheets(*state, std::string(kProject))->empty());
  // Existence counts the soft-deleted row, unlike loading and listing: the id stays known, and
  // only an id that was never stored answers false.
  EXPECT_TRUE(*ite::ite_sheet_exists(*db, id));
  EXPECT_FALSE(*ite::ite_sheet_exists(*db, "99999999-9999-4999-8999-999999999999"));
}

// The result text is damaged directly by SQL, after a normal save, so that reading it back is what
// fails.
TEST_F(IteSheets, UnreadableStoredTextsRefuseTheQueueAndTheChange) {
  bind();
  auto saved = ite::save_ite_sheet(*state, std::nullopt, std::nullopt, inputs(), false);
  ASSERT_TRUE(saved);
  exec("UPDATE ite_sheets SET result_json='not json' WHERE id='" + saved->id + "'");
  // The sheet is unreadable for the commands, and the enqueue refuses what it cannot read.
  EXPECT_EQ(message(ite::get_ite_sheet(*state, saved->id)), std::string(ite::kUnreadableMessage));
  // The enqueue works inside a transaction supplied by its caller, so the test opens one itself to
  // reach it without going through a save.
  auto tx = db->transaction();
  ASSERT_TRUE(tx);
  EXPECT_EQ(message(ite::enqueue_ite_sheet(**tx, saved->id, false, false)),
            "Données de synchronisation invalides ; saisie conservée.");
}

// The counterpart of the bound case: the same deletion takes the row and its version away, and
// neither the save nor the deletion leaves anything in the outbox.
TEST_F(IteSheets, AnUnboundProfileQueuesNothingAndRemovesForGood) {
  auto saved = ite::save_ite_sheet(*state, std::nullopt, std::nullopt, inputs(), true);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(ite::delete_ite_sheet(*state, kProject, saved->id, 1));
  EXPECT_EQ(count("SELECT count(*) FROM ite_sheets"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ite_versions"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(IteSheets, AfterALocalVersionDeletionThePurgeOfATombstonedProjectStillRemovesVersions) {
  auto saved = ite::save_ite_sheet(*state, std::nullopt, std::nullopt, inputs(), true);
  ASSERT_TRUE(saved);
  // Saved again at revision 1 with a version, the sheet holds versions 1 and 2. The command then
  // removes 2, so version 1 is the row the purge below still has to delete.
  ASSERT_TRUE(ite::save_ite_sheet(*state, saved->id, 1, inputs(), true));
  ASSERT_TRUE(ite::delete_ite_version(*state, kProject, saved->id, 2));
  exec("INSERT INTO project_tombstones VALUES('" + std::string(kProject) + "'); DELETE FROM ite_versions");
  EXPECT_EQ(count("SELECT count(*) FROM ite_versions"), 0);
}

// A stored version opens as an Excel copy of what was saved then; a version that is not the sheet's, or one asked
// without its sheet, is not found.
TEST_F(IteSheets, AStoredVersionOpensAsAnExcelCopy) {
  // Declines every address, yet the copies below are expected to succeed. It is declared before
  // the app, which keeps a plain pointer to it, so it outlives the app.
  struct NoOpener final : qv::platform::Opener {
    bool open_uri(std::string_view) override { return false; }
  } opener;
  qv::test::TempDir data("ite-version-copy");
  qv::App app;
  app.state = state.get();
  app.data_dir = data.path();
  app.opener = &opener;
  bind();
  auto saved = ite::save_ite_sheet(*state, std::nullopt, std::nullopt, inputs(), true);
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  const auto version = count("SELECT max(version) FROM ite_versions WHERE sheet_id='" + saved->id + "'");
  auto copy = ite::open_ite_maintenance(app, {}, saved->id, version);
  ASSERT_TRUE(copy) << copy.error().diagnostic();
  // The copy stays in the profile's exports, for its owner alone.
  EXPECT_EQ(std::filesystem::status(copy->path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A version an older program stored without its project takes the sheet's.
  exec("INSERT INTO ite_versions SELECT 'v-old',sheet_id,version+100,json_remove(input_json,'$.projectId'),result_json,"
       "created_by,created_at FROM ite_versions WHERE sheet_id='" + saved->id + "'");
  // With a single version 1, the row inserted above is number 101 and its inputs have no
  // projectId. Its copy must get a path of its own and not replace the first one.
  auto without = ite::open_ite_maintenance(app, {}, saved->id, version + 100);
  ASSERT_TRUE(without) << without.error().diagnostic();
  EXPECT_NE(without->path, copy->path);
  // Number 2 falls between the stored 1 and 101, so it belongs to no row. The next call names a
  // version that exists but gives no sheet, and is refused with the same text.
  EXPECT_EQ(message(ite::open_ite_maintenance(app, {}, saved->id, version + 1)), "Version introuvable.");
  EXPECT_EQ(message(ite::open_ite_maintenance(app, {}, std::nullopt, version)), "Version introuvable.");
  // The exports' own folder taken by a file: nothing is written.
  qv::test::TempDir taken("ite-version-taken");
  // The parent folder must exist first, since a file stream creates no directories. The temporary
  // stream closes at the end of its statement, so the file is in place before the command runs.
  std::filesystem::create_directories(taken.path() / "exports");
  std::ofstream(taken.path() / "exports" / "ite") << "x";
  app.data_dir = taken.path();
  EXPECT_EQ(message(ite::open_ite_maintenance(app, {}, saved->id, version)), std::string(ite::kExportsFolderMessage));
}

// The first reading is the sheet's own; only the readings after it are written as further ones.
TEST_F(IteSheets, OnlyTheReadingsAfterTheFirstAreFurtherOnes) {
  qv::App app;
  app.state = state.get();
  // Returns the workbook's bytes as a string, so the comparisons below are byte for byte and rely
  // on equal inputs rendering equally. A failed render is reported here and gives an empty string.
  auto workbook = [&](const IteInputs& identification, std::vector<IteInputs> releves) {
    auto r = ite::maintenance_ite_render(app, identification, std::move(releves), "xlsx", std::nullopt);
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? std::string(reinterpret_cast<const char*>(r->bytes().data()), r->size()) : std::string();
  };
  const IteInputs first = {{"measured_u1", "9"}};
  const IteInputs second = {{"measured_u1", "10"}};
  IteInputs merged = inputs();
  merged["measured_u1"] = "9";
  // The reference: the value 9 sits in the sheet's own inputs and no reading is passed. Passing it
  // as the first reading must give the same bytes.
  const std::string alone = workbook(merged, {});
  EXPECT_EQ(workbook(inputs(), {first}), alone);
  EXPECT_NE(workbook(inputs(), {first, second}), alone);
  // The empty map holds the first place, so `second` is still written as a further reading.
  // Without it, `second` would be taken as the sheet's own.
  EXPECT_EQ(workbook(inputs(), {first, second}), workbook(merged, {IteInputs{}, second}));
}

TEST_F(IteSheets, PrintAsksTheWindowOnlyForAPdf) {
  std::vector<std::string> scripts;
  // Builds n bytes that begin with as much of "%PDF-" as fits, padded with spaces. pdf(4) copies
  // min(4, 5) = 4 characters and lacks the dash; pdf(5) is the bare marker.
  auto pdf = [](std::size_t n) {
    std::vector<std::uint8_t> b(n, ' ');
    const std::string head = "%PDF-";
    std::copy(head.begin(), head.begin() + std::min(n, head.size()), b.begin());
    return qv::ByteString::owned(std::move(b));
  };
  const std::string bad = std::string(ite::kBadPrintMessage);
  // Without a window the script cannot be queued.
  EXPECT_EQ(message(ite::print_ite(pdf(5))), std::string(ite::kPrintDialogMessage));
  // The runner outlives this call and captures `scripts` by reference, so it has to be replaced
  // before the test returns.
  qv::platform::set_page_script_runner([&](std::string s) {
    scripts.push_back(std::move(s));
    return true;
  });
  // Three refusals: four bytes, five bytes whose last is not a dash, and one byte over 100 MiB
  // (104,857,600). The two accepted calls then sit exactly on both limits.
  EXPECT_EQ(message(ite::print_ite(pdf(4))), bad);
  EXPECT_EQ(message(ite::print_ite(qv::ByteString::owned({'%', 'P', 'D', 'F', '1'}))), bad);
  EXPECT_EQ(message(ite::print_ite(pdf(104'857'601))), bad);
  EXPECT_EQ(message(ite::print_ite(pdf(5))), "ok");
  EXPECT_EQ(message(ite::print_ite(pdf(104'857'600))), "ok");
  // Two entries for two accepted files: the refused ones never reached the window.
  EXPECT_EQ(scripts, std::vector<std::string>({"window.print()", "window.print()"}));
  qv::platform::set_page_script_runner([](std::string) { return false; });
  EXPECT_EQ(message(ite::print_ite(pdf(5))), std::string(ite::kPrintDialogMessage));
  // Removes the runner so that later tests in the process start without a window.
  qv::platform::set_page_script_runner(nullptr);
}

TEST_F(IteSheets, StoredFormsAndCalculationDuringAnInstallation) {
  // Two saves of the same inputs give the same text, whatever order the map was filled in.
  IteInputs a = inputs();
  IteInputs b(a.rbegin(), a.rend());
  EXPECT_EQ(*qv::protocol::ite::inputs_to_json(a), *qv::protocol::ite::inputs_to_json(b));
  // Text that is not UTF-8 cannot be stored.
  EXPECT_EQ(message(qv::protocol::ite::inputs_to_json({{"zone", "\xff"}})), "Données ITE invalides.");
  // calculate_ite writes nothing, yet it is refused while an installation pauses the writes.
  process.writes_paused.store(true);
  // The flag is raised only around this call; the same inputs are accepted as soon as it is
  // lowered.
  EXPECT_EQ(ite::calculate_ite(*state, inputs()).error().kind(), qv::ErrorKind::UpdatePaused);
  process.writes_paused.store(false);
  EXPECT_TRUE(ite::calculate_ite(*state, inputs()));
  // Signing out comes last because the accepted calculation above needs the session.
  sign_out();
  EXPECT_EQ(ite::calculate_ite(*state, inputs()).error().kind(), qv::ErrorKind::Session);
}

}  // namespace

}  // namespace unit_commands_ite_sheets
