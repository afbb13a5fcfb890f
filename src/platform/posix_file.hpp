#pragma once
// POSIX file primitives shared by every reader and writer of files: an owned descriptor, the opens of a new
// private file and of a file to read, complete reads and writes, flushes that survive interruptions, what a
// path names without following a link, and the temporary file of a write that replaces its target in one step.
//
// A name is on the disk only once its folder is flushed: after a power cut, a file written and flushed but
// whose folder was not may be gone, and a rename undone. Every primitive here that creates, links or renames
// a name into a folder flushes that folder before it answers success, so that a row naming the file never
// commits before the name is durable.

#include <span>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>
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
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Writes all bytes at the current position of fd, resuming after short writes and interruptions.
bool write_all(int fd, std::span<const std::uint8_t> bytes);

// Reads up to buffer.size() bytes at the current position of fd, resuming after interruptions: the count read
// (0 at the end of the file), or none on an error.
std::optional<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer);

// Opens `path` to write a new private file: created exactly 0600, never over anything already there (a link
// included). Invalid (errno set) when it cannot be.
FileHandle create_private_file(const std::filesystem::path& path);

// Opens `path` to read it; a link at the path is refused. Invalid (errno set) when it cannot be.
FileHandle open_to_read(const std::filesystem::path& path);

// The bytes as a new private file (create_private_file), flushed to the disk when `flush`; a write that fails
// removes the file it created.
bool write_new_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool flush);

// Creates the one folder `path` with exactly the permission bits the umask leaves of `mode`, its name made
// durable in its parent; false (errno set) when anything is already there, its parent is missing, or the parent
// cannot be flushed (the new folder is then removed again).
bool create_folder(const std::filesystem::path& path, mode_t mode);

// Gives the file `existing` the name `target` too, only when nothing is there, the new name made durable: false
// with errno EEXIST when something is. Unlike a rename, it never replaces what another writer put at `target`
// meanwhile. When the folder cannot be flushed the new name is removed again (errno that of the flush).
bool link_to_new(const std::filesystem::path& existing, const std::filesystem::path& target);

// Renames `from` to `to` as rename(2) does (a file replaces a file, a folder an empty folder), then makes the
// move durable: the folder of `to` flushed, and the folder of `from` when it is another one. The error of the
// rename or of a flush (after a failed flush the rename has happened, but may not survive a power cut).
std::error_code rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, only when nothing is at `to` (not even a link or an empty folder): EEXIST when something is.
std::error_code rename_to_new_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file or link at `path` (never a folder); nothing there is no error.
std::error_code remove_file(const std::filesystem::path& path);

// What a path names, a link itself rather than what it points to.
struct EntryStatus {
  enum class Type { Regular, Directory, Link, Other };
  Type type = Type::Other;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // the last change of the content, since the epoch
  std::int32_t modified_nanoseconds = 0;

  bool regular() const { return type == Type::Regular; }
  bool directory() const { return type == Type::Directory; }
  bool link() const { return type == Type::Link; }
};
// The status of the entry at `path`, or why there is none to read (no such file or directory: nothing there).
std::expected<EntryStatus, std::error_code> entry_status(const std::filesystem::path& path);

// Gives the open file exactly these permission bits, whatever the umask.
bool set_file_mode(int fd, mode_t mode);

// fsync, retried while interrupted; 0 on success.
int fsync_retrying(int fd);

// Makes a rename durable: the folder entry reaches the disk.
bool sync_folder(const std::filesystem::path& folder);

// Flushes the folder that holds `path` (the current folder for a bare name): the entry of `path` is then durable.
bool sync_parent_folder(const std::filesystem::path& path);

// Flushes a file written by another writer (a database copy) to the disk; a link at the path is refused.
bool sync_file(const std::filesystem::path& path);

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
  // Renames the file over `target`, the new name made durable; afterwards the name belongs to the target (also
  // when the folder could not be flushed, which answers false).
  bool rename_onto(const std::filesystem::path& target);
  // Renames the file to `target` only when nothing is there (not even a link), the new name made durable: false
  // with errno EEXIST when something is.
  bool rename_to_new(const std::filesystem::path& target);
  // Gives the file the name `target` too, only when nothing is there (false with errno EEXIST when something
  // is), on file systems that cannot rename without replacing as well; the new name made durable, the
  // temporary name still goes with the object.
  bool link_to_new(const std::filesystem::path& target);

  int fd() const { return handle_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  FileHandle handle_;
  std::filesystem::path path_;
};

// The one safe write of a user's file: the bytes go to a temporary file beside the target, are flushed, and
// the temporary file is renamed over the target (the folder flushed), so a failed write leaves the previous
// file byte-identical and a successful one survives a power cut.
// As a write in place would, the bytes reach the file that a link names, a replaced file keeps its
// permission bits (a new one gets the umask's), and a file the user may not write stays refused.
bool replace_file_contents(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Replaces a file of the program's own private folders (the data and cache folders): a temporary file
// 0600 beside it, flushed, renamed over the name, the folder flushed. A link planted at the name is replaced,
// never followed.
bool replace_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace qv::platform
