/*
 * Runs the save functions against a scripted dialog and a real temporary folder, then checks the
 * path answered, the exact error text and what is left on disk. A fixture test first tells the
 * dialog what the user picks, then calls save(), whose form number selects the planning, safety
 * PDF or checked export function. The later tests skip the dialog and call the file-naming and
 * file-writing functions directly. Tests about permissions set the umask, which belongs to the
 * whole process, so each value also affects the files the test itself creates until it is put
 * back.
 */
#include "platform/save_dialogs.hpp"

#include <csignal>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/file_size_limit.hpp"
#include "support/save_dialog_double.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritable_folder.hpp"
#include "domain/helpers.hpp"
#include "platform/posix_file.hpp"

namespace qv::platform {
namespace unit_platform_save_dialogs {

namespace {

namespace fs = std::filesystem;
using platform::SaveDialogChoice;
using testing::ScriptedSaveDialog;
using qv::test::TempDir;

// Owns a copy of the bytes. A literal ends at its first NUL and the terminator is not included, so
// "PK" gives exactly two bytes.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison with the expected text.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary: it closes at the end of the statement, so the bytes are on disk
// before the next line looks at them.
void write_text(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Counts direct entries of every kind, links, folders and FIFOs included, without descending. This
// is how the tests notice a stray temporary file.
std::size_t files_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

using qv::test::FileSizeLimit;

// GoogleTest builds a new fixture object for each test, so neither the folder nor an answer given
// to the dialog carries over to the next test.
struct SaveDialogsTest : ::testing::Test {
  fs::path dir;
  ScriptedSaveDialog dialog;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-save-" + new_id());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The name passed here is only the proposal shown in the dialog; the destination is whatever
  // path the test gave to dialog.answer(). Only form 2 goes through the function that checks the
  // extension.
  Result<SavedPath> save(int form, std::string_view content) {
    auto b = bytes_of(content);
    switch (form) {
      case 0: return save_planning_with_dialog(dialog, b, "planning.ics", "Agenda iCal", "ics");
      case 1: return save_safety_pdf_with_dialog(dialog, b, "securite.pdf");
      default: return save_bytes_with_dialog(dialog, b, "cahier.pdf", "pdf", false);
    }
  }
};

TEST_F(SaveDialogsTest, EachDialogShowsItsTitleOneFilterAndTheProposedName) {
  struct Case {
    int form;
    const char* title;
    const char* filter;
    const char* extension;
    const char* proposed;
  } cases[] = {
      {0, "Enregistrer le planning", "Agenda iCal", "ics", "planning.ics"},
      {1, "Enregistrer le document de sécurité", "Document PDF", "pdf", "securite.pdf"},
      {2, "Exporter le cahier VT", "Document PDF", "pdf", "cahier.pdf"},
  };
  // A new dialog per case makes the request count meaningful: exactly one request means one call
  // opened one dialog. No answer is scripted, so the results are cancellations and are discarded.
  for (const auto& c : cases) {
    ScriptedSaveDialog fresh;
    auto b = bytes_of("x");
    if (c.form == 0) (void)save_planning_with_dialog(fresh, b, c.proposed, c.filter, c.extension);
    if (c.form == 1) (void)save_safety_pdf_with_dialog(fresh, b, c.proposed);
    if (c.form == 2) (void)save_bytes_with_dialog(fresh, b, c.proposed, c.extension, false);
    auto requests = fresh.requests();
    // Must stop the test on failure, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, c.title);
    EXPECT_EQ(requests[0].filter_name, c.filter);
    EXPECT_EQ(requests[0].extensions, std::vector<std::string>{c.extension});
    EXPECT_EQ(requests[0].proposed_name, c.proposed);
  }
  // The last argument picks the workbook wording: with true the filter reads "Classeur Excel",
  // where the PDF case above passed false and got "Document PDF".
  ScriptedSaveDialog workbook;
  (void)save_bytes_with_dialog(workbook, bytes_of("x"), "cahier.xlsx", "xlsx", true);
  EXPECT_EQ(workbook.requests().at(0).filter_name, "Classeur Excel");
}

// A dialog with no scripted answer behaves as cancelled. Cancelling is a success holding an empty
// optional, so callers must test both levels: the result for an error, then has_value() for a
// path.
TEST_F(SaveDialogsTest, CancellingAnswersNothingAndWritesNothing) {
  for (int form : {0, 1, 2}) {
    auto r = save(form, "contenu");
    ASSERT_TRUE(r) << form;
    EXPECT_FALSE(r->has_value());
  }
  EXPECT_EQ(files_in(dir), 0u);
}

TEST_F(SaveDialogsTest, ChosenFileReceivesTheBytesAndItsPathIsAnswered) {
  for (int form : {0, 1, 2}) {
    // The names differ per form (agenda.ics, doc1.pdf, doc2.pdf), which is why three entries are
    // expected at the end.
    const fs::path target = dir / (form == 0 ? "agenda.ics" : "doc" + std::to_string(form) + ".pdf");
    // The old text is 39 bytes and the new one 7, so a write that did not truncate would leave a
    // visible tail.
    std::ofstream(target) << "ancien contenu plus long que le nouveau";
    dialog.answer(SaveDialogChoice::chosen(target));
    auto r = save(form, "nouveau");
    ASSERT_TRUE(r && r->has_value()) << form;
    // The first star unwraps the result, the second the optional path.
    EXPECT_EQ(**r, target.string());
    EXPECT_EQ(read_all(target), "nouveau");
  }
  EXPECT_EQ(files_in(dir), 3u);  // no temporary file left behind
}

TEST_F(SaveDialogsTest, DirectFormReplacesContentsLikeAWriteInPlace) {
  // Fixes the mode of new files whatever the environment: 0666 without the 022 bits gives 0644.
  const mode_t previous_umask = ::umask(022);
  for (int form : {0, 1}) {
    const std::string name = form == 0 ? "agenda.ics" : "doc.pdf";
    // A replaced file keeps its permissions; a new one gets those of the umask.
    const fs::path kept = dir / ("kept-" + name);
    std::ofstream(kept) << "ancien";
    // 0640 differs from the 0644 a new file would get here, so a replacement that lost the old
    // mode cannot pass unnoticed.
    fs::permissions(kept, fs::perms(0640));
    dialog.answer(SaveDialogChoice::chosen(kept));
    ASSERT_TRUE(save(form, "nouveau")) << form;
    EXPECT_EQ(read_all(kept), "nouveau");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640)) << form;

    const fs::path fresh = dir / ("new-" + name);
    dialog.answer(SaveDialogChoice::chosen(fresh));
    ASSERT_TRUE(save(form, "neuf")) << form;
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644)) << form;

    // A link: the file it names gets the bytes, and the link stays.
    fs::create_directories(dir / "real");
    // Renaming a temporary file over the link would destroy the link, so the write has to reach
    // the file behind it. The path answered is still the link the user chose, not the file it
    // names.
    const fs::path real = dir / "real" / name, link = dir / ("link-" + name);
    std::ofstream(real) << "ancien";
    fs::create_symlink(real, link);
    dialog.answer(SaveDialogChoice::chosen(link));
    auto r = save(form, "par le lien");
    ASSERT_TRUE(r && r->has_value()) << form;
    EXPECT_EQ(**r, link.string());
    EXPECT_TRUE(fs::is_symlink(link)) << form;
    EXPECT_EQ(read_all(real), "par le lien") << form;
    EXPECT_EQ(files_in(dir / "real"), 1u) << form;  // no temporary file left beside it
    // Both forms use this folder; emptying it keeps the expected count at one in the second round.
    fs::remove_all(dir / "real");
  }
  ::umask(previous_umask);
}

// The checked form (VT book exports): a new document follows the umask like any file the user saves, never
// the data folder's private 0600; a replaced one keeps its permissions.
TEST_F(SaveDialogsTest, CheckedFormWritesTheUsersDocumentWithTheUmask) {
  const mode_t previous_umask = ::umask(022);
  const fs::path fresh = dir / "cahier.pdf";
  dialog.answer(SaveDialogChoice::chosen(fresh));
  ASSERT_TRUE(save(2, "%PDF-neuf"));
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
  // 0660 could not come from a new file under umask 022, which would give at most 0640, so finding
  // it again after the second save proves the mode was carried over.
  fs::permissions(fresh, fs::perms(0660));
  dialog.answer(SaveDialogChoice::chosen(fresh));
  ASSERT_TRUE(save(2, "%PDF-encore"));
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0660));
  EXPECT_EQ(read_all(fresh), "%PDF-encore");
  ::umask(027);
  // A second umask shows that the mode is not a fixed 0644: 0666 without the 027 bits gives 0640.
  const fs::path other = dir / "autre.pdf";
  dialog.answer(SaveDialogChoice::chosen(other));
  ASSERT_TRUE(save(2, "%PDF-"));
  EXPECT_EQ(fs::status(other).permissions(), fs::perms(0640));
  ::umask(previous_umask);
  EXPECT_EQ(files_in(dir), 2u);
}

// One scripted answer serves all three saves. The checked form words its refusal differently from
// the two direct ones.
TEST_F(SaveDialogsTest, AnswerThatIsNotALocalPathIsRefused) {
  dialog.answer(SaveDialogChoice::not_local());
  EXPECT_EQ(save(0, "x").error(), AppError::validation("Chemin invalide."));
  EXPECT_EQ(save(1, "x").error(), AppError::validation("Chemin invalide."));
  EXPECT_EQ(save(2, "x").error(), AppError::validation("Chemin d’export invalide."));
}

// Only the name is judged, not the content: two bytes are accepted as a workbook. ".xlsx" alone is
// refused because a leading dot starts a file name, not an extension. A refusal must come before
// any file is created.
TEST_F(SaveDialogsTest, CheckedFormWantsTheExpectedExtensionInAnyCase) {
  auto xlsx = bytes_of("PK");
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {{"cahier.XLSX", true}, {"cahier.xlsx", true}, {"cahier.pdf", false}, {"cahier", false},
               {".xlsx", false}};
  for (const auto& c : cases) {
    dialog.answer(SaveDialogChoice::chosen(dir / c.name));
    auto r = save_bytes_with_dialog(dialog, xlsx, "cahier.xlsx", "xlsx", true);
    if (c.accepted) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(read_all(dir / c.name), "PK");
    } else {
      EXPECT_EQ(r.error(), AppError::validation("Le fichier doit se terminer par .xlsx")) << c.name;
      EXPECT_FALSE(fs::exists(dir / c.name));
    }
  }
  // The extension is right here, so the check that refuses is the next one: a bare name has no
  // parent folder to write into.
  dialog.answer(SaveDialogChoice::chosen("cahier.pdf"));
  EXPECT_EQ(save(2, "x").error(), AppError::validation("Dossier de destination invalide."));
}

// Each form's own text for a write that failed, and a name the form accepts.
struct WriteFailure {
  int form;
  const char* name;
  const char* message;
};
constexpr WriteFailure kWriteFailures[] = {{0, "a.ics", "Écriture du fichier impossible."},
                                           {1, "a.pdf", "Écriture du PDF impossible."},
                                           {2, "a.pdf", "Écriture du PDF impossible."}};

TEST_F(SaveDialogsTest, MissingFolderIsAWriteFailureWithTheFormsOwnMessage) {
  // Never created, so each form fails at writing, after its checks on the answer have passed.
  const fs::path nowhere = dir / "absent";
  for (const auto& c : kWriteFailures) {
    dialog.answer(SaveDialogChoice::chosen(nowhere / c.name));
    EXPECT_EQ(save(c.form, "x").error(), AppError::validation(c.message)) << c.form;
  }
  // The name passes the extension check, so the failure comes from the write itself. The one entry
  // counted at the end is this folder.
  dialog.answer(SaveDialogChoice::chosen(dir / "classeur.xlsx"));
  fs::create_directory(dir / "classeur.xlsx");  // a folder in the way: the rename cannot replace it
  EXPECT_EQ(save_bytes_with_dialog(dialog, bytes_of("x"), "c.xlsx", "xlsx", true).error(),
            AppError::validation("Enregistrement du classeur impossible."));
  EXPECT_EQ(files_in(dir), 1u);  // the temporary file went away
}

// The new content is 65536 bytes against a limit of 4096, so the write fails partway. The previous
// file must survive whole, which rules out truncating it before the new bytes are known to fit.
TEST_F(SaveDialogsTest, FailedWriteLeavesThePreviousFileByteIdentical) {
  const std::string previous = "%PDF-1.7 version précédente\n" + std::string(200, 'p');
  const std::string bigger(64 * 1024, 'n');
  for (int form : {0, 1, 2}) {
    const fs::path target = dir / (form == 0 ? "agenda.ics" : "doc.pdf");
    std::ofstream(target, std::ios::binary) << previous;
    dialog.answer(SaveDialogChoice::chosen(target));
    Result<SavedPath> r;
    {
      // The inner block keeps the limit in place for the save alone; the checks below run after it
      // has ended.
      FileSizeLimit limit(4096);
      r = save(form, bigger);
    }
    ASSERT_FALSE(r) << form;
    EXPECT_EQ(r.error().message(), form == 0 ? "Écriture du fichier impossible." : "Écriture du PDF impossible.");
    EXPECT_EQ(read_all(target), previous) << form;
    EXPECT_EQ(files_in(dir), 1u) << form;  // no partial temporary file left
    // Forms 1 and 2 share doc.pdf, and each round expects a single entry.
    fs::remove(target);
  }
}

// A folder that cannot be written is said after the form's own text, and nothing is left in it.
TEST_F(SaveDialogsTest, AReadOnlyFolderIsSaidAfterTheFormsOwnMessage) {
  const fs::path folder = dir / "lecture seule";
  fs::create_directory(folder);
  // Starts with a space because it is appended directly to the form's own message.
  const std::string cause = " Dossier en lecture seule : « " + folder.string() +
                            " » ne peut pas être modifié, rien n’a été enregistré. Les données déjà enregistrées sont "
                            "conservées ; rendez ce dossier accessible en écriture, puis recommencez.";
  qv::test::UnwritableFolder read_only(folder);
  if (!read_only.made) GTEST_SKIP() << "this file system cannot refuse writes to root";
  for (const auto& c : kWriteFailures) {
    dialog.answer(SaveDialogChoice::chosen(folder / c.name));
    EXPECT_EQ(save(c.form, "x").error(), AppError::validation(c.message + cause)) << c.form;
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

// The split is at the last dot, so "Plan.tar.gz" keeps ".tar" in the stem. A dot in first position
// does not start an extension, so ".profile" gets its number at the end.
TEST(NumberedFileName, TheNumberGoesBeforeTheExtension) {
  EXPECT_EQ(qv::platform::numbered_file_name("Plan.pdf", 2), "Plan (2).pdf");
  EXPECT_EQ(qv::platform::numbered_file_name("Plan.tar.gz", 3), "Plan.tar (3).gz");
  EXPECT_EQ(qv::platform::numbered_file_name("Plan", 2), "Plan (2)");
  EXPECT_EQ(qv::platform::numbered_file_name(".profile", 2), ".profile (2)");
}

// Plan.pdf and numbers 2 to 4 are taken, so the first write lands on 5 and the second on 6. A
// dangling link counts as taken although an existence test that follows links would call it free;
// writing through it would create "missing".
TEST(WriteNewFile, ANameAlreadyHeldIsNumberedAndNeverReplacedOrFollowed) {
  TempDir home("write-new-file");
  const fs::path dir = home.path() / "export";
  const fs::path outside = home.path() / "outside.pdf";
  fs::create_directories(dir);
  write_text(outside, "not yours");
  write_text(dir / "Plan.pdf", "earlier export");
  fs::create_symlink(outside, dir / "Plan (2).pdf");            // a planted link to a file
  fs::create_symlink(home.path() / "missing", dir / "Plan (3).pdf");  // a dangling one
  // Opening a FIFO for writing can block until a reader appears, so trying it like an ordinary
  // file could hang the test.
  ASSERT_EQ(::mkfifo((dir / "Plan (4).pdf").c_str(), 0600), 0);  // a FIFO
  const mode_t old = ::umask(022);
  auto written = write_new_file(dir, "Plan.pdf", bytes_of("%PDF-new"));
  auto again = write_new_file(dir, "Plan.pdf", bytes_of("%PDF-again"));
  ::umask(old);
  ASSERT_TRUE(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*written, dir / "Plan (5).pdf");
  EXPECT_EQ(*again, dir / "Plan (6).pdf");
  EXPECT_EQ(read_all(*written), "%PDF-new");
  EXPECT_EQ(read_all(dir / "Plan.pdf"), "earlier export");
  EXPECT_EQ(read_all(outside), "not yours");
  EXPECT_TRUE(fs::is_symlink(dir / "Plan (2).pdf"));
  EXPECT_TRUE(fs::is_symlink(dir / "Plan (3).pdf"));
  EXPECT_FALSE(fs::exists(home.path() / "missing"));
  // The user's documents follow the umask.
  EXPECT_EQ(fs::status(*written).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Plan.pdf plus numbers 2 to 6.
  EXPECT_EQ(files_in(dir), 6u);  // no temporary file left
}

TEST(ReplacePrivateFile, APlantedLinkIsReplacedNotFollowed) {
  TempDir home("replace-private");
  const fs::path outside = home.path() / "outside.txt";
  write_text(outside, "not yours");
  const fs::path target = home.path() / "auto.txt";
  fs::create_symlink(outside, target);
  // With an empty umask nothing is masked out, so the 0600 expected below has to come from the
  // function itself.
  const mode_t old = ::umask(0);
  ASSERT_TRUE(platform::replace_private_file(target, bytes_of("mesures")));
  ::umask(old);
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_all(target), "mesures");
  EXPECT_EQ(read_all(outside), "not yours");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Having no dialog is an error carrying its own message, unlike a cancellation, which is a success
// without a path.
TEST(HeadlessSaveDialog, SaysThatNoDialogCanBeShown) {
  App app;
  auto r = save_safety_pdf_with_dialog(save_dialog_of(app), bytes_of("x"), "a.pdf");
  EXPECT_EQ(r.error(), AppError::validation(std::string(platform::kNoDialogMessage)));
}

}  // namespace
}  // namespace unit_platform_save_dialogs
}  // namespace qv::platform
