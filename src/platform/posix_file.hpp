#pragma once
// POSIX file primitives shared by every writer of files: an owned descriptor, complete writes, flushes that
// survive interruptions, and the temporary file of a write that replaces its target in one step.

#include <span>
#include <cstdint>
#include <filesystem>
#include <utility>

#include <sys/types.h>

namespace qv::platform {

// An owned POSIX file descriptor.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes all bytes at the current position of fd, resuming after short writes and interruptions.
bool write_all(int fd, std::span<const std::uint8_t> bytes);

// fsync, retried while interrupted; 0 on success.
int fsync_retrying(int fd);

// Makes a rename durable: the folder entry reaches the disk.
bool sync_folder(const std::filesystem::path& folder);

// The temporary file of one replacing write: ".tmp" and six random letters or digits in the target's folder,
// created exclusively without following links, deleted unless it was renamed over the target.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // `mode` as for open(2): the process umask applies to it.
  bool create(const std::filesystem::path& folder, mode_t mode = 0600);
  // Exactly these permission bits, whatever the umask.
  bool set_mode(mode_t mode);
  // All the bytes, then flushed to the disk and closed.
  bool write_and_flush(std::span<const std::uint8_t> bytes);
  // Renames the file over `target`; afterwards the name belongs to the target.
  bool rename_onto(const std::filesystem::path& target);
  // Renames the file to `target` only when nothing is there (not even a link): false with errno EEXIST
  // when something is.
  bool rename_to_new(const std::filesystem::path& target);

  int fd() const { return handle_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  FileHandle handle_;
  std::filesystem::path path_;
};

// The one safe write of a user's file: the bytes go to a temporary file beside the target, are flushed, and
// the temporary file is renamed over the target, so a failed write leaves the previous file byte-identical.
// As a write in place would, the bytes reach the file that a link names, a replaced file keeps its
// permission bits (a new one gets the umask's), and a file the user may not write stays refused.
bool replace_file_contents(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Replaces a file of the program's own private folders (the data and cache folders): a temporary file
// 0600 beside it, flushed, renamed over the name. A link planted at the name is replaced, never followed.
bool replace_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace qv::platform
