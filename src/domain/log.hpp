#pragma once
// Loggers named after module paths ("quentrovia_studio_lib::domain"), all writing to the shared sinks.

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace qv::log {

// The logger of a target; created on first use with the process sinks.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Sends every logger to a rotating file of at most max_bytes (level Info), and to `console` too when
// given; called once at start-up. Throws spdlog::spdlog_ex when the file cannot be opened.
void init_file(const std::string& path, std::size_t max_bytes = 2'000'000, spdlog::sink_ptr console = nullptr);

// Replaces the sinks (tests capture records through this).
void set_sinks(std::vector<spdlog::sink_ptr> sinks);

// One structured event: the compact JSON text of an object, keys in ascending byte order.
void event(std::string_view target, const std::string& json_text);
// The same at another level (a warning event).
void event(std::string_view target, const std::string& json_text, spdlog::level::level_enum level);

}  // namespace qv::log
