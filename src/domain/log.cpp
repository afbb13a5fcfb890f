#include "domain/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
  // A process that is killed keeps its warnings and errors; the rest is flushed every second.
  logger->flush_on(spdlog::level::warn);
  spdlog::register_logger(logger);
  return logger;
}

void set_sinks(std::vector<spdlog::sink_ptr> new_sinks) {
  std::lock_guard lock(registry_mutex());
  sinks() = std::move(new_sinks);
  spdlog::apply_all([&](std::shared_ptr<spdlog::logger> l) { l->sinks() = sinks(); });
}

void init_file(const std::string& path, std::size_t max_bytes, spdlog::sink_ptr console) {
  // The log is the user's alone whatever the umask: each file (the rotated one too) is created 0600.
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const spdlog::filename_t& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  };
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) {
    if (stream) ::fchmod(::fileno(stream), 0600);
  };
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, max_bytes, 1, false, handlers);
  file->set_level(spdlog::level::info);
  file->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
  static std::once_flag flusher;
  std::call_once(flusher, [] { spdlog::flush_every(std::chrono::seconds(1)); });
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
