#include "updates/backup/retention.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "database/schema/migration_backups.hpp"
#include "domain/text.hpp"

namespace qv::updates {
namespace {

namespace fs = std::filesystem;

bool link_status(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

std::optional<Instant> modified_at(const fs::path& path) {
  struct stat st {};
  if (!link_status(path, st)) return std::nullopt;
  return Instant{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
}

std::error_code last_errno() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<std::vector<fs::path>, std::error_code> scan_update_backups(const fs::path& folder, std::size_t keep) {
  struct stat st {};
  if (!link_status(folder, st)) {
    if (errno == ENOENT) return std::vector<fs::path>{};
    return std::unexpected(last_errno());
  }
  if (!S_ISDIR(st.st_mode)) return std::vector<fs::path>{};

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
    struct stat entry_st {};
    if (!link_status(entry.path(), entry_st)) return std::unexpected(last_errno());
    if (!S_ISDIR(entry_st.st_mode)) continue;

    const fs::path manifest = entry.path() / "backup.json";
    struct stat manifest_st {};
    if (!link_status(manifest, manifest_st)) {
      if (errno == ENOENT) {
        result.push_back(entry.path());  // never finished
        continue;
      }
      return std::unexpected(last_errno());
    }
    // Anything but a plain file (a folder, a link, a pipe) is left alone and keeps its backup.
    if (!S_ISREG(manifest_st.st_mode)) continue;
    std::ifstream in(manifest, std::ios::binary);
    if (!in) return std::unexpected(std::make_error_code(std::errc::io_error));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error));
    auto json = nlohmann::json::parse(text, nullptr, false);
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
    if (!at) at = modified_at(manifest);
    finished.push_back({at.value_or(Instant{}), entry.path()});
  }
  if (ec) return std::unexpected(ec);
  std::stable_sort(finished.begin(), finished.end(), [](const Finished& a, const Finished& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.path.compare(b.path) > 0;
  });
  for (std::size_t i = keep; i < finished.size(); ++i) result.push_back(std::move(finished[i].path));
  return result;
}

}  // namespace qv::updates
