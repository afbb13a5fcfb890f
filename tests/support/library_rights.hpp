#pragma once
// Withdraws one documentary right from the signed-in session while a command waits on the network, as a
// renewed permit without it would: the user, the session and the session generation stay, so only the right
// can refuse the command's re-entry.

#include <string_view>

#include <gtest/gtest.h>

#include "app/app_state.hpp"

namespace qv::test {

inline void withdraw_library_right(AppState& state, std::string_view right) {
  auto store = state.store.lock();
  ASSERT_TRUE(store);
  ASSERT_TRUE((*store)->session);
  DocumentaryRights rights{.procedures = true, .ns1 = true, .references = true, .knowledge = true};
  if (right == "procedures") rights.procedures = false;
  if (right == "ns1") rights.ns1 = false;
  if (right == "references") rights.references = false;
  if (right == "knowledge") rights.knowledge = false;
  (*store)->session->user.library_rights = rights;
}

// The session's documentary rights as its role gives them again.
inline void restore_library_rights(AppState& state) {
  auto store = state.store.lock();
  ASSERT_TRUE(store);
  ASSERT_TRUE((*store)->session);
  (*store)->session->user.library_rights.reset();
}

}  // namespace qv::test
