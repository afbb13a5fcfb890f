// The local catalogue import through the built program's ipc front: a batch imported then recognised, the
// documents and editions it installs, and the refusals that leave nothing behind.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/ipc_session.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_catalog_import_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::error_line;
using qv::test::req;
using qv::test::TempDir;

const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
// Repeats the third and fourth values of kAdmin; if the two drift apart, the login in import() no
// longer matches the account made in SetUp.
const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};

std::string validation(const std::string& message) { return error_line("Validation", message); }
// A refusal of one entry names it after the message: its place in the file, number and version, and path.
std::string of_entry(const std::string& message, int n, const std::string& named) {
  // The named part brings its own leading space: message "M.", n 3 and " : RT-2 A (p)" give "M.
  // Entrée 3 du catalogue : RT-2 A (p).".
  return message + " Entrée " + std::to_string(n) + " du catalogue" + named + ".";
}

// Gives a test its own profile and a catalogue folder, "lot", holding two valid PDFs. A test
// builds entries with entry(), wraps them with catalog(), sends them with import() and then reads
// the database through sql(). Imports within one test add up, since they run on the same profile.
class CatalogImportIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The account comes first: import() logs in with it, and the database looked up next must
    // exist by then. A failed assertion here keeps the test body from running.
    qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdmin}})});
    db = qv::test::find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
    folder = dir.path() / "lot";
    fs::create_directories(folder / "Lignes");
    pdf_a = qv::test::plain_pdf(2);
    pdf_b = qv::test::plain_pdf(3);
    // The two files differ on purpose in depth and in the case of their extension; both are
    // accepted by the successful import in the first test.
    std::ofstream(folder / "Lignes" / "RT-1.PDF", std::ios::binary) << pdf_a;
    std::ofstream(folder / "rt-2.pdf", std::ios::binary) << pdf_b;
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }
  json entry(const std::string& number, const std::string& version, const std::string& pdf, int pages,
             const std::string& path) {
    // The digest comes from the pdf argument, not from the file at path, and pages is taken as
    // given. A test can therefore describe one PDF while pointing at another.
    return {{"number", number}, {"title", "Titre " + number}, {"version", version}, {"versionDate", "2024-02-29"},
            {"kind", "document"}, {"category", "Signalisation"}, {"pages", pages},
            {"sha256", qv::sha256_hex(std::string_view(pdf))}, {"path", path}, {"notes", ""}};
  }
  // Writes the catalogue text and imports it: the reply line.
  std::string import(const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before the program reads it. Truncation keeps nothing of a longer earlier catalogue.
    std::ofstream(folder / "catalogue.json", std::ios::trunc) << text;
    auto r = qv::test::run_ipc(dir.path(), {req("login", kAdminLogin),
                                            req("import_reference_catalog", {{"path", (folder / "catalogue.json").string()}})});
    // Replies follow the order of the requests: index 0 answers the login, index 1 the import.
    return r.lines[1];
  }
  std::string import(const json& catalog) { return import(catalog.dump()); }
  json catalog(const std::vector<json>& entries) { return {{"schemaVersion", 1}, {"documents", entries}}; }

  TempDir dir;
  fs::path db, folder;
  std::string pdf_a, pdf_b;
};

TEST_F(CatalogImportIpc, BatchIsImportedOnceThenRecognisedAndInstalledAsNotices) {
  // Has the same PDF and path as the RT-2 entry, so the batch has three entries but two distinct
  // contents. That is not a duplicate entry, as the number and version differ.
  json rt1b = entry("RT-1", "B", pdf_b, 3, "rt-2.pdf");
  const json whole = catalog({entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF"), rt1b,
                              entry("RT-2", "A", pdf_b, 3, "a//./rt-2.pdf")});
  // The third entry's path walks a missing folder: refused, named, before anything is written.
  EXPECT_EQ(import(whole), validation(of_entry("Fichier introuvable : « " + (folder / "a" / "rt-2.pdf").string() +
                                                   " ». Vérifiez son emplacement, puis choisissez-le de nouveau.",
                                               3, " : RT-2 A (a//./rt-2.pdf)")));
  // The two entries ahead of the refused one were valid, yet they left no row either: a batch goes
  // in whole or not at all.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_files"), "0");

  // This path leads back to an existing file inside the folder, and it is still refused: the
  // \"..\" step is enough, wherever it ends up.
  const json good = catalog({entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF"), rt1b,
                             entry("RT-2", "A", pdf_b, 3, "Lignes/../rt-2.pdf")});
  EXPECT_EQ(import(good), validation(of_entry("Chaque PDF doit être situé dans le dossier du catalogue ou un sous-dossier.", 3,
                                              " : RT-2 A (Lignes/../rt-2.pdf)")));

  const json ok = catalog({entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF"), rt1b, entry("RT-2", "A", pdf_b, 3, "rt-2.pdf")});
  // Counts entries, not distinct PDFs: three are imported although two of them share their bytes.
  EXPECT_EQ(import(ok), R"({"ok":{"existing":0,"imported":3}})");
  // The same catalogue again adds nothing. The row counts below are taken after both runs, so they
  // would also show anything the second one had added.
  EXPECT_EQ(import(ok), R"({"ok":{"existing":3,"imported":0}})");
  // RT-1's two versions are two editions of one notice, named after its first file; RT-2 is a notice of its own.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_documents"), "2");
  // The inner query sorts the labels before they are joined, so the expected text does not hang on
  // row order.
  EXPECT_EQ(sql("SELECT group_concat(label,',') FROM (SELECT e.label FROM reference_editions e JOIN "
                "reference_documents d ON d.id=e.document_id WHERE d.number='RT-1' ORDER BY e.label)"),
            "A,B");
  EXPECT_EQ(sql("SELECT count(*) FROM reference_edition_files"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM reference_categories WHERE kind='tag' AND name='Signalisation'"), "1");
  // Two rows for three entries: the count matches the notices, not their editions.
  EXPECT_EQ(sql("SELECT count(*) FROM reference_classification"), "2");
  // Compared as exact text, so the order of the keys counts too. The provenance is not in the
  // catalogue entry; the import adds it.
  EXPECT_EQ(sql("SELECT metadata_json FROM reference_editions e JOIN reference_documents d ON d.id=e.document_id "
                "WHERE d.number='RT-2'"),
            R"({"coverVersion":"A","nature":"document","notes":"","provenance":"Catalogue local importé","versionDate":"2024-02-29"})");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='reference_imported'"), "3");
}

TEST_F(CatalogImportIpc, EntriesAndFilesAreRefusedWithTheirMessagesNamingTheEntry) {
  const std::string grammar = "Catalogue JSON invalide ou format non pris en charge.";
  const std::string count = "Le catalogue doit contenir de 1 à 100 documents, au format 1.";
  const std::string meta = "Métadonnées manquantes ou invalides.";
  const std::string kind = "Version, type ou empreinte du document invalide.";
  const std::string place = "Chaque PDF doit être situé dans le dossier du catalogue ou un sous-dossier.";
  auto with = [&](const std::string& key, const json& value) {
    // Starts from a valid entry and changes one key, so a refusal can be put down to that key. A
    // null value removes the key instead of sending a JSON null; a key the entry lacks is added.
    json e = entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF");
    if (value.is_null()) e.erase(key);
    else e[key] = value;
    return catalog({e});
  };
  // Stays a valid entry despite its name: the capitals go into digest alone, and the cases below
  // reuse this entry unchanged.
  json upper = entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF");
  std::string digest = upper["sha256"];
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  json as_array = json::array();
  for (const char* k : {"number", "title", "version", "versionDate", "kind", "category", "pages", "sha256", "path"})
    as_array.push_back(upper[k]);
  // The whole file's refusals name no entry; an entry's name its place, number, version and path, each on one
  // line (a blank number is left out, a line break in a path becomes a space).
  const std::string rt1 = " : RT-1 A (Lignes/RT-1.PDF)";
  // An entry of 0 stands for a refusal of the whole file, whose message is then expected without
  // the place and name.
  struct Case {
    std::string text;
    std::string message;
    int entry = 0;
    std::string named = "";
  };
  // Some cases also fix the order of the checks. 10,001 pages is refused as an invalid value,
  // while 3 gets as far as the comparison with the file's 2 pages. The last case is wrong in both
  // digest and page count, and the digest's message is expected, so the digest is compared first.
  // 2023-02-30 has the right shape but is no real day, unlike the leap day 2024-02-29 that entry()
  // uses.
  const std::vector<Case> cases = {
      {catalog({}).dump(), count},
      {json{{"schemaVersion", 2}, {"documents", {upper}}}.dump(), count},
      {with("extra", "x").dump(), grammar},
      {with("notes", nullptr).dump(), grammar},
      {catalog({as_array}).dump(), grammar},  // nine elements
      {R"({"schemaVersion":1,"documents":[)" + upper.dump() + "]} x", grammar},
      {with("pages", 0).dump(), kind, 1, rt1},
      {with("pages", 10'001).dump(), kind, 1, rt1},
      {with("sha256", digest).dump(), kind, 1, rt1},
      {with("kind", "Document").dump(), kind, 1, rt1},
      {with("title", "a\nb").dump(), meta, 1, rt1},
      {with("number", "   ").dump(), meta, 1, " (Lignes/RT-1.PDF)"},
      {with("path", "Lignes/RT-1\n.PDF").dump(), meta, 1, " : RT-1 A (Lignes/RT-1 .PDF)"},
      {with("versionDate", "2023-02-30").dump(), "La date de version doit être au format AAAA-MM-JJ.", 1, rt1},
      {with("path", "C:/x.pdf").dump(), place, 1, " : RT-1 A (C:/x.pdf)"},
      {with("path", "Lignes\\RT-1.PDF").dump(), place, 1, " : RT-1 A (Lignes\\RT-1.PDF)"},
      {with("path", "/etc/x.pdf").dump(), place, 1, " : RT-1 A (/etc/x.pdf)"},
      {with("path", "./RT-1.pdf").dump(), place, 1, " : RT-1 A (./RT-1.pdf)"},
      {with("path", "Lignes/RT-1.PDF.txt").dump(), place, 1, " : RT-1 A (Lignes/RT-1.PDF.txt)"},
      {with("pages", 3).dump(), "Le nombre de pages diffère du catalogue.", 1, rt1},
      {catalog({upper, upper}).dump(), "Le catalogue contient une entrée en double.", 2, rt1},
      {catalog({entry("RT-1", "A", pdf_b, 3, "Lignes/RT-1.PDF")}).dump(),
       "Le PDF ne correspond pas à l’empreinte du catalogue. Aucun document n’a été importé.", 1, rt1},
  };
  // The cases run one after another on the same database, so none may import anything; the count
  // after the loop checks this for the whole table.
  for (const auto& c : cases)
    EXPECT_EQ(import(c.text), validation(c.entry ? of_entry(c.message, c.entry, c.named) : c.message)) << c.text.substr(0, 200);
  EXPECT_EQ(sql("SELECT count(*) FROM reference_files"), "0");

  // A link inside the folder that leads out of it.
  fs::create_directories(dir.path() / "outside");
  // Holds the very bytes the entry describes, so digest and page count would match and the link's
  // target is the one reason left to refuse.
  std::ofstream(dir.path() / "outside" / "x.pdf", std::ios::binary) << pdf_a;
  fs::create_symlink(dir.path() / "outside" / "x.pdf", folder / "lien.pdf");
  EXPECT_EQ(import(catalog({entry("RT-1", "A", pdf_a, 2, "lien.pdf")})),
            validation(of_entry("Un lien de fichier sort du dossier autorisé.", 1, " : RT-1 A (lien.pdf)")));

  // Same name, other contents, in one batch (the second entry is named); then against a stored file.
  fs::create_directories(folder / "b");
  // The name compared is the last part of the path: this file sits in another folder and its entry
  // has another number, yet it clashes with Lignes/RT-1.PDF.
  std::ofstream(folder / "b" / "RT-1.PDF", std::ios::binary) << pdf_b;
  EXPECT_EQ(import(catalog({entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF"), entry("RT-9", "A", pdf_b, 3, "b/RT-1.PDF")})),
            validation(of_entry("Même nom et contenus différents dans le lot : import refusé.", 2, " : RT-9 A (b/RT-1.PDF)")));
  // Has to succeed before the next import, which holds a single entry and so can clash with
  // nothing but this stored file.
  EXPECT_EQ(import(catalog({entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF")})), R"({"ok":{"existing":0,"imported":1}})");
  EXPECT_EQ(import(catalog({entry("RT-9", "A", pdf_b, 3, "b/RT-1.PDF")})),
            validation(of_entry("Même nom, contenu différent : import refusé sans écrasement.", 1, " : RT-9 A (b/RT-1.PDF)")));
  // The bytes just refused go in under another file name, so the refusal came from the name and
  // not from the contents.
  EXPECT_EQ(import(catalog({entry("RT-8", "A", pdf_b, 3, "rt-2.pdf")})), R"({"ok":{"existing":0,"imported":1}})");
}

TEST_F(CatalogImportIpc, AFailedWriteLeavesNeitherRowsNorTheObjectsOfTheCall) {
  // A folder where the second PDF's object should be: the store refuses that entry after writing the first.
  fs::path objects;
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "data"))
    if (e.path().filename() == "reference-objects") objects = e.path();
  // When no objects folder is found under data, the test falls back to the place beside the
  // database and creates it itself with the next call.
  if (objects.empty()) objects = db.parent_path() / "reference-objects";
  // Takes the exact name, digest plus \".pdf\", that the second PDF's object would need.
  fs::create_directories(objects / (qv::sha256_hex(std::string_view(pdf_b)) + ".pdf"));
  const std::string object_a = qv::sha256_hex(std::string_view(pdf_a)) + ".pdf";

  // The order matters: pdf_a comes first so that its object is already written when the second
  // entry fails, which gives the call something to undo.
  const std::string reply =
      import(catalog({entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF"), entry("RT-2", "A", pdf_b, 3, "rt-2.pdf")}));
  EXPECT_NE(reply.find("\"error\""), std::string::npos) << reply;
  EXPECT_EQ(sql("SELECT count(*) FROM reference_files"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='reference_imported'"), "0");
  // Database rows can be rolled back, but a file has to be removed separately, hence this check
  // beside the two counts.
  EXPECT_FALSE(fs::exists(objects / object_a));
  // The refusal was the second entry's: the first alone goes through, its object kept.
  EXPECT_EQ(import(catalog({entry("RT-1", "A", pdf_a, 2, "Lignes/RT-1.PDF")})), R"({"ok":{"existing":0,"imported":1}})");
  // The blocking folder is still there, so it hindered pdf_b alone, and the failed call left
  // nothing that stops the same entry from being imported as new.
  EXPECT_TRUE(fs::exists(objects / object_a));
}

}  // namespace

}  // namespace unit_commands_references_catalog_import_ipc
