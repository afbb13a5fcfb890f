/*
 * Builds the process's limits once, on first use, from the defaults and two environment variables;
 * an App that carries its own limits bypasses them.
 */
#include "platform/request_limits.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "app/app.hpp"

namespace qv::platform {
namespace {

void read_setting(const char* variable, std::size_t& value) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return;
  const std::string_view s(text);
  std::size_t parsed = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
  // Only a whole positive number is taken: "12MB" stops before its end, "-1" and an overflowing
  // number set ec, and "0" fails the last test.
  if (ec == std::errc{} && end == s.data() + s.size() && parsed > 0) value = parsed;
}

}  // namespace

const RequestLimits& process_request_limits() {
  static const RequestLimits limits = [] {
    RequestLimits l;
    read_setting("QUENTROVIA_MAX_REQUEST_BYTES", l.request_bytes);
    read_setting("QUENTROVIA_MAX_EXPORT_BYTES", l.export_bytes);
    return l;
  }();
  return limits;
}

const RequestLimits& limits_of(const App& app) { return app.limits ? *app.limits : process_request_limits(); }

}  // namespace qv::platform
