// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <cstdint>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "protocol/maintenance.hpp"

namespace unit_commands_maintenance_fixed_texts {
namespace {

TEST(MaintenanceTexts, LimitsAreTheFixedFigures) {
  EXPECT_EQ(std::uint64_t{qv::protocol::kMaxFicheCompactBytes}, 921'600u);
}

}  // namespace

}  // namespace unit_commands_maintenance_fixed_texts
