/*
 * Sorts the backups of one folder into those that stay and those that may go, and returns the
 * latter without deleting anything. One walk over the folder judges each UUID-named directory by
 * its "backup.json": an unfinished backup goes straight into the result, a finished one is set
 * aside with its time. After the walk the finished ones are sorted and those beyond `keep` are
 * appended. A backup whose manifest cannot be understood enters neither list, so it is not offered
 * and does not use up a place in `keep`. An unexpected file error ends the scan with that error
 * instead of a partial list.
 */
#include "updates/backup/retention.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "database/schema/migration_backups.hpp"
#include "domain/text.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"

namespace qv::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kManifestMaxBytes = 1 << 20;

std::optional<Instant> modified_at(const fs::path& path) {
  const auto st = platform::entry_status(path);
  if (!st) return std::nullopt;
  return Instant{st->modified_seconds, st->modified_nanoseconds};
}

bool nothing_there(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

std::expected<std::vector<fs::path>, std::error_code> scan_update_backups(const fs::path& folder, std::size_t keep) {
  const auto st = platform::entry_status(folder);
  if (!st) {
    if (nothing_there(st.error())) return std::vector<fs::path>{};
    return std::unexpected(st.error());
  }
  if (!st->directory()) return std::vector<fs::path>{};

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  std::vector<fs::path> result;
  struct Finished {
    Instant at;
    fs::path path;
  };
  std::vector<Finished> finished;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    const auto& entry = *it;
    if (!database::is_uuid_text(entry.path().filename().string())) continue;
    const auto entry_st = platform::entry_status(entry.path());
    if (!entry_st) return std::unexpected(entry_st.error());
    if (!entry_st->directory()) continue;

    const fs::path manifest = entry.path() / "backup.json";
    const auto manifest_st = platform::entry_status(manifest);
    if (!manifest_st) {
      // The manifest is written last, so its absence means the copy has not reached its end; a
      // copy still under way looks the same here. Other errors leave the state unknown and end the
      // scan.
      if (nothing_there(manifest_st.error())) {
        result.push_back(entry.path());  // never finished
        continue;
      }
      return std::unexpected(manifest_st.error());
    }
    // Anything but a plain file (a folder, a link, a pipe) is left alone and keeps its backup.
    if (!manifest_st->regular()) continue;
    auto bytes = platform::read_own_file(manifest, kManifestMaxBytes);
    if (!bytes) return std::unexpected(std::make_error_code(std::errc::io_error));
    // A manifest far larger than any this program writes is no manifest of ours: left alone with its backup.
    if (bytes->size() > kManifestMaxBytes) continue;
    auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) continue;
    auto complete = json.find("complete");
    if (complete == json.end() || !complete->is_boolean()) continue;
    if (!complete->get<bool>()) {
      result.push_back(entry.path());
      continue;
    }
    std::optional<Instant> at;
    if (auto created = json.find("createdAt"); created != json.end() && created->is_string()) {
      at = parse_rfc3339(created->get_ref<const std::string&>());
    }
    // A missing or unreadable "createdAt" falls back to the manifest's modification time; if that
    // fails too, a default Instant still lets the backup count as finished.
    if (!at) at = modified_at(manifest);
    finished.push_back({at.value_or(Instant{}), entry.path()});
  }
  // A failed increment can leave the iterator at the end, which skips the check inside the loop;
  // this one keeps a listing cut short from passing as complete.
  if (ec) return std::unexpected(ec);
  // Newest first; equal times are ordered by path, so the choice does not depend on the listing
  // order.
  std::stable_sort(finished.begin(), finished.end(), [](const Finished& a, const Finished& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.path.compare(b.path) > 0;
  });
  // With `keep` 3 and five finished backups, indices 3 and 4 go; with three or fewer, none does.
  for (std::size_t i = keep; i < finished.size(); ++i) result.push_back(std::move(finished[i].path));
  return result;
}

}  // namespace qv::updates
