#include <gtest/gtest.h>

#include <filesystem>

#include "app/runtime.hpp"
#include "domain/helpers.hpp"
#include "fronts/serve.hpp"
#include "platform/export_folder_dialog.hpp"
#include "platform/save_dialogs.hpp"
#include "startup/config.hpp"

namespace qv::fronts {
namespace unit_fronts_serve_export_dir {

namespace {

namespace fs = std::filesystem;

struct ServeExportDirTest : ::testing::Test {
  Runtime runtime{1};
  App app;
  startup::AppContext context = startup::generated_context(startup::embedded());
  fs::path dir;

  void SetUp() override {
    app.runtime = &runtime;
    dir = fs::temp_directory_path() / ("qv-serve-export-" + new_id());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

// With the option the app's dialog answers the folder while serve lives; without it, saves are refused.
TEST_F(ServeExportDirTest, TheExportFolderAnswersTheAppsDialogsWhileServeLives) {
  {
    ServeFront front(app, context, {.export_dir = dir});
    ASSERT_TRUE(front.bind());
    auto folder = platform::save_dialog_of(app).show(platform::SaveDialogRequest::folder_picker("Dossier"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path, dir);
    auto file = platform::save_dialog_of(app).show({"Enregistrer", "Document PDF", {"pdf"}, "Fiche.pdf"});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, dir / "Fiche.pdf");
  }
  EXPECT_EQ(app.save_dialog, nullptr);
  ServeFront plain(app, context);
  ASSERT_TRUE(plain.bind());
  auto refused = platform::save_dialog_of(app).show(platform::SaveDialogRequest::folder_picker("Dossier"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), platform::kNoDialogMessage);
}

// While serve lives the app's events go to its pages and its dialogs to the folder; when it ends, both go back
// to what they were before, and one that another replaced meanwhile is left to it.
TEST_F(ServeExportDirTest, TheAppsEventsAndDialogsGoBackWhenServeEnds) {
  struct Sink : EventSink {
    int count = 0;
    void emit(std::string_view, std::string) override { ++count; }
  } before, meanwhile;
  auto window = platform::ExportFolderDialog::open(dir);
  ASSERT_TRUE(window);
  app.events = &before;
  app.save_dialog = window->get();
  {
    ServeFront front(app, context, {.export_dir = dir});
    EXPECT_EQ(app.events, &before);
    ASSERT_TRUE(front.bind());
    EXPECT_NE(app.events, &before);
    EXPECT_NE(app.save_dialog, window->get());
    app.emit("updates:status", "{}");
    EXPECT_EQ(before.count, 0);
  }
  EXPECT_EQ(app.events, &before);
  EXPECT_EQ(app.save_dialog, window->get());
  app.emit("updates:status", "{}");
  EXPECT_EQ(before.count, 1);
  {
    ServeFront front(app, context, {.export_dir = dir});
    ASSERT_TRUE(front.bind());
    app.events = &meanwhile;
    app.save_dialog = nullptr;
  }
  EXPECT_EQ(app.events, &meanwhile);
  EXPECT_EQ(app.save_dialog, nullptr);
}

TEST_F(ServeExportDirTest, AMissingExportFolderStopsServeBeforeItListens) {
  ServeFront front(app, context, {.export_dir = dir / "absent"});
  auto bound = front.bind();
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), platform::export_dir_missing_message((dir / "absent").string()));
  EXPECT_EQ(front.port(), 0);
  EXPECT_EQ(app.save_dialog, nullptr);
}

}  // namespace
}  // namespace unit_fronts_serve_export_dir
}  // namespace qv::fronts
