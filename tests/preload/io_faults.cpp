// Preloaded into the program by tests (LD_PRELOAD), a failing disk:
// - the reads of one file fail (EIO) from the moment a flag file exists. QV_TEST_EIO_FILE names the file (its
//   canonical path), QV_TEST_EIO_FLAG the flag. SQLite reads its files with pread64, the call taken over here;
// - flushes fail (EIO) as the plan QV_TEST_FSYNC says: "file:N:once", "file:N:on", "folder:N:once" or
//   "folder:N:on", the Nth flush (fsync or fdatasync) counted from the moment the flag QV_TEST_FSYNC_FLAG exists,
//   of a file whose path begins with QV_TEST_FSYNC_PATH or of the folder QV_TEST_FSYNC_PATH names itself, fails
//   once or from then on. The flush is done all the same: the disk says it failed, as a failing disk may.

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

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

namespace {

using SyncFn = int (*)(int);

bool path_of(int fd, char (&target)[PATH_MAX]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return true;
}

// Whether this flush of `fd` is one the plan makes fail; errno is left as it was.
bool flush_fails(int fd) {
  static std::atomic<int> counted{0};
  const int saved = errno;
  bool answer = false;
  const char* plan = std::getenv("QV_TEST_FSYNC");
  const char* where = std::getenv("QV_TEST_FSYNC_PATH");
  const char* flag = std::getenv("QV_TEST_FSYNC_FLAG");
  char target[PATH_MAX];
  struct stat st {};
  if (plan != nullptr && where != nullptr && flag != nullptr && ::access(flag, F_OK) == 0 && path_of(fd, target) &&
      ::fstat(fd, &st) == 0) {
    const bool folders = std::strncmp(plan, "folder:", 7) == 0;
    const char* rest = std::strchr(plan, ':');
    const int nth = rest != nullptr ? std::atoi(rest + 1) : 0;
    const std::size_t length = std::strlen(plan);
    const bool from_then_on = length >= 3 && std::strcmp(plan + length - 3, ":on") == 0;
    const bool concerned = folders ? S_ISDIR(st.st_mode) && std::strcmp(target, where) == 0
                                   : S_ISREG(st.st_mode) && std::strncmp(target, where, std::strlen(where)) == 0;
    if (concerned) {
      const int n = ++counted;
      answer = from_then_on ? n >= nth : n == nth;
    }
  }
  errno = saved;
  return answer;
}

int flushed(const char* name, int fd) {
  const auto real = reinterpret_cast<SyncFn>(::dlsym(RTLD_NEXT, name));
  const bool fails = flush_fails(fd);
  const int rc = real(fd);
  if (fails) {
    errno = EIO;
    return -1;
  }
  return rc;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) { return flushed("fsync", fd); }
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) { return flushed("fdatasync", fd); }
