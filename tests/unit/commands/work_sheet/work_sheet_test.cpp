// Work sheets: the record rule, save, list, delete, scans, the replication glue on a bound profile, received
// sheets, and the save of a printed sheet to a file.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/work_sheet/work_sheet.hpp"
#include "database/sync/outbox.hpp"
#include "domain/encoding.hpp"
#include "platform/posix_file.hpp"
#include "protocol/fiche_travail.hpp"
#include "protocol/payload.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_work_sheet_work_sheet {
namespace {

using nlohmann::json;
namespace ws = qv::commands::work_sheet;
using qv::protocol::FicheTravail;

// The project the fixture inserts and that `save` and `import` both pass. Tests that need a second
// project insert their own and call the commands directly.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";

// Folds a result into one text, "ok" or the error's message, so a single comparison checks both
// the outcome and the wording, and a failed check prints the message received. The error's code is
// lost here; a test that needs it reads `error().code()` itself.
std::string error_of(const qv::Result<json>& r) { return r ? "ok" : r.error().message(); }
std::string error_of(const qv::Status& r) { return r ? "ok" : r.error().message(); }

// A document the save command accepts. It lacks the four author and time stamps, which the save
// adds; a test that feeds the rule or the receiving side directly must put them in itself, or the
// sheet is refused.
json fiche(std::string date = "2026-05-28") {
  return {{"docType", "fiche"}, {"date", std::move(date)}, {"lignes", json::array({"a", "b"})}};
}

// Copies the text byte for byte into a buffer the result owns, so a temporary string can be
// passed. Accented letters count as their UTF-8 bytes, which is what the size limits measure.
qv::ByteString bytes_of(const std::string& s) {
  return qv::ByteString::owned(std::vector<std::uint8_t>(s.begin(), s.end()));
}

// Checks the rule on the record alone, with no store behind it. Each case builds its record from a
// copy of `stamped`, so one changed member explains the expected answer and no case affects the
// next.
TEST(WorkSheetRecord, TheRule) {
  json stamped = fiche();
  // All four stamps are required, but as texts of bounded length only: "x" passes for `createdAt`
  // although it is no date.
  for (const char* k : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) stamped[k] = "x";
  // The extra member `autre` shows that unknown members inside the document are tolerated. The
  // record around the document is stricter: its reader refuses an unknown member, as the `extra`
  // case further down shows.
  json scan = {{"sourceId", "22222222-2222-4222-8222-222222222222"}, {"hash", std::string(64, 'a')},
               {"name", "scan.pdf"}, {"mime", "application/pdf"}, {"size", 10}, {"autre", 1}};
  struct Case {
    const char* name;
    std::function<FicheTravail()> make;
    bool valid;
  } cases[] = {
      {"a stamped fiche", [&] { return FicheTravail{stamped, false}; }, true},
      {"a deletion without doc", [] { return FicheTravail{nullptr, true}; }, true},
      {"a deletion with a doc", [] { return FicheTravail{json::object(), true}; }, false},
      {"no doc, not deleted", [] { return FicheTravail{nullptr, false}; }, false},
      {"consignes without date",
       [&] {
         // The type has to change along with the date: only a `fiche` must carry one.
         json d = stamped;
         d["docType"] = "consignes";
         d.erase("date");
         return FicheTravail{d, false};
       },
       true},
      {"fiche of February 30", [&] {
         // Well formed as year, month and day, but no such day exists, so a check of the pattern
         // alone would let it through.
         json d = stamped;
         d["date"] = "2026-02-30";
         return FicheTravail{d, false};
       },
       false},
      {"Fiche with a capital", [&] {
         json d = stamped;
         d["docType"] = "Fiche";
         return FicheTravail{d, false};
       },
       false},
      {"createdBy of 501 bytes", [&] {
         // One past the limit of 500 bytes that holds for each of the four stamps.
         json d = stamped;
         d["createdBy"] = std::string(501, 'c');
         return FicheTravail{d, false};
       },
       false},
      {"upper-case logo hash", [&] {
         // The logo digest may be in upper case while the scan digest, two cases below, may not.
         // The two members follow different rules, so one shared digest check would break one of
         // these cases.
         json d = stamped;
         d["logoHash"] = std::string(64, 'A');
         return FicheTravail{d, false};
       },
       true},
      {"a scan, unknown members kept", [&] {
         json d = stamped;
         d["scan"] = scan;
         return FicheTravail{d, false};
       },
       true},
      {"upper-case scan hash", [&] {
         json d = stamped;
         d["scan"] = scan;
         d["scan"]["hash"] = std::string(64, 'A');
         return FicheTravail{d, false};
       },
       false},
      {"scan of 31,457,281 bytes", [&] {
         // One byte past 30 MiB: 30 × 1,048,576 = 31,457,280 is still accepted.
         json d = stamped;
         d["scan"] = scan;
         d["scan"]["size"] = 31'457'281;
         return FicheTravail{d, false};
       },
       false},
      {"scan size 1.0", [&] {
         // Equal to 1 as a number but stored as floating point, and the size must be an integer. A
         // check on the value alone would accept it.
         json d = stamped;
         d["scan"] = scan;
         d["scan"]["size"] = 1.0;
         return FicheTravail{d, false};
       },
       false},
      {"scan name of 256 bytes", [&] {
         json d = stamped;
         d["scan"] = scan;
         d["scan"]["name"] = std::string(256, 'n');
         return FicheTravail{d, false};
       },
       false},
      {"scan as an array", [&] {
         // An array is neither an object nor null, the two forms a scan member may take. Being
         // empty does not make it count as absent.
         json d = stamped;
         d["scan"] = json::array();
         return FicheTravail{d, false};
       },
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::protocol::validate_work_sheet(c.make()), c.valid) << c.name;

  // The doc's compact text: 921,600 bytes pass, one more fails.
  json big = stamped;
  // The member must be there, empty, before the text is measured, so that `base` already counts
  // its name, quotes and comma. Each `x` then adds exactly one byte, since it needs no escape.
  big["contenu"] = "";
  const std::size_t base = qv::json::to_text(big).size();
  // With `base` bytes taken by the rest, 921,600 - `base` letters bring the text to 921,600 bytes,
  // which is 900 × 1,024.
  big["contenu"] = std::string(921'600 - base, 'x');
  EXPECT_TRUE(qv::protocol::validate_work_sheet({big, false}));
  big["contenu"] = std::string(921'601 - base, 'x');
  EXPECT_FALSE(qv::protocol::validate_work_sheet({big, false}));

  // Reading the record.
  EXPECT_TRUE(qv::json::from_json<FicheTravail>(R"({"doc":{}})"));
  // The record also reads from an array, by position: the doc first, then the deleted mark.
  // Reading checks the shape only, so an empty doc passes here although it has none of the stamps
  // the rule requires.
  EXPECT_TRUE(qv::json::from_json<FicheTravail>(R"([{},true])"));
  // The doc must be named even for a deletion, where it is null. The deleted mark is the member
  // that may be left out, but when present it must be a boolean: null is refused on the next line.
  EXPECT_FALSE(qv::json::from_json<FicheTravail>(R"({"deleted":true})"));
  EXPECT_FALSE(qv::json::from_json<FicheTravail>(R"({"doc":{},"deleted":null})"));
  EXPECT_FALSE(qv::json::from_json<FicheTravail>(R"({"doc":{},"extra":1})"));
  // An array that is too short fails with a message that names the record and the number of
  // elements expected.
  auto empty = qv::json::from_json<FicheTravail>("[]");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().message.find("struct FicheTravail with 2 elements"), std::string::npos);
}

// Runs the commands directly on a signed-in store holding one active project. Tests reach the same
// store with SQL through `exec`, `count` and `text`, either to set up a state the commands would
// refuse to create or to read what they wrote.
class WorkSheets : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    // The base must come first: it prepares the store and the session, and `name_session` reaches
    // through both.
    SignedIn::SetUp();
    name_session();
    // The status counts: a completed or archived project refuses saves and deletions, so the tests
    // start from an active one.
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','P','1','active','{}','" + kUser + "','t','t')");
  }
  // The signed-in user's names, as a sign-in reads them: they make the author text.
  void name_session() {
    // The guard ends with the function, so the store is not held when the test calls its next
    // command.
    auto lock = state->store.lock();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(lock);
    (*lock)->session->user.first_name = "Jean";
    (*lock)->session->user.last_name = "Dupont-Élie";
  }
  // `expected` is the revision the caller last read, 0 for a sheet that does not exist yet. The
  // value handed to the command only points at `doc`, so the document must outlive the call; a
  // temporary written in the argument list does.
  qv::Result<json> save(std::optional<std::string> id, std::int64_t expected, const json& doc) {
    return ws::work_sheet_save(*state, kProject, std::move(id), expected, qv::router::Value{&doc});
  }
  // On success the result is the scan's reference, which the tests put unchanged in the document's
  // `scan` member. Importing does not attach it: the sheet takes it with its next save.
  qv::Result<json> import(const std::string& name, const std::string& bytes) {
    return ws::work_sheet_scan_import(*state, kProject, name, bytes_of(bytes));
  }
};

// Follows the revision through a sheet's life: 0 is sent to create it, which gives 1; a save on 1
// gives 2; a second save on 1 is stale and refused; and the deletion must name 2.
TEST_F(WorkSheets, SaveListDelete) {
  auto first = save(std::nullopt, 0, fiche());
  ASSERT_TRUE(first) << first.error().diagnostic();
  EXPECT_EQ((*first)["revision"], 1);
  const std::string id = (*first)["id"];
  // The author is the first name as it stands, then the last name in capitals. The accented letter
  // is raised too (É from "Élie" stays É, "lie" becomes "LIE"), so the conversion must cope with
  // text beyond ASCII.
  EXPECT_EQ((*first)["doc"]["createdBy"], "Jean DUPONT-ÉLIE");
  json doc = (*first)["doc"];
  // The author sent by the caller must not count: after the first save the stored one is carried
  // over, whatever the document says.
  doc["createdBy"] = "quelqu’un d’autre";
  auto second = save(id, 1, doc);
  ASSERT_TRUE(second) << second.error().diagnostic();
  EXPECT_EQ((*second)["revision"], 2);
  EXPECT_EQ((*second)["doc"]["createdBy"], "Jean DUPONT-ÉLIE") << "the stored author is kept";
  EXPECT_EQ(error_of(save(id, 1, doc)), "La fiche a été modifiée ailleurs : rechargez-la avant de continuer.");

  // The consignes sheet takes its derived id and cannot be deleted.
  json consignes = {{"docType", "consignes"}, {"plages", json::object()}};
  // The id given is not even a UUID, yet the save succeeds: for this type the caller's id is
  // replaced by the one derived from the project.
  auto c = save("n’importe", 0, consignes);
  ASSERT_TRUE(c) << c.error().diagnostic();
  EXPECT_EQ((*c)["id"], *ws::consignes_sheet_id(kProject));
  // Pins the derivation for one project id. Were it to change, a consignes sheet already stored
  // would no longer be found under its project's derived id.
  EXPECT_EQ(*ws::consignes_sheet_id("00000000-0000-0000-0000-000000000000"), "66696368-6573-2d74-7261-7661696c2d63");
  // Revision 1 is the current one, so the refusal comes from the kind of sheet and not from a
  // stale revision.
  EXPECT_EQ(error_of(ws::work_sheet_delete(*state, kProject, (*c)["id"].get<std::string>(), 1)),
            "Fiche de travail d’un autre chantier.");

  auto listed = ws::work_sheet_list(*state, kProject);
  ASSERT_TRUE(listed);
  // Two sheets are stored but `items` holds one: the consignes sheet is listed apart, under its
  // own member.
  EXPECT_EQ((*listed)["items"].size(), 1u);
  EXPECT_EQ((*listed)["consignes"]["id"], (*c)["id"]);
  EXPECT_EQ((*listed)["canEdit"], true);

  // The sheet stands at revision 2 after the second save, so deleting on 1 is refused and the row
  // stays for the next call to delete.
  EXPECT_EQ(error_of(ws::work_sheet_delete(*state, kProject, id, 1)),
            "La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  EXPECT_EQ(error_of(ws::work_sheet_delete(*state, kProject, id, 2)), "ok");
  EXPECT_EQ(count("SELECT count(*) FROM fiches_travail WHERE id='" + id + "'"), 0);
  // Of the three deletions tried, only the one that succeeded left an audit row.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='work_sheet.delete'"), 1);
}

// The cases share one store and run in the order written, and several leave their change behind: a
// stored payload is damaged, then the project is closed, then put out of reach. Moving a case, or
// inserting one after those, can change which message comes back.
TEST_F(WorkSheets, EveryMessageOfTheCommands) {
  // The sheet whose stored row the later cases damage. Refused saves do not raise its revision, so
  // it can still be addressed with revision 1 each time.
  auto saved = save(std::nullopt, 0, fiche());
  ASSERT_TRUE(saved);
  const std::string id = (*saved)["id"];
  struct Case {
    const char* name;
    std::function<std::string()> run;
    const char* message;
  } cases[] = {
      {"doc not an object", [&] { return error_of(save(std::nullopt, 0, json::array())); }, "Fiche de travail invalide."},
      {"docType unknown", [&] { return error_of(save(std::nullopt, 0, {{"docType", "note"}})); },
       "Fiche de travail invalide."},
      {"fiche with the consignes id",
       [&] { return error_of(save(*ws::consignes_sheet_id(kProject), 0, fiche())); }, "Fiche de travail invalide."},
      {"fiche without date", [&] { return error_of(save(std::nullopt, 0, {{"docType", "fiche"}})); },
       "Date de la fiche invalide."},
      {"impossible date", [&] { return error_of(save(std::nullopt, 0, fiche("2026-02-30"))); },
       "Date de la fiche invalide."},
      {"a date that is not a text",
       [&] {
         // The same digits as a valid date, but as a number: the type is checked as well as the
         // value.
         json d = fiche();
         d["date"] = 20260528;
         return error_of(save(std::nullopt, 0, d));
       },
       "Date de la fiche invalide."},
      {"a new fiche with an unknown id", [&] { return error_of(save("33333333-3333-4333-8333-333333333333", 0, fiche())); },
       "Fiche de travail introuvable."},
      {"revision 3 without row", [&] { return error_of(save(std::nullopt, 3, fiche())); },
       "Fiche de travail introuvable."},
      {"a scan that is not among the source files",
       [&] {
         // The reference is well formed, so it passes the rule; what fails is the search for its
         // source, which was never imported here.
         json d = fiche();
         d["scan"] = {{"sourceId", "22222222-2222-4222-8222-222222222222"}, {"hash", std::string(64, 'a')},
                      {"name", "scan.pdf"}, {"mime", "application/pdf"}, {"size", 10}};
         return error_of(save(std::nullopt, 0, d));
       },
       "Scan de la fiche introuvable sur ce poste : importez-le à nouveau."},
      {"a doc over 900 KiB",
       [&] {
         // The filler alone already takes the whole 921,600 bytes, so the other members push the
         // document over the limit.
         json d = fiche();
         d["contenu"] = std::string(921'600, 'x');
         return error_of(save(std::nullopt, 0, d));
       },
       "Fiche de travail invalide ou trop volumineuse."},
      {"a stored doc without createdAt",
       [&] {
         // Edited behind the command's back, which leaves the revision at 1 and lets the save get
         // past the stale check. The creation stamp is taken from the stored document; with none
         // there, the new document lacks it and fails the rule.
         exec("UPDATE fiches_travail SET payload=json_remove(payload,'$.createdAt') WHERE id='" + id + "'");
         return error_of(save(id, 1, fiche()));
       },
       "Fiche de travail invalide ou trop volumineuse."},
      {"a stored payload unreadable",
       [&] {
         // The revision is still 1, so the save gets as far as reading the stored document, whose
         // text stops after its first brace.
         exec("UPDATE fiches_travail SET payload='{' WHERE id='" + id + "'");
         return error_of(save(id, 1, fiche()));
       },
       "Fiche de travail locale illisible."},
      {"deleting an unknown sheet",
       [&] { return error_of(ws::work_sheet_delete(*state, kProject, "44444444-4444-4444-8444-444444444444", 1)); },
       "Fiche de travail introuvable."},
      {"an empty scan", [&] { return error_of(import("scan.pdf", "")); },
       "Scan vide ou trop volumineux (30 Mo au plus)."},
      {"a two-byte scan", [&] { return error_of(import("scan.pdf", "%P")); },
       "Scan au format PDF, PNG ou JPEG uniquement."},
      {"%PDF without the hyphen", [&] { return error_of(import("scan.pdf", "%PDF1.4")); },
       "Scan au format PDF, PNG ou JPEG uniquement."},
      {"a scan not received yet",
       [&] {
         // A sheet received from another workstation before its scan.
         json d = fiche();
         // The row is inserted with SQL because a save would refuse a scan that has no source. The
         // document is pasted between single quotes, which works because its text contains none.
         d["scan"] = {{"sourceId", "55555555-5555-4555-8555-555555555555"}, {"hash", std::string(64, 'a')},
                      {"name", "scan.pdf"}, {"mime", "application/pdf"}, {"size", 10}};
         exec("INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) VALUES("
              "'66666666-6666-4666-8666-666666666666','" + kProject + "','fiche','2026-05-04',1,'" + d.dump() +
              "','2026-05-04T08:00:00+00:00')");
         return error_of(ws::work_sheet_scan_file(*state, kProject, "55555555-5555-4555-8555-555555555555"));
       },
       "Scan pas encore reçu sur ce poste : synchronisez puis réessayez."},
      {"the scan of a deleted sheet",
       [&] {
         // Imports, attaches and deletes in turn. The deletion takes the scan's source with the
         // sheet, so reading it afterwards gives the same answer as a scan that never arrived.
         auto scan = import("scan.pdf", "%PDF-1.4 signée");
         json d = fiche();
         d["scan"] = *scan;
         auto with_scan = save(std::nullopt, 0, d);
         EXPECT_EQ(error_of(ws::work_sheet_delete(*state, kProject, (*with_scan)["id"].get<std::string>(), 1)), "ok");
         return error_of(ws::work_sheet_scan_file(*state, kProject, (*scan)["sourceId"].get<std::string>()));
       },
       "Scan pas encore reçu sur ce poste : synchronisez puis réessayez."},
      {"a closed project",
       [&] {
         // No condition, so every project is closed, and it stays so until the reader case sets
         // the status back.
         exec("UPDATE projects SET status='completed'");
         return error_of(save(std::nullopt, 0, fiche()));
       },
       "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"a project no longer reachable",
       [&] {
         // The tombstone marks the project as deleted, which closes it to reading as well: even
         // the list is refused.
         exec("INSERT INTO project_tombstones VALUES('" + kProject + "')");
         return error_of(ws::work_sheet_list(*state, kProject));
       },
       "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
       "conservées."},
      {"a reader saving",
       [&] {
         // Undoes the two cases before, so that the role alone can explain the refusal. The names
         // are then set for the user just signed in. The last case relies on this reader still
         // being signed in.
         exec("DELETE FROM project_tombstones; UPDATE projects SET status='active'");
         sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
         name_session();
         return error_of(save(std::nullopt, 0, fiche()));
       },
       "Le compte lecteur est en consultation seule."},
      {"a reader importing a scan", [&] { return error_of(import("scan.pdf", "%PDF-1.4")); },
       "Le compte lecteur est en consultation seule."},
  };
  // The cases run here, one after the other in array order, and a mismatch does not stop the
  // following ones.
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.message) << c.name;
}

// A sheet is saved only under its own project: the identifier of another project's sheet of the same type is
// refused, and that sheet stays as it was.
TEST_F(WorkSheets, ASheetOfAnotherProjectIsNotSavedOver) {
  const std::string other = "22222222-2222-4222-8222-222222222222";
  exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" + other +
       "','Q','2','active','{}','" + kUser + "','t','t')");
  // A named document is needed because the value passed below only points at it. The command is
  // called directly since `save` is tied to the fixture's project.
  const json doc = fiche();
  auto theirs = ws::work_sheet_save(*state, other, std::nullopt, 0, qv::router::Value{&doc});
  ASSERT_TRUE(theirs) << theirs.error().diagnostic();
  const std::string id = (*theirs)["id"];
  // The revision is right and the type is the same, so the project is the only thing that can
  // cause the refusal.
  EXPECT_EQ(error_of(save(id, 1, fiche("2026-06-01"))), "Fiche de travail d’un autre chantier.");
  // The conditions cover what the refused save would have changed: the owner, the revision (2) and
  // the date (June 1). The count is 1 only if none of them moved.
  EXPECT_EQ(count("SELECT count(*) FROM fiches_travail WHERE id='" + id + "' AND project_id='" + other +
                  "' AND revision=1 AND sheet_date='2026-05-28'"),
            1);
}

// A deletion passes the gates of a save: a reader, a project out of reach and a finished project are each
// refused, and the sheet stays.
TEST_F(WorkSheets, ADeletionIsRefusedWhereASaveIs) {
  // Saved while the project is still active and the user may write, so there is a sheet at
  // revision 1 for each case to try to delete.
  auto saved = save(std::nullopt, 0, fiche());
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  const std::string id = (*saved)["id"];
  // Each `arrange` starts from what the previous one left: the third sets the project active again
  // before putting it out of reach, and the fourth then only has to lift the tombstone.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  } cases[] = {
      {"a finished project", [&] { exec("UPDATE projects SET status='completed'"); },
       "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"an archived project", [&] { exec("UPDATE projects SET status='archived'"); },
       "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"a project no longer reachable",
       [&] { exec("UPDATE projects SET status='active'; INSERT INTO project_tombstones VALUES('" + kProject + "')"); },
       "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
       "conservées."},
      {"a reader",
       [&] {
         exec("DELETE FROM project_tombstones");
         sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
         name_session();
       },
       "Le compte lecteur est en consultation seule."},
  };
  for (const auto& c : cases) {
    c.arrange();
    // Revision 1 stays correct throughout, because a refused deletion changes nothing. The message
    // therefore comes from the gate under test, not from a stale revision.
    EXPECT_EQ(error_of(ws::work_sheet_delete(*state, kProject, id, 1)), c.message) << c.name;
    EXPECT_EQ(count("SELECT count(*) FROM fiches_travail WHERE id='" + id + "'"), 1) << c.name;
  }
  // A refused attempt leaves no audit row either.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='work_sheet.delete'"), 0);
}

// Each save leaves its audit row; saving again with the same scan keeps that scan among the source files and
// does not look it up again.
TEST_F(WorkSheets, SavesAreAuditedAndAnUnchangedScanStays) {
  auto scan = import("scan.pdf", "%PDF-1.4 signée");
  ASSERT_TRUE(scan) << scan.error().diagnostic();
  const std::string source = (*scan)["sourceId"];
  json doc = fiche();
  doc["scan"] = *scan;
  auto first = save(std::nullopt, 0, doc);
  ASSERT_TRUE(first) << first.error().diagnostic();
  const std::string id = (*first)["id"];
  // Sends back the document as the first save returned it, so the scan reference is the one
  // already stored. A save that changes the reference removes the old source; this one must not.
  auto second = save(id, 1, (*first)["doc"]);
  ASSERT_TRUE(second) << second.error().diagnostic();
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources WHERE id='" + source + "'"), 1);
  EXPECT_TRUE(ws::work_sheet_scan_file(*state, kProject, source));
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='work_sheet.save' AND entity_type='work_sheet' "
                  "AND entity_id='" + id + "'"),
            2);
  // The scan row gone (a purge elsewhere): the sheet that keeps its reference still saves.
  exec("DELETE FROM geo_sources WHERE id='" + source + "'");
  // The same missing source would refuse a sheet that names it for the first time. Here the
  // reference equals the stored one, so it is not searched for. On a bound profile the outcome
  // differs: there the save needs the bytes.
  auto third = save(id, 2, (*second)["doc"]);
  ASSERT_TRUE(third) << third.error().diagnostic();
  EXPECT_EQ((*third)["revision"], 3);
}

TEST_F(WorkSheets, ScansAreImportedReadBackAndReplaced) {
  // The capital extension of the name given below comes back as `.pdf`: the stem is kept, and the
  // extension follows the type found in the bytes.
  const std::string pdf = "%PDF-1.4 scan signé";
  auto first = import("scan signé.PDF", pdf);
  ASSERT_TRUE(first) << first.error().diagnostic();
  EXPECT_EQ((*first)["name"], "scan signé.pdf");
  EXPECT_EQ((*first)["mime"], "application/pdf");
  EXPECT_EQ((*first)["hash"], qv::sha256_hex(pdf));
  // Read back by the source id, as base64 of the exact bytes imported.
  auto back = ws::work_sheet_scan_file(*state, kProject, (*first)["sourceId"].get<std::string>());
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["data"], qv::base64_encode(bytes_of(pdf).bytes()));
  // The same bytes again: another id, the same digest.
  auto again = import("x.pdf", pdf);
  ASSERT_TRUE(again);
  // The id is not derived from the content, so importing a file twice gives two separate sources.
  EXPECT_NE((*again)["sourceId"], (*first)["sourceId"]);

  json doc = fiche();
  doc["scan"] = *first;
  auto saved = save(std::nullopt, 0, doc);
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  const std::string id = (*saved)["id"];
  // Replacing the scan removes the old one's rows.
  exec("INSERT INTO geo_source_chunks VALUES('" + kProject + "','" + (*first)["sourceId"].get<std::string>() +
       "',0,'{}')");
  // The eight bytes are the PNG signature, given with their length. The import recognises the type
  // from these first bytes, not from the `.tif` in the name.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "image";
  auto replacement = import("a/b:c.tif", png);
  ASSERT_TRUE(replacement);
  // "a/b:c.tif" becomes "a_b_c.png": the slash and the colon each turn into an underscore, and the
  // extension is replaced by that of the detected type.
  EXPECT_EQ((*replacement)["name"], "a_b_c.png");
  json next = (*saved)["doc"];
  next["scan"] = *replacement;
  ASSERT_TRUE(save(id, 1, next));
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources WHERE id='" + (*first)["sourceId"].get<std::string>() + "'"), 0);
  // The chunk row was inserted by hand for the first scan; replacing that scan must remove it
  // along with the source, or it would stay without an owner.
  EXPECT_EQ(count("SELECT count(*) FROM geo_source_chunks"), 0);
  // Taking the scan off the sheet is saved, and removes the scan.
  json bare = next;
  bare.erase("scan");
  // The replacement brought the sheet to revision 2, hence the 2 here.
  auto unscanned = save(id, 2, bare);
  ASSERT_TRUE(unscanned) << unscanned.error().diagnostic();
  EXPECT_FALSE((*unscanned)["doc"].contains("scan"));
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources WHERE id='" + (*replacement)["sourceId"].get<std::string>() + "'"),
            0);

  // Names: spaces only give "Fiche signée"; a long accented stem is cut to 255 bytes with its extension.
  auto blank = import("   .pdf", pdf);
  ASSERT_TRUE(blank);
  EXPECT_EQ((*blank)["name"], "Fiche signée.pdf");
  std::string accented;
  // 200 letters of two bytes make 400 bytes. With four kept for ".pdf", 251 remain, room for at
  // most 125 whole letters. Cutting at a fixed byte could split one and leave invalid UTF-8.
  for (int i = 0; i < 200; ++i) accented += "é";
  auto longname = import(accented + ".pdf", pdf);
  ASSERT_TRUE(longname);
  const std::string stored = (*longname)["name"];
  EXPECT_LE(stored.size(), 255u);
  EXPECT_TRUE(stored.ends_with("é.pdf")) << stored;
  // Such a scan can be attached: its reference passes the rule.
  json with_long = fiche();
  with_long["scan"] = *longname;
  EXPECT_TRUE(save(std::nullopt, 0, with_long));
  // A 3-byte JPEG.
  auto jpeg = import("photo", "\xFF\xD8\xFF");
  // Three bytes are enough to recognise a JPEG, and a name without extension gains one.
  ASSERT_TRUE(jpeg);
  EXPECT_EQ((*jpeg)["name"], "photo.jpg");
}

TEST_F(WorkSheets, OnABoundProfileTheScanChunksAreQueuedThenTheSheet) {
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
       "'66666666-6666-4666-8666-666666666666','dev')");
  // A bound profile also needs a grant for the project. This one runs for a day, 86,400 seconds,
  // counted from the fixture's clock.
  exec("INSERT INTO project_access_grants VALUES('" + kProject + "',1,1," + std::to_string(clock.unix_seconds()) + "," +
       std::to_string(clock.unix_seconds() + 86'400) + ",NULL)");
  // The nine bytes of the header and 300,000 letters are too much for one chunk and fit in two,
  // hence the two `geo_source` operations expected below.
  auto scan = import("scan.pdf", "%PDF-1.4 " + std::string(300'000, 's'));
  ASSERT_TRUE(scan);
  json doc = fiche();
  doc["scan"] = *scan;
  auto saved = save(std::nullopt, 0, doc);
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  // Read in sequence order: the sheet comes last, so that its operation can depend on the chunks
  // that carry its scan.
  EXPECT_EQ(text("SELECT group_concat(kind,',') FROM (SELECT kind FROM sync_outbox ORDER BY sequence)"),
            "geo_source,geo_source,fiche_travail");
  // Each depends on the one before.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox b JOIN sync_outbox a ON a.sequence=b.sequence-1 WHERE "
                  "json_extract(b.request_json,'$.dependency')=a.operation_id"),
            2);
  // The latest operation by sequence, here the sheet's own.
  EXPECT_EQ(*ws::last_queued_operation(*db), text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1"));
  // A sheet that was only saved must answer false: the test looks for a deletion, not for just any
  // operation on the sheet.
  EXPECT_FALSE(*ws::work_sheet_deletion_known(*db, (*saved)["id"].get<std::string>()));
  // The scan's stored bytes no longer match its digest, then the file is gone: each save is refused and
  // nothing more is queued.
  const std::string id = (*saved)["id"];
  const std::string source = (*scan)["sourceId"];
  const auto queued = count("SELECT count(*) FROM sync_outbox");
  json changed = (*saved)["doc"];
  // Only the lines change and the scan reference stays. On a bound profile the save still reads
  // the scan's bytes again, which the next two steps make fail.
  changed["lignes"] = json::array({"b"});
  // The cast stores the text as bytes, the form the scan is kept in. The source is found, but its
  // content no longer gives the digest in the reference.
  exec("UPDATE geo_sources SET bytes=CAST('%PDF-1.4 autre' AS BLOB) WHERE id='" + source + "'");
  EXPECT_EQ(error_of(save(id, 1, changed)), qv::database::kSyncDataInvalidMessage);
  exec("DELETE FROM geo_sources WHERE id='" + source + "'");
  auto missing = save(id, 1, changed);
  ASSERT_FALSE(missing);
  // The code is compared here, as no fixed message is expected for a missing row.
  EXPECT_EQ(missing.error().code(), "Storage");
  // Still the three operations of the first save: a refused save must not leave part of its chain
  // in the queue.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), queued);
  // A deletion queued: the deleted-sheet test sees it.
  ASSERT_EQ(error_of(ws::work_sheet_delete(*state, kProject, (*saved)["id"].get<std::string>(), 1)), "ok");
  // The sheet's row is gone by now, so the answer has to come from what the deletion queued.
  EXPECT_TRUE(*ws::work_sheet_deletion_known(*db, (*saved)["id"].get<std::string>()));
}

TEST_F(WorkSheets, ReceivedSheetsAreWrittenAndRemoved) {
  const std::string id = "77777777-7777-4777-8777-777777777777";
  auto scan = import("scan.pdf", "%PDF-1.4 reçu");
  ASSERT_TRUE(scan);
  json doc = fiche();
  // A received sheet is not stamped on arrival: it must already carry its sender's stamps, or the
  // rule refuses it.
  for (const char* k : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) doc[k] = "x";
  doc["scan"] = *scan;
  // The transaction belongs to the caller, who commits at the end. The checks in between read on
  // the same connection and so see rows not yet committed.
  auto tx = db->transaction();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(ws::apply_remote_work_sheet(*db, id, kProject, "2026-05-28T10:00:00+00:00", {doc, false}));
  EXPECT_EQ(count("SELECT revision FROM fiches_travail WHERE id='" + id + "'"), 1);
  doc["date"] = "2026-05-29";
  ASSERT_TRUE(ws::apply_remote_work_sheet(*db, id, kProject, "2026-05-29T10:00:00+00:00", {doc, false}));
  // The revision is counted locally, one more for each version applied; the call receives none
  // from the sender.
  EXPECT_EQ(count("SELECT revision FROM fiches_travail WHERE id='" + id + "'"), 2);
  // The time of change is the one handed in with the sheet, not the moment it was applied.
  EXPECT_EQ(text("SELECT updated_at FROM fiches_travail WHERE id='" + id + "'"), "2026-05-29T10:00:00+00:00");
  json bad = doc;
  bad["docType"] = "note";
  auto refused = ws::apply_remote_work_sheet(*db, id, kProject, "t", {bad, false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Fiche de travail reçue invalide.");
  // A received deletion removes the row and its scan; one of an unknown sheet changes nothing.
  ASSERT_TRUE(ws::apply_remote_work_sheet(*db, id, kProject, "t", {nullptr, true}));
  EXPECT_EQ(count("SELECT count(*) FROM fiches_travail"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources"), 0);
  // Applying the same deletion twice succeeds, so a deletion can be received for a sheet this
  // store no longer has, or never had.
  EXPECT_TRUE(ws::apply_remote_work_sheet(*db, id, kProject, "t", {nullptr, true}));
  ASSERT_TRUE(tx->commit());
}

// The scan rows of a received sheet that drops its scan are removed under the stored row's project, not the
// received one's.
TEST_F(WorkSheets, AReceivedSheetRemovesItsOldScanUnderItsOwnProject) {
  const std::string other = "88888888-8888-4888-8888-888888888888";
  exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" + other +
       "','Q','2','active','{}','" + kUser + "','t','t')");
  auto scan = import("scan.pdf", "%PDF-1.4 reçu");
  ASSERT_TRUE(scan);
  json doc = fiche();
  for (const char* k : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) doc[k] = "x";
  doc["scan"] = *scan;
  const std::string id = "77777777-7777-4777-8777-777777777777";
  ASSERT_TRUE(ws::apply_remote_work_sheet(*db, id, kProject, "t", {doc, false}));
  doc.erase("scan");
  // The same sheet arrives under another project and without its scan. The source was imported
  // under the first project, so a removal that looked under `other` would find nothing and leave
  // it behind.
  ASSERT_TRUE(ws::apply_remote_work_sheet(*db, id, other, "t2", {doc, false}));
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources"), 0);
}

// Each member rule of a sheet a peer sends, at its limit and one past it: the stamps, the logo digest and every
// member of the scan reference, each mime of the three.
TEST_F(WorkSheets, EachMemberRuleOfAReceivedSheet) {
  // Carries every required member and no optional one, so each case below breaks or adds exactly
  // one thing.
  json base = fiche();
  for (const char* k : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) base[k] = "x";
  const json scan = {{"sourceId", "22222222-2222-4222-8222-222222222222"}, {"hash", std::string(64, 'a')},
                     {"name", "scan.pdf"}, {"mime", "application/pdf"}, {"size", 10}};
  struct Case {
    const char* name;
    // Changes a fresh copy of `base`. In the cases, assigning the scan gives back the member just
    // written, so `(d["scan"] = scan)["size"] = 1` attaches a valid scan and then alters one of
    // its members in the copy only.
    std::function<void(json&)> change;
    bool accepted;
  } cases[] = {
      {"createdBy of 500 bytes", [](json& d) { d["createdBy"] = std::string(500, 'c'); }, true},
      {"createdAt of 500 bytes", [](json& d) { d["createdAt"] = std::string(500, 'c'); }, true},
      {"updatedBy of 500 bytes", [](json& d) { d["updatedBy"] = std::string(500, 'c'); }, true},
      {"updatedAt of 500 bytes", [](json& d) { d["updatedAt"] = std::string(500, 'c'); }, true},
      {"createdAt of 501 bytes", [](json& d) { d["createdAt"] = std::string(501, 'c'); }, false},
      {"updatedBy of 501 bytes", [](json& d) { d["updatedBy"] = std::string(501, 'c'); }, false},
      {"updatedAt of 501 bytes", [](json& d) { d["updatedAt"] = std::string(501, 'c'); }, false},
      {"createdBy empty", [](json& d) { d["createdBy"] = ""; }, false},
      {"updatedAt missing", [](json& d) { d.erase("updatedAt"); }, false},
      {"a logo digest in lower case", [](json& d) { d["logoHash"] = std::string(64, 'f'); }, true},
      {"a logo digest of digits", [](json& d) { d["logoHash"] = std::string(64, '9'); }, true},
      {"a logo digest of upper-case F", [](json& d) { d["logoHash"] = std::string(64, 'F'); }, true},
      {"no logo", [](json& d) { d["logoHash"] = nullptr; }, true},
      {"a logo digest of 63 characters", [](json& d) { d["logoHash"] = std::string(63, 'a'); }, false},
      {"a logo digest of 65 characters", [](json& d) { d["logoHash"] = std::string(65, 'a'); }, false},
      {"a logo digest with a g", [](json& d) { d["logoHash"] = std::string(63, 'a') + "g"; }, false},
      {"a logo digest as a number", [](json& d) { d["logoHash"] = 1; }, false},
      {"a scan", [&](json& d) { d["scan"] = scan; }, true},
      {"no scan", [](json& d) { d["scan"] = nullptr; }, true},
      {"a scan as text", [](json& d) { d["scan"] = "scan.pdf"; }, false},
      {"a scan of 1 byte", [&](json& d) { (d["scan"] = scan)["size"] = 1; }, true},
      {"a scan of 31,457,280 bytes", [&](json& d) { (d["scan"] = scan)["size"] = 31'457'280; }, true},
      // A size read from text is an unsigned number: the same limits on that side.
      {"a scan of 1 byte (unsigned)", [&](json& d) { (d["scan"] = scan)["size"] = std::uint64_t{1}; }, true},
      {"a scan of 31,457,280 bytes (unsigned)",
       [&](json& d) { (d["scan"] = scan)["size"] = std::uint64_t{31'457'280}; }, true},
      {"a scan of 0 bytes (unsigned)", [&](json& d) { (d["scan"] = scan)["size"] = std::uint64_t{0}; }, false},
      {"a scan of 0 bytes", [&](json& d) { (d["scan"] = scan)["size"] = 0; }, false},
      {"a scan of -1 byte", [&](json& d) { (d["scan"] = scan)["size"] = -1; }, false},
      {"a scan of 31,457,281 bytes (signed)",
       [&](json& d) { (d["scan"] = scan)["size"] = std::int64_t{31'457'281}; }, false},
      {"a scan of 31,457,281 bytes (unsigned)",
       [&](json& d) { (d["scan"] = scan)["size"] = std::uint64_t{31'457'281}; }, false},
      {"a scan size as text", [&](json& d) { (d["scan"] = scan)["size"] = "10"; }, false},
      {"a scan in PNG", [&](json& d) { (d["scan"] = scan)["mime"] = "image/png"; }, true},
      {"a scan in JPEG", [&](json& d) { (d["scan"] = scan)["mime"] = "image/jpeg"; }, true},
      {"a scan in GIF", [&](json& d) { (d["scan"] = scan)["mime"] = "image/gif"; }, false},
      {"a scan without mime", [&](json& d) { (d["scan"] = scan).erase("mime"); }, false},
      {"a scan name of 255 bytes", [&](json& d) { (d["scan"] = scan)["name"] = std::string(255, 'n'); }, true},
      {"an empty scan name", [&](json& d) { (d["scan"] = scan)["name"] = ""; }, false},
      {"a scan name with a slash", [&](json& d) { (d["scan"] = scan)["name"] = "a/b.pdf"; }, false},
      {"a scan name with a backslash", [&](json& d) { (d["scan"] = scan)["name"] = "a\\b.pdf"; }, false},
      {"a scan name with a NUL", [&](json& d) { (d["scan"] = scan)["name"] = std::string("a\0b.pdf", 7); }, false},
      {"a scan name as a number", [&](json& d) { (d["scan"] = scan)["name"] = 1; }, false},
      {"a scan digest of 63 characters", [&](json& d) { (d["scan"] = scan)["hash"] = std::string(63, 'a'); }, false},
      {"a scan digest of digits", [&](json& d) { (d["scan"] = scan)["hash"] = std::string(64, '0'); }, true},
      {"a scan without digest", [&](json& d) { (d["scan"] = scan).erase("hash"); }, false},
      {"a scan source that is not a UUID", [&](json& d) { (d["scan"] = scan)["sourceId"] = "scan-1"; }, false},
      {"a scan without source", [&](json& d) { (d["scan"] = scan).erase("sourceId"); }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    json doc = base;
    c.change(doc);
    // Room for the 36 characters of a UUID and the closing zero: a prefix of 24 characters, then
    // the case number padded to 12 digits, so the first case ends in 000000000001.
    char id[37];
    std::snprintf(id, sizeof id, "77777777-7777-4777-8777-%012d", ++n);
    // A separate id for each case makes every one an insertion; with a shared id, a row left by an
    // accepted case would hide what a refused one did.
    auto applied = ws::apply_remote_work_sheet(*db, id, kProject, "2026-05-28T10:00:00+00:00", {doc, false});
    EXPECT_EQ(applied ? std::string("ok") : applied.error().message(),
              c.accepted ? "ok" : "Fiche de travail reçue invalide.")
        << c.name;
    // A refusal must also leave no row, not merely return its message.
    EXPECT_EQ(count("SELECT count(*) FROM fiches_travail WHERE id='" + std::string(id) + "'"), c.accepted ? 1 : 0)
        << c.name;
  }
}

// The author text a save stamps is held to the same 500 bytes as a received one.
TEST_F(WorkSheets, TheStampedAuthorAtItsLimit) {
  // Sets a name that makes an author of `last_name_bytes` + 2 bytes, for the initial and the
  // space. The letters are already capitals, so raising them does not change the length. The store
  // is released when the lambda ends, before the save.
  auto named = [&](std::size_t last_name_bytes) {
    auto lock = state->store.lock();
    ASSERT_TRUE(lock);
    (*lock)->session->user.first_name = "J";
    (*lock)->session->user.last_name = std::string(last_name_bytes, 'D');
  };
  named(498);  // "J " and 498 letters: 500 bytes
  auto saved = save(std::nullopt, 0, fiche());
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  EXPECT_EQ((*saved)["doc"]["createdBy"].get<std::string>().size(), 500u);
  // One letter more makes 501 bytes. The stamp is added by the save itself, and the finished
  // document must still pass the rule.
  named(499);
  EXPECT_EQ(error_of(save(std::nullopt, 0, fiche())), "Fiche de travail invalide ou trop volumineuse.");
  // Only the first save left a row.
  EXPECT_EQ(count("SELECT count(*) FROM fiches_travail"), 1);
}

// A scan of exactly 30 MiB is imported; one byte more is refused and nothing is kept.
TEST_F(WorkSheets, AScanOfExactlyTheLimitIsImported) {
  std::string pdf = "%PDF-1.4 ";
  // Pads to the full size with the header included, so the file is exactly 30 × 1,048,576 bytes.
  pdf.resize(31'457'280, 's');
  EXPECT_EQ(error_of(import("scan.pdf", pdf)), "ok");
  pdf.push_back('s');
  EXPECT_EQ(error_of(import("scan.pdf", pdf)), "Scan vide ou trop volumineux (30 Mo au plus).");
  // The one source is that of the first import.
  EXPECT_EQ(count("SELECT count(*) FROM geo_sources"), 1);
}

TEST_F(WorkSheets, SavingAPrintedSheet) {
  qv::test::TempDir dir("sheet-file");
  // Answers in place of a person and records what it was asked, so the test can read the name that
  // was proposed.
  qv::testing::ScriptedSaveDialog dialog;
  qv::App app;
  app.state = state.get();
  app.save_dialog = &dialog;
  const auto target = dir.path() / "Fiche.pdf";
  dialog.answer(qv::platform::SaveDialogChoice::chosen(target));

  // The five characters "%PDF-" are required, as for a scan: four bytes are too few, and on the
  // next line the hyphen is missing.
  EXPECT_EQ(error_of(ws::work_sheet_save_file(app, kProject, bytes_of("%PDF"), "x")), "PDF de la fiche invalide.");
  EXPECT_EQ(error_of(ws::work_sheet_save_file(app, kProject, bytes_of("%PDF1.4"), "x")), "PDF de la fiche invalide.");
  auto r = ws::work_sheet_save_file(app, kProject, bytes_of("%PDF-1.4 première"), "  ..Rapport: 12/03  ");
  ASSERT_TRUE(r) << r.error().diagnostic();
  // The hint loses its outer spaces, then its leading dots; the colon and the slash become
  // underscores, and the extension is added.
  EXPECT_EQ(dialog.requests().back().proposed_name, "Rapport_ 12_03.pdf");
  // The result is the path chosen in the dialog, "Fiche.pdf", and not the name that was proposed.
  EXPECT_EQ(*r, json(target.string()));

  // A write that fails part-way leaves the earlier file byte-identical (the write used to truncate it in
  // place). The process may write files of 64 bytes at most while the second save runs.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  // A write past the size limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error instead and the command can report it.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process is allowed to
  // raise the soft one back afterwards.
  rlimit small = limit;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 209 bytes against a limit of 64: the write can begin and then fails, which is the case under
  // test. The limit and the signal handler are put back before anything is checked, so the rest of
  // the run is not affected.
  auto failed = ws::work_sheet_save_file(app, kProject, bytes_of("%PDF-1.4 " + std::string(200, 's')), "x");
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(error_of(failed), "Écriture du PDF impossible.");
  std::ifstream f(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "%PDF-1.4 première");
  std::size_t leftovers = 0;
  // Adds one for each entry other than the target, such as a partly written file.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) leftovers += e.path() != target;
  EXPECT_EQ(leftovers, 0u) << "no temporary file left behind";

  // Shows the naming steps one by one. "..." leaves nothing and takes the default name; ".pdf"
  // loses its dot, leaves the stem "pdf" and so gains an extension; a tab is replaced, not
  // trimmed; "Rapport.PDF" already ends in the extension, whatever its case; and "a.pdf.txt" does
  // not, as only the end counts. 200 letters are cut to 150 before the extension is added.
  struct Hint {
    std::string hint;
    std::string name;
  } hints[] = {{"", "Fiche de travail.pdf"},      {"...", "Fiche de travail.pdf"}, {"Rapport.PDF", "Rapport.PDF"},
               {"..compte rendu", "compte rendu.pdf"}, {".pdf", "pdf.pdf"},      {"\tx", "_x.pdf"},
               {"a.pdf.txt", "a.pdf.txt.pdf"},    {std::string(200, 'l'), std::string(150, 'l') + ".pdf"}};
  for (const auto& h : hints) EXPECT_EQ(ws::work_sheet_pdf_file_name(h.hint), h.name) << h.hint;
}

}  // namespace

}  // namespace unit_commands_work_sheet_work_sheet
