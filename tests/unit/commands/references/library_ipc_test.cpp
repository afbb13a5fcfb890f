// The reference library through the built program's ipc front: the schema's guards on its tables, the flat
// lookups over a small library, and a PDF attached, read back and refused twice.

#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/ipc_session.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_library_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::error_line;
using qv::test::req;
using qv::test::TempDir;

const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
const json kTechnician = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});
// Must repeat the username and password held in kAdmin, because run() signs in with this object
// before the caller's requests.
const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};
const json kTechLogin = {{"username", "lpetit"}, {"password", "mot de passe de Léa"}};

// The error text of a statement that SQLite refuses, or "" when it runs.
std::string sql_error(const fs::path& db, const std::string& text) {
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  char* err = nullptr;
  std::string out;
  // sqlite3_exec runs the statements of one text in order and stops at the first failure; those
  // that ran before it keep their effect unless the text opens a transaction. The "?" keeps a
  // failure without a message from looking like success, which is "".
  if (sqlite3_exec(h, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) out = err ? err : "?";
  // Both calls accept null, so the success path, where err was left unset, needs no branch.
  sqlite3_free(err);
  sqlite3_close(h);
  return out;
}

// Hex digest of the raw bytes, the same form as the sha256 column and the names of the stored
// objects.
std::string digest_of(const std::string& bytes) { return qv::sha256_hex(std::string_view(bytes)); }

// Gives each test its own folder, database and two accounts. Rows are planted straight into the
// database with SQL, then the program is run on the same folder, so a test can set up states that
// no single command would produce.
class LibraryIpc : public ::testing::Test {
 protected:
  // The first run makes the program create its own database, so the tests work on the real schema.
  // create_admin has to come first: create_user follows it without a login between them.
  void SetUp() override {
    auto r = qv::test::run_ipc(dir.path(), {
        req("create_admin", {{"input", kAdmin}}),
        req("create_user", {{"input", kTechnician}}),
    });
    db = qv::test::find_database(dir.path() / "data");
    // A fatal failure here makes GoogleTest skip the test body, where every helper needs the
    // database path.
    ASSERT_FALSE(db.empty());
    admin = sql("SELECT id FROM users WHERE username='admin'");
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }
  // Puts a login in front and drops its answer, so index 0 in the result is the caller's first
  // request. The list is taken by value, which leaves the caller's copy as it was. A failed login
  // is not reported here; it shows up as refusals of the requests that follow.
  qv::test::IpcRun run(const json& login, std::vector<json> requests) {
    requests.insert(requests.begin(), req("login", login));
    auto r = qv::test::run_ipc(dir.path(), requests);
    r.lines.erase(r.lines.begin());
    r.replies.erase(r.replies.begin());
    return r;
  }
  // A local notice with one edition at revision 1.
  void notice(const std::string& doc, const std::string& edition, const std::string& label, int archived = 0) {
    // The revision column is left to its default, which the attachment tests count on being 1.
    // Label and versionDate matter too: an attached file takes its version and date from them.
    // Values are pasted into the SQL, so they must not contain a single quote.
    sql("INSERT INTO reference_documents(id,number,title,archived,created_by,created_at,updated_by,updated_at) "
        "VALUES('" + doc + "','IN " + doc + "','Notice " + doc + "'," + std::to_string(archived) + ",'" + admin +
        "','t','" + admin + "','t');"
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
        "updated_at) VALUES('" + edition + "','" + doc + "','" + label + "','{\"versionDate\":\"2024-05-01\"}','" +
        admin + "','t','" + admin + "','t')");
  }
  void file(const std::string& id, const std::string& number, const std::string& title, const std::string& digest,
            bool local = true, const std::string& version = "1") {
    // Writes only the row; no PDF is put in the object folder. With local=false the creator is
    // NULL, as for a file from the official catalogue. The date 2020-01-01 is the fallback that
    // the listing test expects when an edition carries none.
    sql("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
        "notes,created_by,created_at) VALUES('" + id + "','" + number + "','" + title + "','" + version +
        "','2020-01-01','document','Signalisation',2,'" + digest + "','" + id + ".pdf',''," +
        (local ? "'" + admin + "'" : std::string("NULL")) + ",'t')");
  }
  // Values are given by position, edition first and file second. Swapping them would still be
  // accepted as text.
  void link(const std::string& edition, const std::string& file_id) {
    sql("INSERT INTO reference_edition_files VALUES('" + edition + "','" + file_id + "')");
  }

  TempDir dir;
  fs::path db;
  std::string admin;
};

TEST_F(LibraryIpc, TablesRefuseWhatWouldRewriteTheLibrary) {
  // Each guarded table needs a row before its guard is tried: SQLite triggers fire per row, so an
  // UPDATE or DELETE that matches nothing would simply succeed.
  notice("d1", "e1", "v1");
  file("f1", "IN d1", "Notice", std::string(64, 'a'));
  link("e1", "f1");
  sql("INSERT INTO reference_validations VALUES('v1','e1',1,1,'approved','Import administrateur','" + admin + "','t');"
      "INSERT INTO reference_history VALUES('h1','d1','" + admin + "','document','null','{}','t')");
  struct Case {
    const char* statement;
    const char* message;
  };
  // The first update sets the title to itself, so even a change without effect is refused. The
  // file's deletion is refused because e1 still links to it, and the last case makes a category
  // its own parent.
  const Case cases[] = {
      {"UPDATE reference_files SET title=title WHERE id='f1'", "Immutable reference version"},
      {"DELETE FROM reference_files WHERE id='f1'", "Referenced file"},
      {"UPDATE reference_validations SET scope='x'", "Immutable validation"},
      {"DELETE FROM reference_validations", "Immutable validation"},
      {"UPDATE reference_history SET operation='x'", "Immutable history"},
      {"DELETE FROM reference_history", "Immutable history"},
      {"INSERT INTO reference_categories(id,parent_id,name,kind) VALUES('c','c','C','tag')", "CHECK constraint failed"},
  };
  // Searches for the expected words instead of comparing the whole text, since SQLite adds details
  // after "CHECK constraint failed". The statement is printed to tell which case broke.
  for (const auto& c : cases)
    EXPECT_NE(sql_error(db, c.statement).find(c.message), std::string::npos) << c.statement;
  // Once its last link is gone, the file row may go.
  EXPECT_EQ(sql_error(db, "DELETE FROM reference_edition_files; DELETE FROM reference_files WHERE id='f1'"), "");

  // An official validation goes only with an authenticated purge of its document; a local one never.
  sql("INSERT INTO reference_documents(id,number,title,created_at,updated_at) VALUES('official-d','IN 9','O','t','t');"
      "INSERT INTO reference_editions(id,document_id,label,created_at,updated_at) VALUES('official-e','official-d','A','t','t');"
      "INSERT INTO reference_validations VALUES('official-v','official-e',1,1,'approved','s',NULL,'t')");
  // No purge row exists yet, so the official validation is as protected as a local one.
  EXPECT_NE(sql_error(db, "DELETE FROM reference_validations WHERE id='official-v'").find("Immutable validation"),
            std::string::npos);
  // Order matters inside this text: the purge row has to be in place when the DELETE runs.
  EXPECT_EQ(sql_error(db, "INSERT INTO reference_remote_purges VALUES('official-d',2,'{}');"
                          "DELETE FROM reference_validations WHERE id='official-v'"), "");
  // The same two steps on the local notice d1 still fail, so a purge row alone does not open a
  // local validation to deletion.
  EXPECT_NE(sql_error(db, "INSERT INTO reference_remote_purges VALUES('d1',2,'{}');"
                          "DELETE FROM reference_validations WHERE id='v1'").find("Immutable validation"),
            std::string::npos);
}

TEST_F(LibraryIpc, LookupsAndListingFollowEditionsArchivesAndTheOfficialCatalogue) {
  notice("d1", "e1", "v1");
  // f3 will belong only to this archived notice. That makes its status "withdrawn" when fetched by
  // id, while the list still shows it.
  notice("d2", "e2", "v1", /*archived=*/1);
  file("f1", "IN 100", "Signalisation lumineuse à éclats", std::string(64, '1'));
  file("f2", "IN 200", "Passages à niveau", std::string(64, '2'));  // in no edition
  file("f3", "IN 300", "Archivé", std::string(64, '3'));
  link("e1", "f1");
  link("e2", "f3");
  // An official notice with two editions sharing one file, and a withdrawn official notice.
  sql("INSERT INTO reference_documents(id,number,title,created_at,updated_at) VALUES"
      "('official-d9','IN 900','Officielle','t','t'),('official-d8','IN 800','Retirée','t','t');"
      "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_at,updated_at) VALUES"
      "('official-e1','official-d9','A','{\"versionDate\":\"2021-01-01\"}','t','t'),"
      "('official-e2','official-d9','B','{}','t','t'),('official-e3','official-d8','A','{}','t','t');"
      "INSERT INTO reference_remote_withdrawals VALUES('official-d8','retrait','t',1);"
      "INSERT INTO reference_remote_entities VALUES('file','f9','official-f9','{}','official')");
  // One official file linked to two editions of the same notice, which the list has to return as
  // two entries. The other sits only under the withdrawn notice and must not appear.
  file("official-f9", "x", "x", std::string(64, '9'), false);
  file("official-f8", "x", "x", std::string(64, '8'), false);
  link("official-e1", "official-f9");
  link("official-e2", "official-f9");
  link("official-e3", "official-f8");

  // Exactly at the limit: 200 characters are accepted, and the same text with one more letter
  // makes 201 and is refused.
  const std::string long_query(200, 'e');
  auto r = run(kAdminLogin, {
      req("get_reference", {{"id", "f1"}}),
      req("get_reference", {{"id", "f3"}}),
      req("get_reference", {{"id", "f9"}, {"remote", true}}),
      req("get_reference", {{"id", "f7"}, {"remote", true}}),
      req("get_reference", {{"id", "inconnu"}}),
      req("list_references", {{"query", ""}}),
      req("list_references", {{"query", "  ÉCLATS "}}),
      req("list_references", {{"query", long_query}}),
      req("list_references", {{"query", long_query + "é"}}),
      // No-break and em spaces around the words are trimmed as ASCII ones are.
      req("list_references", {{"query", "\u00a0\u2003ÉCLATS\u00a0"}}),
  });
  // Compares the raw line, so field order and formatting are pinned along with the values. f1 has
  // no validation row and no catalogue is installed, hence "pending_review" and not published.
  EXPECT_EQ(r.lines[0],
            R"({"ok":{"id":"f1","number":"IN 100","title":"Signalisation lumineuse à éclats","version":"1",)"
            R"("versionDate":"2020-01-01","kind":"document","category":"Signalisation","pages":2,"sha256":")" +
                std::string(64, '1') + R"(","originalName":"f1.pdf","notes":"","status":"pending_review",)"
                                       R"("published":false}})");
  EXPECT_EQ(r.replies[1]["ok"]["status"], "withdrawn");
  // With "remote" set, "f9" is looked up through the reference_remote_entities row, which maps it
  // to the local id "official-f9".
  EXPECT_EQ(r.replies[2]["ok"]["id"], "official-f9");
  // "f7" has no such mapping. An unknown remote id is reported as a source not yet synchronised,
  // whereas the unknown local id below is a validation error.
  EXPECT_EQ(r.lines[3], error_line("Storage", "Source non synchronisée. Mettez à jour la bibliothèque officielle, puis réessayez."));
  EXPECT_EQ(r.lines[4], error_line("Validation", "Référence historique introuvable."));
  std::vector<std::string> listed;
  // Joins id and version so that one comparison covers the order, the duplicates and the version
  // shown. For official files that version is the edition's label, not the "1" stored in the file
  // row.
  for (const auto& f : r.replies[5]["ok"]) listed.push_back(f["id"].get<std::string>() + "/" + f["version"].get<std::string>());
  // Ordered by number, then version date (newest first); the official file once per edition, under the
  // notice's number; the archived local file still listed; the withdrawn notice's file not.
  EXPECT_EQ(listed, (std::vector<std::string>{"f1/1", "f2/1", "f3/1", "official-f9/A", "official-f9/B"}));
  // Edition A's metadata gives 2021-01-01, which replaces the file's own 2020-01-01. Edition B's
  // metadata is empty, so the file's date shows through. This also explains why A comes before B
  // under newest first.
  EXPECT_EQ(r.replies[5]["ok"][3]["versionDate"], "2021-01-01");
  EXPECT_EQ(r.replies[5]["ok"][4]["versionDate"], "2020-01-01");
  // Upper-case "ÉCLATS" finds "éclats" in the title: outer spaces are dropped and case is ignored
  // for accented letters too.
  ASSERT_EQ(r.replies[6]["ok"].size(), 1u);
  EXPECT_EQ(r.replies[6]["ok"][0]["id"], "f1");
  // Only acceptance matters here, so any array will do, whatever it holds.
  EXPECT_TRUE(r.replies[7]["ok"].is_array());
  EXPECT_EQ(r.lines[8], error_line("Validation", "La recherche est limitée à 200 caractères."));
  ASSERT_EQ(r.replies[9]["ok"].size(), 1u) << r.lines[9];
  EXPECT_EQ(r.replies[9]["ok"][0]["id"], "f1");

  // With a catalogue installed, local files leave the list but are still found by id; the official file
  // counts as published.
  // The catalogue lists the file under edition "A" only: the triple (id, digest, label) decides.
  const std::string catalogue =
      R"({"schemaVersion":2,"libraryId":"l","libraryVersion":3,"publishedAt":"p","expiresAt":"e","documents":[)"
      R"({"id":"d9","number":"IN 900","title":"Officielle","aliases":[],"revision":1,"author":{"id":"","displayName":""},)"
      R"("updatedAt":"t","categoryIds":[],"editions":[{"id":"e1","label":"A","revision":1,"metadata":{},)"
      R"("author":{"id":"","displayName":""},"updatedAt":"t","files":[{"id":"f9","sha256":")" + std::string(64, '9') +
      R"(","size":1,"pages":2,"originalName":"x","kind":"document"}],"validations":[]}]}],"categories":[],)"
      R"("relations":[],"withdrawals":[]})";
  // SQLite takes a blob literal as hex, two digits per byte with the high half first, so "{"
  // becomes 7b. Reading the text as unsigned char keeps a byte above 127 from giving a negative
  // index into the digits.
  std::string hex;
  for (unsigned char c : catalogue) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // An UPDATE, so it relies on the row with id 1 being there already. The installed version 3
  // agrees with libraryVersion in the payload.
  sql("UPDATE reference_remote_state SET installed_version=3,installed_payload=X'" + hex + "' WHERE id=1");
  r = run(kAdminLogin, {req("list_references", {{"query", ""}}), req("get_reference", {{"id", "f2"}}),
                        req("get_reference", {{"id", "official-f9"}})});
  // Only the two entries of official-f9 are left; f1, f2 and f3 have gone from the list.
  ASSERT_EQ(r.replies[0]["ok"].size(), 2u);
  // A matches on all three parts: the file id, the digest of 64 nines and the label. B has the
  // same file and digest, but the catalogue has no edition of that label, so it is not published.
  EXPECT_EQ(r.replies[0]["ok"][0]["published"], true);
  EXPECT_EQ(r.replies[0]["ok"][1]["published"], false);
  // f2 is local and in no edition, yet a lookup by id still reaches it when the list no longer
  // shows it.
  EXPECT_EQ(r.replies[1]["ok"]["id"], "f2");
  EXPECT_EQ(r.replies[2]["ok"]["published"], false);  // its own version is "1", not an edition label

  // A stored payload that does not read is a storage failure, not an empty catalogue.
  sql("UPDATE reference_remote_state SET installed_payload=X'7b7d' WHERE id=1");
  // Only the payload was replaced and the installed version is still 3, so the failure comes from
  // reading the catalogue.
  r = run(kAdminLogin, {req("list_references", {{"query", ""}})});
  EXPECT_EQ(r.lines[0], error_line("Storage", "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions."));

  // The unreadable payload is still in place. Getting "Forbidden" and not the storage error shows
  // that the right is checked before the catalogue is read.
  r = run(kTechLogin, {req("list_references", {{"query", ""}})});
  EXPECT_EQ(r.lines[0], error_line("Forbidden", "Accès aux référentiels non autorisé : demandez-le à votre administrateur"));
}

TEST_F(LibraryIpc, AttachedPdfReadsBackIdenticalAndIsRefusedTwice) {
  notice("d1", "e1", "v1");
  const std::string pdf = qv::test::plain_pdf(2);
  qv::test::write_all(dir / "notice.pdf", pdf);
  qv::test::write_all(dir / "autre.pdf", qv::test::plain_pdf(3));
  // The backup folder has to exist beforehand: the refusal then cannot be blamed on a missing
  // folder, and fs::is_empty at the end would throw if there were none.
  fs::create_directories(dir / "sauvegardes");
  const std::string backups = (dir / "sauvegardes").string();
  // "revision" is the edition revision that the caller believes is current; the program compares
  // it with the stored one. "reuse" is the consent to link content that is already kept.
  auto attach = [&](int revision, const fs::path& path, bool reuse, const char* edition = "e1") {
    return req("attach_reference_pdf",
               {{"edition", edition}, {"revision", revision}, {"path", path.string()}, {"reuse", reuse}});
  };

  // This refusal must leave e1 at revision 1, or the administrator's attachment with revision 1
  // below would be turned down as stale.
  auto tech = run(kTechLogin, {attach(1, dir / "notice.pdf", false)});
  EXPECT_EQ(tech.lines[0], error_line("Forbidden", "Accès aux référentiels non autorisé : demandez-le à votre administrateur"));

  // The requests build on each other. The first two are refused and leave e1 at revision 1, the
  // third succeeds and raises it to 2, the fourth is refused as a duplicate and leaves it at 2,
  // and the fifth reuses the file and raises it to 3.
  auto r = run(kAdminLogin, {
      attach(1, dir / "notice.pdf", false, "official-e1"),
      attach(0, dir / "notice.pdf", false),
      attach(1, dir / "notice.pdf", false),
      attach(2, dir / "notice.pdf", false),
      attach(2, dir / "notice.pdf", true),
  });
  // This test inserts no edition called "official-e1", so the id itself is enough for the refusal.
  EXPECT_EQ(r.lines[0], error_line("Validation", "Édition officielle en lecture seule."));
  // The request says revision 0 while the edition is at 1, so it counts as an outdated copy.
  EXPECT_EQ(r.lines[1], error_line("Validation", "Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer."));
  ASSERT_TRUE(r.replies[2].contains("ok")) << r.lines[2];
  const std::string id = r.replies[2]["ok"]["id"];
  EXPECT_EQ(r.replies[2]["ok"]["sha256"], digest_of(pdf));
  // The revision is right this time; the refusal is about the content, whose digest is already
  // stored, while reuse is false.
  EXPECT_EQ(r.lines[3], error_line("Validation", "Ce contenu est déjà conservé. Cochez Réutiliser le fichier identique pour confirmer."));
  EXPECT_EQ(r.replies[4]["ok"]["id"], id);  // reused: one row, one link, one more revision
  EXPECT_EQ(sql("SELECT count(*) FROM reference_files"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM reference_edition_files"), "1");
  EXPECT_EQ(sql("SELECT revision FROM reference_editions WHERE id='e1'"), "3");
  // Each successful attachment records an approval that carries the revision it produced, so the
  // values are 2 and 3 and not the 1 and 2 that were sent.
  EXPECT_EQ(sql("SELECT group_concat(edition_revision||decision||scope) FROM reference_validations"),
            "2approvedImport administrateur,3approvedImport administrateur");
  // Two successes give two entries: the refused attempts leave no trace in the history.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_history WHERE operation='file_attached' AND document_id='d1'"), "2");
  // Version and date are copied from the edition's label and metadata, the page count comes from
  // the PDF, and the name is the last part of the path. Reuse did not change them.
  EXPECT_EQ(sql("SELECT version||'|'||version_date||'|'||pages||'|'||original_name FROM reference_files"),
            "v1|2024-05-01|2|notice.pdf");

  // Same name, other content: refused even with reuse.
  fs::create_directories(dir / "b");
  // Four pages instead of two, so the digest differs, and a folder of its own so that the file
  // name can be the same. Revision 3 is current, which leaves the name as the only ground for
  // refusal.
  qv::test::write_all(dir / "b" / "notice.pdf", qv::test::plain_pdf(4));
  r = run(kAdminLogin, {
      attach(3, dir / "b" / "notice.pdf", true),
      req("read_reference_pdf", {{"id", id}}),
      // Without a window no folder dialog answers: no folder of the page's choosing is written.
      req("backup_reference_library", {{"destination", backups}}),
      req("backup_reference_library", {{"destination", ""}}),
  });
  EXPECT_EQ(r.lines[0], error_line("Validation", "Même nom, contenu différent : renommez explicitement le nouveau fichier. Aucun écrasement."));
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  // The PDF travels as a JSON array of byte values, which is turned back into a string for an
  // exact comparison with what was attached.
  const auto bytes = r.replies[1]["ok"].get<std::vector<std::uint8_t>>();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), pdf);
  EXPECT_EQ(r.lines[2], error_line("Validation", "Dossier de sauvegarde introuvable ou non choisi : choisissez-le dans la "
                                                 "fenêtre « Dossier de sauvegarde »."));
  EXPECT_EQ(r.lines[3], error_line("Validation", "Aucune fenêtre d’enregistrement disponible : ouvrez Quentrovia Studio "
                                                 "dans sa fenêtre pour enregistrer ce fichier."));
  // Checks the folder itself as well as the messages: a refused backup must not have left a
  // partial file behind.
  EXPECT_TRUE(fs::is_empty(backups));
}

}  // namespace

namespace {

TEST_F(LibraryIpc, StartUpSweepKeepsPinnedAndForeignNamesAndMovesADamagedCopyAside) {
  const fs::path objects = db.parent_path() / "reference-objects";
  // The folder is made by hand because no PDF has been attached in this test's database yet.
  fs::create_directories(objects);
  // damaged_digest belongs to a two-page PDF, but other text is written under that name below, so
  // name and content disagree.
  const std::string good = qv::test::plain_pdf(1), damaged_digest = digest_of(qv::test::plain_pdf(2));
  // Digests of short texts that are later written as the content, so these objects are intact.
  // Whether they stay depends only on a pin or a row.
  const std::string pinned = digest_of("épinglé"), unwanted = digest_of("orphelin");
  // Digest names in either case are judged: an upper-case one stays only while a row holds that same text.
  auto upper_of = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Only the second of these gets a row, and that row stores the digest in upper case. The pair
  // separates the effect of the row from that of the letter case.
  const std::string upper = upper_of(digest_of("majuscules")), upper_kept = upper_of(digest_of("gardé"));
  file("f1", "IN 1", "Bon", digest_of(good));
  file("f3", "IN 3", "Majuscules", upper_kept);
  file("f2", "IN 2", "Abîmé", damaged_digest);
  // The pin is the sole reason to keep this object, since no file row carries its digest.
  sql("INSERT INTO reference_object_pins VALUES('" + pinned + "',7,1,'t')");
  qv::test::write_all(objects / (digest_of(good) + ".pdf"), good);
  qv::test::write_all(objects / (damaged_digest + ".pdf"), "autre contenu");
  qv::test::write_all(objects / (pinned + ".pdf"), "épinglé");
  qv::test::write_all(objects / (upper + ".pdf"), "majuscules");
  qv::test::write_all(objects / (upper_kept + ".pdf"), "gardé");
  qv::test::write_all(objects / (unwanted + ".pdf"), "orphelin");
  qv::test::write_all(objects / "0f1e.tmp", "débris");

  // The objects were planted after the run in SetUp, so this start is the first to see them. The
  // request concerns only f2; what happens to the other objects is the work of the start-up sweep.
  auto r = run(kAdminLogin, {req("read_reference_pdf", {{"id", "f2"}})});
  EXPECT_TRUE(fs::exists(objects / (digest_of(good) + ".pdf")));
  EXPECT_TRUE(fs::exists(objects / (pinned + ".pdf")));
  EXPECT_FALSE(fs::exists(objects / (upper + ".pdf")));
  EXPECT_TRUE(fs::exists(objects / (upper_kept + ".pdf")));
  EXPECT_FALSE(fs::exists(objects / (unwanted + ".pdf")));
  EXPECT_FALSE(fs::exists(objects / "0f1e.tmp"));
  EXPECT_FALSE(fs::exists(objects / (damaged_digest + ".pdf")));
  int aside = 0;
  // The comparison adds 0 or 1 per entry. Only the prefix is checked, as the rest of the name is
  // not fixed here.
  for (const auto& e : fs::directory_iterator(objects))
    aside += e.path().filename().string().starts_with(damaged_digest + ".corrupt-");
  // Together with the check that the original name is gone, this shows a move: the damaged bytes
  // are kept, once, under another name.
  EXPECT_EQ(aside, 1);
  // The damaged copy is never served: the on-demand step finds no catalogue to fetch it again from.
  EXPECT_EQ(r.lines[0], error_line("Validation", "Mettez à jour le catalogue avant de télécharger ce PDF."));
}

}  // namespace

namespace {

TEST_F(LibraryIpc, AnAttachmentWhoseRowsFailLeavesNeitherRowsNorObject) {
  notice("d1", "e1", "v1");
  const std::string pdf = qv::test::plain_pdf(2);
  qv::test::write_all(dir / "notice.pdf", pdf);
  // Makes the step that raises the edition's revision fail. The trigger is stored in the database
  // file, so the program's own connection meets it too. ABORT undoes only the failing statement;
  // rows written earlier disappear only if the program rolls back its transaction.
  sql("CREATE TRIGGER refuse_edition BEFORE UPDATE ON reference_editions BEGIN SELECT RAISE(ABORT,'refus'); END");
  // Every argument is valid and the revision is current, so the trigger is the only thing that can
  // stop this attachment.
  auto r = run(kAdminLogin, {req("attach_reference_pdf", {{"edition", "e1"}, {"revision", 1},
                                                           {"path", (dir / "notice.pdf").string()}, {"reuse", false}})});
  EXPECT_EQ(r.replies[0]["error"]["code"], "Storage") << r.lines[0];
  // No file or history row may survive, whichever of them was written before the failing update.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_files"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM reference_history"), "0");
  // The object is named by the PDF's digest. No later start has swept the folder, so its absence
  // is due to the failed attachment and not to the clean-up at start-up.
  EXPECT_FALSE(fs::exists(db.parent_path() / "reference-objects" / (digest_of(pdf) + ".pdf")));
}

}  // namespace

}  // namespace unit_commands_references_library_ipc
