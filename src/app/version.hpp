#pragma once
// The version of the running build, recorded once by the setup hook; every layer may read it.

#include <string>
#include <string_view>

namespace qv {

// Answered until the setup hook records the build's version.
inline constexpr std::string_view kFallbackRunningVersion = "1.0.3";

// The recorded version, or kFallbackRunningVersion; a second record is ignored (false).
std::string running_version();
bool set_running_version(std::string version);

}  // namespace qv
