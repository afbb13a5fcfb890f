/*
 * Keeps a process-wide map from folders to profile keys and answers which key applies to a path,
 * and turns a database path into an absolute one with a resolved parent. Registration and lookup
 * both pass their path through canonical_path, so that links and relative spellings meet on the
 * same components. Writers take the registry lock exclusively, readers share it, and a failed
 * write makes later lookups return null.
 */
#include "database/cipher/profile_key.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace qv::database {

ProfileKey::ProfileKey(std::span<const std::uint8_t, kKeySize> key, std::span<const std::uint8_t, kIdSize> key_id)
    : bytes_(kSize) {
  std::memcpy(bytes_.data(), key.data(), kKeySize);
  std::memcpy(bytes_.data() + kKeySize, key_id.data(), kIdSize);
}

ProfileKey::ProfileKey(std::span<const std::uint8_t, kSize> record) : bytes_(kSize) {
  std::memcpy(bytes_.data(), record.data(), kSize);
}

namespace fs = std::filesystem;

fs::path canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::canonical(path, ec);
  if (!ec) return full;
  if (path.has_parent_path()) {
    // A file not created yet has no canonical form, but its folder may: resolving the parent still
    // lets the new file match a registered folder.
    fs::path parent = fs::canonical(path.parent_path(), ec);
    if (!ec) return parent / path.filename();
  }
  return path;
}

namespace {

// The path without trailing separators, so that "a/b/" names "b" as its last component.
fs::path without_trailing_separator(const fs::path& p) {
  std::string text = p.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

}  // namespace

// The parent must exist, since it is resolved through the file system; the last component is
// appended unresolved, so the database file itself may be missing.
std::expected<fs::path, PathError> check_database_path(const fs::path& path) {
  if (path.empty()) {
    return std::unexpected(PathError{PathError::Kind::InvalidInput, std::make_error_code(std::errc::invalid_argument),
                                     "cannot make an empty path absolute"});
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(PathError{PathError::Kind::System, ec, ec.message()});
  absolute = without_trailing_separator(absolute);
  if (absolute == absolute.root_path() || !absolute.has_parent_path()) {
    return std::unexpected(PathError{PathError::Kind::Other, {}, "Database parent missing"});
  }
  fs::path name = absolute.filename();
  // fs::absolute need not remove dot components, so "/data/.." still arrives here with ".." as its
  // name.
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(PathError{PathError::Kind::Other, {}, "Database name missing"});
  }
  fs::path parent = fs::canonical(absolute.parent_path(), ec);
  if (ec) return std::unexpected(PathError{PathError::Kind::System, ec, ec.message()});
  return parent / name;
}

namespace {

struct Registry {
  std::shared_mutex lock;
  std::atomic<bool> poisoned{false};
  std::map<fs::path, SharedProfileKey> keys;
};

// Null until the first registration, which lets a lookup return early. The release store pairs
// with the acquire load, so a reader that sees the pointer also sees a constructed Registry.
std::atomic<Registry*> g_registry{nullptr};

Registry& registry_instance() {
  // Created on first registration, kept until the process ends.
  static Registry* instance = [] {
    auto* r = new Registry();  // intentionally never destroyed: lookups may run during exit
    g_registry.store(r, std::memory_order_release);
    return r;
  }();
  return *instance;
}

// True when every component of `ancestor` starts `path`, compared whole.
bool covers(const fs::path& ancestor, const fs::path& path, std::size_t& depth) {
  auto a = ancestor.begin();
  auto p = path.begin();
  std::size_t n = 0;
  for (; a != ancestor.end(); ++a, ++p, ++n) {
    // Whole components are compared: "/data/a" covers "/data/a/x.db" with depth 3 (the root counts
    // as one), but not "/data/ab/x.db".
    if (p == path.end() || *a != *p) return false;
  }
  depth = n;
  return true;
}

}  // namespace

Status register_profile_key(const fs::path& folder, SharedProfileKey key) {
  fs::path canonical = canonical_path(folder);
  Registry& r = registry_instance();
  if (r.poisoned.load(std::memory_order_acquire)) return fail(AppError::storage(kEncryptedStorageMessage));
  std::unique_lock guard(r.lock);
  try {
    // Registering the same canonical folder again replaces its key.
    r.keys.insert_or_assign(std::move(canonical), std::move(key));
  } catch (...) {
    // A writer that failed while holding the lock leaves the map in doubt: later lookups answer none.
    r.poisoned.store(true, std::memory_order_release);
    return fail(AppError::storage(kEncryptedStorageMessage));
  }
  return {};
}

SharedProfileKey profile_key_for_path(const fs::path& path) {
  Registry* r = g_registry.load(std::memory_order_acquire);
  if (r == nullptr) return nullptr;
  // Resolved before the lock is taken, so slow file system calls don't hold up a writer.
  fs::path canonical = canonical_path(path);
  std::shared_lock guard(r->lock);
  if (r->poisoned.load(std::memory_order_acquire)) return nullptr;
  SharedProfileKey best;
  std::size_t best_depth = 0;
  for (const auto& [folder, key] : r->keys) {
    std::size_t depth = 0;
    // The deepest folder wins: with "/p" and "/p/q" registered, "/p/q/x.db" gets the key of "/p/q"
    // (depth 3 over 2).
    if (covers(folder, canonical, depth) && (best == nullptr || depth > best_depth)) {
      best = key;
      best_depth = depth;
    }
  }
  return best;
}

}  // namespace qv::database
