// Preloaded into the program by tests (LD_PRELOAD): the reads of one file fail as a failing disk answers them
// (EIO) from the moment a flag file exists. QV_TEST_EIO_FILE names the file (its canonical path),
// QV_TEST_EIO_FLAG the flag. SQLite reads its files with pread64, the call this library takes over.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using PreadFn = ssize_t (*)(int, void*, size_t, off64_t);

// Whether reads of `fd` fail now; errno is left as it was.
bool failing(int fd) {
  const int saved = errno;
  bool answer = false;
  const char* file = std::getenv("QV_TEST_EIO_FILE");
  const char* flag = std::getenv("QV_TEST_EIO_FLAG");
  if (file != nullptr && flag != nullptr && ::access(flag, F_OK) == 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      answer = std::strcmp(target, file) == 0;
    }
  }
  errno = saved;
  return answer;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t pread64(int fd, void* buf, size_t count, off64_t offset) {
  static const auto real = reinterpret_cast<PreadFn>(::dlsym(RTLD_NEXT, "pread64"));
  if (failing(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, count, offset);
}
