// The cable-sheet PDF commands through the router, with a scripted save dialog and a real folder.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "commands/cable/cable.hpp"
#include "router/router.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_cable_pdf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::platform::SaveDialogChoice;
namespace cb = qv::commands::cable;

const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";

// A JSON array of byte values, the form in which the commands take a PDF. Going through unsigned
// char keeps bytes from 0x80 up positive; a signed char would turn them into negative numbers.
json pdf_bytes(std::string tail = "1.7 cable") {
  json out = json::array();
  for (unsigned char c : "%PDF-" + tail) out.push_back(c);
  return out;
}

// Binary mode keeps the bytes as written. A file that can't be opened reads as an empty string, so
// comparing with expected content fails.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Outer spaces go first, then leading dots, and the trim is not repeated: ".. .x" loses its two
// dots but keeps the space behind them. Replacement works by character, so the two bytes of U+0085
// give one "_". An ending ".PDF" counts as the extension in either case. A name with nothing left
// gets the default.
TEST(CablePdfNames, SheetFileNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"FVC: A/B", "FVC_ A_B.pdf"},
      {"  .rapport.PDF ", "rapport.PDF"},
      {"", "Fiche câble.pdf"},
      {"...", "Fiche câble.pdf"},
      {".. .x", " .x.pdf"},
      {"a\x01|b\xC2\x85", "a__b_.pdf"},
      // The first 150 characters, then ".pdf" unless they end with it.
      {std::string(156, 'n') + ".pdf", std::string(150, 'n') + ".pdf"},
      {std::string(146, 'n') + ".pdf", std::string(146, 'n') + ".pdf"},
      {std::string(256, 'n') + ".pdf", std::string(150, 'n') + ".pdf"},
      {std::string(149, 'n') + "é" + "z", std::string(149, 'n') + "é.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(cb::sheet_pdf_file_name(c.in), c.out) << c.in;
}

TEST(CablePdfNames, AcceptedBytes) {
  // Going through std::string drops the literal's closing NUL, so "%PDF-" is exactly five bytes,
  // the shortest input accepted.
  auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  EXPECT_TRUE(cb::is_acceptable_pdf(bytes("%PDF-")));
  EXPECT_FALSE(cb::is_acceptable_pdf(bytes("%PDF")));
  EXPECT_FALSE(cb::is_acceptable_pdf(bytes(" %PDF-1.7")));
  // The size limit is inclusive: kMaxPdfBytes passes and one byte more fails. Spaces after the
  // header are enough, so nothing past the first five bytes is examined as PDF.
  std::vector<std::uint8_t> big(cb::kMaxPdfBytes, ' ');
  std::copy_n("%PDF-", 5, big.begin());
  EXPECT_TRUE(cb::is_acceptable_pdf(big));
  big.push_back(' ');
  EXPECT_FALSE(cb::is_acceptable_pdf(big));
}

class CablePdf : public qv::maps_test::SignedIn {
 protected:
  // The base goes first because it provides the `db` and `state` used here. `app` holds plain
  // pointers to `state` and `dialog`, which both outlive it: `state` belongs to the base and
  // `dialog` is declared before `app`.
  void SetUp() override {
    SignedIn::SetUp();
    ASSERT_TRUE(db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,"
                            "updated_at) VALUES(?1,'Chantier','N1','active','{}',?2,'t','t')",
                            kProject, kUser));
    app.state = state.get();
    app.save_dialog = &dialog;
  }
  // Success and failure both come back as JSON text, so a test can compare either with one string.
  std::string call(std::string_view command, const json& args) {
    auto out = qv::router::call_blocking(app, command, args);
    return out ? *out : qv::router::failure_json(out.error());
  }
  static std::string error(const std::string& code, const std::string& message) {
    return json{{"code", code}, {"message", message}}.dump();
  }

  qv::test::TempDir dir;
  qv::testing::ScriptedSaveDialog dialog;
  qv::App app;
};

TEST_F(CablePdf, SaveOneThroughTheDialog) {
  // The target already holds text, which shows that a path chosen in the dialog is overwritten.
  // The batch export below behaves differently.
  const fs::path target = dir.path() / "fiche.pdf";
  { std::ofstream(target) << "ancien contenu"; }
  const json args = {{"projectId", kProject}, {"pdf", pdf_bytes()}, {"fileName", "FVC: 12"}};

  // An answer is scripted before each call that reaches the dialog. The file goes to the chosen
  // path, whatever name was proposed.
  dialog.answer(SaveDialogChoice::chosen(target));
  EXPECT_EQ(call("cable_save_pdf", args), json(target.string()).dump());
  EXPECT_EQ(read_file(target), "%PDF-1.7 cable");
  ASSERT_EQ(dialog.requests().size(), 1u);
  const auto request = dialog.requests()[0];
  EXPECT_EQ(request.title, "Enregistrer la fiche câble");
  EXPECT_EQ(request.filter_name, "Document PDF");
  EXPECT_EQ(request.extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(request.proposed_name, "FVC_ 12.pdf");
  EXPECT_FALSE(request.folder);

  // Other bytes are sent this time, so a write in spite of the cancel would leave "%PDF-2" in the
  // file.
  dialog.answer(SaveDialogChoice::cancelled());
  EXPECT_EQ(call("cable_save_pdf", {{"projectId", kProject}, {"pdf", pdf_bytes("2")}, {"fileName", "x"}}), "null");
  EXPECT_EQ(read_file(target), "%PDF-1.7 cable");
  dialog.answer(SaveDialogChoice::not_local());
  EXPECT_EQ(call("cable_save_pdf", args), error("Validation", "Chemin invalide."));
  dialog.answer(SaveDialogChoice::chosen(dir.path() / "absent" / "fiche.pdf"));
  EXPECT_EQ(call("cable_save_pdf", args), error("Validation", "Écriture du PDF impossible."));

  // The bytes are checked before the session; the session before the dialog.
  sign_out();
  // These four bytes spell "%PDF" without the dash. With nobody signed in, getting the PDF error
  // rather than the session error proves which check runs first.
  json bad = args;
  bad["pdf"] = json::array({37, 80, 68, 70});
  EXPECT_EQ(call("cable_save_pdf", bad), error("Validation", "PDF de fiche câble invalide."));
  EXPECT_EQ(call("cable_save_pdf", args), error("Session", "Session verrouillée. Connectez-vous pour continuer."));
  // Four calls reached the dialog: two with a chosen path, one cancelled, one not local. The two
  // made while signed out did not.
  EXPECT_EQ(dialog.requests().size(), 4u);
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");  // a reader may save a PDF
  // The tombstone withdraws access to the project, so the refusal that follows concerns the
  // project and not the reader's role.
  ASSERT_TRUE(db->execute("INSERT INTO project_tombstones VALUES(?1)", kProject));
  EXPECT_EQ(call("cable_save_pdf", args),
            error("Forbidden", "Chantier non autorisé ou habilitation locale à synchroniser. Les données et "
                               "modifications en attente sont conservées."));
  // 256 does not fit in a byte, so the arguments fail to decode. The project is still withdrawn,
  // yet this error wins: decoding comes first. It is a bare JSON string, without the code and
  // message object.
  EXPECT_TRUE(call("cable_save_pdf", {{"projectId", kProject}, {"pdf", json::array({256})}, {"fileName", "x"}})
                  .starts_with("\"invalid args `pdf` for command `cable_save_pdf`"));
}

TEST_F(CablePdf, ExportABatchIntoAFolder) {
  // A file may be an object, whose unknown keys are ignored, or a [name, bytes] pair. The first
  // two names both become "Câble 1.pdf", so the second is written as "Câble 1 (2).pdf".
  const json files = json::array({
      {{"name", "Câble 1"}, {"bytes", pdf_bytes("un")}, {"other", true}},
      json::array({"Câble 1.pdf", pdf_bytes("deux")}),
      {{"name", "C/2"}, {"bytes", pdf_bytes("trois")}},
  });
  const json args = {{"projectId", kProject}, {"files", files}};
  { std::ofstream(dir.path() / "C_2.pdf") << "ancien"; }

  dialog.answer(SaveDialogChoice::chosen(dir.path()));
  EXPECT_EQ(call("cable_export_pdfs", args), json({{"count", 3}, {"folder", dir.path().string()}}).dump());
  EXPECT_EQ(read_file(dir.path() / "Câble 1.pdf"), "%PDF-un");
  EXPECT_EQ(read_file(dir.path() / "Câble 1 (2).pdf"), "%PDF-deux");
  EXPECT_EQ(read_file(dir.path() / "C_2.pdf"), "ancien");  // an earlier file is never replaced
  EXPECT_EQ(read_file(dir.path() / "C_2 (2).pdf"), "%PDF-trois");
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_TRUE(dialog.requests()[0].folder);
  EXPECT_EQ(dialog.requests()[0].title, "Dossier où enregistrer les fiches câbles");

  dialog.answer(SaveDialogChoice::cancelled());
  EXPECT_EQ(call("cable_export_pdfs", args), "null");
  dialog.answer(SaveDialogChoice::not_local());
  EXPECT_EQ(call("cable_export_pdfs", args), error("Validation", "Dossier invalide."));
  dialog.answer(SaveDialogChoice::chosen(dir.path() / "absent"));
  EXPECT_EQ(call("cable_export_pdfs", args),
            error("Validation", "Écriture d’un PDF impossible dans ce dossier."));
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
  // Taken after the four dialogs above; the refusals below must leave it unchanged.
  const std::size_t shown = dialog.requests().size();

  // Counted and checked before any dialog.
  json bad = args;
  // Five bytes, long enough but without the header. One bad file, even the last, refuses the whole
  // batch.
  bad["files"][2]["bytes"] = json::array({1, 2, 3, 4, 5});
  EXPECT_EQ(call("cable_export_pdfs", bad), error("Validation", "PDF de fiche câble invalide."));
  EXPECT_EQ(call("cable_export_pdfs", {{"projectId", kProject}, {"files", json::array()}}),
            error("Validation", "Aucun dossier câble à enregistrer."));
  json many = json::array();
  // These one-byte files are not valid PDFs either, so getting the count message shows that the
  // number of files is checked before their bytes.
  for (int i = 0; i < 2001; ++i) many.push_back(json::array({"x", json::array({1})}));
  EXPECT_EQ(call("cable_export_pdfs", {{"projectId", kProject}, {"files", many}}),
            error("Validation", "Aucun dossier câble à enregistrer."));
  EXPECT_EQ(dialog.requests().size(), shown);
}

}  // namespace

}  // namespace unit_commands_cable_pdf
