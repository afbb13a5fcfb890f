// inspect_reference_pdf through the built program's ipc front, and the administrator check of the
// inspection itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/references/inspect_pdf.hpp"
#include "domain/clock.hpp"
#include "guards/guards.hpp"
#include "support/ipc_session.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_inspect_pdf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::error_line;
using qv::test::req;
using qv::test::TempDir;

// Positional arguments of create_admin: the third and fourth entries are the username and password
// that the login requests below repeat, so change them together.
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
const json kTechnician = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});

json inspect(const fs::path& path) { return req("inspect_reference_pdf", {{"path", path.string()}}); }

TEST(InspectReferencePdfIpc, AnswersPagesAndSizeOrTheRefusal) {
  TempDir dir;
  const std::string pdf = qv::test::plain_pdf(3);
  qv::test::write_all(dir / "three.pdf", pdf);
  qv::test::write_all(dir / "text.pdf", "bonjour");
  // Replies come back in request order, and the checks below index them by position. A request
  // added in the middle shifts the numbers after it.
  auto r = qv::test::run_ipc(dir.path(), {
      inspect(dir / "three.pdf"),  // 0: nobody signed in
      req("create_admin", {{"input", kAdmin}}),
      req("create_user", {{"input", kTechnician}}),
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),
      inspect(dir / "three.pdf"),  // 4: no "references" right
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      inspect(dir / "three.pdf"),  // 6
      inspect(dir / "text.pdf"),
      inspect(dir / "missing.pdf"),  // 8: every path that is no file: picked_file_ipc_test.cpp
      req("inspect_reference_pdf"),  // 9: no path
  });
  // The path names a valid three-page PDF, so this refusal can only come from the missing session.
  EXPECT_EQ(r.lines[0], error_line("Session", "Session verrouillée. Connectez-vous pour continuer."));
  EXPECT_EQ(r.lines[4], error_line("Forbidden",
                                   "Accès aux référentiels non autorisé : demandez-le à votre administrateur"));
  // Stops the test if the administrator's login fails, since the answers after it would then be
  // about the session and not about the files.
  ASSERT_TRUE(r.replies[5].contains("ok")) << r.lines[5];
  // The size is the byte count of the string written to disk, and the page count is the 3 given to
  // plain_pdf.
  EXPECT_EQ(r.replies[6], (json{{"ok", {{"pages", 3}, {"size", pdf.size()}}}}));
  // The name ends in .pdf but the content is seven letters of plain text: content decides, not the
  // extension.
  EXPECT_EQ(r.lines[7], error_line("Validation", "Ce fichier n’est pas un PDF."));
  EXPECT_EQ(r.lines[8], error_line("Validation", "Fichier introuvable : « " + (dir / "missing.pdf").string() +
                                                     " ». Vérifiez son emplacement, puis choisissez-le de nouveau."));
  // Here "error" is a bare string, not an object with a code, and only its beginning is pinned.
  EXPECT_TRUE(r.replies[9]["error"].get<std::string>().starts_with(
      "invalid args `path` for command `inspect_reference_pdf`"))
      << r.lines[9];
}

TEST(InspectReferencePdf, OnlyAdministratorsInspectAndTheFileIsNotReadBeforehand) {
  qv::ProcessState process;
  for (auto role : {qv::Role::Technician, qv::Role::Reader}) {
    qv::SessionUser user{.id = "u1", .role = role};
    // The path does not exist, so getting the role's refusal instead of a missing-file error shows
    // that the role is checked first.
    auto r = qv::commands::references::inspect_pdf_for_import(user, "/nonexistent/file.pdf", process);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), qv::AppError::forbidden("Gestion documentaire réservée aux administrateurs."));
  }
  TempDir dir;
  qv::test::write_all(dir / "one.pdf", qv::test::plain_pdf(1));
  qv::SessionUser admin{.id = "a1", .role = qv::Role::Admin};
  EXPECT_EQ(qv::commands::references::inspect_pdf_for_import(admin, dir / "one.pdf", process).value(),
            (json{{"pages", 1}, {"size", fs::file_size(dir / "one.pdf")}}));
}

TEST(InspectReferencePdf, CentralProfileNeedsTheEditRightFirst) {
  constexpr std::int64_t kNow = 1'780'000'000;
  qv::ManualClock clock{kNow};
  qv::ProcessState process{clock};
  qv::Guard g = qv::Guard::initial(true);
  g.profile_dir = "/tmp/profil";
  // Set 3600 past the manual clock's value, so the guard has not expired at the time the test
  // runs.
  g.offline_expiry = kNow + 3600;
  ASSERT_TRUE(process.create_guard(g));
  const qv::SessionUser technician{.id = "u1", .role = qv::Role::Technician};
  const qv::SessionUser admin{.id = "a1", .role = qv::Role::Admin};

  // Without "references.edit" even an administrator is refused, before the role and before the file.
  auto refused = qv::commands::references::inspect_pdf_for_import(admin, "/nonexistent/file.pdf", process);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), qv::AppError::forbidden(std::string(qv::guards::kRightMissingMessage)));

  {
    // The inner block ends the write access before the next inspection, which consults the same
    // rights. The assignment replaces the whole set.
    auto w = process.rights.write();
    ASSERT_TRUE(w);
    **w = {"references.edit"};
  }
  // The edit right does not stand in for the role: a technician who holds it is still refused, and
  // before the missing file is noticed.
  EXPECT_EQ(qv::commands::references::inspect_pdf_for_import(technician, "/nonexistent/file.pdf", process).error().kind(),
            qv::ErrorKind::Forbidden);
  // With the right, the administrator's inspection reaches the file, which is not there.
  EXPECT_EQ(qv::commands::references::inspect_pdf_for_import(admin, "/nonexistent/file.pdf", process).error(),
            qv::commands::references::picked_file_missing("/nonexistent/file.pdf"));
}

}  // namespace

}  // namespace unit_commands_references_inspect_pdf
