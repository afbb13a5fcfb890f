// The plan export called through the router, with a scripted save dialog: the page's path only proposes
// a name, the file written is the one the dialog answered.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "commands/geo/export.hpp"
#include "router/router.hpp"
#include "support/pdf_objects.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::geo {
namespace unit_commands_geo_export {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sends plan exports through the router in process and checks the reply text, the files on disk
// and the dialog's recorded requests together. The fixture signs in a user, stores one archived
// project and gives the app a scripted dialog. A test sets the dialog's answer before the call
// that will use it. A call refused early adds no request, which separates it from one that fails
// after the dialog.
const std::string kProject = "11111111-1111-4111-8111-111111111111";

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string file_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A one-page PDF with a correct cross-reference table.
std::string small_pdf() {
  // Objects take their numbers from their place in this list: the catalog is 1, the page tree 2
  // and the page 3. The references "2 0 R" and "3 0 R" rely on that order.
  return qv::test::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
  });
}

class GeoExport : public maps_test::SignedIn {
 protected:
  // The base SetUp has to run first, since db and state are used right after it. The app receives
  // plain pointers, so the fixture keeps owning the state and the dialog.
  void SetUp() override {
    SignedIn::SetUp();
    auto r = db->execute_batch(
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
        kProject + "','Poste 12','N-12','archived','{}','00000000-0000-4000-8000-0000000000a1','t','t')");
    ASSERT_TRUE(r) << r.error().text();
    app.state = state.get();
    app.save_dialog = &dialog;
  }
  // The bytes travel as a JSON array of numbers. A failure becomes its JSON text, so a test
  // compares one string whatever the outcome.
  std::string call(const std::string& path, const std::string& bytes, const std::string& project = kProject) {
    auto out = router::call_blocking(app, "geo_export",
                                     {{"projectId", project}, {"path", path}, {"bytes", bytes_of(bytes)}});
    return out ? *out : router::failure_json(out.error());
  }

  App app;
  testing::ScriptedSaveDialog dialog;
  test::TempDir dir;
};

const std::string kBad = R"({"code":"Validation","message":"Export PDF ou SVG invalide."})";

TEST_F(GeoExport, WritesTheChosenFileWholeAndValid) {
  const fs::path pdf = dir.path() / "choisi.pdf";
  const fs::path svg = dir.path() / "choisi.svg";
  const fs::path elsewhere = dir.path() / "proposé.pdf";
  {
    std::ofstream(pdf) << "ancien contenu plus long que le nouveau, qui doit disparaître en entier";
  }
  const std::string drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="5" height="5"/></svg>)";
  dialog.answer(platform::SaveDialogChoice::chosen(pdf));
  EXPECT_EQ(call(elsewhere.string(), small_pdf()), json(pdf.string()).dump());
  dialog.answer(platform::SaveDialogChoice::chosen(svg));
  sign_in("reader", "00000000-0000-4000-8000-0000000000b2");  // a reader may export, an archived project too
  EXPECT_EQ(call("/ailleurs/plan.svg", drawing), json(svg.string()).dump());

  EXPECT_EQ(file_text(pdf), small_pdf());
  EXPECT_EQ(file_text(svg), drawing);
  EXPECT_FALSE(fs::exists(elsewhere));
  ASSERT_EQ(dialog.requests().size(), 2u);
  // The directory of the page's path is dropped and its last component becomes the proposal; the
  // extension filter follows that same path.
  EXPECT_EQ(dialog.requests()[0].proposed_name, "proposé.pdf");
  EXPECT_EQ(dialog.requests()[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(dialog.requests()[1].extensions, std::vector<std::string>{"svg"});
  // Both checkers must be installed: a command the shell cannot find gives a non-zero status too.
  EXPECT_EQ(std::system(("qpdf --check '" + pdf.string() + "' > /dev/null").c_str()), 0);
  EXPECT_EQ(std::system(("xmllint --noout '" + svg.string() + "'").c_str()), 0);
}

// A drawing begins with its root element: anything before "<svg" (a declaration, a comment, a byte order
// mark, white space) is refused, and "<svg" alone is the shortest drawing accepted.
TEST_F(GeoExport, ADrawingBeginsWithItsSvgElement) {
  // export_kind is called directly because accepted bytes sent through call would go on to the
  // dialog.
  for (const std::string& bytes : {std::string("<svg>"), std::string("<svg"), std::string("<svg/>")}) {
    EXPECT_EQ(export_kind("/tmp/plan.svg", {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), "svg")
        << bytes;
  }
  const std::string drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
  for (const std::string& bytes : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + drawing,
                                   "<!-- Dessiné par Quentrovia Studio -->" + drawing, "\xEF\xBB\xBF" + drawing,
                                   " " + drawing, "\n" + drawing, std::string("<sv")}) {
    EXPECT_EQ(call("/ailleurs/plan.svg", bytes), kBad) << bytes;
  }
  EXPECT_TRUE(dialog.requests().empty());
}

TEST_F(GeoExport, RefusalsOpenNoDialogAndWriteNothing) {
  const std::string pdf = "/tmp/x.pdf";
  // Extensions are matched in lower case and must agree with the first bytes, so "/tmp/x.PDF"
  // fails with good content, and "%PDF" is one byte short of "%PDF-". The last row holds 5 +
  // 19,999,996 = 20,000,001 bytes, one over the limit.
  const struct {
    std::string path;
    std::string bytes;
  } cases[] = {
      {"/tmp/x.pdf", "%PDF"},
      {"/tmp/x.PDF", "%PDF-1.7"},
      {"/tmp/x.svg", "%PDF-1.7"},
      {"/tmp/x.SVG", "<svg/>"},
      {"/tmp/x.svg", "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY e \"x\">]><svg/>"},
      {"/tmp/x.svg", "<?xml version=\"1.0\"?><!-- not closed <svg/>"},
      {"/tmp/x.svg", "<html><svg/></html>"},
      {"/tmp/x", "%PDF-1.7"},
      {"/tmp/x.png", "%PDF-1.7"},
      {"/tmp/x.pdf", "%PDF-" + std::string(20'000'000 - 5 + 1, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.path, c.bytes), kBad) << c.path << " " << c.bytes.substr(0, 20);
  EXPECT_EQ(call(pdf, "%PDF-", "22222222-2222-4222-8222-222222222222"),
            R"({"code":"Validation","message":"Chantier inaccessible dans ce profil."})");
  EXPECT_TRUE(dialog.requests().empty());

  // Exactly the limit passes; a dialog answer that cannot be written leaves nothing behind.
  dialog.answer(platform::SaveDialogChoice::chosen(dir.path() / "absent" / "x.pdf"));
  // Here 5 + 19,999,995 bytes make 20,000,000. The write message in place of kBad shows that the
  // size passed and the dialog was opened; the write fails because the directory "absent" does not
  // exist.
  EXPECT_EQ(call(pdf, "%PDF-" + std::string(20'000'000 - 5, 'a')),
            R"({"code":"Validation","message":"Impossible d’écrire l’export."})");
  // A cancelled dialog answers null, not the path of a success.
  dialog.answer(platform::SaveDialogChoice::cancelled());
  EXPECT_EQ(call(pdf, "%PDF-"), "null");
  EXPECT_EQ(dialog.requests().size(), 2u);
}

}  // namespace
}  // namespace unit_commands_geo_export
}  // namespace qv::commands::geo
