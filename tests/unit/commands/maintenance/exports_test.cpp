// The maintenance exports through the router, with a scripted dialog and a temporary folder.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/maintenance/exports.hpp"
#include "domain/helpers.hpp"
#include "platform/request_limits.hpp"
#include "router/router.hpp"
#include "support/file_size_limit.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_maintenance_exports {
namespace fs = std::filesystem;
using nlohmann::json;
namespace mt = qv::commands::maintenance;
using qv::platform::SaveDialogChoice;

namespace {

// The tests of this fixture name this project in their requests; GuardsRunBeforeAnyDialog puts its
// id in project_tombstones to make the same project unreachable.
const std::string kProject = "11111111-1111-4111-8111-111111111111";

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a text as the page sends them: a JSON array of numbers.
json numbers(std::string_view text) {
  // An explicit array keeps an empty text as []; a default json value would be null, which is not
  // a sequence.
  json a = json::array();
  // Going through unsigned char keeps bytes from 0x80 up positive. With a signed char they would
  // become negative numbers, which the command refuses as not being a u8.
  for (unsigned char c : text) a.push_back(c);
  return a;
}

// The default content starts with "%PDF-", so a test that only cares about names passes the
// content check. Workbook tests pass their own content, starting with "PK\x03\x04".
json pdf_file(const std::string& name, std::string_view content = "%PDF-1.7 fiche") {
  return {{"name", name}, {"bytes", numbers(content)}};
}

using qv::test::FileSizeLimit;

// Commands run through the router against a signed-in store, while the dialog answers from a
// script and records what it was asked. A test can therefore check the reply, the files in the
// folder, and whether a dialog was opened at all.
class Exports : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    // The fresh id gives each test a folder of its own, which the checks for an empty folder and
    // for an exact number of entries depend on.
    folder = fs::temp_directory_path() / ("qv-export-" + qv::new_id());
    fs::create_directories(folder);
    app.state = state.get();
    app.save_dialog = &dialog;
    // The app holds the address of the fixture's limits, so a test may change limits.export_bytes
    // between two calls and the next call sees the new value.
    app.limits = &limits;
  }
  void TearDown() override { fs::remove_all(folder); }

  // The reply text, or the failure: the AppError's message, or the argument error's text.
  std::string call(const std::string& command, const json& args) {
    // Successes and both kinds of failure come back as one plain string. A reply is JSON text, so
    // a saved path arrives in quotes and a cancelled dialog as null, whereas a failure is the bare
    // message.
    auto r = qv::router::call_blocking(app, command, args);
    if (r) return *r;
    if (const auto* e = std::get_if<qv::AppError>(&r.error())) return e->message();
    return std::get<std::string>(r.error());
  }
  // The files value is passed on untouched, which lets a test send an object, a wrong element or a
  // wrong byte where the command expects a list of files.
  std::string export_pdfs(const json& files) {
    return call("maintenance_export_pdfs", {{"projectId", kProject}, {"files", files}});
  }

  fs::path folder;
  qv::testing::ScriptedSaveDialog dialog;
  qv::platform::RequestLimits limits;
  qv::App app;
};

TEST_F(Exports, PdfsIntoAFolderKeepEverySheet) {
  // The one scripted answer serves the whole export: four sheets are written after a single folder
  // request.
  dialog.answer(SaveDialogChoice::chosen(folder));
  // The stream is a temporary that closes at the end of the statement, so the old file is complete
  // on disk before the export runs.
  std::ofstream(folder / "Poste 12.pdf") << "ancien";
  // "Poste 12" and "Poste 12.pdf" both lead to "Poste 12.pdf", which is taken, so they get (2) and
  // (3) in the order sent. The slash of "Poste/12" becomes an underscore, which gives another name
  // and keeps the file inside the folder.
  const std::string reply = export_pdfs(json::array({pdf_file("Poste 12", "%PDF-un"), pdf_file("Poste 12.pdf", "%PDF-deux"),
                                                     pdf_file("Poste/12", "%PDF-trois"), pdf_file("  ..Rapport: final?  ")}));
  EXPECT_EQ(reply, json({{"count", 4}, {"folder", folder.string()}}).dump());
  // An earlier file of the same name is kept: the new sheets are numbered beside it.
  EXPECT_EQ(read_file(folder / "Poste 12.pdf"), "ancien");
  EXPECT_EQ(read_file(folder / "Poste 12 (2).pdf"), "%PDF-un");
  EXPECT_EQ(read_file(folder / "Poste 12 (3).pdf"), "%PDF-deux");
  EXPECT_EQ(read_file(folder / "Poste_12.pdf"), "%PDF-trois");
  EXPECT_TRUE(fs::exists(folder / "Rapport_ final_.pdf"));
  // Five entries are the old file and the four new ones, so no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);

  const auto requests = dialog.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].folder);
  EXPECT_EQ(requests[0].title, "Dossier où enregistrer les fiches de maintenance");
}

TEST_F(Exports, CancelAndUnusableAnswers) {
  // No answer is scripted yet, and the dialog then acts as if it were closed: the three commands
  // reply null rather than an error.
  EXPECT_EQ(export_pdfs(json::array({pdf_file("a")})), "null");
  EXPECT_EQ(call("maintenance_save_pdf", {{"projectId", kProject}, {"pdf", numbers("%PDF-")}, {"fileName", "a"}}),
            "null");
  // The file is given here as a pair, name then bytes, which the command accepts as well as an
  // object.
  EXPECT_EQ(call("maintenance_save_xlsx", {{"projectId", kProject}, {"files", json::array({{"a", numbers("PK\x03\x04")}})}}),
            "null");
  EXPECT_TRUE(fs::is_empty(folder));
  dialog.answer(SaveDialogChoice::not_local());
  // The same unusable answer has two wordings: the export asks for a folder and names the folder,
  // the single save asks for a file and names the path.
  EXPECT_EQ(export_pdfs(json::array({pdf_file("a")})), "Dossier invalide.");
  EXPECT_EQ(call("maintenance_save_pdf", {{"projectId", kProject}, {"pdf", numbers("%PDF-")}, {"fileName", "a"}}),
            "Chemin invalide.");
  // Without a window nothing can be chosen: the headless dialog says so.
  app.save_dialog = nullptr;
  EXPECT_EQ(export_pdfs(json::array({pdf_file("a")})), qv::platform::kNoDialogMessage);
}

TEST_F(Exports, FailedWriteLeavesThePreviousFileByteIdentical) {
  dialog.answer(SaveDialogChoice::chosen(folder));
  const std::string previous(100, 'p');
  std::ofstream(folder / "Fiche.pdf") << previous;
  // 5,005 bytes against a limit of 1,000, so the write starts and fails partway, the case in which
  // a partial file could be left or an old one damaged.
  const std::string big = "%PDF-" + std::string(5000, 'x');
  {
    FileSizeLimit limit(1000);
    // "Fiche.pdf" is taken, so this write aims at a new numbered name; the final count of one
    // entry proves that its remains were removed.
    EXPECT_EQ(export_pdfs(json::array({pdf_file("Fiche", big)})), "Écriture d’un PDF impossible dans ce dossier.");
    // The existing file is now the chosen target itself, so the next two saves would replace it if
    // they succeeded.
    dialog.answer(SaveDialogChoice::chosen(folder / "Fiche.pdf"));
    EXPECT_EQ(call("maintenance_save_pdf", {{"projectId", kProject}, {"pdf", numbers(big)}, {"fileName", "Fiche"}}),
              "Écriture du PDF impossible.");
    // The length 4 is given explicitly, so the signature is taken by count and not up to a
    // terminator.
    const std::string workbook = std::string("PK\x03\x04", 4) + std::string(5000, 'x');
    EXPECT_EQ(call("maintenance_save_xlsx",
                   {{"projectId", kProject}, {"files", json::array({{{"name", "Fiche"}, {"bytes", numbers(workbook)}}})}}),
              "Écriture du classeur impossible.");
  }
  // The limit's block has ended. The old 100 bytes must be intact after three failed writes, two
  // of them aimed at this very path.
  EXPECT_EQ(read_file(folder / "Fiche.pdf"), previous);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Exports, WorkbooksAndSinglePdf) {
  // The chosen path has no extension on purpose: the first workbook is written exactly there, with
  // no ".xlsx" added.
  dialog.answer(SaveDialogChoice::chosen(folder / "Choisi"));
  const std::string wb = "PK\x03\x04";
  // The first file goes to the chosen path and the others beside it under their own names.
  // "Plan.PDF" becomes "Plan.PDF.xlsx" because only a lower-case ".pdf" is taken off.
  const json files = json::array({{{"name", "Plan.pdf"}, {"bytes", numbers(wb + "1")}},
                                  {{"name", "Plan.PDF"}, {"bytes", numbers(wb + "2")}},
                                  json::array({"Relevés", numbers(wb + "3")})});
  EXPECT_EQ(call("maintenance_save_xlsx", {{"projectId", kProject}, {"files", files}}),
            json((folder / "Choisi").string()).dump());
  EXPECT_EQ(read_file(folder / "Choisi"), wb + "1");
  EXPECT_EQ(read_file(folder / "Plan.PDF.xlsx"), wb + "2");
  EXPECT_EQ(read_file(folder / "Relevés.xlsx"), wb + "3");
  auto requests = dialog.requests();
  // Three workbooks, one dialog: its proposed name comes from the first file, "Plan.pdf" turned
  // into "Plan.xlsx".
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Enregistrer la fiche de maintenance (Excel)");
  EXPECT_EQ(requests[0].filter_name, "Classeur Excel");
  EXPECT_EQ(requests[0].extensions, std::vector<std::string>{"xlsx"});
  EXPECT_EQ(requests[0].proposed_name, "Plan.xlsx");
  EXPECT_FALSE(requests[0].folder);

  dialog.answer(SaveDialogChoice::chosen(folder / "fiche.pdf"));
  // A blank file name falls back to the default title, but only as the proposal shown in the
  // dialog; the file is written where the user chose.
  EXPECT_EQ(call("maintenance_save_pdf", {{"projectId", kProject}, {"pdf", numbers("%PDF-")}, {"fileName", "   "}}),
            json((folder / "fiche.pdf").string()).dump());
  EXPECT_EQ(read_file(folder / "fiche.pdf"), "%PDF-");
  requests = dialog.requests();
  EXPECT_EQ(requests.back().title, "Enregistrer la fiche de maintenance");
  EXPECT_EQ(requests.back().filter_name, "Document PDF");
  EXPECT_EQ(requests.back().proposed_name, "Fiche de maintenance.pdf");
}

TEST_F(Exports, ContentIsCheckedBeforeTheGuardsAndTheDialog) {
  // With nobody signed in the guards refuse valid content, so a row that answers with a content
  // message proves that the content was checked first.
  sign_out();
  // If a dialog did open, this answer would let files be written, and the empty folder check at
  // the end would fail.
  dialog.answer(SaveDialogChoice::chosen(folder));
  json many = json::array();
  // 2,001 files is one more than the accepted number. Each is a pair holding a binary value, which
  // the command takes like an array of numbers.
  for (int i = 0; i < 2001; ++i) many.push_back(json::array({"f", json::binary({'%', 'P', 'D', 'F', '-'})}));
  // 80 MiB is 80 x 1,048,576 = 83,886,080 bytes, so this is one byte too many. It starts with
  // "%PDF-" below so that its size alone is at fault.
  std::vector<std::uint8_t> too_big(83'886'081, 'x');
  std::copy_n("%PDF-", 5, too_big.begin());
  // A PDF of exactly 80 MiB is one the guards see.
  std::vector<std::uint8_t> at_limit(too_big.begin(), too_big.end() - 1);
  struct Row {
    std::string command;
    json args;
    std::string message;
  };
  // Among the refused rows, "%PDF" lacks the dash, "%PDF+" in the second file rejects the whole
  // list, and "PK\x03" is one byte short. Five workbooks are refused although each one is valid.
  const std::vector<Row> rows = {
      {"maintenance_export_pdfs", {{"files", json::array()}}, "Aucune fiche de maintenance à enregistrer."},
      {"maintenance_export_pdfs", {{"files", many}}, "Aucune fiche de maintenance à enregistrer."},
      {"maintenance_export_pdfs", {{"files", json::array({pdf_file("a", "%PDF")})}}, "PDF de fiche de maintenance invalide."},
      {"maintenance_export_pdfs", {{"files", json::array({pdf_file("a"), pdf_file("b", "%PDF+")})}},
       "PDF de fiche de maintenance invalide."},
      {"maintenance_save_pdf", {{"pdf", json::binary(too_big)}, {"fileName", "a"}}, "PDF de fiche de maintenance invalide."},
      {"maintenance_save_pdf", {{"pdf", json::binary(std::move(at_limit))}, {"fileName", "a"}},
       "Session verrouillée. Connectez-vous pour continuer."},
      {"maintenance_save_xlsx", {{"files", json::array({pdf_file("a", "PK\x03")})}},
       "Classeur Excel de fiche de maintenance invalide."},
      {"maintenance_save_xlsx", {{"files", json::array()}}, "Classeur Excel de fiche de maintenance invalide."},
      {"maintenance_save_xlsx",
       {{"files", json::array({pdf_file("1", "PK\x03\x04"), pdf_file("2", "PK\x03\x04"), pdf_file("3", "PK\x03\x04"),
                               pdf_file("4", "PK\x03\x04"), pdf_file("5", "PK\x03\x04")})}},
       "Classeur Excel de fiche de maintenance invalide."},
      // Valid content reaches the guards: nobody is signed in.
      {"maintenance_export_pdfs", {{"files", json::array({pdf_file("a", "%PDF-")})}},
       "Session verrouillée. Connectez-vous pour continuer."},
  };
  // Each row is copied because the project id is added to its arguments, and the table is const.
  for (auto row : rows) {
    row.args["projectId"] = kProject;
    // The dump is cut to 200 characters since some rows hold tens of megabytes; it is built only
    // when the check fails.
    EXPECT_EQ(call(row.command, row.args), row.message) << row.command << " " << row.args.dump().substr(0, 200);
  }
  EXPECT_TRUE(dialog.requests().empty());
  EXPECT_TRUE(fs::is_empty(folder));
  // 2,000 are accepted: the dialog opens (and is closed here, which writes nothing).
  many.erase(many.begin());
  sign_in("technician");
  dialog.answer(SaveDialogChoice::cancelled());
  EXPECT_EQ(export_pdfs(many), "null");
  EXPECT_EQ(dialog.requests().size(), 1u);
}

TEST_F(Exports, GuardsRunBeforeAnyDialog) {
  dialog.answer(SaveDialogChoice::chosen(folder));
  const json files = json::array({pdf_file("a")});
  // The tombstone makes the project unreachable while the user stays signed in, so it is the
  // project check that refuses.
  ASSERT_TRUE(db->execute("INSERT INTO project_tombstones VALUES(?1)", kProject));
  EXPECT_EQ(export_pdfs(files),
            "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
            "conservées.");
  process.pause_writes();
  // The tombstone is still there, yet the answer is now the suspension: paused writes are checked
  // before access to the project.
  EXPECT_EQ(export_pdfs(files), "Mise à jour en préparation. Les écritures sont temporairement suspendues.");
  process.resume_writes();
  EXPECT_TRUE(dialog.requests().empty());
  // The store is free again once the guards answered.
  EXPECT_TRUE(state->store.lock());
}

TEST_F(Exports, ExportTotalIsCappedBySetting) {
  dialog.answer(SaveDialogChoice::chosen(folder));
  limits.export_bytes = 20;
  // Each file has 11 bytes and would fit the cap of 20 alone; their total of 22 does not. The cap
  // applies to the whole export.
  const json files = json::array({pdf_file("a", "%PDF-123456"), pdf_file("b", "%PDF-123456")});
  EXPECT_EQ(export_pdfs(files), mt::export_too_large_message(20));
  EXPECT_EQ(mt::export_too_large_message(20), "Export trop volumineux : 20 octets au plus par enregistrement. "
                                              "Enregistrez les fiches en plusieurs fois.");
  // 256 << 20 is 268,435,456 bytes, shown as 256 Mio, while the small cap of 20 is shown in plain
  // bytes.
  EXPECT_EQ(mt::export_too_large_message(std::size_t{256} << 20),
            "Export trop volumineux : 256 Mio au plus par enregistrement. Enregistrez les fiches en plusieurs fois.");
  EXPECT_TRUE(fs::is_empty(folder));
  // A total equal to the cap is accepted: 22 bytes under a cap of 22.
  limits.export_bytes = 22;
  EXPECT_EQ(export_pdfs(files), json({{"count", 2}, {"folder", folder.string()}}).dump());
}

TEST_F(Exports, FileArgumentsAsObjectsOrPairs) {
  dialog.answer(SaveDialogChoice::chosen(folder));
  const std::string prefix = "invalid args `files` for command `maintenance_export_pdfs`: ";
  struct Row {
    json files;
    std::string answer;  // the reply, or the argument error after its prefix
  };
  // 37, 80, 68, 70, 45 are the bytes of "%PDF-". An unknown member such as "autre" is ignored,
  // while a pair must have exactly two elements and each byte must be an integer from 0 to 255.
  const std::vector<Row> rows = {
      {json::array({json::array({"a", {37, 80, 68, 70, 45}})}), ""},
      {json::array({{{"name", "a"}, {"bytes", {37, 80, 68, 70, 45}}, {"autre", 1}}}), ""},
      {json::array({json::array({"a"})}), "invalid length 1, expected struct PdfFile with 2 elements"},
      {json::array({json::array({"a", {37, 80, 68, 70, 45}, 1})}),
       "invalid length 3, expected struct PdfFile with 2 elements"},
      {json::array({"a"}), "invalid type: string \"a\", expected struct PdfFile"},
      {json::array({{{"name", "a"}, {"bytes", "JVBERi0="}}}), "invalid type: string \"JVBERi0=\", expected a sequence"},
      {json::array({{{"name", "a"}, {"bytes", {37, 80, 68, 70, 256}}}}), "invalid value: integer `256`, expected u8"},
      {json::array({{{"name", "a"}, {"bytes", {37, 80, 68, 70, -1}}}}), "invalid value: integer `-1`, expected u8"},
      {json::array({{{"name", "a"}, {"bytes", {37, 80, 68, 70, 4.5}}}}),
       "invalid type: floating point `4.5`, expected u8"},
      {json::array({{{"bytes", {37, 80, 68, 70, 45}}}}), "missing field `name`"},
      {json::array({{{"name", 3}, {"bytes", {37}}}}), "invalid type: integer `3`, expected a string"},
      {json::object(), "invalid type: map, expected a sequence"},
  };
  for (const auto& row : rows) {
    const std::string r = export_pdfs(row.files);
    // An empty answer marks a row that must succeed. Both such rows are named "a", and the second
    // is still written because taken names are numbered.
    if (row.answer.empty()) {
      EXPECT_EQ(r, json({{"count", 1}, {"folder", folder.string()}}).dump()) << row.files.dump();
    } else {
      EXPECT_EQ(r, prefix + row.answer) << row.files.dump();
    }
  }
  // The text "%PDF-" would hold the right bytes, but a string is refused where a sequence of
  // numbers is expected.
  EXPECT_EQ(call("maintenance_save_pdf", {{"projectId", kProject}, {"pdf", "%PDF-"}, {"fileName", "a"}}),
            "invalid args `pdf` for command `maintenance_save_pdf`: invalid type: string \"%PDF-\", expected a sequence");
}

// "é" takes two bytes in UTF-8, so n of them make 2n bytes. That separates the limit counted in
// characters from the one counted in bytes.
std::string accents(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "é";
  return out;
}

TEST(ExportFileNames, PdfAndWorkbookRules) {
  // Worked case for accents(200): 150 characters are 300 bytes, and with ".pdf" 304, over 255. 125
  // accents give 250 + 4 = 254, whereas 126 would give 256. In "../../etc/passwd" the leading dots
  // go first, then each slash becomes an underscore.
  const std::vector<std::pair<std::string, std::string>> pdf = {
      {"  ..Rapport: final?  ", "Rapport_ final_.pdf"},
      {"...", "Fiche de maintenance.pdf"},
      {"", "Fiche de maintenance.pdf"},
      // The first 150 characters, then ".pdf"; a name still over 255 bytes is cut before its extension, on a
      // character boundary.
      {std::string(200, 'a'), std::string(150, 'a') + ".pdf"},
      {std::string(300, 'a'), std::string(150, 'a') + ".pdf"},
      {std::string(149, 'a') + "éé", std::string(149, 'a') + "é.pdf"},
      {accents(200), accents(125) + ".pdf"},
      {"Relevé d’Évry : poste 2", "Relevé d’Évry _ poste 2.pdf"},
      {"Plan.PDF", "Plan.PDF"},
      {"Plan.pdf", "Plan.pdf"},
      {"a/b\\c\x01|d\u0085e", "a_b_c__d_e.pdf"},
      {"../../etc/passwd", "_.._etc_passwd.pdf"},
  };
  for (const auto& [in, out] : pdf) EXPECT_EQ(mt::maintenance_pdf_file_name(in), out) << in;
  // A lower-case ".pdf" is replaced and ".PDF" is kept as part of the name, but ".XLSX" is
  // recognised in either case and written back in lower case.
  const std::vector<std::pair<std::string, std::string>> xlsx = {
      {"Poste 12", "Poste 12.xlsx"},
      {"Poste 12.pdf", "Poste 12.xlsx"},
      {"Poste 12.PDF", "Poste 12.PDF.xlsx"},
      {"Poste 12.xlsx", "Poste 12.xlsx"},
      {"Poste 12.XLSX", "Poste 12.xlsx"},
      {"", "Fiche de maintenance.xlsx"},
  };
  for (const auto& [in, out] : xlsx) EXPECT_EQ(mt::maintenance_xlsx_file_name(in), out) << in;
}

}  // namespace

}  // namespace unit_commands_maintenance_exports
