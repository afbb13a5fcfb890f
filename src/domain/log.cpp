#include "domain/log.hpp"

#include <mutex>
#include <vector>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace qv::log {
namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::vector<spdlog::sink_ptr>& sinks() {
  // Until start-up sets a file, records go to standard error, warnings and above only.
  static std::vector<spdlog::sink_ptr> s = [] {
    auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    err->set_level(spdlog::level::warn);
    return std::vector<spdlog::sink_ptr>{err};
  }();
  return s;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  std::lock_guard lock(registry_mutex());
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, sinks().begin(), sinks().end());
  logger->set_level(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

void set_sinks(std::vector<spdlog::sink_ptr> new_sinks) {
  std::lock_guard lock(registry_mutex());
  sinks() = std::move(new_sinks);
  spdlog::apply_all([&](std::shared_ptr<spdlog::logger> l) { l->sinks() = sinks(); });
}

void init_file(const std::string& path, std::size_t max_bytes, spdlog::sink_ptr console) {
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, max_bytes, 1);
  file->set_level(spdlog::level::info);
  file->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
  if (console) {
    console->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
    set_sinks({file, console});
    return;
  }
  set_sinks({file});
}

void event(std::string_view target, const std::string& json_text) { get(target)->info("{}", json_text); }

void event(std::string_view target, const std::string& json_text, spdlog::level::level_enum level) {
  get(target)->log(level, "{}", json_text);
}

}  // namespace qv::log
