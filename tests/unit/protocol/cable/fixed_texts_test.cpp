// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "protocol/cable/rules.hpp"

namespace unit_protocol_cable_fixed_texts {
namespace {

TEST(CableTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::protocol::cable::kCableDeleted, "cable_deleted"},
      {qv::protocol::cable::kCableIdentityImmutable, "cable_identity_immutable"},
      {qv::protocol::cable::kCableInvalid, "cable_invalid"},
      {qv::protocol::cable::kCableInvalidCreation, "cable_invalid_creation"},
      {qv::protocol::cable::kCableManagerRequired, "cable_manager_required"},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_protocol_cable_fixed_texts
