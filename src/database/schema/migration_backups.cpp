/*
 * Finds and deletes surplus pre-migration copies of the database in one folder.
 * prune_migration_backups first sweeps interrupted copies, then takes from prune_old_entries the
 * backups ranked past `keep` and removes them with their companions, summing the bytes that
 * measured_remove answers. Both the sweep and the listing go through backup_version, so a name it
 * rejects is removed only as a companion of an accepted one. Failures travel as error codes, and
 * the first one stops the work with earlier deletions already done.
 */
#include "database/schema/migration_backups.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "domain/json/uuid.hpp"
#include "domain/log.hpp"

namespace qv::database {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMaintenanceLogTarget = "quentrovia_studio_lib::database::maintenance";

// The version of "before-v{version}-{uuid}.sqlite": decimal digits after an optional '+', at most 2^32-1.
std::optional<std::uint32_t> backup_version(std::string_view name) {
  constexpr std::string_view kPrefix = "before-v";
  constexpr std::string_view kSuffix = ".sqlite";
  // 15 is the prefix (8) plus the suffix (7). The length test keeps the two from overlapping,
  // which would make the unsigned length passed to substr below wrap around.
  if (name.size() < 15 || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  auto middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // The first dash ends the version, because the UUID may hold dashes of its own:
  // "before-v63-{uuid}.sqlite" splits into "63" and the whole UUID.
  auto dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = middle.substr(0, dash);
  // from_chars accepts no '+', so one is taken off here; a second one then fails the digit test.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t version = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // 4294967296 does not fit the 32-bit version, so from_chars reports a range error and the file
  // does not count as a backup.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (!is_uuid_text(middle.substr(dash + 1))) return std::nullopt;
  return version;
}

struct Candidate {
  // Modification time in nanoseconds since the epoch; it only ranks backups of equal version.
  std::int64_t modified_ns;
  std::uint32_t version;
  fs::path path;
};

// Call it straight after the failing system call, since a later call may overwrite errno.
std::error_code last_errno() { return {errno, std::generic_category()}; }

// Removes a path and answers the bytes it held: a file or link counts its own size, a folder the sizes
// of the entries directly inside it.
std::expected<std::uint64_t, std::error_code> measured_remove(const fs::path& path) {
  std::error_code ec;
  // The link itself is examined, not its target, so a link to a folder takes the file branch below
  // and the folder it points to is kept.
  auto status = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(ec);
  std::uint64_t bytes = 0;
  if (fs::is_directory(status)) {
    fs::directory_iterator it(path, ec);
    if (ec) return std::unexpected(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(ec);
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) return std::unexpected(last_errno());
      bytes += static_cast<std::uint64_t>(st.st_size);
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop, so the
    // error has to be checked here, before anything is deleted.
    if (ec) return std::unexpected(ec);
    fs::remove_all(path, ec);
    if (ec) return std::unexpected(ec);
    return bytes;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_errno());
  bytes = static_cast<std::uint64_t>(st.st_size);
  fs::remove(path, ec);
  if (ec) return std::unexpected(ec);
  return bytes;
}

// A copy a cut or a kill stopped before it was checked and named: "before-v{version}-{uuid}.sqlite.partial", or
// the journal, WAL or shared-memory file SQLite kept beside it. None is a backup: it holds nothing the database
// does not.
bool is_interrupted_copy(std::string_view name) {
  for (std::string_view companion : {"", "-journal", "-wal", "-shm"}) {
    const std::string suffix = ".partial" + std::string(companion);
    // "before-v63-{uuid}.sqlite.partial-wal" loses ".partial-wal", and what remains must be a full
    // backup name. A finished backup has no ".partial" part and never matches.
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        backup_version(name.substr(0, name.size() - suffix.size())))
      return true;
  }
  return false;
}

// Removes the interrupted copies of `folder`; answers the bytes freed.
std::expected<std::uint64_t, std::error_code> remove_interrupted_copies(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::uint64_t{0};
  if (ec) return std::unexpected(ec);
  // Paths are collected before any removal, because whether a running directory iterator notices
  // deletions is unspecified.
  std::vector<fs::path> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    if (is_interrupted_copy(it->path().filename().native()) && !it->is_directory(ec)) found.push_back(it->path());
  }
  std::uint64_t total = 0;
  for (const auto& path : found) {
    auto freed = measured_remove(path);
    if (!freed) return std::unexpected(freed.error());
    total += *freed;
  }
  return total;
}

}  // namespace

bool is_uuid_text(std::string_view text) { return json::Uuid::parse(text).has_value(); }

std::expected<std::vector<fs::path>, std::error_code> prune_old_entries(const fs::path& folder, std::size_t keep) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return std::vector<fs::path>{};
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  std::vector<Candidate> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    const auto& entry = *it;
    struct stat st {};
    // Read before the name is judged, so an entry that cannot be examined fails the listing
    // whatever it is called.
    if (::lstat(entry.path().c_str(), &st) != 0) return std::unexpected(last_errno());
    auto version = backup_version(entry.path().filename().native());
    if (!version || S_ISDIR(st.st_mode)) continue;
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    candidates.push_back({ns, *version, entry.path()});
  }
  if (ec) return std::unexpected(ec);
  // Version outranks age: with `keep` at 1, a v63 from last week stays and a v62 from today is
  // listed.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.version != b.version) return a.version > b.version;
    return a.modified_ns > b.modified_ns;
  });
  std::vector<fs::path> out;
  // A `keep` at or above the number of candidates lists nothing; 0 lists them all.
  for (std::size_t i = keep; i < candidates.size(); ++i) out.push_back(std::move(candidates[i].path));
  return out;
}

std::expected<std::uint64_t, std::error_code> prune_migration_backups(const fs::path& folder, std::size_t keep) {
  // Interrupted copies go whatever `keep` is: their names do not end in ".sqlite", so the ranking
  // below never sees them.
  auto swept = remove_interrupted_copies(folder);
  if (!swept) return std::unexpected(swept.error());
  auto listed = prune_old_entries(folder, keep);
  if (!listed) return std::unexpected(listed.error());
  std::uint64_t total = *swept;
  for (const auto& backup : *listed) {
    auto freed = measured_remove(backup);
    if (!freed) return std::unexpected(freed.error());
    total += *freed;
    for (auto extension : kBackupCompanionExtensions) {
      auto companion = backup;
      // Only the last extension is replaced, so "before-v63-{uuid}.sqlite" gives
      // "before-v63-{uuid}.sqlite-wal" and, for the folder, "before-v63-{uuid}.objects".
      companion.replace_extension(std::string(".") + std::string(extension));
      struct stat st {};
      if (::lstat(companion.c_str(), &st) != 0) continue;  // no such companion
      auto companion_freed = measured_remove(companion);
      if (!companion_freed) return std::unexpected(companion_freed.error());
      total += *companion_freed;
    }
  }
  if (total > 0) {
    auto logger = log::get(kMaintenanceLogTarget);
    if (logger->should_log(spdlog::level::info)) {
      nlohmann::json event{{"bytes", total}, {"event", "migration_backups_pruned"}, {"kept", keep}};
      log::event(kMaintenanceLogTarget, event.dump());
    }
  }
  return total;
}

}  // namespace qv::database
