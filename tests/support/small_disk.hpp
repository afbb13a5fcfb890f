#pragma once
// A small disk of its own (a tmpfs of `bytes`) at a folder, seen by the test and the programs and threads it starts
// afterwards only (a mount namespace of the test's own, taken by the calling thread: make it before starting the
// threads that are to write on it); not made without the right to mount.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace qv::test {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, std::size_t bytes) : where_(where) {
    std::filesystem::create_directories(where_);
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    made = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (made) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Fills what is left of the disk; answers the filler file.
  std::filesystem::path fill() const {
    const std::filesystem::path filler = where_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return filler;
  }

  // More room on the same disk, its files kept.
  bool grow(std::size_t bytes) const {
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
  }

  bool made = false;

 private:
  std::filesystem::path where_;
};

}  // namespace qv::test
