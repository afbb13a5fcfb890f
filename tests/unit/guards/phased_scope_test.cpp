// The guard scope a multi-phase command leaves before a network call and re-enters after it: the Store is
// free in between, every guard runs again on re-entry, and a change of user or of session generation
// refuses the re-entry with the answer the command chose.

#include <gtest/gtest.h>

#include "app/session_generation.hpp"
#include "guards/guards.hpp"
#include "guards/phased_scope.hpp"
#include "support/signed_in_store.hpp"

namespace qv::guards {
namespace unit_guards_phased_scope {

namespace {

class ScopeTest : public maps_test::SignedIn {};

TEST_F(ScopeTest, TheStoreIsFreeWhileTheScopeIsLeftAndReentryPassesTheGuardsAgain) {
  auto scope = enter_phased(*state);
  ASSERT_TRUE(scope) << scope.error().diagnostic();
  const Ticket ticket = std::move(*scope).leave();
  // Another command may take the Store meanwhile.
  {
    auto other = enter_phased(*state);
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
    auto scope = enter_phased(*state);
    ASSERT_TRUE(scope) << c.name;
    const Ticket ticket = std::move(*scope).leave(AppError::validation("Profil changé pendant le téléchargement."));
    if (c.other_user) sign_in("technician", "00000000-0000-4000-8000-0000000000b2");
    if (c.bump) bump_session_generation();
    auto again = reenter(ticket);
    ASSERT_FALSE(again) << c.name;
    EXPECT_EQ(again.error(), AppError::validation("Profil changé pendant le téléchargement.")) << c.name;
  }
  // Without an answer of its own, the scope answers the profile change as a Session refusal.
  auto scope = enter_phased(*state);
  ASSERT_TRUE(scope);
  const Ticket ticket = std::move(*scope).leave();
  bump_session_generation();
  auto again = reenter(ticket);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), AppError::session(kProfileChangedMessage));
}

TEST_F(ScopeTest, AProjectNamedInTheNeedsIsCheckedAndItsRoleKept) {
  exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES"
       "('00000000-0000-4000-8000-00000000000p','P','1','active','{}','00000000-0000-4000-8000-0000000000a1',"
       "'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')");
  auto scope = enter_phased(*state, {.project = "00000000-0000-4000-8000-00000000000p"});
  ASSERT_TRUE(scope) << scope.error().diagnostic();
  ASSERT_TRUE(scope->role());
  // A tombstoned project is refused at the gate.
  { auto released = std::move(*scope).leave(); }
  exec("INSERT INTO project_tombstones(project_id) VALUES('00000000-0000-4000-8000-00000000000p')");
  auto refused = enter_phased(*state, {.project = "00000000-0000-4000-8000-00000000000p"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::forbidden(kProjectAccessRefusedMessage));
}

}  // namespace
}  // namespace unit_guards_phased_scope
}  // namespace qv::guards
