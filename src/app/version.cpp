/*
 * Keeps a write-once string behind one mutex; readers get their own copy.
 */
#include "app/version.hpp"

#include <mutex>
#include <optional>

namespace qv {
namespace {

std::mutex& version_mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& version_slot() {
  static std::optional<std::string> slot;
  return slot;
}

}  // namespace

std::string running_version() {
  std::lock_guard lock(version_mutex());
  return version_slot().value_or(std::string(kFallbackRunningVersion));
}

bool set_running_version(std::string version) {
  std::lock_guard lock(version_mutex());
  // Tested and stored under one lock, so of two racing calls one records; an empty string counts
  // as recorded.
  if (version_slot()) return false;
  version_slot() = std::move(version);
  return true;
}

}  // namespace qv
