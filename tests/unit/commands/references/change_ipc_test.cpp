// Library changes through the built program's ipc front: notices and editions created, updated, archived
// and deleted, the guards in front of every change, the field readers, and a PDF imported as a new edition.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_change_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::error_line;
using qv::test::req;
using qv::test::TempDir;

// Positional input for create_admin. Entries three and four are the username and password that
// kAdminLogin repeats, so a change here has to be made there too.
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
// Positional like kAdmin, and tied to kTechLogin in the same way. The fifth entry sets the role
// that makes this account the one refused with "Forbidden".
const json kTechnician = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});
const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};
const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};

// Builds one change_reference request in its object form. A null id or revision leaves the key out
// instead of sending null, which is how the tests express a creation or a change without a
// revision. "data" is sent even when null, because a null "data" is a case of its own.
json change(const std::string& action, const json& id, const json& revision, const json& data) {
  json c = {{"action", action}, {"data", data}};
  if (!id.is_null()) c["id"] = id;
  if (!revision.is_null()) c["revision"] = revision;
  return req("change_reference", {{"change", c}});
}

// The title and the single alias are fixed. The first test reads the alias back from the history
// as ["SL"], so changing it here breaks that check.
json notice_data(const std::string& number) {
  return {{"number", number}, {"title", "Signalisation lumineuse"}, {"aliases", json::array({"SL"})}};
}

// Gives the whole expected reply line, so a comparison with it covers the error code as well as
// the message, down to the accents and apostrophes.
std::string validation(const std::string& message) { return error_line("Validation", message); }

// Each test gets its own directory, database and two accounts. Within a test, what one run()
// stores is still there for the next, so revisions carry on from run to run and have to be counted
// across them.
class ChangeIpc : public ::testing::Test {
 protected:
  // No login is sent here: create_admin goes first and create_user follows in the same run. The
  // database is looked up only afterwards, since the directory starts out empty.
  void SetUp() override {
    qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdmin}}), req("create_user", {{"input", kTechnician}})});
    db = qv::test::find_database(dir.path() / "data");
    // A fatal failure here leaves SetUp at once, before a query is made on an empty path, and
    // GoogleTest then skips the test body.
    ASSERT_FALSE(db.empty());
    admin = sql("SELECT id FROM users WHERE username='admin'");
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }
  // Logs in first on every call, as the administrator unless told otherwise. The vector is taken
  // by value because the login request is inserted into this copy.
  qv::test::IpcRun run(std::vector<json> requests, const json& login = kAdminLogin) {
    requests.insert(requests.begin(), req("login", login));
    auto r = qv::test::run_ipc(dir.path(), requests);
    // Drops the login reply from the raw lines and from the parsed replies alike. The two stay
    // parallel, and index i is the answer to the caller's request i.
    r.lines.erase(r.lines.begin());
    r.replies.erase(r.replies.begin());
    return r;
  }
  // The count comes back as text, so it is compared with "0" or "4" and not with a number.
  // Accepted changes leave history rows and refused ones do not, which makes it a check that
  // nothing was written.
  std::string history_count() { return sql("SELECT count(*) FROM reference_history"); }
  // The id of the row a successful change created.
  std::string created(const json& request) {
    // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. A refused
    // change is therefore reported here and gives an empty id, which callers can test before going
    // on.
    auto r = run({request});
    EXPECT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
    return r.replies[0].contains("ok") ? r.replies[0]["ok"]["id"].get<std::string>() : std::string();
  }
  std::string new_notice(const std::string& number) {
    return created(change("document", nullptr, nullptr, notice_data(number)));
  }
  std::string new_edition(const std::string& document, const std::string& label) {
    // The empty metadata object is needed: an edition sent without "metadata" is refused with
    // "Métadonnées invalides."
    return created(change("edition", nullptr, nullptr,
                          {{"label", label}, {"documentId", document}, {"metadata", json::object()}}));
  }

  TempDir dir;
  fs::path db;
  // The administrator's id, needed as created_by in rows inserted directly by SQL and as userId
  // when the validation permission is granted.
  std::string admin;
};

// Follows one notice through its revisions: 1 when created, 2 after the update, 3 after archiving,
// and still 3 after deletion. The requests depend on that order, so inserting an accepted change
// shifts the revision expected by those after it.
TEST_F(ChangeIpc, NoticeIsCreatedUpdatedOnlyAtItsRevisionArchivedAndDeleted) {
  const std::string d1 = new_notice("IN 100");
  ASSERT_FALSE(d1.empty());
  // An accepted change to an existing row answers with that row's id, so the update, the archiving
  // and both deletions share this line.
  const std::string ok = json{{"ok", {{"id", d1}}}}.dump();
  auto r = run({
      change("document", d1, 1, {{"number", "IN 100"}, {"title", "Titre\r\nsur deux lignes\tici"}, {"aliases", json::array()}}),
      change("document", d1, 1, notice_data("IN 100")),  // stale: the row is at 2 now
      change("archive", d1, 2, {{"archived", true}}),
      change("archive", d1, nullptr, {{"archived", false}}),  // no revision never matches a row
      change("archive", d1, 3, {{"archived", 1}}),
      change("deleteDocument", d1, 3, nullptr),  // an action that reads no field takes a null "data"
      change("deleteDocument", d1, 3, json::object()),
      change("document", "missing", 1, notice_data("IN 100")),
  });
  EXPECT_EQ(r.lines[0], ok);
  // One message serves two cases: a revision that is behind the row, and no revision at all.
  const std::string stale = "Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer.";
  EXPECT_EQ(r.lines[1], validation(stale));
  EXPECT_EQ(r.lines[2], ok);
  EXPECT_EQ(r.lines[3], validation(stale));
  // The revision 3 sent is the current one, so the refusal comes from the value: the number 1 does
  // not stand in for true.
  EXPECT_EQ(r.lines[4], validation("État d’archivage invalide."));
  EXPECT_EQ(r.lines[5], ok);
  EXPECT_EQ(r.lines[6], ok);  // a deleted notice keeps its row and revision
  EXPECT_EQ(r.lines[7], validation("Notice ou édition introuvable."));

  // Shows the normalised title: the "\r\n" became "\n" and the tab became a space. The flag is
  // still 1 and the revision 3, so neither refused archive request touched the row.
  EXPECT_EQ(sql("SELECT title||'|'||archived||'|'||revision FROM reference_documents WHERE id='" + d1 + "'"),
            "Titre\nsur deux lignes ici|1|3");
  // Creation and update are both logged as "document". Five operations for nine requests, the
  // creation included, show that the four refused ones left no history.
  EXPECT_EQ(sql("SELECT group_concat(operation,',') FROM (SELECT operation FROM reference_history ORDER BY rowid)"),
            "document,document,archive,deleteDocument,deleteDocument");
  // One audit event for each accepted change: the creation, the update, the archiving and the two
  // deletions.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE entity_type='reference' AND entity_id='" + d1 + "'"), "5");
  // The update's history row holds the row before and after, compact, keys in byte order.
  const json before = json::parse(sql("SELECT before_json FROM reference_history WHERE operation='document' "
                                      "AND before_json<>'null'"));
  // The creation also wrote a "document" row, with the JSON text null as its state before; the
  // query filters it out so that the update's row is the one read.
  EXPECT_EQ(before["revision"], 1);
  // The column holds JSON text, but the history embeds it as a real array and not as an escaped
  // string.
  EXPECT_EQ(before["aliases_json"], json::array({"SL"}));
  // Both deletions are logged with this operation, hence the LIMIT.
  EXPECT_EQ(sql("SELECT after_json FROM reference_history WHERE operation='deleteDocument' LIMIT 1"),
            R"({"deleted":true,"number":"IN 100"})");
}

// The requests are refused at different depths: by the shell on the request's shape, by the size
// cap, by the read-only guard, then by the action's own rules. Unknown actions are used on
// purpose: when one is answered as unknown, the earlier guards have let it through.
TEST_F(ChangeIpc, GuardsAndRulesRefuseBeforeAnythingIsWritten) {
  // {"t":"…"} puts 8 bytes around the text.
  auto r = run({
      change("frobnicate", nullptr, nullptr, json::object()),
      change("document", "official-", nullptr, notice_data("IN 1")),
      change("document", "official", nullptr, notice_data("IN 1")),
      change("archive", "d9", 1, {{"targetEditionId", "official-e1"}}),
      change("frobnicate", nullptr, nullptr, {{"documentId", "official-x"}}),
      change("prepareOfficialUpdate", "d1", nullptr, json::object()),
      change("frobnicate", nullptr, nullptr, {{"t", std::string(64'000 - 8, 'x')}}),
      change("frobnicate", nullptr, nullptr, {{"t", std::string(64'000 - 7, 'x')}}),
      req("change_reference", {{"change", {{"action", "document"}, {"data", json::object()}, {"extra", 1}}}}),
      req("change_reference", {{"change", json::array({"document", nullptr, nullptr})}}),
      req("change_reference", {{"change", json::array({"frobnicate", nullptr, nullptr, json::object()})}}),
      req("change_reference", {{"change", {{"action", "document"}, {"revision", 1.5}, {"data", json::object()}}}}),
      req("change_reference", {{"change", {{"action", "document"}, {"data", nullptr}}}}),
      req("change_reference", {{"change", json::array({"frobnicate", nullptr, nullptr, nullptr})}}),
  });
  const std::string official =
      "Le catalogue officiel est en lecture seule. Modifiez les brouillons locaux puis publiez explicitement.";
  EXPECT_EQ(r.lines[0], validation("Opération documentaire inconnue."));
  // The prefix with nothing after its hyphen already counts as official.
  EXPECT_EQ(r.lines[1], validation(official));
  EXPECT_EQ(r.lines[2], validation("Notice ou édition introuvable."));  // 8 bytes without the hyphen: local
  // The guard also looks at ids inside "data". The change's own id d9 is local here, and
  // targetEditionId alone triggers the refusal.
  EXPECT_EQ(r.lines[3], validation(official));
  // The action does not exist, yet the answer is about the official documentId: the read-only
  // guard comes before the action is looked up.
  EXPECT_EQ(r.lines[4], validation(official));
  // The opposite rule holds for prepareOfficialUpdate, which accepts an official id and refuses
  // the local d1.
  EXPECT_EQ(r.lines[5], validation("Document officiel requis"));
  EXPECT_EQ(r.lines[6], validation("Opération documentaire inconnue."));  // 64,000 bytes pass the cap
  // 64,000 - 7 characters plus the 8 bytes around them make 64,001, one over the cap. The size is
  // judged before the action, otherwise the unknown action would be reported.
  EXPECT_EQ(r.lines[7], validation("Saisie trop volumineuse."));
  // The shell refuses a fifth key, a short array and a fractional revision, naming the command.
  for (int i : {8, 9, 11}) {
    ASSERT_TRUE(r.replies[i].contains("error")) << r.lines[i];
    // Only the command's name is looked for, so the exact wording of the shell's message stays
    // free to change.
    EXPECT_NE(r.lines[i].find("change_reference"), std::string::npos) << r.lines[i];
  }
  EXPECT_EQ(r.lines[10], validation("Opération documentaire inconnue."));  // the array form reads
  // A null "data" is read as data without fields, in either form: the action's own rules answer.
  EXPECT_EQ(r.lines[12], validation("Le champ number est obligatoire."));
  EXPECT_EQ(r.lines[13], validation("Opération documentaire inconnue."));
  EXPECT_EQ(history_count(), "0");

  // A technician without the library right of a local profile is stopped at the right.
  auto t = run({change("document", nullptr, nullptr, notice_data("IN 3"))}, kTechLogin);
  // The notice itself is valid, so the right is the sole reason for the refusal. The code is
  // compared and the message left open.
  EXPECT_EQ(t.replies[0]["error"]["code"], "Forbidden");
  EXPECT_EQ(history_count(), "0");
}

// Sends one creation per title and checks the reply at the same index. The three accepted titles
// all use the number IN 5, so this action does not refuse a number already in use, whereas
// importPdf does.
TEST_F(ChangeIpc, RequiredTextFieldsAreNormalisedAndChecked) {
  struct Case {
    // Held as JSON so that a case can be a string, a number, or null for a title that is left out.
    json title;
    std::string expected;  // "" when accepted
  };
  std::string accents;
  // Each "é" takes two bytes in UTF-8. The 4,000 accepted here are 8,000 bytes, so the limit
  // cannot be a byte count; one more letter, even a one-byte "e", goes over it.
  for (int i = 0; i < 4000; ++i) accents += "é";
  const Case cases[] = {
      {" \t ", "Le champ title est obligatoire."},
      {"\u00a0", "Le champ title est obligatoire."},
      {" \u2003\u3000 ", "Le champ title est obligatoire."},
      {"\u00a0Titre\u00a0", ""},
      {json(), "Le champ title est obligatoire."},
      {42, "Le champ title est obligatoire."},
      {accents, ""},
      {accents + "e", "Le champ title dépasse 4 000 caractères."},
      {"a\tb", ""},
      {"a\u0085b", "Le champ title contient un caractère non pris en charge."},
      {"a\u007fb", "Le champ title contient un caractère non pris en charge."},
      {"a\u0001b", "Le champ title contient un caractère non pris en charge."},
  };
  std::vector<json> requests;
  for (const auto& c : cases) {
    json data = {{"number", "IN 5"}, {"aliases", json::array()}};
    // Leaves the key out for the null case, which tests a missing field and not a null one.
    if (!c.title.is_null()) data["title"] = c.title;
    requests.push_back(change("document", nullptr, nullptr, data));
  }
  auto r = run(requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // For an accepted case only the presence of "ok" is checked, because the new id cannot be
    // known beforehand.
    if (cases[i].expected.empty()) EXPECT_TRUE(r.replies[i].contains("ok")) << i << r.lines[i];
    else EXPECT_EQ(r.lines[i], validation(cases[i].expected)) << i;
  }
}

TEST_F(ChangeIpc, AliasesAndEditionMetadataAreChecked) {
  const std::string d1 = new_notice("IN 7");
  const std::string e1 = new_edition(d1, "A");
  ASSERT_FALSE(e1.empty());
  json hundred = json::array();
  // Builds the largest accepted list: 100 aliases of 500 characters. As compact JSON it takes 100
  // × 502 bytes plus 99 commas and 2 brackets, 50,301 in all, which stays under the 64,000-byte
  // cap on the data.
  for (int i = 0; i < 100; ++i) hundred.push_back(std::string(500, 'a'));
  json too_many = hundred;
  // Adds a 101st alias for only 4 more bytes, so it is the count that is refused and not the size.
  too_many.push_back("b");
  // A null id and revision mean a creation. The cases run in one session, in table order, so an
  // accepted case changes what the later ones find.
  struct Case {
    std::string action;
    json id;
    json revision;
    json data;
    std::string expected;  // "" when accepted, "STORAGE" for the database's refusal
  };
  auto doc = [](const json& aliases) {
    json d = {{"number", "IN 7"}, {"title", "T"}};
    // Null leaves the field out, which has its own message, "Liste d’alias requise.", apart from
    // the one for a list with bad entries.
    if (!aliases.is_null()) d["aliases"] = aliases;
    return d;
  };
  auto edition = [&](const std::string& label, const json& metadata) {
    json d = {{"label", label}, {"documentId", d1}};
    // As in doc, null means no "metadata" key at all, while an empty object is valid metadata.
    if (!metadata.is_null()) d["metadata"] = metadata;
    return d;
  };
  // Two cases hold two errors to fix which one is answered: the bad alias before the missing
  // notice, and the bad indicator before the unknown key "zz". The date 2023-02-29 has the right
  // format but is no calendar day, 2023 not being a leap year. The update of e1 shows that an
  // empty mode, a null and a plain false are all accepted.
  const std::vector<Case> cases = {
      {"document", d1, 1, doc(hundred), ""},
      {"document", nullptr, nullptr, doc(too_many), "Alias invalides."},
      {"document", nullptr, nullptr, doc(json::array({std::string(501, 'a')})), "Alias invalides."},
      {"document", nullptr, nullptr, doc(json::array({1})), "Alias invalides."},
      {"document", nullptr, nullptr, doc(nullptr), "Liste d’alias requise."},
      {"document", "missing", 1, doc(json::array({1})), "Alias invalides."},  // checked before the row is read
      {"edition", nullptr, nullptr, edition("B", nullptr), "Métadonnées invalides."},
      {"edition", nullptr, nullptr, edition("B", {{"colour", "x"}}), "Métadonnée inconnue."},
      {"edition", nullptr, nullptr, edition("B", {{"abrogatory", "oui"}, {"zz", 1}}),
       "Un indicateur doit être Oui, Non ou Non renseigné."},
      {"edition", nullptr, nullptr, edition("B", {{"notes", std::string(4001, 'n')}}), "Valeur de métadonnée invalide."},
      {"edition", nullptr, nullptr, edition("B", {{"applicationMode", "later"}}), "Mode d’application inconnu."},
      {"edition", nullptr, nullptr, edition("B", {{"applicationMode", "receipt"}, {"applicationDate", "2024-01-01"}}),
       "Dès réception ne comporte pas de date d’application déduite."},
      {"edition", nullptr, nullptr, edition("B", {{"consultedAt", "01/02/2024"}}), "Date attendue au format AAAA-MM-JJ."},
      {"edition", nullptr, nullptr, edition("B", {{"applicationDate", "2023-02-29"}}),
       "Date attendue au format AAAA-MM-JJ."},
      {"edition", e1, 1, edition("A", {{"applicationMode", ""}, {"transferable", nullptr}, {"abrogatory", false}}), ""},
      {"edition", nullptr, nullptr, {{"label", "B"}, {"metadata", json::object()}, {"documentId", "nowhere"}},
       "Notice ou édition introuvable."},
      {"edition", nullptr, nullptr, edition("A", json::object()), "STORAGE"},  // the notice already has "A"
  };
  std::vector<json> requests;
  for (const auto& c : cases) requests.push_back(change(c.action, c.id, c.revision, c.data));
  auto r = run(requests);
  // Three outcomes share one table: an empty text for success, the marker "STORAGE" for a refusal
  // by the database, and otherwise the validation message itself.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].expected.empty()) EXPECT_TRUE(r.replies[i].contains("ok")) << i << r.lines[i];
    else if (cases[i].expected == "STORAGE")
      EXPECT_EQ(r.lines[i], error_line("Storage", "Impossible d’effectuer cette opération. Réessayez.")) << i;
    else EXPECT_EQ(r.lines[i], validation(cases[i].expected)) << i;
  }
  // The three values are stored as sent, neither dropped nor converted, with their keys sorted.
  // Revision 2 comes from the one accepted update.
  EXPECT_EQ(sql("SELECT document_id||'|'||revision||'|'||metadata_json FROM reference_editions WHERE id='" + e1 + "'"),
            d1 + R"(|2|{"abrogatory":false,"applicationMode":"","transferable":null})");
  EXPECT_EQ(history_count(), "4");  // the two creations and the two accepted updates
}

// Covers what blocks a deletion (a wrong confirmation, a validation, a relation) and what a
// successful one cleans up besides its own row. The steps build on each other: the file attached
// to e1 is the one later shared with e3.
TEST_F(ChangeIpc, OnlyAnUnusedEditionIsDeletedWithItsFiles) {
  const fs::path picked = dir.path() / "note.pdf";
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // program reads a complete PDF.
  std::ofstream(picked, std::ios::binary) << qv::test::plain_pdf(2);
  const std::string d1 = new_notice("IN 1");
  const std::string e1 = new_edition(d1, "A");
  const std::string e2 = new_edition(d1, "B");
  const std::string e3 = new_edition(d1, "C");
  // Attaching the file moves e1 from revision 1 to 2, which is why its deletion sends 2. With 1,
  // the request would be out of date as well and the refusal would no longer show the validation
  // rule.
  auto r = run({
      req("attach_reference_pdf", {{"edition", e1}, {"revision", 1}, {"path", picked.string()}, {"reuse", false}}),
      change("deleteEdition", e2, 1, {{"confirmation", "supprimer"}}),
      change("deleteEdition", e1, 2, {{"confirmation", "SUPPRIMER"}}),  // validated by the admin import
      change("deleteEdition", e2, 1, {{"confirmation", "SUPPRIMER"}}),
  });
  ASSERT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
  const std::string refused = "Édition utilisée, liée ou validée : suppression refusée. Archivez la notice.";
  // The word is compared with its case: "supprimer" is refused, and the same deletion in capitals
  // succeeds two requests later.
  EXPECT_EQ(r.lines[1], validation("Confirmation de suppression requise."));
  EXPECT_EQ(r.lines[2], validation(refused));
  EXPECT_EQ(r.lines[3], json({{"ok", {{"id", e2}}}}).dump());

  // An unvalidated edition sharing e1's file goes alone: the file row stays while e1 links it.
  // A file row that no edition links goes with the deletion, although it was not the deleted edition's.
  sql("INSERT INTO reference_edition_files SELECT '" + e3 + "',file_id FROM reference_edition_files;"
      "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
      "notes,created_by,created_at) VALUES('orphan','IN 9','T','1','2020-01-01','document','',1,'" +
      std::string(64, 'b') + "','orphan.pdf','','" + admin + "','t')");
  // An object name in upper-case digits that no row holds is swept with the deletion too.
  const fs::path objects = db.parent_path() / "reference-objects";
  // The attachment has already created the store. The check is fatal because the stray file could
  // not be written without the directory.
  ASSERT_TRUE(fs::is_directory(objects));
  const fs::path stray = objects / (std::string(64, 'A') + ".pdf");
  // Shaped like a stored object, 64 hexadecimal digits and ".pdf", but in capitals and without a
  // row behind it.
  std::ofstream(stray, std::ios::binary) << "x";
  auto again = run({change("deleteEdition", e3, 1, {{"confirmation", "SUPPRIMER"}})});
  EXPECT_EQ(again.lines[0], json({{"ok", {{"id", e3}}}}).dump());
  EXPECT_FALSE(fs::exists(stray));
  // Only e1 is left: e2 went in the first run and e3 in this one.
  EXPECT_EQ(sql("SELECT group_concat(id) FROM reference_editions"), e1);
  // The remaining row is the file that e1 still links. Losing e3's link to it was not enough to
  // remove it.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_files"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM reference_files WHERE id='orphan'"), "0");
  // The deletion of e2 wrote a row with the same operation, so e3's id is needed to pick the right
  // one.
  const json before = json::parse(sql("SELECT before_json FROM reference_history WHERE operation='deleteEdition' "
                                      "AND before_json LIKE '%" + e3 + "%'"));
  // The state kept in the history includes the edition's files, although the link rows are gone by
  // now.
  EXPECT_EQ(before["files"].size(), 1u);
  EXPECT_EQ(before["label"], "C");

  // A relation of the notice without edition scope keeps every edition of it.
  const std::string d2 = new_notice("IN 2");
  const std::string e4 = new_edition(d2, "A");
  sql("INSERT INTO reference_relations VALUES('r1','" + d1 + "','" + d2 + "',NULL,NULL,'completes','p','q','','" +
      admin + "','t')");
  // The edition e4 is new, with neither file nor validation, so the relation alone explains the
  // refusal.
  auto linked = run({change("deleteEdition", e4, 1, {{"confirmation", "SUPPRIMER"}})});
  EXPECT_EQ(linked.lines[0], validation(refused));
}

// An import creates a notice, its edition, the file link and an approval in one change. The later
// requests reuse the first PDF to separate three cases: same bytes, same name with other bytes,
// and a number already taken.
TEST_F(ChangeIpc, ImportedPdfBecomesAnApprovedEditionSharingIdenticalFiles) {
  const fs::path picked = dir.path() / "notice.pdf";
  std::ofstream(picked, std::ios::binary) << qv::test::plain_pdf(3);
  const fs::path other_dir = dir.path() / "other";
  fs::create_directories(other_dir);
  // Has the same file name as the first PDF but one page instead of three, so the name matches and
  // the bytes differ.
  std::ofstream(other_dir / "notice.pdf", std::ios::binary) << qv::test::plain_pdf(1);
  // The id returned is the notice's, not the edition's. The test relies on this when it passes d1
  // as sourceId and deletes it as a document.
  const std::string d1 = created(
      change("importPdf", nullptr, nullptr, {{"number", "IN 1"}, {"title", "Première"}, {"path", picked.string()}}));
  ASSERT_FALSE(d1.empty());
  auto r = run({
      change("importPdf", nullptr, nullptr, {{"number", "IN 1"}, {"title", "Doublon"}, {"path", picked.string()}}),
      change("importPdf", nullptr, nullptr,
             {{"number", "IN 2"}, {"title", "Seconde"}, {"label", "B"}, {"path", picked.string()}, {"sourceId", d1}}),
      change("importPdf", nullptr, nullptr,
             {{"number", "IN 3"}, {"title", "Autre"}, {"path", (other_dir / "notice.pdf").string()}}),
      change("importPdf", nullptr, nullptr,
             {{"number", "IN 4"}, {"title", "Source"}, {"path", picked.string()}, {"sourceId", "official-d"}}),
      change("importPdf", nullptr, nullptr,
             {{"number", "IN 5"}, {"title", "Version"}, {"path", picked.string()}, {"sourceId", d1},
              {"editionId", "nowhere"}}),
  });
  // The PDF is identical to the stored one, so the refusal is about the number IN 1 and not about
  // the file.
  EXPECT_EQ(r.lines[0],
            validation("Cette référence existe déjà. Ouvrez sa fiche, puis ajoutez le PDF dans Documents et liens."));
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  EXPECT_EQ(r.lines[2],
            validation("Un PDF différent porte déjà ce nom. Renommez le nouveau fichier avant de l’importer."));
  EXPECT_EQ(r.lines[3], validation("Le catalogue officiel est en lecture seule. Modifiez les brouillons locaux puis "
                                   "publiez explicitement."));
  // The sourceId is valid here; an editionId that cannot be found is enough to refuse the whole
  // import.
  EXPECT_EQ(r.lines[4], validation("Version du document associé invalide."));

  // Without a label the edition gets "Non renseignée". Only two editions exist, so the four
  // refused imports left none behind.
  EXPECT_EQ(sql("SELECT group_concat(label||':'||metadata_json,',') FROM (SELECT * FROM reference_editions ORDER BY label)"),
            R"(B:{"provenance":"Import administrateur"},Non renseignée:{"provenance":"Import administrateur"})");
  // One file row for the same bytes, with the first import's version.
  EXPECT_EQ(sql("SELECT count(*)||'|'||version||'|'||pages FROM reference_files"), "1|Non renseignée|3");
  // Two links to the single file row: each edition has its own link and the bytes are shared.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_edition_files"), "2");
  // Each import records its own approval although grantValidation was not called, unlike the
  // "validate" action, which demands that permission even from the administrator.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_validations WHERE decision='approved'"), "2");
  // The sourceId of the import becomes the source of the relation and the new notice its target.
  // Kind and qualification are filled in by the import.
  EXPECT_EQ(sql("SELECT source_id||'|'||kind||'|'||qualification FROM reference_relations"),
            d1 + "|associated|Document associé");
  const json after = json::parse(sql("SELECT after_json FROM reference_history WHERE document_id='" + d1 + "'"));
  EXPECT_EQ(after["approvedByAdmin"], true);
  EXPECT_EQ(after["number"], "IN 1");
  // The bytes are in the object store under their digest.
  const std::string digest = after["sha256"];
  // Searches the whole test directory for a file name containing the digest, so the check does not
  // depend on how the store lays out its folders.
  bool stored = false;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.path().filename().string().find(digest) != std::string::npos) stored = true;
  EXPECT_TRUE(stored);

  // A number held only by a deleted notice is free again.
  auto later = run({
      change("deleteDocument", d1, 1, json::object()),
      change("importPdf", nullptr, nullptr, {{"number", "IN 1"}, {"title", "Reprise"}, {"path", picked.string()}}),
  });
  // Revision 1 is accepted, so creating the edition and its approval did not advance the notice's
  // revision.
  EXPECT_EQ(later.lines[0], json({{"ok", {{"id", d1}}}}).dump());
  EXPECT_TRUE(later.replies[1].contains("ok")) << later.lines[1];
}

// Builds the chain root, child, grandchild and a separate sibling. An empty parentId and a missing
// one are both accepted for a category at the top.
TEST_F(ChangeIpc, CategoryTreeStaysAcyclicAndClassificationReplacesTheOldOne) {
  const std::string root = created(change("category", nullptr, nullptr, {{"name", "Signalisation"}, {"kind", "domain"}, {"parentId", ""}}));
  const std::string child = created(change("category", nullptr, nullptr, {{"name", "Feux"}, {"kind", "family"}, {"parentId", root}}));
  const std::string grandchild = created(change("category", nullptr, nullptr, {{"name", "Rouges"}, {"kind", "subfamily"}, {"parentId", child}}));
  const std::string sibling = created(change("category", nullptr, nullptr, {{"name", "Voie"}, {"kind", "domain"}}));
  const std::string d1 = new_notice("IN 1");
  // Revisions are counted through the list. The refused moves leave root at 1, so the move under
  // sibling still sends 1. The first classification brings d1 from 1 to 2, and the next two send 2
  // so that only their content can be refused.
  auto r = run({
      change("category", nullptr, nullptr, {{"name", "X"}, {"kind", "Tag"}}),
      change("category", root, 1, {{"name", "Signalisation"}, {"kind", "domain"}, {"parentId", grandchild}}),
      change("category", root, 1, {{"name", "Signalisation"}, {"kind", "domain"}, {"parentId", root}}),
      change("category", root, 1, {{"name", "Signalisation"}, {"kind", "domain"}, {"parentId", sibling}}),
      change("classify", d1, 1, {{"categories", json::array({root, child})}}),
      change("classify", d1, 2, {{"categories", json::array({grandchild, 7})}}),
      change("classify", d1, 2, {{"categories", "tous"}}),
      change("deleteCategory", child, 1, json::object()),  // it still has a child
  });
  // The kind is matched with its case: "Tag" is refused, while "tag" is accepted in another test.
  EXPECT_EQ(r.lines[0], validation("Type de classement invalide."));
  // The new parent is two levels below root, so looking at the direct parent would not find the
  // loop: grandchild, child, root and back to grandchild.
  EXPECT_EQ(r.lines[1], validation("Le classement ne peut pas former de cycle."));
  EXPECT_EQ(r.lines[2], validation("Le classement ne peut pas former de cycle."));
  EXPECT_TRUE(r.replies[3].contains("ok")) << r.lines[3];
  EXPECT_TRUE(r.replies[4].contains("ok")) << r.lines[4];
  // One entry that is not an id refuses the list as a whole; the valid grandchild beside it is not
  // added, as the count of 2 below shows.
  EXPECT_EQ(r.lines[5], validation("Catégorie invalide."));
  EXPECT_EQ(r.lines[6], validation("Classements invalides."));
  // There is no message of its own for this case: the refusal reaches the caller as the general
  // storage error.
  EXPECT_EQ(r.lines[7], error_line("Storage", "Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(sql("SELECT parent_id||'|'||revision FROM reference_categories WHERE id='" + root + "'"), sibling + "|2");
  EXPECT_EQ(sql("SELECT count(*) FROM reference_classification WHERE document_id='" + d1 + "'"), "2");
  EXPECT_EQ(sql("SELECT revision FROM reference_documents WHERE id='" + d1 + "'"), "2");

  // An empty list is a valid classification. It removes both rows and still counts as a change,
  // taking the notice from revision 2 to 3.
  auto cleared = run({change("classify", d1, 2, {{"categories", json::array()}})});
  EXPECT_TRUE(cleared.replies[0].contains("ok")) << cleared.lines[0];
  EXPECT_EQ(sql("SELECT count(*)||'|'||(SELECT revision FROM reference_documents) FROM reference_classification"), "0|3");
  // Two classifications were logged; the highest rowid is the one that cleared the list, and its
  // state before holds the two categories.
  const json before = json::parse(sql("SELECT before_json FROM reference_history WHERE operation='classify' "
                                      "ORDER BY rowid DESC LIMIT 1"));
  EXPECT_EQ(before["categories"].size(), 2u);
}

TEST_F(ChangeIpc, RelationsRefuseSelfLinksForeignScopesAndReplacementCycles) {
  const std::string a = new_notice("IN A");
  const std::string b = new_notice("IN B");
  const std::string c = new_notice("IN C");
  const std::string eb = new_edition(b, "1");
  // Fills in a complete relation, then lets extra add or replace fields. It is a creation, so
  // neither id nor revision is sent.
  auto rel = [](const std::string& source, const std::string& target, const std::string& kind, json extra = json::object()) {
    json d = {{"sourceId", source}, {"targetId", target}, {"kind", kind}, {"provenance", "Saisie"}, {"qualification", "Lu"}};
    d.update(extra);
    return change("relation", nullptr, nullptr, d);
  };
  auto r = run({
      rel(a, b, "replaces"),
      rel(b, c, "repeals"),
      rel(c, a, "replaces"),
      rel(c, a, "completes"),
      rel(a, a, "nonsense"),
      rel(a, b, "cites"),
      rel(a, c, "amends", {{"editionId", eb}}),
      rel(a, b, "amends", {{"targetEditionId", eb}, {"paragraph", "§ 3"}}),
      rel(a, "official-d", "amends"),
      change("declareAssociated", nullptr, nullptr,
             {{"sourceId", a}, {"number", "IN D"}, {"title", "Annexe"}, {"provenance", "Courrier"}}),
      change("declareAssociated", nullptr, nullptr,
             {{"sourceId", a}, {"editionId", eb}, {"number", "IN E"}, {"title", "Annexe"}, {"provenance", "Courrier"}}),
  });
  EXPECT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
  EXPECT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  // Already stored are "a replaces b" and "b repeals c", so "c replaces a" would close the loop.
  // The two kinds are followed as one graph; checked apart, neither would show a cycle.
  EXPECT_EQ(r.lines[2], validation("Cycle de remplacement ou d’abrogation refusé."));
  // The same pair of notices is accepted with "completes", which is not subject to the cycle rule.
  EXPECT_TRUE(r.replies[3].contains("ok")) << r.lines[3];
  // The kind "nonsense" is wrong too, but the link to itself is the error reported.
  EXPECT_EQ(r.lines[4], validation("Un document ne peut pas être associé à lui-même."));
  EXPECT_EQ(r.lines[5], validation("Relation inconnue."));
  // The editionId has to belong to the source. Here eb is an edition of b while the source is a;
  // request 7 passes the same eb as targetEditionId, where it fits the target b.
  EXPECT_EQ(r.lines[6], validation("La portée ne correspond pas au document."));
  EXPECT_TRUE(r.replies[7].contains("ok")) << r.lines[7];
  EXPECT_EQ(r.lines[8], validation("Le catalogue officiel est en lecture seule. Modifiez les brouillons locaux puis "
                                   "publiez explicitement."));
  ASSERT_TRUE(r.replies[9].contains("ok")) << r.lines[9];
  // The same mismatch as above, eb not being an edition of a, but this action words it
  // differently.
  EXPECT_EQ(r.lines[10], validation("Portée d’édition invalide."));

  const std::string declared = r.replies[9]["ok"]["id"];
  // No label was given, so the notice is declared without an edition.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_editions WHERE document_id='" + declared + "'"), "0");
  // The request carried no qualification, and the relation gets "À qualifier" in its place.
  EXPECT_EQ(sql("SELECT qualification||'|'||provenance FROM reference_relations WHERE target_id='" + declared + "'"),
            "À qualifier|Courrier");
  // One declaration writes two history rows. The first is filed under the new notice and the
  // second under another document, which the 1 and 0 after the "@" show in the order they were
  // written.
  EXPECT_EQ(sql("SELECT group_concat(operation||'@'||(document_id='" + declared + "'),',') FROM (SELECT * FROM "
                "reference_history WHERE operation IN ('document_declared','declareAssociated') ORDER BY rowid)"),
            "document_declared@1,declareAssociated@0");

  // Unlinking needs no revision; the history row carries the source notice.
  const std::string first = r.replies[0]["ok"]["id"];
  auto u = run({change("unlink", first, nullptr, json::object())});
  EXPECT_EQ(u.lines[0], json({{"ok", {{"id", first}}}}).dump());
  // The request named only the relation, so its source has to be found before the row is deleted.
  EXPECT_EQ(sql("SELECT document_id FROM reference_history WHERE operation='unlink'"), a);
  EXPECT_EQ(sql("SELECT count(*) FROM reference_relations WHERE id='" + first + "'"), "0");
}

// A label of Unicode white space only is no label, in both changes that read one: "declareAssociated" makes no
// edition, "importPdf" names its edition "Non renseignée"; a label with a character kept is stored as given.
TEST_F(ChangeIpc, ABlankLabelIsNoLabelWhateverItsWhiteSpace) {
  const std::string a = new_notice("IN A");
  const fs::path picked = dir.path() / "notice.pdf";
  std::ofstream(picked, std::ios::binary) << qv::test::plain_pdf(1);
  // U+0085 counts as white space here and gives no label, although the same character inside a
  // title is refused. In the last case the no-break spaces around "v2" are kept, because blankness
  // is tested without trimming what is stored.
  const struct {
    std::string label;
    std::string edition;  // empty: none
  } cases[] = {
      {" \t\n", ""},
      {"\u00a0", ""},
      {"\u2003\u3000\u00a0", ""},
      {"\u0085", ""},
      {"\u00a0v2\u00a0", "\u00a0v2\u00a0"},
  };
  // Gives each round fresh numbers, since importPdf refuses a number that a notice already holds.
  int n = 0;
  for (const auto& c : cases) {
    // Names the label in failure messages, which would otherwise look alike from one round to the
    // next.
    SCOPED_TRACE(json(c.label).dump());
    const std::string number = "IN D" + std::to_string(++n);
    const std::string declared = created(change("declareAssociated", nullptr, nullptr,
                                                {{"sourceId", a}, {"number", number}, {"title", "Annexe"},
                                                 {"provenance", "Courrier"}, {"label", c.label}}));
    // Without a row group_concat gives NULL, and joining NULL with || would make the whole result
    // NULL. With coalesce the expected text is "0|".
    EXPECT_EQ(sql("SELECT count(*)||'|'||coalesce(group_concat(label),'') FROM reference_editions WHERE "
                  "document_id='" + declared + "'"),
              (c.edition.empty() ? "0|" : "1|" + c.edition));
    // The same PDF can be imported in every round because its name and bytes do not change.
    const std::string imported = created(change("importPdf", nullptr, nullptr,
                                                {{"number", "IN P" + std::to_string(n)}, {"title", "Import"},
                                                 {"label", c.label}, {"path", picked.string()}}));
    EXPECT_EQ(sql("SELECT label FROM reference_editions WHERE document_id='" + imported + "'"),
              c.edition.empty() ? "Non renseignée" : c.edition);
  }
}

TEST_F(ChangeIpc, ValidationNeedsBothRevisionsAndAPermission) {
  const std::string d1 = new_notice("IN 1");
  const std::string e1 = new_edition(d1, "A");
  const std::string tech = sql("SELECT id FROM users WHERE username='lpetit'");
  // The id and the revision are the edition's. The notice's own revision travels in "data" as
  // documentRevision, and both have to match.
  auto validate = [&](const json& revision, const json& data) { return change("validate", e1, revision, data); };
  const json approved = {{"documentRevision", 1}, {"decision", "approved"}, {"scope", "Exploitation"}};
  // The order matters: the first request has to come before the permission is granted. Each
  // refused one then differs from the accepted one in a single respect: no edition revision, a
  // wrong or missing documentRevision, or a space after "approved".
  auto r = run({
      validate(1, approved),  // not even the administrator validates without the permission
      change("grantValidation", nullptr, nullptr, {{"userId", admin}, {"enabled", true}}),
      validate(nullptr, approved),
      validate(1, {{"documentRevision", 2}, {"decision", "approved"}, {"scope", "S"}}),
      validate(1, {{"decision", "approved"}, {"scope", "S"}}),
      validate(1, {{"documentRevision", 1}, {"decision", "approved "}, {"scope", "S"}}),
      validate(1, approved),
      validate(1, approved),
      change("grantValidation", nullptr, nullptr, {{"userId", tech}, {"enabled", true}}),
      change("grantValidation", nullptr, nullptr, {{"userId", tech}, {"enabled", true}}),
      change("grantValidation", nullptr, nullptr, {{"userId", "nobody"}, {"enabled", true}}),
  });
  EXPECT_EQ(r.lines[0], error_line("Forbidden", "Permission de validation métier requise."));
  EXPECT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  EXPECT_EQ(r.lines[2], validation("Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer."));
  EXPECT_EQ(r.lines[3], validation("La notice a changé avant validation."));
  // A missing documentRevision is treated as one that does not match, not as a missing field.
  EXPECT_EQ(r.lines[4], validation("La notice a changé avant validation."));
  // The decision is compared exactly, without trimming the space at its end.
  EXPECT_EQ(r.lines[5], validation("Décision invalide."));
  EXPECT_EQ(r.lines[6], json({{"ok", {{"id", e1}}}}).dump());
  // The same request succeeds twice with revision 1, because a validation does not advance the
  // edition. The id returned is the edition's, so it does not tell the two validations apart.
  EXPECT_EQ(r.lines[7], json({{"ok", {{"id", e1}}}}).dump());
  EXPECT_TRUE(r.replies[8].contains("ok"));
  EXPECT_TRUE(r.replies[9].contains("ok"));
  // The unknown user is not caught by a rule with its own message; the failure surfaces as the
  // general storage error.
  EXPECT_EQ(r.lines[10], error_line("Storage", "Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(sql("SELECT count(*)||'|'||(SELECT revision FROM reference_editions) FROM reference_validations"), "2|1");
  // One row for the administrator and one for the technician: granting the right a second time
  // succeeds without adding a row.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_validation_permissions"), "2");

  // The text "true" is not the boolean true, so it counts as off. The request succeeds and takes
  // the technician's permission away.
  auto off = run({change("grantValidation", nullptr, nullptr, {{"userId", tech}, {"enabled", "true"}})});
  EXPECT_TRUE(off.replies[0].contains("ok"));
  EXPECT_EQ(sql("SELECT group_concat(user_id) FROM reference_validation_permissions"), admin);
}

// Prepares three editions: e1 with a PDF, e2 without one, and e3 of an archived notice. Citing
// them shows what a usage requires, what it copies into its snapshot and how it moves the sheet's
// revision.
TEST_F(ChangeIpc, UsagesSnapshotTheEditionAndRefuseWithdrawnOrFilelessOnes) {
  const fs::path picked = dir.path() / "cite.pdf";
  std::ofstream(picked, std::ios::binary) << qv::test::plain_pdf(1);
  const std::string d1 = created(
      change("importPdf", nullptr, nullptr, {{"number", "IN 1"}, {"title", "Cité"}, {"label", "A"}, {"path", picked.string()}}));
  const std::string e1 = sql("SELECT id FROM reference_editions WHERE document_id='" + d1 + "'");
  const std::string d2 = new_notice("IN 2");
  const std::string e2 = new_edition(d2, "A");
  const std::string archived = new_notice("IN 3");
  const std::string e3 = new_edition(archived, "A");
  // The archived flag is set by SQL after the edition exists. The sheet s1 is inserted directly as
  // well, with only the columns the test needs.
  sql("UPDATE reference_documents SET archived=1 WHERE id='" + archived + "';"
      "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at) "
      "VALUES('s1','Fiche','{}','{}','" + admin + "','" + admin + "','t','t')");
  // The purpose is JSON text given by each case, while the paragraph is fixed and checked again in
  // the snapshot.
  auto usage = [](const std::string& edition, const std::string& sheet, const json& purpose) {
    return change("usage", nullptr, nullptr, {{"editionId", edition}, {"sheetId", sheet}, {"purpose", purpose}, {"paragraph", "§ 2"}});
  };
  auto r = run({
      usage(e1, "s1", "  Contrôle\r\n"),
      usage(e2, "s1", "Contrôle"),
      change("ruleUsage", nullptr, nullptr, {{"editionId", e2}, {"ruleKey", "R1"}, {"engineVersion", "3"}}),
      usage(e3, "s1", "Contrôle"),
      usage(e1, "s9", "Contrôle"),
      usage(e1, "s1", ""),
      usage("nowhere", "s1", "Contrôle"),
  });
  ASSERT_TRUE(r.replies[0].contains("ok")) << r.lines[0];
  EXPECT_EQ(r.lines[1], validation("Importez le PDF avant de déclarer son utilisation."));
  // A rule may cite e2, the very edition refused to a sheet just before: the PDF is demanded for
  // "usage" but not for "ruleUsage".
  EXPECT_TRUE(r.replies[2].contains("ok")) << r.lines[2];
  // The edition e3 has no file either, so this message also shows that withdrawal is checked
  // before the PDF.
  EXPECT_EQ(r.lines[3], validation("Retiré du catalogue courant : aucun nouvel usage autorisé."));
  EXPECT_EQ(r.lines[4], error_line("Storage", "Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(r.lines[5], validation("Le champ purpose est obligatoire."));
  EXPECT_EQ(r.lines[6], validation("Notice ou édition introuvable."));

  const std::string usage_id = r.replies[0]["ok"]["id"];
  // The column keeps the purpose exactly as sent, with its spaces and "\r\n". The snapshot below
  // holds the normalised form, where the line ending is "\n" and the leading spaces remain.
  EXPECT_EQ(sql("SELECT purpose FROM reference_usages"), "  Contrôle\r\n");
  const json snapshot = json::parse(sql("SELECT snapshot_json FROM reference_usages"));
  EXPECT_EQ(snapshot["purpose"], "  Contrôle\n");
  EXPECT_EQ(snapshot["paragraph"], "§ 2");
  EXPECT_EQ(snapshot["reference"]["document"]["number"], "IN 1");
  EXPECT_EQ(snapshot["reference"]["edition"]["label"], "A");
  ASSERT_EQ(snapshot["reference"]["files"].size(), 1u);
  EXPECT_EQ(snapshot["reference"]["files"][0]["original_name"], "cite.pdf");
  // The one accepted usage advanced the sheet to 2. The refused ones and the rule usage did not
  // count.
  EXPECT_EQ(sql("SELECT revision FROM ite_sheets"), "2");
  EXPECT_EQ(sql("SELECT rule_key||'|'||engine_version FROM reference_rule_usages"), "R1|3");

  // A PDF gone from the store stops a new citation; removing one needs no revision.
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "data"))
    if (e.is_regular_file() && e.path().string().find("reference-objects") != std::string::npos) fs::remove(e.path());
  auto later = run({usage(e1, "s1", "Contrôle"), change("removeUsage", usage_id, nullptr, json::object())});
  // The same citation was accepted earlier in this test; the missing file is the only difference.
  EXPECT_TRUE(later.replies[0].contains("error")) << later.lines[0];
  EXPECT_EQ(later.lines[1], json({{"ok", {{"id", usage_id}}}}).dump());
  // Removing a usage changes the sheet too, so its revision goes from 2 to 3.
  EXPECT_EQ(sql("SELECT count(*)||'|'||(SELECT revision FROM ite_sheets) FROM reference_usages"), "0|3");
  // The request gave only the usage's id, yet the history files the removal under the notice that
  // was cited.
  EXPECT_EQ(sql("SELECT document_id FROM reference_history WHERE operation='removeUsage'"), d1);

  // An official edition may be cited; its snapshot carries the editorial author the catalogue gave.
  sql("INSERT INTO reference_documents(id,number,title,created_at,updated_at) VALUES('official-d','IN 9','O','t','t');"
      "INSERT INTO reference_editions(id,document_id,label,created_at,updated_at) VALUES('official-e','official-d','A','t','t');"
      "INSERT INTO reference_remote_entities(kind,remote_id,local_id,author_json) VALUES"
      "('document','d','official-d','{\"name\":\"Direction technique\"}')");
  // An official id passes here although relations and imports refuse one: citing an edition does
  // not modify the catalogue. It has no PDF, which a rule usage does not need.
  auto official = run({change("ruleUsage", nullptr, nullptr,
                              {{"editionId", "official-e"}, {"ruleKey", "R2"}, {"engineVersion", "3"}})});
  ASSERT_TRUE(official.replies[0].contains("ok")) << official.lines[0];
  const json rule = json::parse(sql("SELECT snapshot_json FROM reference_rule_usages WHERE rule_key='R2'"));
  EXPECT_EQ(rule["document"]["editorial_author"]["name"], "Direction technique");
  // The author was recorded for the document entity alone, so the edition must not inherit it.
  EXPECT_FALSE(rule["edition"].contains("editorial_author"));
}

TEST_F(ChangeIpc, OfficialNoticeIsEditedThroughOneLocalDraft) {
  const std::string category = created(change("category", nullptr, nullptr, {{"name", "Voie"}, {"kind", "tag"}}));
  // The notice starts at revision 4 so that 3 can serve as an outdated one. The second row is
  // archived and at its right revision, which leaves archiving as the only reason to refuse it.
  sql("INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_at,updated_at) VALUES"
      "('official-document-X','IN 9','Officielle','[\"O\"]',4,'t','t'),"
      "('official-arch','IN 8','Archivée','[]',1,'t','t');"
      "UPDATE reference_documents SET archived=1 WHERE id='official-arch';"
      "INSERT INTO reference_classification VALUES('official-document-X','" + category + "')");
  // Sends no fields: the id and the revision are all this action works from.
  auto prepare = [](const json& id, const json& revision) {
    return change("prepareOfficialUpdate", id, revision, json::object());
  };
  auto r = run({
      prepare(nullptr, nullptr),
      prepare("local", 1),
      prepare("official-document-X", 3),
      prepare("official-arch", 1),
      prepare("official-missing", 1),
      prepare("official-document-X", 4),
      prepare("official-document-X", 4),
  });
  EXPECT_EQ(r.lines[0], validation("Document source requis"));
  EXPECT_EQ(r.lines[1], validation("Document officiel requis"));
  EXPECT_EQ(r.lines[2], validation("Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer."));
  EXPECT_EQ(r.lines[3], validation("Document archivé"));
  EXPECT_EQ(r.lines[4], validation("Notice ou édition introuvable."));
  // The draft's id is derived from the source's by replacing the prefix: official-document-X gives
  // draft-document-X. A second call therefore arrives at the same draft.
  EXPECT_EQ(r.lines[5], R"({"ok":{"id":"draft-document-X"}})");
  EXPECT_EQ(r.lines[6], R"({"ok":{"id":"draft-document-X"}})");  // the same draft, nothing written again
  // The draft takes over the number, the aliases and the revision 4. Unlike its source, which was
  // inserted without one, it has a creator.
  EXPECT_EQ(sql("SELECT number||'|'||aliases_json||'|'||revision||'|'||archived||'|'||(created_by IS NOT NULL) "
                "FROM reference_documents WHERE id='draft-document-X'"),
            "IN 9|[\"O\"]|4|0|1");
  // The source's categories are copied along with its fields.
  EXPECT_EQ(sql("SELECT category_id FROM reference_classification WHERE document_id='draft-document-X'"), category);
  // The count stays at 1 after two accepted calls, so the second one logged nothing.
  EXPECT_EQ(sql("SELECT count(*)||'|'||after_json FROM reference_history WHERE operation='prepareOfficialUpdate'"),
            R"(1|{"draft":"draft-document-X","source":"official-document-X"})");
}

}  // namespace

}  // namespace unit_commands_references_change_ipc
