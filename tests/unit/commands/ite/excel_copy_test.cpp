// The Excel copy of a maintenance sheet must land outside the protected profile: the test compares resolved
// paths, so neither a link nor ".." smuggles the copy into the profile folder; the dialog never waits with the
// Store held, and an existing file is never replaced.

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "commands/ite/maintenance.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_ite_excel_copy {
namespace {

namespace fs = std::filesystem;
using qv::commands::ite::path_inside;

TEST(IteExcelCopy, ProfileFolderComparedResolved) {
  qv::test::TempDir dir("ite-copy");
  const fs::path profile = dir.path() / "profile";
  fs::create_directories(profile / "sub");
  fs::create_directories(dir.path() / "out");
  fs::create_directory_symlink(profile, dir.path() / "link");
  EXPECT_TRUE(path_inside(profile / "copie.xlsx", profile));
  EXPECT_TRUE(path_inside(profile, profile));
  EXPECT_TRUE(path_inside(dir.path() / "out" / ".." / "profile" / "sub" / "copie.xlsx", profile));
  EXPECT_TRUE(path_inside(dir.path() / "link" / "copie.xlsx", profile));
  EXPECT_FALSE(path_inside(dir.path() / "out" / "copie.xlsx", profile));
  EXPECT_FALSE(path_inside(dir.path() / "profile2" / "copie.xlsx", profile));  // a prefix of the text only
  // A path that cannot be resolved (a link to itself) is not trusted to lie outside, nor a folder that cannot be.
  fs::create_symlink("loop", dir.path() / "loop");
  EXPECT_TRUE(path_inside(dir.path() / "loop" / "copie.xlsx", profile));
  EXPECT_TRUE(path_inside(dir.path() / "out" / "copie.xlsx", dir.path() / "loop" / "profile"));
}

// The sheet's values: the identification, with the first reading over it; the other readings are further pages.
TEST(IteSheetValues, TheFirstReadingGoesOverTheIdentification) {
  const qv::protocol::ite::IteInputs identification = {{"zone", "Voie 1"}, {"measured_u1", "1"}};
  EXPECT_EQ(qv::commands::ite::sheet_values(identification, {}), identification);
  EXPECT_EQ(qv::commands::ite::sheet_values(identification, {{{"measured_u1", "9"}}, {{"measured_u1", "10"}}}),
            (qv::protocol::ite::IteInputs{{"zone", "Voie 1"}, {"measured_u1", "9"}}));
}

}  // namespace

namespace {

class ProbingDialog final : public qv::platform::SaveDialog {
 public:
  explicit ProbingDialog(qv::AppState& state) : state_(state) {}
  qv::Result<qv::platform::SaveDialogChoice> choose(const qv::platform::SaveDialogRequest& request) override {
    requests.push_back(request);
    auto held = state_.store.try_lock();
    store_free.push_back(held && held->has_value());
    return answer;
  }
  qv::platform::SaveDialogChoice answer;
  std::vector<qv::platform::SaveDialogRequest> requests;
  std::vector<bool> store_free;

 private:
  qv::AppState& state_;
};

class NoOpener final : public qv::platform::Opener {
 public:
  bool open_uri(std::string_view) override { return false; }
};

class CentralExcelCopy : public qv::maps_test::SignedIn {};

TEST_F(CentralExcelCopy, DialogWithoutTheStoreAndACopyOutsideTheProfile) {
  qv::test::TempDir dir("ite-central-copy");
  const fs::path profile = dir.path() / "profile";
  fs::create_directories(profile);
  qv::Guard guard = qv::Guard::initial(true);
  guard.profile_dir = profile;
  guard.offline_expiry = clock.unix_seconds() + 3600;
  ASSERT_TRUE(process.create_guard(guard));
  const std::string project = "77777777-7777-4777-8777-777777777777";
  exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" + project +
       "','Poste 12','N-1','active','{}','00000000-0000-4000-8000-0000000000a1','t','t')");
  ProbingDialog dialog(*state);
  NoOpener opener;
  qv::App app;
  app.state = state.get();
  app.save_dialog = &dialog;
  app.opener = &opener;
  const qv::protocol::ite::IteInputs inputs = {{"projectId", project}, {"zone", "Voie 1"}};
  auto copy = [&](qv::platform::SaveDialogChoice choice) {
    dialog.answer = std::move(choice);
    return qv::commands::ite::open_ite_maintenance(app, inputs, std::nullopt, std::nullopt);
  };
  const std::string outside = "Choisissez un fichier .xlsx hors du profil protégé.";
  EXPECT_EQ(copy(qv::platform::SaveDialogChoice::chosen(profile / "copie.xlsx")).error().message(), outside);
  EXPECT_EQ(copy(qv::platform::SaveDialogChoice::chosen(dir.path() / "copie.xls")).error().message(), outside);
  EXPECT_EQ(copy(qv::platform::SaveDialogChoice::cancelled()).error().message(),
            "Export Excel annulé ; la fiche reste conservée.");
  const fs::path target = dir.path() / "copie.XLSX";
  auto written = copy(qv::platform::SaveDialogChoice::chosen(target));
  ASSERT_TRUE(written) << written.error().diagnostic();
  EXPECT_EQ(written->path, target.string());
  EXPECT_FALSE(written->opened);
  const auto size = fs::file_size(target);
  EXPECT_GT(size, 1000u);
  // An existing file is never replaced.
  EXPECT_EQ(copy(qv::platform::SaveDialogChoice::chosen(target)).error().message(),
            "Choisissez un nouveau fichier ; aucune copie existante n’est remplacée.");
  EXPECT_EQ(fs::file_size(target), size);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='ite_maintenance_exported'"), 1);
  ASSERT_EQ(dialog.requests.size(), 5u);
  EXPECT_EQ(dialog.requests[0].title, "Exporter une copie Excel hors du stockage chiffré");
  EXPECT_EQ(dialog.requests[0].filter_name, "Classeur Excel");
  for (bool free : dialog.store_free) EXPECT_TRUE(free);
  // No temporary file is left beside the copy.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace

}  // namespace unit_commands_ite_excel_copy
