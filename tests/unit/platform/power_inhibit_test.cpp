// A power request answers promptly whether or not a power manager listens, and says why when it is not
// in force.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/power/inhibit.hpp"

namespace unit_platform_power_inhibit {
namespace {

TEST(PowerInhibit, AnswersPromptlyAndExplainsARefusal) {
  std::string why;
  const auto before = std::chrono::steady_clock::now();
  auto request = qv::platform::power::inhibit("sleep:idle", "Quentrovia Studio", "Essai", "block", &why);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  if (request.in_force()) {
    request.release();
    EXPECT_FALSE(request.in_force());
  } else {
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace

}  // namespace unit_platform_power_inhibit
