// A sheet's PDF saved through the dialog double, and the mail drafts written to the cache folder and handed to
// an opener double.

#include "commands/fiches_anomalie/sheet_files.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "commands/fiches_anomalie/file_names.hpp"
#include "commands/fiches_anomalie/register.hpp"
#include "guards/project_access.hpp"
#include "platform/opener.hpp"
#include "support.hpp"
#include "support/save_dialog_double.hpp"
#include "support/temp_dir.hpp"

namespace qv::fiches_anomalie_test {
namespace unit_commands_fiches_anomalie_sheet_files {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns `size` bytes of `fill` with as much of "%PDF-" laid over the start as fits. Size 5 is
// thus the smallest buffer holding the whole signature, while size 4 ends at "%PDF" and serves
// below as the invalid document.
std::vector<std::uint8_t> pdf_of(std::size_t size, std::uint8_t fill = 'x') {
  std::vector<std::uint8_t> bytes(size, fill);
  const std::string magic = "%PDF-";
  for (std::size_t i = 0; i < magic.size() && i < size; ++i) bytes[i] = static_cast<std::uint8_t>(magic[i]);
  return bytes;
}

ByteString owned(std::vector<std::uint8_t> bytes) { return ByteString::owned(std::move(bytes)); }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted because directory_iterator gives entries in no specified order, and the tests compare
// whole lists. Subfolders are listed by name too, but not entered.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Records a URI before answering, so `opened` counts attempts, refused ones included. The batch
// test relies on this to see how many drafts were tried.
class RecordingOpener : public platform::Opener {
 public:
  bool open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return accept;
  }
  std::vector<std::string> opened;
  bool accept = true;
};

// Stands for a dialog that fails by exception instead of returning a Result, to check that the
// command turns it into an ordinary error message.
class ThrowingDialog : public platform::SaveDialog {
 public:
  Result<platform::SaveDialogChoice> choose(const platform::SaveDialogRequest&) override {
    throw std::runtime_error("dialog gone");
  }
};

// python3's mail parser on a written draft: prints the subject, the recipients and each attachment's name, and
// copies the attachments' bytes next to the draft.
std::string parse_with_python(const fs::path& eml) {
  // A draft lies in <temp>/cache/fa-mail, so two parents up is the cache folder. The script stays
  // out of the draft folder, whose listing the tests compare.
  const fs::path script = eml.parent_path().parent_path() / "parse.py";
  std::ofstream(script) << R"(import sys, email
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print('subject=' + msg['Subject'])
print('to=' + msg['To'])
for i, part in enumerate(list(msg.iter_parts())[1:]):
    print('file=' + part.get_filename())
    open(sys.argv[1] + '.' + str(i), 'wb').write(part.get_content())
)";
  // The draft path is quoted because a project number can put spaces in the file name. Joining
  // stderr to stdout brings a Python traceback into the returned text, where a failed comparison
  // shows it.
  const std::string command = "python3 " + script.string() + " '" + eml.string() + "' 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  // A line longer than the buffer arrives in several reads; appending each piece rebuilds it
  // unchanged.
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // A non-zero exit status changes the text returned, so a draft that python3 cannot parse cannot
  // match an expected output.
  if (::pclose(p) != 0) return "python failed: " + out;
  return out;
}

// ---- Texts ----

TEST(FaMailTexts, SubjectBodyAndStem) {
  // Sheet number 7 with project number "N/1" shows the two treatments of a slash: body and subject
  // keep "N/1", while the stem, used in a file name, becomes "FA-VT-7-N_1". The blanks and newline
  // around the proposals are trimmed in the body.
  FicheAnomalie s = sheet("Essais", 7);
  s.installation_name = "CV 101";
  s.proposals = "  Remplacer le relais \n";
  const std::string body = fa::fa_mail_body(s, "Poste 12", "N/1", std::string("Jean Dupont"));
  EXPECT_EQ(body,
            "Bonjour,\n\nVeuillez trouver ci-joint la fiche d’anomalie VT n°7 du chantier Poste 12 (N/1).\n\n"
            "Objet : Relais défaillant\nLieu / installation : PRS 12 – CV 101\n"
            "FA bloquante pour l’avancement des VT : NON\nProposition : Remplacer le relais\n\n"
            "Merci de nous retourner votre décision (accord études nécessaire, décision MOE) en complétant la partie "
            "« Décision MOE » de la fiche.\n\nCordialement,\nJean Dupont\n");
  EXPECT_EQ(fa::fa_mail_subject(s, "N/1"), "FA VT n°7 – N/1 – PRS 12 – CV 101 – Relais défaillant");
  EXPECT_EQ(fa::fa_mail_stem(s, "N/1"), "FA-VT-7-N_1");

  // One variation of the base sheet: `change` edits a copy, `present` lists fragments the body
  // must contain and `absent` those it must not.
  struct Case {
    const char* what;
    std::function<void(FicheAnomalie&)> change;
    std::optional<std::string> signer;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"checks are labelled contrôles, blocking OUI",
       [](FicheAnomalie& f) {
         f.origin = "Contrôles";
         f.blocking = true;
       },
       std::nullopt,
       {"fiche d’anomalie contrôles n°7", "avancement des contrôles : OUI\n"},
       {}},
      {"no place: an em dash; photos mentioned; neither sent step nor signer: an empty line",
       [](FicheAnomalie& f) {
         // The place is built from both fields, so both must be emptied to reach the dash. The
         // single photo is what adds the words about the annex.
         f.poste.clear();
         f.installation_name.clear();
         f.photos = {"p1"};
       },
       std::nullopt,
       {"Lieu / installation : —\n", "(N/1), avec les photos en annexe.\n", "Cordialement,\n\n"},
       {}},
      {"a sent step signs, the signer argument is ignored",
       [](FicheAnomalie& f) { f.sent = protocol::fiche_anomalie::Signature{"Marie Curie", "", "2026-01-01", ""}; },
       std::string("Jean"),
       {"Cordialement,\nMarie Curie\n\n"},
       {"Jean"}},
      {"reprise without closure asks for the decision and shows the proposals",
       [](FicheAnomalie& f) { f.reprise = true; },
       std::nullopt,
       {"Proposition : Remplacer le relais\n", "Merci de nous retourner votre décision"},
       {"Aucune décision"}},
      {"reprise with closure: the observation, no decision expected",
       [](FicheAnomalie& f) {
         // The observation is copied with its blanks, unlike the trimmed proposals: " fait " after
         // ": " gives two spaces before the word and one after it.
         f.reprise = true;
         f.closure = protocol::fiche_anomalie::Closure{" fait ", {}};
       },
       std::nullopt,
       {"Reprise déjà réalisée par nos équipes VT, transmise pour information :  fait \n",
        "Aucune décision n’est attendue : la fiche est clôturée de notre côté.\n"},
       {"Proposition", "Merci"}},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one case's changes do not leak into the next.
    FicheAnomalie f = s;
    c.change(f);
    const std::string text = fa::fa_mail_body(f, "Poste 12", "N/1", c.signer);
    for (const auto& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.what << ": " << p;
    for (const auto& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.what << ": " << a;
  }
  // Without a place the subject keeps its empty slot, giving two dashes in a row with two spaces
  // between them, whereas the body writes an em dash.
  FicheAnomalie bare = s;
  bare.poste.clear();
  bare.installation_name.clear();
  EXPECT_EQ(fa::fa_mail_subject(bare, "N-1"), "FA VT n°7 – N-1 –  – Relais défaillant");
}

TEST(FaMailTexts, NamesAndRecipients) {
  // An existing extension is recognised whatever its case and left as typed, so "FA 12.PDF" does
  // not become "FA 12.PDF.pdf". An empty name still gets the extension, and the slash of "12/2024"
  // becomes "_".
  const std::pair<const char*, const char*> proposed[] = {
      {"FA 12.PDF", "FA 12.PDF"}, {"FA 12", "FA 12.pdf"}, {"FA n°12/2024", "FA n°12_2024.pdf"}, {"", ".pdf"}};
  for (const auto& [in, out] : proposed) EXPECT_EQ(fa::fa_pdf_default_name(in), out) << in;

  // A draft name is the exact stem, then optionally "-", eight digits, "-", six digits, then
  // ".eml". "2026010-1200000" has the right total length but splits it 7 and 7, so it is refused.
  // This strictness matters because the match decides which older drafts get deleted.
  const std::pair<const char*, bool> names[] = {
      {"FA-VT-3-N-1.eml", true},
      {"FA-VT-3-N-1-20260101-120000.eml", true},
      {"FA-VT-3-N-10-20260101-120000.eml", false},  // another project whose number begins the same
      {"FA-VT-3-N-1-2026010-1200000.eml", false},
      {"FA-VT-3-N-1-20260101-12000a.eml", false},
      {"FA-VT-3-N-1.eml.tmp", false},
      {"FA-VT-30-N-1.eml", false},
  };
  for (const auto& [name, draft] : names) EXPECT_EQ(fa::is_sheet_draft_name(name, "FA-VT-3-N-1"), draft) << name;

  // Pieces between semicolons are trimmed, the ideographic space U+3000 included, and empty pieces
  // are dropped. The input has four pieces and yields two addresses.
  EXPECT_EQ(fa::fa_mail_recipients(json{{"faRecipients", " a@x.fr ;; b@y.fr\u3000;"}}),
            (std::vector<std::string>{"a@x.fr", "b@y.fr"}));
  // A value of the wrong type, or no value at all, means no recipients rather than an error.
  EXPECT_TRUE(fa::fa_mail_recipients(json{{"faRecipients", 3}}).empty());
  EXPECT_TRUE(fa::fa_mail_recipients(json::object()).empty());
}

// ---- Commands ----

class FaSheetFiles : public FaStore {
 protected:
  // The base set-up goes first because `app` takes a raw pointer to the state. The cache folder is
  // only named here, not created: the mail commands have to create it themselves.
  void SetUp() override {
    FaStore::SetUp();
    app.state = state.get();
    app.save_dialog = &dialog;
    app.opener = &opener;
    app.cache_dir = dir.path() / "cache";
  }
  // Saves the sheet and returns its id, or "" after recording a failure. It uses EXPECT because
  // the fatal ASSERT macros cannot be used in a function that returns a value.
  std::string saved_sheet(FicheAnomalie s) {
    auto r = fa::fa_save(*state, kProject, std::nullopt, 0, s);
    EXPECT_TRUE(r) << message_of(r);
    return r ? r->at("id").get<std::string>() : "";
  }
  fs::path folder() const { return app.cache_dir / "fa-mail"; }
  // Rebuilds the time stamp of a batch's file names from the fixture's clock, in local time. It
  // must be called before the clock is advanced again, or the expected names no longer match.
  std::string batch_stamp() const {
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.wall());
    std::tm parts{};
    localtime_r(&t, &parts);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &parts);
    return buf;
  }
  // Counts the rows of the whole store, so the tests compare running totals: a command that must
  // not be audited leaves the number as it was.
  std::int64_t audits(const std::string& action) {
    return count("SELECT count(*) FROM audit_events WHERE action='" + action + "'");
  }

  App app;
  qv::testing::ScriptedSaveDialog dialog;
  RecordingOpener opener;
  qv::test::TempDir dir;
};

TEST_F(FaSheetFiles, DraftsAndTheirFoldersArePrivateWhateverTheUmask) {
  // The drafts carry the sheets' PDFs.
  const std::string id = saved_sheet(sheet());
  // With the umask at 0 nothing is masked out, so the modes read below are exactly those the
  // command asked for. The umask belongs to the whole process and is put back before the first
  // ASSERT, which could leave the test early.
  const mode_t old = ::umask(0);
  auto r = fa::fa_mail_draft(*state, app, id, owned(pdf_of(100)), "Fiche.pdf", std::nullopt);
  ::umask(old);
  ASSERT_TRUE(r) << message_of(r);
  // lstat reports on the path itself rather than on a link's target. The mask 07777 also keeps the
  // setuid, setgid and sticky bits, so a stray one would fail the comparison.
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(app.cache_dir), 0700u);
  EXPECT_EQ(mode(folder()), 0700u);
  EXPECT_EQ(mode(r->get<std::string>()), 0600u);
}

TEST_F(FaSheetFiles, SavePdfChecksTheDocumentFirstThenTheSheetThenTheRole) {
  const std::string id = saved_sheet(sheet());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> pdf;
    std::string id;
    std::string message;
  };
  // Yields "%pDF-" and then filler: the signature is compared with its case.
  std::vector<std::uint8_t> lower = pdf_of(10);
  lower[1] = 'p';
  std::vector<std::uint8_t> blank = {' ', '%', 'P', 'D', 'F', '-'};
  // The first four cases combine a bad document with an unknown sheet, and the answer is about the
  // document, which proves that it is checked first. The last one passes that check with 5 bytes
  // and so reaches the sheet lookup.
  const Case cases[] = {
      {"four bytes", pdf_of(4), "absent", "PDF de la FA invalide."},
      {"one byte over 30 MiB", pdf_of(fa::kMaxMailPdfBytes + 1), "absent", "PDF de la FA invalide."},
      {"lower case", lower, "absent", "PDF de la FA invalide."},
      {"a blank first", blank, "absent", "PDF de la FA invalide."},
      {"no such sheet", pdf_of(5), "absent", "FA introuvable."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(fa::fa_save_pdf(app, c.id, owned(c.pdf), "x")), c.message) << c.what;
  }
  // Each refusal came before the dialog was shown, so a user is not asked for a file name in vain.
  EXPECT_TRUE(dialog.requests().empty());
  bind("agent");
  // Document and sheet are both valid here, which leaves the role as the reason for the refusal.
  EXPECT_EQ(message_of(fa::fa_save_pdf(app, id, owned(pdf_of(5)), "x")), qv::guards::kVtManagerOnlyMessage);
  EXPECT_TRUE(dialog.requests().empty());
}

TEST_F(FaSheetFiles, SavePdfWritesTheChosenFileWholeOrNotAtAll) {
  const std::string id = saved_sheet(sheet());
  // No answer was scripted, so the dialog counts as cancelled. That is a success holding null, not
  // an error, and the request is recorded all the same.
  auto cancelled = fa::fa_save_pdf(app, id, owned(pdf_of(5)), "FA n°1/2026");
  ASSERT_TRUE(cancelled) << message_of(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  ASSERT_EQ(dialog.requests().size(), 1u);
  const auto request = dialog.requests()[0];
  EXPECT_EQ(request.title, "Enregistrer la FA");
  EXPECT_EQ(request.filter_name, "Document PDF");
  EXPECT_EQ(request.extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(request.proposed_name, "FA n°1_2026.pdf");
  // A cancelled save leaves nothing behind in the folder, not even a temporary file.
  EXPECT_TRUE(names_in(dir.path()).empty());

  const fs::path target = dir.path() / "fa.pdf";
  // The target already exists with other content, so the comparison below also proves that the old
  // text is fully replaced.
  std::ofstream(target) << "ancien";
  dialog.answer(platform::SaveDialogChoice::chosen(target));
  const auto pdf = pdf_of(70'000, 'z');
  auto saved = fa::fa_save_pdf(app, id, owned(pdf), "fa");
  ASSERT_TRUE(saved) << message_of(saved);
  EXPECT_EQ(*saved, target.string());
  EXPECT_EQ(read_text(target), std::string(pdf.begin(), pdf.end()));

  // A folder that cannot be written keeps its file; a remote choice and a dialog that dies are answered.
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  std::ofstream(locked / "fa.pdf") << "ancien";
  // Read and execute let the folder be entered but no entry be created or renamed in it. The file
  // inside keeps its own write permission, so the expected failure depends on the save creating a
  // new entry in the folder instead of overwriting the file in place.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  dialog.answer(platform::SaveDialogChoice::chosen(locked / "fa.pdf"));
  // Root is not held back by permission bits, so this check would fail for that user and is
  // skipped.
  if (::geteuid() != 0) {
    EXPECT_EQ(message_of(fa::fa_save_pdf(app, id, owned(pdf), "fa")), "Écriture du PDF impossible.");
    EXPECT_EQ(read_text(locked / "fa.pdf"), "ancien");
  }
  // Write permission comes back so that the folder's content can be removed again.
  fs::permissions(locked, fs::perms::owner_all);
  // The save does not create the parent folder; it answers with the same write error.
  dialog.answer(platform::SaveDialogChoice::chosen(dir.path() / "absent" / "fa.pdf"));
  EXPECT_EQ(message_of(fa::fa_save_pdf(app, id, owned(pdf), "fa")), "Écriture du PDF impossible.");
  dialog.answer(platform::SaveDialogChoice::not_local());
  EXPECT_EQ(message_of(fa::fa_save_pdf(app, id, owned(pdf), "fa")), "Chemin invalide.");
  ThrowingDialog dying;
  app.save_dialog = &dying;
  EXPECT_EQ(message_of(fa::fa_save_pdf(app, id, owned(pdf), "fa")), "Enregistrement interrompu.");
  // The store was released: another command runs.
  EXPECT_TRUE(fa::fa_list(*state, kProject));
}

TEST_F(FaSheetFiles, MailDraftReplacesTheSheetsOlderDraftOnly) {
  ASSERT_TRUE(fa::fa_settings_save(*state, kProject, "moe@x.fr; autre@y.fr", ""));
  auto s = sheet("Essais");
  s.installation_name = "CV 1";
  const std::string id = saved_sheet(s);
  fs::create_directories(folder());
  // Near misses that must survive: project N-10, whose number begins like N-1, then another sheet
  // of the same project, then an unrelated file. The two files written after them match the stem
  // "FA-VT-1-N-1", one without a stamp and one with, and both must go.
  const std::vector<std::string> kept = {"FA-VT-1-N-10-20250101-000000.eml", "FA-VT-2-N-1.eml", "notes.txt"};
  for (const auto& name : kept) std::ofstream(folder() / name) << "x";
  std::ofstream(folder() / "FA-VT-1-N-1.eml") << "ancien";
  std::ofstream(folder() / "FA-VT-1-N-1-20250101-000000.eml") << "ancien";

  // Bytes of 0xE9 are neither ASCII nor valid UTF-8, so they come back intact only if the
  // attachment is encoded as binary data.
  const auto pdf = pdf_of(3000, 0xE9);
  auto r = fa::fa_mail_draft(*state, app, id, owned(pdf), "Fiche é/1.pdf", std::nullopt);
  ASSERT_TRUE(r) << message_of(r);
  const fs::path path = r->get<std::string>();
  EXPECT_EQ(path.parent_path(), folder());
  EXPECT_TRUE(fa::is_sheet_draft_name(path.filename().string(), "FA-VT-1-N-1"));
  // The folder must hold the near misses plus the new draft and nothing else. This comparison has
  // to come before parse_with_python, which drops the decoded attachment into the same folder.
  auto expected = kept;
  expected.push_back(path.filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder()), expected);
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], "file://" + path.string());
  EXPECT_EQ(audits("fiche_anomalie.mail_draft"), 1);
  // Nothing of the sheet changed.
  EXPECT_EQ(count("SELECT revision FROM fiches_anomalie"), 1);

  // The addresses saved with ";" come out separated by "," in the header, and the slash in the
  // attachment's name has become "_".
  EXPECT_EQ(parse_with_python(path),
            "subject=FA VT n°1 – N-1 – PRS 12 – CV 1 – Relais défaillant\nto=moe@x.fr, autre@y.fr\n"
            "file=Fiche é_1.pdf\n");
  EXPECT_EQ(read_text(path.string() + ".0"), std::string(pdf.begin(), pdf.end()));
}

TEST_F(FaSheetFiles, MailDraftFailures) {
  const std::string id = saved_sheet(sheet());
  // Both calls name an unknown sheet: 4 bytes fail on the document, 5 bytes get as far as the
  // sheet, so the order of checks is the same as when saving a PDF.
  EXPECT_EQ(message_of(fa::fa_mail_draft(*state, app, "absent", owned(pdf_of(4)), "a", std::nullopt)),
            "PDF de la FA invalide.");
  EXPECT_EQ(message_of(fa::fa_mail_draft(*state, app, "absent", owned(pdf_of(5)), "a", std::nullopt)),
            "FA introuvable.");

  // The mail program does not start: the draft and its audit row stay.
  opener.accept = false;
  EXPECT_EQ(message_of(fa::fa_mail_draft(*state, app, id, owned(pdf_of(5)), "a", std::nullopt)),
            fa::kDraftNotOpenedMessage);
  EXPECT_EQ(names_in(folder()).size(), 1u);
  EXPECT_EQ(audits("fiche_anomalie.mail_draft"), 1);

  // The copy shares the state, dialog and opener pointers but has its own cache_dir, so `app`
  // still works for the checks that follow.
  App no_cache = app;
  no_cache.cache_dir.clear();
  EXPECT_EQ(message_of(fa::fa_mail_draft(*state, no_cache, id, owned(pdf_of(5)), "a", std::nullopt)),
            "Dossier temporaire indisponible.");
  // A regular file stands where the cache folder should be, so the draft folder cannot be created
  // under it.
  std::ofstream(dir.path() / "plain") << "x";
  no_cache.cache_dir = dir.path() / "plain";
  EXPECT_EQ(message_of(fa::fa_mail_draft(*state, no_cache, id, owned(pdf_of(5)), "a", std::nullopt)),
            "Dossier temporaire indisponible.");

  bind("agent");
  EXPECT_EQ(message_of(fa::fa_mail_draft(*state, app, id, owned(pdf_of(5)), "a", std::nullopt)),
            qv::guards::kVtManagerOnlyMessage);
  // Still the one row of the draft that did not open: neither the unusable cache folders nor the
  // refused role added any.
  EXPECT_EQ(audits("fiche_anomalie.mail_draft"), 1);
}

TEST_F(FaSheetFiles, MailBatchSplitsLargeFilesIntoSeveralDrafts) {
  const std::uint64_t mib = 1 << 20;
  std::vector<fa::MailFile> files;
  files.push_back({"un.pdf", owned(pdf_of(mib, '1'))});
  // The first two files make 18 MiB and share a draft. The third would bring it to 19 MiB, so it
  // goes into a second draft, which carries un.pdf again: the first file is repeated in each
  // draft.
  files.push_back({"deux.pdf", owned(pdf_of(17 * mib, '2'))});
  files.push_back({"trois.pdf", owned(pdf_of(mib, '3'))});
  auto r = fa::fa_mail_batch(*state, app, kProject, std::move(files), "Envoi des FA", "Bonjour");
  ASSERT_TRUE(r) << message_of(r);
  ASSERT_EQ(r->size(), 2u);
  const std::string stamp = batch_stamp();
  EXPECT_EQ(fs::path(r->at(0).get<std::string>()).filename(), "FA-envoi-" + stamp + "-1.eml");
  EXPECT_EQ(fs::path(r->at(1).get<std::string>()).filename(), "FA-envoi-" + stamp + "-2.eml");
  // The "(envoi 1/2)" suffix appears because the batch was split; the single draft further down
  // keeps its subject "S" as given.
  EXPECT_EQ(parse_with_python(r->at(0).get<std::string>()),
            "subject=Envoi des FA (envoi 1/2)\nto=\nfile=un.pdf\nfile=deux.pdf\n");
  EXPECT_EQ(parse_with_python(r->at(1).get<std::string>()),
            "subject=Envoi des FA (envoi 2/2)\nto=\nfile=un.pdf\nfile=trois.pdf\n");
  // trois.pdf is the second attachment of the second draft, hence ".1". The expected text is a run
  // of '3' with its first five characters replaced by the signature, as pdf_of builds it.
  EXPECT_EQ(read_text(r->at(1).get<std::string>() + ".1"), std::string(mib, '3').replace(0, 5, "%PDF-"));
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(audits("fiche_anomalie.mail_batch"), 1);

  // A second batch within the same second keeps the first one's drafts.
  std::vector<fa::MailFile> one;
  one.push_back({"un.pdf", owned(pdf_of(5))});
  auto again = fa::fa_mail_batch(*state, app, kProject, std::move(one), "S", "B");
  ASSERT_TRUE(again) << message_of(again);
  ASSERT_EQ(again->size(), 1u);
  // The stamp is already taken, so "_2" is added to it; the final "-1" is still the draft's
  // position within its batch.
  EXPECT_EQ(fs::path(again->at(0).get<std::string>()).filename(), "FA-envoi-" + stamp + "_2-1.eml");
  EXPECT_EQ(parse_with_python(again->at(0).get<std::string>()), "subject=S\nto=\nfile=un.pdf\n");
  std::size_t drafts = 0;
  // Filtering on ".eml" leaves out the attachment copies made by parse_with_python. Two drafts
  // from the first batch and one from the second make 3.
  for (const auto& name : names_in(folder())) drafts += name.ends_with(".eml") ? 1 : 0;
  EXPECT_EQ(drafts, 3u);
}

// Every file the anomaly-sheet commands name keeps the letters and digits of any script and "-_. °" only:
// each other character, apostrophes, brackets, dashes and signs included, becomes one "_". The register's
// proposal, the PDF's, the mail draft's own name and its attachments' names, a batch's attachments.
TEST_F(FaSheetFiles, EveryFileTheyNameKeepsLettersDigitsAndDashUnderscoreDotSpaceDegreeOnly) {
  // Written straight to the table so that the number holds the characters under test. Each
  // replaced character gives its own "_", without merging: "(2) – #3/²" becomes "_2_ _ _3_²",
  // where the superscript two counts as a digit and stays.
  ASSERT_TRUE(db->execute("UPDATE projects SET number='Poste d’Évry (2) – #3/²' WHERE id=?1", std::string(kProject)));
  const std::string cleaned = "Poste d_Évry _2_ _ _3_²";
  const std::string named = "FA n°4 [Évry] – l’an 2026 #1.pdf";
  const std::string named_cleaned = "FA n°4 _Évry_ _ l_an 2026 _1.pdf";
  const std::string id = saved_sheet(sheet());

  ASSERT_TRUE(fa::fa_export_excel(app, kProject, std::nullopt));
  ASSERT_TRUE(fa::fa_save_pdf(app, id, owned(pdf_of(5)), named));
  // Neither dialog had a scripted answer, so both commands end as cancelled, yet their proposed
  // names are recorded in call order: the register first, then the PDF.
  ASSERT_EQ(dialog.requests().size(), 2u);
  EXPECT_EQ(dialog.requests()[0].proposed_name, "Suivi FA VT " + cleaned + ".xlsx");
  EXPECT_EQ(dialog.requests()[1].proposed_name, named_cleaned);

  auto draft = fa::fa_mail_draft(*state, app, id, owned(pdf_of(5)), named, std::nullopt);
  ASSERT_TRUE(draft) << message_of(draft);
  EXPECT_TRUE(fa::is_sheet_draft_name(fs::path(draft->get<std::string>()).filename().string(), "FA-VT-1-" + cleaned));
  // The line breaks on both sides make this a match on the whole name rather than on part of a
  // longer one.
  EXPECT_NE(parse_with_python(draft->get<std::string>()).find("\nfile=" + named_cleaned + "\n"), std::string::npos);

  std::vector<fa::MailFile> files;
  files.push_back({named, owned(pdf_of(5))});
  // Both guillemets and the colon are replaced, while the Greek letter is kept like any other
  // letter.
  files.push_back({"Relevé « CV 1 » : 5 Ω.pdf", owned(pdf_of(5))});
  auto batch = fa::fa_mail_batch(*state, app, kProject, std::move(files), "Envoi", "Bonjour");
  ASSERT_TRUE(batch) << message_of(batch);
  ASSERT_EQ(batch->size(), 1u);
  EXPECT_EQ(parse_with_python(batch->at(0).get<std::string>()),
            "subject=Envoi\nto=\nfile=" + named_cleaned + "\nfile=Relevé _ CV 1 _ _ 5 Ω.pdf\n");
}

TEST_F(FaSheetFiles, MailBatchRefusalsAndPartialFailures) {
  // Builds n small valid PDFs named f0.pdf, f1.pdf and so on; a larger size is passed to force a
  // split.
  auto files_of = [](std::size_t n, std::size_t size = 5) {
    std::vector<fa::MailFile> files;
    for (std::size_t i = 0; i < n; ++i) files.push_back({"f" + std::to_string(i) + ".pdf", owned(pdf_of(size))});
    return files;
  };
  EXPECT_EQ(message_of(fa::fa_mail_batch(*state, app, kProject, files_of(0), "s", "b")), fa::kInvalidAttachmentsMessage);
  EXPECT_EQ(message_of(fa::fa_mail_batch(*state, app, kProject, files_of(202), "s", "b")),
            fa::kInvalidAttachmentsMessage);
  // One bad document, even in last place, refuses the whole batch.
  auto bad = files_of(3);
  bad[2].bytes = owned(pdf_of(4));
  EXPECT_EQ(message_of(fa::fa_mail_batch(*state, app, kProject, std::move(bad), "s", "b")),
            fa::kInvalidAttachmentsMessage);
  // The refusals above happen before anything touches the disk, so the draft folder does not exist
  // yet.
  EXPECT_FALSE(fs::exists(folder()));

  // 201 files is the largest accepted count, as 202 was refused above. At 5 bytes each they fit in
  // one draft, and this batch leaves the one audit row counted below.
  auto all = fa::fa_mail_batch(*state, app, kProject, files_of(201), "s", "b");
  ASSERT_TRUE(all) << message_of(all);
  EXPECT_EQ(all->size(), 1u);

  // The second group's file cannot be written: the first draft stays, nothing is audited or opened.
  clock.advance(std::chrono::seconds(5));
  opener.opened.clear();
  // A directory bearing the second draft's name makes that write fail. The plain "-1.eml" file
  // created next takes the unsuffixed stamp and pushes the batch to "_2", so "_2-1.eml" is written
  // and "_2-2.eml" hits the directory.
  fs::create_directories(folder() / ("FA-envoi-" + batch_stamp() + "_2-2.eml"));
  std::ofstream(folder() / ("FA-envoi-" + batch_stamp() + "-1.eml")) << "earlier batch";
  // Three files of 10 MiB do not fit in one draft, so the batch is split in two.
  auto two = files_of(2, 10 * (1 << 20));
  two.push_back({"c.pdf", owned(pdf_of(10 * (1 << 20)))});
  EXPECT_EQ(message_of(fa::fa_mail_batch(*state, app, kProject, std::move(two), "s", "b")),
            fa::kDraftWriteFailedMessage);
  EXPECT_TRUE(fs::is_regular_file(folder() / ("FA-envoi-" + batch_stamp() + "_2-1.eml")));
  EXPECT_EQ(read_text(folder() / ("FA-envoi-" + batch_stamp() + "-1.eml")), "earlier batch");
  EXPECT_EQ(audits("fiche_anomalie.mail_batch"), 1);
  EXPECT_TRUE(opener.opened.empty());

  // The first draft that does not open stops the others.
  opener.accept = false;
  auto split = fa::fa_mail_batch(*state, app, kProject, files_of(3, 10 * (1 << 20)), "s", "b");
  EXPECT_EQ(message_of(split), fa::kBatchDraftNotOpenedMessage);
  EXPECT_EQ(opener.opened.size(), 1u);
  // The count rises although no draft opened: the audit row is written once the drafts are on
  // disk, before the opener is called.
  EXPECT_EQ(audits("fiche_anomalie.mail_batch"), 2);

  bind("agent");
  EXPECT_EQ(message_of(fa::fa_mail_batch(*state, app, kProject, files_of(1), "s", "b")), qv::guards::kVtManagerOnlyMessage);
  // The same user gets the project message for an unknown project and the role message for a known
  // one, so access to the project is checked before the role.
  EXPECT_EQ(message_of(fa::fa_mail_batch(*state, app, "absent", files_of(1), "s", "b")),
            qv::guards::kProjectAccessRefusedMessage);
}

}  // namespace
}  // namespace unit_commands_fiches_anomalie_sheet_files
}  // namespace qv::fiches_anomalie_test
