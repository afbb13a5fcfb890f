/*
 * Unpacks a ZIP held in memory into a hidden staging folder, checking each entry's name and type
 * before anything is written for it, then moves the files into the program's folder. The same
 * relative paths serve on both sides, so make_folders is used first under staging and later under
 * the destination. Until the whole archive is extracted and the program found in it, the only
 * change to the destination is the staging folder. Each failure returns a short text at once, and
 * a local guard removes the staging folder on every return.
 */
#include "updates/package.hpp"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "domain/helpers.hpp"
#include "platform/posix_file.hpp"
#include "platform/zip_package.hpp"

namespace qv::updates {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> refused(std::string text) { return std::unexpected(std::move(text)); }

// A relative name of plain components: no "..", no ".", no empty component, not absolute.
bool safe_name(std::string_view name) {
  // A NUL would end the path early in system calls, so the name checked here would not be the name
  // created.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::string_view rest = name;
  // One trailing slash marks a folder: "lib/" is checked as "lib", while "lib//" still leaves an
  // empty last component and is refused.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// Creates the folders of `relative` under `root`, refusing any existing component that is not a folder.
bool make_folders(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  // One level per turn: "a/b" checks or creates root/a, then root/a/b. A folder name kept with its
  // trailing slash ends in an empty component, which only finds the folder of the previous turn
  // again. Folders made before a failure stay.
  for (const auto& part : relative) {
    at /= part;
    if (const auto st = platform::entry_status(at)) {
      if (!st->directory()) return false;
      continue;
    }
    if (!platform::create_folder(at, 0755)) return false;
  }
  return true;
}

struct Staged {
  fs::path relative;
  bool executable_bits = false;
};

}  // namespace

// `folder` must already exist, since only one level is created for staging. `executable_name` is
// compared with whole relative paths. An error during the final renames leaves the files already
// moved in their new state; nothing is rolled back.
std::expected<void, std::string> install_package(std::span<const std::uint8_t> zip, const fs::path& folder,
                                                 std::string_view executable_name) {
  const auto archive = platform::ZipReader::open(zip, /*check_consistency=*/true);
  if (!archive) return refused("paquet illisible");
  // An unreadable count becomes 0 and is refused like an empty package.
  const std::uint64_t count = archive->entry_count().value_or(0);
  if (count == 0 || count > kMaxPackageEntries) return refused("paquet vide ou trop grand");

  // The staging folder lives beside the program so that every rename stays on one file system.
  fs::path staging;
  // A random name that can't be created is given up for another, eight times at most.
  for (int attempt = 0; attempt < 8 && staging.empty(); ++attempt) {
    const fs::path candidate = folder / (".update-staging-" + new_id().substr(0, 8));
    if (platform::create_folder(candidate, 0700)) staging = candidate;
  }
  if (staging.empty()) return refused("dossier de préparation impossible à créer");
  // Runs on success too, when the emptied folders remain. The error code keeps remove_all from
  // reporting a failure by exception inside a destructor.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{staging};

  std::vector<Staged> files;
  std::vector<fs::path> folders;
  // Counts the bytes really decompressed, over all entries together: with entries of 3 GiB and 2
  // GiB, the second one stops at the 4 GiB limit.
  std::uint64_t extracted = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto entry_name = archive->name(i, /*guess_encoding=*/true);
    if (!entry_name || !safe_name(*entry_name)) return refused("nom de fichier refusé dans le paquet");
    const std::string& name = *entry_name;
    const auto unix_mode = archive->unix_mode(i);
    if (!unix_mode) return refused("paquet illisible");
    const auto mode = static_cast<mode_t>(*unix_mode);
    // A mode of 0 carries no file type, so the trailing slash alone then tells a folder from a
    // file.
    const bool is_folder = name.ends_with('/') || (mode != 0 && S_ISDIR(mode));
    // Only plain files and folders: a link could point the installation anywhere.
    if (mode != 0 && !S_ISDIR(mode) && !S_ISREG(mode)) return refused("lien ou fichier spécial refusé dans le paquet");
    const fs::path relative = fs::path(name).lexically_normal();
    if (is_folder) {
      if (!make_folders(staging, relative)) return refused("dossier du paquet impossible à créer");
      folders.push_back(relative);
      continue;
    }
    if (relative.has_parent_path() && !make_folders(staging, relative.parent_path())) {
      return refused("dossier du paquet impossible à créer");
    }
    if (!archive->can_open(i)) return refused("paquet illisible");
    const fs::path target = staging / relative;
    platform::FileHandle out = platform::create_private_file(target);
    if (!out.valid()) return refused("écriture du fichier préparé impossible");
    // Set by the callback when it stops the stream itself, and tested before `streamed` so that
    // the precise reason is the one returned.
    std::optional<std::string> stopped;
    const auto streamed = archive->stream(i, [&](std::span<const char> chunk) {
      // Added before the write, so the chunk that crosses the limit never reaches the disk.
      extracted += chunk.size();
      if (extracted > kMaxExtractedBytes) {
        stopped = "paquet décompressé trop volumineux";
        return false;
      }
      if (!platform::write_all(out.get(), {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()})) {
        stopped = "écriture du fichier préparé impossible";
        return false;
      }
      return true;
    });
    if (stopped) return refused(*stopped);
    if (!streamed) return refused("paquet illisible");
    // Any execute bit gives 0755, anything else 0644: 0700 becomes 0755, 0600 becomes 0644. The
    // program gets 0755 even if the archive records no mode for it.
    const bool executable_bits = (mode & 0111) != 0 || relative == fs::path(executable_name);
    // Mode and contents are flushed before any rename; otherwise a crash could leave an incomplete
    // file under its final name.
    if (!platform::set_file_mode(out.get(), executable_bits ? 0755 : 0644) || platform::fsync_retrying(out.get()) != 0) {
      return refused("écriture du fichier préparé impossible");
    }
    files.push_back({relative, executable_bits});
  }
  // The package must bring the program itself, at its root.
  bool has_executable = false;
  for (const auto& f : files) has_executable = has_executable || f.relative == fs::path(executable_name);
  if (!has_executable) return refused("le paquet ne contient pas le programme");
  if (!platform::sync_folder(staging)) return refused("préparation non enregistrée");
  for (const auto& f : folders) (void)platform::sync_folder(staging / f);

  // Every other file first, the program last: until its rename, the previous program still starts.
  std::vector<const Staged*> order;
  // The pointers refer to elements of `files`, which must not grow from here on.
  for (const auto& f : files)
    if (f.relative != fs::path(executable_name)) order.push_back(&f);
  for (const auto& f : files)
    if (f.relative == fs::path(executable_name)) order.push_back(&f);
  for (const Staged* f : order) {
    // Destination folders are made only for files that need them, so an empty folder of the
    // package is not installed.
    if (f->relative.has_parent_path() && !make_folders(folder, f->relative.parent_path())) {
      return refused("dossier d’installation inaccessible");
    }
    const fs::path target = folder / f->relative;
    // An existing folder or link at a file's place is not replaced.
    if (const auto st = platform::entry_status(target); st && !st->regular()) {
      return refused("emplacement d’un fichier occupé");
    }
    std::error_code moved;
    // A rename replaces the target in one step, and a process running the old file keeps it open.
    fs::rename(staging / f->relative, target, moved);
    if (moved) return refused("remplacement d’un fichier impossible");
    // Flushed after each move, so that the earlier files are recorded before the program's own
    // rename begins.
    if (!platform::sync_folder(target.parent_path())) return refused("installation non enregistrée");
  }
  return {};
}

}  // namespace qv::updates
