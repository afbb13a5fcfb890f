// One rule for every file name the program proposes in a save dialog or writes into the folder a user chose,
// held against every command that takes the name from the page (or from a record the page wrote): a name
// with a line break, slashes, backslashes, a right-to-left override, line and paragraph separators, zero-width
// characters and 300 two-byte characters comes out as one path component without a control, format or
// separator character, cut on a character boundary within 255 bytes. And every one of them, when the chosen folder
// cannot take the file (read-only, or on a full disk), says so after its own text.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/file_name.hpp"
#include "domain/text.hpp"
#include "platform/dialogs.hpp"
#include "router/router.hpp"
#include "support/ipc_in_process.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritable_folder.hpp"

namespace unit_commands_gates_proposed_names {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The same bytes serve twice: as the byte array the commands receive, and as the file on disk that
// management_import reads in SetUp.
const std::string kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

// Every proposal is recorded; a file request is answered with the proposed name in the export folder, a
// folder request with the folder, as `serve --export-dir` answers them.
class RecordingDialog final : public qv::platform::SaveDialog {
 public:
  explicit RecordingDialog(fs::path folder) : folder_(std::move(folder)) {}
  // Returns a copy made under the lock, so a test can walk the list without holding the mutex even
  // if choose() appends meanwhile.
  std::vector<std::string> proposals() const {
    std::lock_guard lock(mutex_);
    return proposals_;
  }

 protected:
  qv::Result<qv::platform::SaveDialogChoice> choose(const qv::platform::SaveDialogRequest& request) override {
    // A folder request returns before anything is recorded, so for such a command a test learns
    // its file names only from the folder itself. folder_ is set once in the constructor and needs
    // no lock.
    if (request.folder) return qv::platform::SaveDialogChoice::chosen(folder_);
    std::lock_guard lock(mutex_);
    proposals_.push_back(request.proposed_name);
    // The name is joined as it came, not cleaned here: one with a slash would lead into a
    // subfolder, and an absolute one would replace folder_ altogether. That keeps a bad proposal
    // visible to the tests.
    return qv::platform::SaveDialogChoice::chosen(folder_ / request.proposed_name);
  }

 private:
  fs::path folder_;
  // Mutable so that the const proposals() can lock it; it guards proposals_ only.
  mutable std::mutex mutex_;
  std::vector<std::string> proposals_;
};

// What the rule promises of a name; empty when it holds.
std::string breaks_the_rule(const std::string& name) {
  if (name.empty()) return "empty";
  // size() counts bytes, not characters: 300 two-byte characters are 600 bytes and break the
  // limit.
  if (name.size() > qv::kMaxFileNameBytes) return std::to_string(name.size()) + " bytes";
  // Checked before the loop below, which reads byte pairs and relies on the sequences being well
  // formed.
  if (!qv::text::is_valid_utf8(name)) return "not UTF-8";
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, the bytes of "é" (c3 a9) are negative and would pass for control
    // characters under c < 0x20; the cast prevents that.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return "control character at " + std::to_string(i);
    // In valid UTF-8, c2 is a lead byte followed by 80 to bf. A second byte up to 9f is therefore
    // U+0080 to U+009F, while a no-break space (c2 a0) passes.
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f) return "C1 control";
    // Comparing single bytes is enough, because no byte of a multi-byte UTF-8 character is below
    // 0x80 and so none can equal a slash or backslash.
    if (c == '/' || c == '\\') return "separator at " + std::to_string(i);
  }
  // Only the whole name counts: "..." is an ordinary file name and passes.
  if (name == "." || name == "..") return "a folder's name";
  // The format and separator characters the hostile names hold.
  for (const char* hidden : {"\u202e", "\u2066", "\u2028", "\u2029", "\u200b", "\ufeff", "\u00ad"}) {
    if (name.find(hidden) != std::string::npos) return "format or separator character";
  }
  return "";
}

// Right-to-left override ("\u202egpj.pdf" shows as "fdp.jpg"), isolate, line and paragraph separators,
// zero-width space, byte order mark, soft hyphen.
const std::string kHidden = "\u202egpj\u2066\u2028\u2029\u200b\ufeff\u00ad";

// Gives 600 bytes in two-byte steps, so a cut at an odd limit such as 255 falls inside a character
// unless the code steps back to 254.
std::string long_accents() {
  std::string out;
  for (int i = 0; i < 300; ++i) out += "é";
  return out;
}

// Turns bytes into a JSON array of numbers, "%P" becoming [37,80]. Without the unsigned cast, a
// byte above 7f would be stored as a negative number where char is signed.
json byte_array(const std::string& bytes) {
  json out = json::array();
  for (char c : bytes) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// Builds the book that SetUp hands to cahier_vt_create: the fixture with its reserves, records and
// installation cells emptied, and a fixed number and indice in the header.
json vt_book() {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream text;
  text << in.rdbuf();
  // A missing fixture leaves the text empty, and parse then throws, so the setup stops here
  // instead of going on with an empty book.
  json b = json::parse(text.str());
  b["reserves"] = json::array();
  for (auto& f : b["fiches"]) {
    f["records"] = json::object();
    if (f.contains("installations"))
      for (auto& row : f["installations"]) row["cells"] = json::object();
  }
  b["header"]["number"] = "12";
  b["header"]["indice"] = "A";
  return b;
}

// Runs real commands through the router against an in-process program, with RecordingDialog
// standing in for the user. Each test gets a new instance, so the project, the export folder and
// the recorded proposals start afresh. The members depend on their declaration order: disk needs
// disk_home, out needs ipc, and dialog needs out.
class ProposedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on a program
    // that did not start.
    ASSERT_TRUE(ipc.ready());
    // The folder has to exist before any test lists it, since directory_iterator throws on a
    // missing path.
    fs::create_directories(out);
    ipc.app.save_dialog = &dialog;
    ok("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
    project = ok("save_project", {{"input", {{"name", "Gare"}, {"number", "N-1"}, {"status", "active"},
                                             {"details", json::object()}}}})
                  .get<std::string>();
    // Written straight to the tables, with the project's id spliced into the text, so the project
    // must have been saved first.
    sql("INSERT INTO sites VALUES('s1','" + project + "','{}',1,'t','t');"
        "INSERT INTO installations VALUES('44444444-4444-4444-8444-444444444444','" + project +
        "','s1','{\"name\":\"PN 4\"}',1,'t','t')");
    // The register is named after the project's number.
    sql("UPDATE projects SET number='N\n1/2\\3" + long_accents() + "' WHERE id='" + project + "'");
    // When a command fails, ok() returns null and at("id") throws on it, so the setup ends here
    // rather than leaving an empty id for the tests to use.
    book = ok("cahier_vt_create", {{"projectId", project}, {"cahier", vt_book()}}).at("id");
    fa = ok("fa_save", {{"projectId", project},
                        {"expectedRevision", 0},
                        {"fa", {{"number", 0}, {"status", "a_envoyer"}, {"origin", "VT"}, {"poste", "PRS 12"},
                                {"subject", "Relais"}, {"blocking", true}, {"createdBy", "x"}, {"createdAt", "y"}}}})
             .at("id");
    // The source lies beside the export folder, not in it, so the tests that count or list
    // exported files do not meet it.
    const fs::path source = ipc.home() / "note.pdf";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before
    // management_import opens the file.
    std::ofstream(source, std::ios::binary) << kPdf;
    // Keeps the hash of the document's first version, by which management_download later asks for
    // the same file.
    file_hash = ok("management_import", {{"projectId", project}, {"sectionCode", "105.02"}, {"path", source.string()}})
                    .at("document")
                    .at("versions")
                    .at(0)
                    .at("hash");
  }
  // The program holds a plain pointer, and dialog, declared after ipc, is destroyed before it.
  // Clearing the pointer keeps the program from reaching a dead dialog, including the local one of
  // the full-disk test.
  void TearDown() override { ipc.app.save_dialog = nullptr; }

  // Calls one command and waits for its answer. A failure is reported with the command's name and
  // error and gives null, as does a command that answers null; tests that need a saved file
  // therefore check is_null() as well.
  json ok(const std::string& name, const json& args) {
    auto r = qv::router::call_blocking(ipc.app, name, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qv::router::failure_json(r.error()));
    return r ? json::parse(*r) : json();
  }
  // Works on the program's own connection and holds the store's lock until the batch is done. It
  // returns void because the ASSERT macros need that, and they leave this function only, not its
  // caller.
  void sql(const std::string& text) {
    auto lock = ipc.app.state->store.lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE((*lock)->connection->execute_batch(text)) << text;
  }

  // A small disk of the test's own, made before the program's threads so that they see it too.
  qv::test::TempDir disk_home{"exports-disk"};
  // Four mebibytes, small enough to fill quickly. Members are destroyed in reverse order, so the
  // disk goes before the folder that holds it.
  qv::test::SmallDisk disk{disk_home.path() / "disk", 4 * 1024 * 1024};
  qv::test::InProcessIpc ipc;
  fs::path out = ipc.home() / "exports";
  RecordingDialog dialog{out};
  std::string project, book, fa, file_hash;
};

TEST_F(ProposedNames, EveryCommandProposesAndWritesNamesByTheOneRule) {
  // 12 bytes of text and separators, 23 of kHidden and 600 of accents make 635 bytes before any
  // extension, so each name has to be both cleaned and cut.
  const std::string hostile = "Rapport\n/..\\" + kHidden + long_accents();
  const json pdf = byte_array(kPdf);
  // The character literals are stored as numbers (80 and 75), like the bytes of a real file sent
  // by the page.
  const json xlsx = json::array({'P', 'K', 3, 4, 0, 0});
  struct Case {
    std::string command;
    json args;
  };
  // The name travels under a different key from command to command, and geo_export takes it as the
  // last part of a path. fa_export_excel sends none: its hostile text is the project number set in
  // SetUp. The file lists add a name without extension and a bare "..".
  const std::vector<Case> cases = {
      {"planning_save_file", {{"projectId", project}, {"bytes", pdf}, {"fileName", hostile + ".pdf"}}},
      {"geo_export", {{"projectId", project}, {"path", "dossier/" + hostile + ".pdf"}, {"bytes", pdf}}},
      {"battery_test_save_file", {{"projectId", project}, {"bytes", pdf}, {"fileNameHint", hostile}}},
      {"safety_save_pdf", {{"projectId", project}, {"pdf", pdf}, {"fileName", hostile + ".pdf"}}},
      {"fa_save_pdf", {{"id", fa}, {"pdf", pdf}, {"fileName", hostile + ".pdf"}}},
      {"fa_export_excel", {{"projectId", project}}},
      {"maintenance_save_pdf", {{"projectId", project}, {"pdf", pdf}, {"fileName", hostile + ".pdf"}}},
      {"maintenance_save_xlsx",
       {{"projectId", project},
        {"files", json::array({{{"name", hostile + ".xlsx"}, {"bytes", xlsx}}, {{"name", hostile}, {"bytes", xlsx}}})}}},
      {"maintenance_export_pdfs",
       {{"projectId", project}, {"files", json::array({{{"name", hostile}, {"bytes", pdf}}, {{"name", ".."}, {"bytes", pdf}}})}}},
      {"cable_save_pdf", {{"projectId", project}, {"pdf", pdf}, {"fileName", hostile + ".pdf"}}},
      {"cable_export_pdfs", {{"projectId", project}, {"files", json::array({{{"name", hostile}, {"bytes", pdf}}})}}},
      {"cahier_vt_save_excel", {{"cahierId", book}, {"bytes", xlsx}, {"fileName", hostile + ".xlsx"}}},
      {"cahier_vt_save_pdf", {{"cahierId", book}, {"bytes", pdf}, {"fileName", hostile + ".pdf"}}},
      {"management_download", {{"projectId", project}, {"hash", file_hash}, {"fileName", hostile + ".pdf"}}},
      {"work_sheet_save_file", {{"projectId", project}, {"bytes", pdf}, {"fileNameHint", hostile}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Remembers how many proposals the earlier commands left, so that only the new ones are judged
    // below.
    const std::size_t before = dialog.proposals().size();
    // Each command writes into an empty folder: a name the one before wrote would be replaced, not added.
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    const json answer = ok(c.command, c.args);
    EXPECT_FALSE(answer.is_null()) << "nothing saved";
    const auto proposals = dialog.proposals();
    // For a command that asks for a folder this loop has nothing to look at; the check of the
    // files on disk covers it.
    for (std::size_t i = before; i < proposals.size(); ++i) EXPECT_EQ(breaks_the_rule(proposals[i]), "") << proposals[i];
    std::size_t files_after = 0;
    for (const auto& e : fs::directory_iterator(out)) {
      ++files_after;
      EXPECT_EQ(breaks_the_rule(e.path().filename().string()), "") << e.path();
    }
    // Without this count, a command that wrote nothing would pass, as the loop above would have no
    // name to reject.
    EXPECT_GT(files_after, 0u) << "no file written";
  }
  // Nothing was written anywhere but in the chosen folder.
  for (const auto& e : fs::recursive_directory_iterator(out)) EXPECT_FALSE(fs::is_directory(e.path())) << e.path();
}

TEST_F(ProposedNames, PlanningAndPlanExportsNameNoHiddenFileNoFolderAndNothingBlank) {
  const json pdf = byte_array(kPdf);
  struct Case {
    std::string command;
    std::string name;
    std::string written;
  };
  // The expected names show where the two commands differ: planning_save_file turns ".pdf" into
  // "pdf" and keeps "planning.txt", while geo_export turns "dossier/.pdf" into "pdf.pdf", dropping
  // the folder and ending in the extension. A name left blank, even by a line separator between
  // spaces, becomes "Planning.pdf".
  const std::vector<Case> cases = {
      {"planning_save_file", "..", "Planning.pdf"},
      {"planning_save_file", ".pdf", "pdf"},
      {"planning_save_file", " ", "Planning.pdf"},
      {"planning_save_file", " \u2028 ", "Planning.pdf"},
      {"planning_save_file", "\u202egpj.pdf", "_gpj.pdf"},
      {"planning_save_file", "planning.txt", "planning.txt"},
      {"geo_export", "dossier/.pdf", "pdf.pdf"},
      {"geo_export", "dossier/ ..pdf", "pdf.pdf"},
      {"geo_export", "dossier/\u202egpj.pdf", "_gpj.pdf"},
      {"geo_export", "Plan\u2029 du poste.pdf", "Plan_ du poste.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " «" + c.name + "»");
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    const json args = c.command == "geo_export"
                          ? json{{"projectId", project}, {"path", c.name}, {"bytes", pdf}}
                          : json{{"projectId", project}, {"bytes", pdf}, {"fileName", c.name}};
    EXPECT_FALSE(ok(c.command, args).is_null());
    // The last proposal is this command's own, as a file request records exactly one name.
    EXPECT_EQ(dialog.proposals().back(), c.written);
    EXPECT_TRUE(fs::is_regular_file(out / c.written));
    // Exactly one entry: neither a second file nor a folder such as "dossier" was left beside the
    // expected one.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(out), fs::directory_iterator())), 1u);
  }
}

TEST_F(ProposedNames, DocumentNamesKeepTheirFirst150CharactersAndThenFitIn255Bytes) {
  // Both limits hold: the first 150 characters of the page's name, then the disk's 255 bytes, the extension
  // kept whole. 200 letters give 150 letters and ".pdf"; 200 two-byte letters give 150 of them (300 bytes),
  // then 125 (250 bytes) and ".pdf". The planning keeps the name as sent, cut to 150 characters, so its
  // extension goes with the cut.
  const json pdf = byte_array(kPdf);
  const std::string letters(200, 'a');
  std::string accents, kept_accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  // 125 letters take 250 bytes and ".pdf" makes 254; one more letter would give 256, over the
  // limit.
  for (int i = 0; i < 125; ++i) kept_accents += "é";
  // Puts the name under the key each command reads. A command not listed falls through to the last
  // form, a list of files, so one with another shape needs its own branch.
  const auto by_name = [&](const std::string& command, const std::string& name) -> json {
    if (command == "battery_test_save_file" || command == "work_sheet_save_file")
      return {{"projectId", project}, {"bytes", pdf}, {"fileNameHint", name}};
    if (command == "safety_save_pdf" || command == "maintenance_save_pdf" || command == "cable_save_pdf")
      return {{"projectId", project}, {"pdf", pdf}, {"fileName", name}};
    if (command == "planning_save_file") return {{"projectId", project}, {"bytes", pdf}, {"fileName", name}};
    return {{"projectId", project}, {"files", json::array({{{"name", name}, {"bytes", pdf}}})}};
  };
  struct Case {
    std::string name, written;
  };
  // In the second case 146 letters and ".pdf" make exactly 150 characters: the cut removes the 50
  // trailing letters, and the extension it leaves must not be added twice.
  const std::vector<Case> document_cases = {
      {letters, std::string(150, 'a') + ".pdf"},
      {std::string(146, 'a') + ".pdf" + std::string(50, 'x'), std::string(146, 'a') + ".pdf"},
      {accents, kept_accents + ".pdf"},
  };
  for (const std::string command : {"battery_test_save_file", "safety_save_pdf", "maintenance_save_pdf",
                                    "maintenance_export_pdfs", "cable_save_pdf", "cable_export_pdfs",
                                    "work_sheet_save_file"}) {
    for (const auto& c : document_cases) {
      SCOPED_TRACE(command + " " + std::to_string(c.name.size()) + " bytes");
      for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
      EXPECT_FALSE(ok(command, by_name(command, c.name)).is_null());
      EXPECT_TRUE(fs::is_regular_file(out / c.written));
      // A folder request records no proposal, so for the export commands back() could be a name
      // left by an earlier call. Only their file on disk is compared.
      if (command.find("export") == std::string::npos) {
        EXPECT_EQ(dialog.proposals().back(), c.written);
      }
    }
  }
  for (const auto& c : std::vector<Case>{{letters + ".pdf", std::string(150, 'a')},
                                         {std::string(146, 'a') + ".pdf" + letters, std::string(146, 'a') + ".pdf"}}) {
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
    EXPECT_FALSE(ok("planning_save_file", by_name("planning_save_file", c.name)).is_null());
    EXPECT_EQ(dialog.proposals().back(), c.written);
  }
}

// A folder that cannot take the file, read-only or on a full disk: every export answers its own text, then the cause
// (the errno of the failed write is not shown), and leaves nothing there.
TEST_F(ProposedNames, EveryExportSaysWhyTheChosenFolderCannotTakeItsFile) {
  const json pdf = byte_array(kPdf);
  const json xlsx = json::array({'P', 'K', 3, 4, 0, 0});
  const json ite_inputs = {{"projectId", project}, {"zone", "Z1"}, {"line", "Ligne 1"}, {"post", "Poste A"},
                           {"electrification", "1,5KV"}, {"mounting", "Ligne"}, {"technology", "Birail"},
                           {"frequency", "F2"}, {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
                           {"length", "40"}, {"resistanceEmission", "3"}, {"resistanceReception", "10"},
                           {"measured_uvePlus", "60"}, {"shunt", "Fait"}};
  // Saved while nothing is refused yet, because export_ite_document below needs the id of an
  // existing sheet.
  const json sheet = ok("save_ite_sheet", {{"inputs", ite_inputs}, {"snapshot", true}}).at("id");
  struct Case {
    std::string command;
    json args;
  };
  // The names are plain here, so that a refusal comes from the folder and not from the name.
  const std::vector<Case> cases = {
      {"planning_save_file", {{"projectId", project}, {"bytes", pdf}, {"fileName", "Planning.pdf"}}},
      {"geo_export", {{"projectId", project}, {"path", "dossier/Plan.pdf"}, {"bytes", pdf}}},
      {"battery_test_save_file", {{"projectId", project}, {"bytes", pdf}, {"fileNameHint", "Essai"}}},
      {"safety_save_pdf", {{"projectId", project}, {"pdf", pdf}, {"fileName", "Sécurité.pdf"}}},
      {"fa_save_pdf", {{"id", fa}, {"pdf", pdf}, {"fileName", "FA.pdf"}}},
      {"fa_export_excel", {{"projectId", project}}},
      {"maintenance_save_pdf", {{"projectId", project}, {"pdf", pdf}, {"fileName", "Fiche.pdf"}}},
      {"maintenance_save_xlsx", {{"projectId", project}, {"files", json::array({{{"name", "Fiche.xlsx"}, {"bytes", xlsx}}})}}},
      {"maintenance_export_pdfs", {{"projectId", project}, {"files", json::array({{{"name", "Fiche"}, {"bytes", pdf}}})}}},
      {"cable_save_pdf", {{"projectId", project}, {"pdf", pdf}, {"fileName", "Câble.pdf"}}},
      {"cable_export_pdfs", {{"projectId", project}, {"files", json::array({{{"name", "Câble"}, {"bytes", pdf}}})}}},
      {"cahier_vt_save_excel", {{"cahierId", book}, {"bytes", xlsx}, {"fileName", "Cahier.xlsx"}}},
      {"cahier_vt_save_pdf", {{"cahierId", book}, {"bytes", pdf}, {"fileName", "Cahier.pdf"}}},
      {"management_download", {{"projectId", project}, {"hash", file_hash}, {"fileName", "Note.pdf"}}},
      {"work_sheet_save_file", {{"projectId", project}, {"bytes", pdf}, {"fileNameHint", "Fiche de travail"}}},
      {"export_ite", {{"projectId", project}, {"scope", "zone"}, {"format", "pdf"}, {"inputs", ite_inputs}}},
      {"export_ite_document", {{"sheetId", sheet}, {"openAfter", false}}},
  };
  // Returns the error message of a command expected to fail. A success comes back as "answered
  // ..." and a missing message as an empty text; neither ends with the expected cause, so both
  // fail the check and show what happened.
  const auto refusal = [&](const Case& c) -> std::string {
    auto r = qv::router::call_blocking(ipc.app, c.command, c.args);
    if (r) return "answered " + *r;
    return json::parse(qv::router::failure_json(r.error())).value("message", "");
  };
  // Lists what is left by name, so that a failure shows it. The entry called "filler" is passed
  // over.
  const auto nothing_in = [](const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != "filler") left.push_back(e.path().filename().string());
    return left;
  };

  const std::string read_only = "Dossier en lecture seule : « " + out.string() +
                                " » ne peut pas être modifié, rien n’a été enregistré. Les données déjà enregistrées "
                                "sont conservées ; rendez ce dossier accessible en écriture, puis recommencez.";
  {
    // The inner block bounds the life of this object, which ends before the folder is listed and
    // the full-disk half begins.
    qv::test::UnwritableFolder folder(out);
    // GTEST_SKIP returns from the whole test, so the full-disk half below is not run either.
    if (!folder.made) GTEST_SKIP() << "this file system cannot refuse writes to root";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      const std::string message = refusal(c);
      // The leading space is part of the check: the command's own text, one space, then the cause
      // as the very last words.
      EXPECT_TRUE(message.ends_with(" " + read_only)) << message;
      EXPECT_FALSE(message.starts_with(read_only)) << "its own text first";
    }
  }
  EXPECT_TRUE(nothing_in(out).empty());

  // Reached only after the read-only half has run, so that half has been checked even where the
  // test is then reported as skipped.
  if (!disk.made) GTEST_SKIP() << "no right to mount a small disk here";
  const fs::path full = disk_home.path() / "disk";
  // A second dialog is needed because the first one goes on answering with the folder it was built
  // with.
  RecordingDialog on_full_disk{full};
  ipc.app.save_dialog = &on_full_disk;
  // Filled only now, after the setup and the sheet are saved. The program's home is another
  // folder, so what runs out of room is the export's target.
  disk.fill();
  const std::string disk_full = "Espace disque insuffisant : rien n’a été enregistré. Les données déjà enregistrées "
                                "sont conservées ; libérez de l’espace sur le disque, puis recommencez.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string message = refusal(c);
    EXPECT_TRUE(message.ends_with(" " + disk_full)) << message;
    // Looked at after each command, so that a partial file is blamed on the one that left it.
    // Comparing with an empty list, rather than calling empty(), makes a failure print the names.
    EXPECT_EQ(nothing_in(full), std::vector<std::string>{});
  }
}

// Tests the function alone, without a program or a dialog, so a failure here points at the rule
// and one only in the tests above points at a command.
TEST(ProposedFileName, TheRuleKeepsWhatItMayAndCutsOnACharacter) {
  struct Case {
    std::string given, expected;
  };
  const std::string accents = long_accents();
  // One underscore replaces one character, however many bytes it has, but each invalid byte gets
  // its own: "\xff\xc3" gives two. The split literals keep a hex escape from swallowing the
  // letters after it, as "\x7f" would with "c1", and the text with a NUL needs its length given or
  // it would end there. Without an extension, 600 bytes of accents are cut to 254, since byte 255
  // would be half a character.
  for (const auto& c : std::vector<Case>{
           {"Plan (v2).pdf", "Plan (v2).pdf"},
           {"n\nl.pdf", "n_l.pdf"},
           {"a/b\\c.pdf", "a_b_c.pdf"},
           {std::string("nul\0x", 5), "nul_x"},
           {"tab\tdel\x7f" "c1\xc2\x85.pdf", "tab_del_c1_.pdf"},
           // Each end of the two control ranges, C0 (and DEL) and C1; the characters beside them stay.
           {"a\x01" "b\x1f" "c d~e.pdf", "a_b_c d~e.pdf"},
           {"c1\xc2\x80" "\xc2\x9f.pdf", "c1__.pdf"},
           {"bad\xff\xc3.pdf", "bad__.pdf"},
           {".", "_"},
           {"..", "__"},
           {"...", "..."},
           {"Réseau: ligne?*.pdf", "Réseau: ligne?*.pdf"},
           // Format (Cf) and separator (Zl, Zp) characters; a no-break space (Zs), letters and symbols stay.
           {"\u202egpj.pdf", "_gpj.pdf"},
           {"a\u2028b\u2029c.pdf", "a_b_c.pdf"},
           {"\u00ad\u200b\u200d\u2060\u2066\ufeff\U000E0001.pdf", "_______.pdf"},
           {"Voie\u00a01 \u00e9t\u00e9 \U0001F689.pdf", "Voie\u00a01 \u00e9t\u00e9 \U0001F689.pdf"},
           // 300 two-byte characters and ".pdf": 125 characters (250 bytes) and the extension, within 255 bytes.
           {accents + ".pdf", accents.substr(0, 250) + ".pdf"},
           {accents, accents.substr(0, 254)},
       }) {
    EXPECT_EQ(qv::proposed_file_name(c.given), c.expected) << c.given;
  }
}

}  // namespace
}  // namespace unit_commands_gates_proposed_names
