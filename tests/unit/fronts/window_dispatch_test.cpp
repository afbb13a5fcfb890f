// What the window does with each request of its page, without a display: commands go to the
// router (asynchronous ones answer later), shell operations only when granted to "main" for the
// program's own pages.
#include <gtest/gtest.h>

#include <future>

#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "fronts/window.hpp"
#include "platform/window/window_module.hpp"
#include "support/save_dialog_double.hpp"

namespace qv::fronts {
namespace unit_fronts_window_dispatch {

using platform::Dispatch;
namespace {

class WindowDispatchTest : public ::testing::Test {
 protected:
  Runtime runtime{2};
  App app;
  startup::AppContext context = startup::generated_context(startup::embedded());
  const std::string own_page = "quentrovia://app/index.html";

  void SetUp() override { app.runtime = &runtime; }

  Dispatch send(const std::string& text, const std::string& page, std::function<void(std::string)> respond = {}) {
    if (!respond) respond = [](std::string) { FAIL() << "no later answer expected"; };
    return dispatch_request(app, context, text, page, std::move(respond));
  }
};

TEST_F(WindowDispatchTest, ShellOperationsFollowThePermissionTable) {
  auto d = send(R"({"shell":"window.set_theme","args":{"theme":"dark"}})", own_page);
  EXPECT_EQ(d.kind, Dispatch::Kind::Shell);
  EXPECT_EQ(d.operation, "window.set_theme");
  EXPECT_EQ(nlohmann::json::parse(d.args_json)["theme"], "dark");

  struct Case {
    std::string request, page;
  };
  for (const auto& c : std::initializer_list<Case>{
           {R"({"shell":"window.set_title","args":{"title":"x"}})", own_page},
           {R"({"shell":"window.close"})", own_page},
           {R"({"shell":"opener.open_url","args":{"url":"https://example.org"}})", own_page},
           {R"({"shell":"updater.check"})", own_page},
           {R"({"shell":"window.set_theme","args":{"theme":"dark"}})", "https://example.org/"},
           {R"({"shell":"window.set_theme","args":{"theme":"dark"}})", "quentrovia://app.evil/x"},
           {R"({"shell":"dialog.open"})", ""},
       }) {
    auto refused = send(c.request, c.page);
    EXPECT_EQ(refused.kind, Dispatch::Kind::Reply) << c.request << " " << c.page;
    auto reply = nlohmann::json::parse(refused.reply);
    ASSERT_TRUE(reply.contains("error")) << c.request;
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("Opération refusée pour cette fenêtre : "));
  }
}

TEST_F(WindowDispatchTest, CommandsAnswerNowOrLaterThroughTheRouter) {
  auto d = send(R"({"command":"cloud_login_resume","args":{}})", own_page);
  EXPECT_EQ(d.kind, Dispatch::Kind::Reply);
  EXPECT_EQ(d.reply, R"({"ok":null})");
  d = send(R"({"command":"no_such","args":{}})", own_page);
  EXPECT_EQ(d.reply, R"({"error":"Command no_such not found"})");
  d = send("not json", own_page);
  EXPECT_TRUE(nlohmann::json::parse(d.reply)["error"].is_string());

  std::promise<std::string> later;
  d = send(R"({"command":"change_password","args":{}})", own_page,
           [&later](std::string envelope) { later.set_value(std::move(envelope)); });
  EXPECT_EQ(d.kind, Dispatch::Kind::Pending);
  auto answer = nlohmann::json::parse(later.get_future().get());
  ASSERT_TRUE(answer.contains("error"));
}

// A key repeated inside a record argument is refused from the page's text, on the later answer as on the
// immediate one; a repeated argument keeps the last, as before.
TEST_F(WindowDispatchTest, RepeatedKeysInsideARecordArgumentAreRefused) {
  AppState state;
  app.state = &state;
  std::promise<std::string> later;
  auto d = send(R"({"command":"create_user","args":{"input":{"firstName":"Jean","lastName":"Morel",)"
                R"("username":"jmorel","password":"mot de passe","username":"jmorel2","role":"reader"}}})",
                own_page, [&later](std::string envelope) { later.set_value(std::move(envelope)); });
  EXPECT_EQ(d.kind, Dispatch::Kind::Pending);
  EXPECT_EQ(later.get_future().get(),
            R"({"error":"invalid args `input` for command `create_user`: duplicate field `username`"})");

  d = send(R"({"command":"save_project","args":{"input":{"name":"A","status":"active","status":"x"}}})", own_page);
  EXPECT_EQ(d.reply, R"({"error":"invalid args `input` for command `save_project`: duplicate field `status`"})");
  // The last "input" is read whole: its missing field is the error, not the first one's repetition.
  d = send(R"({"command":"save_project","args":{"input":{"name":"A","name":"B"},"input":{"name":"C"}}})", own_page);
  EXPECT_EQ(d.reply, R"({"error":"invalid args `input` for command `save_project`: missing field `number`"})");
  app.state = nullptr;
}

// The page's folder dialog goes through the program's dialog, which then knows the folder the user chose; a
// file dialog, or a folder dialog of several folders, stays the window's own.
TEST_F(WindowDispatchTest, AFolderThePageAsksForIsChosenThroughTheProgramsDialog) {
  const auto folder = std::filesystem::temp_directory_path();
  qv::testing::ScriptedSaveDialog dialog(platform::SaveDialogChoice::chosen(folder));
  app.save_dialog = &dialog;
  EXPECT_FALSE(dialog.answered_folder(folder));
  std::promise<std::string> later;
  auto d = send(R"({"shell":"dialog.open","args":{"title":"Dossier de sauvegarde","multiple":false,"directory":true}})",
                own_page, [&later](std::string envelope) { later.set_value(std::move(envelope)); });
  EXPECT_EQ(d.kind, Dispatch::Kind::Pending);
  EXPECT_EQ(nlohmann::json::parse(later.get_future().get()), (nlohmann::json{{"ok", folder.string()}}));
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_TRUE(dialog.requests()[0].folder);
  EXPECT_EQ(dialog.requests()[0].title, "Dossier de sauvegarde");
  EXPECT_TRUE(dialog.answered_folder(folder));

  dialog.answer(platform::SaveDialogChoice::cancelled());
  std::promise<std::string> cancelled;
  d = send(R"({"shell":"dialog.open","args":{"directory":true}})", own_page,
           [&cancelled](std::string envelope) { cancelled.set_value(std::move(envelope)); });
  EXPECT_EQ(cancelled.get_future().get(), R"({"ok":null})");

  for (const char* other : {R"({"shell":"dialog.open","args":{"multiple":false}})",
                            R"({"shell":"dialog.open","args":{"directory":true,"multiple":true}})",
                            R"({"shell":"dialog.save","args":{"directory":true}})"}) {
    EXPECT_EQ(send(other, own_page).kind, Dispatch::Kind::Shell) << other;
  }
  EXPECT_EQ(dialog.requests().size(), 2u);
  app.save_dialog = nullptr;
}

}  // namespace
}  // namespace unit_fronts_window_dispatch
}  // namespace qv::fronts
