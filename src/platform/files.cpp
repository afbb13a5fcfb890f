#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "platform/posix_file.hpp"

namespace qv::platform {
namespace fs = std::filesystem;
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<std::vector<std::uint8_t>, ChosenFileError> read_regular_file(const fs::path& path, std::uint64_t limit,
                                                                             bool follow_link) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
  Fd file(::open(path.c_str(), flags));
  if (file.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(ChosenFileError::NotFound);
    // With O_NOFOLLOW, ELOOP is the link itself; followed, it is a chain of links that never ends.
    if (errno == ELOOP && !follow_link) return std::unexpected(ChosenFileError::NotRegular);
    return std::unexpected(ChosenFileError::Inaccessible);
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(ChosenFileError::Unreadable);
  if (!S_ISREG(st.st_mode)) return std::unexpected(ChosenFileError::NotRegular);
  const std::uint64_t cap = limit + 1;
  std::vector<std::uint8_t> out;
  try {
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), cap)));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ChosenFileError::Unreadable);
  }
  std::size_t total = 0;
  for (;;) {
    if (total == out.size()) {
      if (total >= cap) break;
      // The file grew after fstat: read on up to the cap.
      try {
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, total + 65'536)));
      } catch (const std::bad_alloc&) {
        return std::unexpected(ChosenFileError::Unreadable);
      }
    }
    const ssize_t n = ::read(file.get(), out.data() + total, out.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ChosenFileError::Unreadable);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  out.resize(total);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ChosenFileError> read_chosen_file(const fs::path& path, std::uint64_t limit) {
  return read_regular_file(path, limit, true);
}

std::expected<std::vector<std::uint8_t>, ChosenFileError> read_own_file(const fs::path& path, std::uint64_t limit) {
  return read_regular_file(path, limit, false);
}

std::error_code make_folders(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return last_error();
    missing.push_back(at);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by another writer, who flushes it
      return last_error();
    }
    if (!sync_parent_folder(*it)) return last_error();
  }
  return {};
}

std::error_code make_private_dir(const fs::path& dir) {
  if (dir.empty()) return std::make_error_code(std::errc::invalid_argument);
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    // An older folder made under a looser umask is tightened: the others' rights go, the owner's stay as the
    // owner set them (a folder made read-only is not made writable again). A file system without modes keeps its
    // own.
    if (const mode_t tightened = st.st_mode & 0700; (st.st_mode & 07777) != tightened)
      (void)::chmod(dir.c_str(), tightened);
    return {};
  }
  if (errno != ENOENT) return last_error();
  // The parents are not ours (XDG_DATA_HOME, ~/.local/share): made as any other program makes them. Each new
  // folder is flushed into its parent, or a power cut after the first start's saves could lose them all.
  if (const fs::path parent = dir.parent_path(); !parent.empty()) {
    if (auto ec = make_folders(parent)) return ec;
  }
  const bool made = ::mkdir(dir.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return last_error();
  // mkdir applies the umask.
  if (::chmod(dir.c_str(), 0700) != 0) return last_error();
  if (made && !sync_parent_folder(dir)) return last_error();
  return {};
}

std::error_code make_private_file(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) return {};  // the existing file, or link, is the caller's to open
    return last_error();
  }
  if (::fchmod(fd.get(), 0600) != 0) return last_error();
  // The new name is durable before anything is written under it.
  if (!sync_parent_folder(file)) return last_error();
  return {};
}

}  // namespace qv::platform
