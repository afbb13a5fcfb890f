#pragma once
// A folder nobody may create, rename or remove anything in while it lives, the tests' root user included:
// read and search rights only and, under root (whom the rights do not stop), the file system's immutable flag.
// `made` is false when the file system cannot make it so; the folder is given back its rights at the end.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace qv::test {

// The file system's immutable flag on a file or folder: nobody, root included, may change it while it is set.
// False when the file system cannot set it.
inline bool set_immutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    made = ::geteuid() != 0 || set_immutable(folder_, true);
  }
  ~UnwritableFolder() {
    if (::geteuid() == 0) set_immutable(folder_, false);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  bool made = false;

 private:
  std::filesystem::path folder_;
};

}  // namespace qv::test
