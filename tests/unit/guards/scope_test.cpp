// The guard scope every command body enters: its needs (the reader refused for a change, the project gate run
// once with the role kept, the open status for an edit), who acts, and the re-entry of a multi-phase body
// (the Store free in between, every guard again, a change of user or session generation refused with the
// answer the body chose); and the Store holds of the few tasks without a session.

#include <gtest/gtest.h>

#include "app/session_generation.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "support/signed_in_store.hpp"

namespace qv::guards {
namespace unit_guards_scope {

namespace {

constexpr std::string_view kProject = "00000000-0000-4000-8000-00000000000p";

class ScopeTest : public maps_test::SignedIn {
 protected:
  void add_project(std::string_view status) {
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         std::string(kProject) + "','P','1','" + std::string(status) +
         "','{}','00000000-0000-4000-8000-0000000000a1','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')");
  }
};

TEST_F(ScopeTest, TheStoreIsFreeWhileTheScopeIsLeftAndReentryPassesTheGuardsAgain) {
  auto scope = enter(*state);
  ASSERT_TRUE(scope) << scope.error().diagnostic();
  const Ticket ticket = std::move(*scope).leave();
  // Another command may take the Store meanwhile.
  {
    auto other = enter(*state);
    ASSERT_TRUE(other) << other.error().diagnostic();
  }
  auto again = reenter(ticket);
  ASSERT_TRUE(again) << again.error().diagnostic();
  EXPECT_EQ(again->user().id, ticket.user_id());

  // A locked session refuses the re-entry as it refuses an entry.
  { auto released = std::move(*again).leave(); }
  sign_out();
  auto locked = reenter(ticket);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), AppError::session(kSessionLockedMessage));
}

TEST_F(ScopeTest, AChangedUserOrSessionGenerationRefusesTheReentry) {
  struct Case {
    const char* name;
    bool other_user;
    bool bump;
  };
  for (const Case& c : {Case{"other user", true, false}, Case{"new generation", false, true}}) {
    sign_in("technician");
    auto scope = enter(*state);
    ASSERT_TRUE(scope) << c.name;
    const Ticket ticket = std::move(*scope).leave(AppError::validation("Profil changé pendant le téléchargement."));
    if (c.other_user) sign_in("technician", "00000000-0000-4000-8000-0000000000b2");
    if (c.bump) bump_session_generation();
    auto again = reenter(ticket);
    ASSERT_FALSE(again) << c.name;
    EXPECT_EQ(again.error(), AppError::validation("Profil changé pendant le téléchargement.")) << c.name;
  }
  // Without an answer of its own, the scope answers the profile change as a Session refusal.
  auto scope = enter(*state);
  ASSERT_TRUE(scope);
  const Ticket ticket = std::move(*scope).leave();
  bump_session_generation();
  auto again = reenter(ticket);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), AppError::session(kProfileChangedMessage));
}

TEST_F(ScopeTest, AProjectNamedInTheNeedsIsCheckedAndItsRoleKept) {
  add_project("active");
  auto scope = enter(*state, {.project = kProject});
  ASSERT_TRUE(scope) << scope.error().diagnostic();
  EXPECT_EQ(scope->role(), ProjectRole::VtManager);  // a local profile: every project's manager
  // A tombstoned project is refused at the gate.
  { auto released = std::move(*scope).leave(); }
  exec("INSERT INTO project_tombstones(project_id) VALUES('00000000-0000-4000-8000-00000000000p')");
  auto refused = enter(*state, {.project = kProject});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::forbidden(kProjectAccessRefusedMessage));
}


// Each row: a role and a project status, the needs of the entry, and its answer (empty: it passes).
TEST_F(ScopeTest, TheReaderAndTheOpenStatusAreRefusedOnlyWhereAsked) {
  struct Case {
    const char* role;
    const char* status;  // none: the project does not exist
    Needs needs;
    std::optional<AppError> answer;
  };
  const AppError reader = AppError::forbidden(kReaderMessage);
  const AppError closed = AppError::validation(kClosedProjectMessage);
  const AppError unknown = AppError::validation(kUnknownProjectMessage);
  const Case cases[] = {
      {"reader", "active", {.writes = true}, reader},
      {"reader", "active", {.project = kProject}, std::nullopt},
      {"reader", "active", {.writes = true, .project = kProject, .editable = true}, reader},
      {"technician", "active", {.writes = true, .project = kProject, .editable = true}, std::nullopt},
      {"technician", "preparation", {.writes = true, .project = kProject, .editable = true}, std::nullopt},
      {"technician", "completed", {.writes = true, .project = kProject, .editable = true}, closed},
      {"technician", "archived", {.project = kProject, .editable = true}, closed},
      {"technician", "archived", {.project = kProject}, std::nullopt},
      {"technician", nullptr, {.project = kProject, .editable = true}, unknown},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM projects");
    if (c.status) add_project(c.status);
    sign_in(c.role, c.role == std::string("reader") ? "00000000-0000-4000-8000-0000000000c3"
                                                     : "00000000-0000-4000-8000-0000000000a1");
    auto scope = enter(*state, c.needs);
    const std::string name = std::string(c.role) + " " + (c.status ? c.status : "none");
    if (c.answer) {
      ASSERT_FALSE(scope) << name;
      EXPECT_EQ(scope.error(), *c.answer) << name;
    } else {
      EXPECT_TRUE(scope) << name << ": " << scope.error().diagnostic();
    }
  }
}

TEST_F(ScopeTest, AGateAskedAgainForTheSameProjectChecksOnlyTheOpenStatus) {
  add_project("active");
  auto scope = enter(*state, {.project = kProject});
  ASSERT_TRUE(scope) << scope.error().diagnostic();
  // Once passed, the reach is not asked again: a tombstone written meanwhile is the next entry's business…
  exec("INSERT INTO project_tombstones(project_id) VALUES('" + std::string(kProject) + "')");
  EXPECT_TRUE(scope->gate(kProject));
  // …but the open status, never checked yet, is.
  exec("UPDATE projects SET status='completed'");
  auto edit = scope->gate(kProject, true);
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error(), AppError::validation(kClosedProjectMessage));
  // Another project passes the whole gate.
  auto other = scope->gate("00000000-0000-4000-8000-00000000000q", true);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), AppError::validation(kUnknownProjectMessage));
}

TEST_F(ScopeTest, TheActorIsTheBoundAccountElseTheLocalUser) {
  {
    auto scope = enter(*state);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->actor(), "00000000-0000-4000-8000-0000000000a1");
  }
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','compte-central','org','dev')");
  auto scope = enter(*state, {.connection = false});
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->actor(), "compte-central");
}

TEST_F(ScopeTest, AProfileRefusalAskedBeforeTheSessionAnswersFirst) {
  sign_out();
  auto bound = [](database::Connection&) -> Status { return fail(AppError::forbidden("Historique conservé.")); };
  auto refused = enter(*state, {.writes = true, .before_session = +bound});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::forbidden("Historique conservé."));
  auto passes = [](database::Connection&) -> Status { return {}; };
  auto locked = enter(*state, {.before_session = +passes});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), AppError::session(kSessionLockedMessage));
}

TEST_F(ScopeTest, TheHoldsWithoutASessionKeepTheirOwnRules) {
  sign_out();
  EXPECT_TRUE(hold_store_without_session(*state));
  // The status tries the Store while an installation is prepared, and answers the pause when it is held.
  ASSERT_TRUE(process.pause_writes());
  {
    auto backup = hold_store_for_backup(*state);
    ASSERT_TRUE(backup);
    auto status = hold_store_for_status(*state, "Statut indisponible.");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), AppError::update_paused(kWritesPausedMessage));
    auto refused = hold_store_without_session(*state);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::update_paused(kWritesPausedMessage));
  }
  EXPECT_TRUE(hold_store_for_status(*state, "Statut indisponible."));
  process.resume_writes();
  // The backup belongs to an installation: without the pause it refuses.
  auto backup = hold_store_for_backup(*state);
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error(), AppError::update_paused(kWritesPausedMessage));
}

}  // namespace
}  // namespace unit_guards_scope
}  // namespace qv::guards
