// Preloaded into the program by tests (LD_PRELOAD), a failing disk:
// - the reads of one file fail (EIO) from the moment a flag file exists. QV_TEST_EIO_FILE names the file (its
//   canonical path), QV_TEST_EIO_FLAG the flag. SQLite reads its files with pread64, the call taken over here;
// - flushes fail (EIO) as the plan QV_TEST_FSYNC says: "file:N:once", "file:N:on", "folder:N:once" or
//   "folder:N:on", the Nth flush (fsync or fdatasync) counted from the moment the flag QV_TEST_FSYNC_FLAG exists,
//   of a file whose path begins with QV_TEST_FSYNC_PATH or of the folder QV_TEST_FSYNC_PATH names itself, fails
//   once or from then on. The flush is done all the same: the disk says it failed, as a failing disk may; with
//   QV_TEST_FSYNC_LOST set, a failing flush is not done at all (under the forgetful page cache, what it would
//   have made durable is not). With QV_TEST_FSYNC_CUT_AFTER=N the power goes (the process is killed) at the Nth
//   event after the first flush that failed, before it is done: an event is a write, flush, truncation, removal
//   or rename of a file in the folder QV_TEST_FSYNC_PATH names (in it, not below it), or a flush of that folder;
//   with QV_TEST_FSYNC_CUT_FILE (a canonical path) only those of that one file count, so that a cut can be put
//   among a database's own writes whatever its journal holds;
// - the release of a database's write lock fails (ENOLCK) as QV_TEST_UNLOCK says, "once" or "on", counted from
//   the moment the flag QV_TEST_UNLOCK_FLAG exists, on the file QV_TEST_UNLOCK_FILE names (its canonical path).
//   The lock is released all the same;
// - writes fail with the errno QV_TEST_WRITE_ERRNO (a number) while the flag QV_TEST_WRITE_FLAG exists: a write
//   to a file whose path begins with QV_TEST_WRITE_PATH, and the creation of the file QV_TEST_WRITE_PATH names, as
//   a full disk or an exceeded quota refuses them.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/uio.h>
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

// ---- the cut a few events after the first failed flush

std::atomic<bool> g_failed_once{false};
std::atomic<int> g_events{0};

// Whether `path` (absolute) names the folder QV_TEST_FSYNC_PATH or an entry right in it.
bool in_cut_folder(const char* path) {
  const char* where = std::getenv("QV_TEST_FSYNC_PATH");
  if (where == nullptr || path == nullptr) return false;
  const std::size_t n = std::strlen(where);
  if (std::strncmp(path, where, n) != 0) return false;
  if (path[n] == '\0') return true;
  return path[n] == '/' && std::strchr(path + n + 1, '/') == nullptr;
}

// One event of the folder: the power goes at the chosen one after the first failed flush, before it is done.
void event_at(const char* path) {
  if (!g_failed_once.load()) return;
  const char* after = std::getenv("QV_TEST_FSYNC_CUT_AFTER");
  if (after == nullptr || !in_cut_folder(path)) return;
  if (const char* only = std::getenv("QV_TEST_FSYNC_CUT_FILE"); only != nullptr && std::strcmp(only, path) != 0) return;
  if (++g_events == std::atoi(after)) ::raise(SIGKILL);
}

void event_of(int fd) {
  if (!g_failed_once.load() || std::getenv("QV_TEST_FSYNC_CUT_AFTER") == nullptr) return;
  const int saved = errno;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  errno = saved;
  if (n <= 0) return;
  target[n] = '\0';
  event_at(target);
}

// An event at a path given to a call: relative ones are taken from the current folder.
void event_at_path(int dirfd, const char* path) {
  if (!g_failed_once.load() || std::getenv("QV_TEST_FSYNC_CUT_AFTER") == nullptr || path == nullptr) return;
  if (path[0] == '/' || dirfd != AT_FDCWD) {
    if (path[0] == '/') event_at(path);
    return;
  }
  const int saved = errno;
  char full[PATH_MAX];
  if (::getcwd(full, sizeof full) != nullptr && std::strlen(full) + std::strlen(path) + 2 < sizeof full) {
    std::strcat(full, "/");
    std::strcat(full, path);
    event_at(full);
  }
  errno = saved;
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
  event_of(fd);
  const bool fails = flush_fails(fd);
  if (fails) g_failed_once.store(true);
  if (fails && std::getenv("QV_TEST_FSYNC_LOST") != nullptr) {
    errno = EIO;
    return -1;
  }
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

// ---- the release of the write lock

namespace {

// SQLite's lock bytes: a writer releases the pending and reserved bytes together when its commit ends.
constexpr off_t kPendingByte = 0x40000000;

using FcntlFn = int (*)(int, int, ...);

bool unlock_fails(int fd, int command, const struct flock* lock) {
  static std::atomic<int> counted{0};
  if ((command != F_SETLK && command != F_SETLKW) || lock == nullptr || lock->l_type != F_UNLCK ||
      lock->l_start != kPendingByte || lock->l_len != 2)
    return false;
  const int saved = errno;
  bool answer = false;
  const char* plan = std::getenv("QV_TEST_UNLOCK");
  const char* file = std::getenv("QV_TEST_UNLOCK_FILE");
  const char* flag = std::getenv("QV_TEST_UNLOCK_FLAG");
  char target[PATH_MAX];
  if (plan != nullptr && file != nullptr && flag != nullptr && ::access(flag, F_OK) == 0 && path_of(fd, target) &&
      std::strcmp(target, file) == 0) {
    const int n = ++counted;
    answer = std::strcmp(plan, "on") == 0 || n == 1;
  }
  errno = saved;
  return answer;
}

int locked(const char* name, int fd, int command, void* argument) {
  const auto real = reinterpret_cast<FcntlFn>(::dlsym(RTLD_NEXT, name));
  const bool fails = unlock_fails(fd, command, static_cast<const struct flock*>(argument));
  const int rc = real(fd, command, argument);
  if (fails) {
    errno = ENOLCK;
    return -1;
  }
  return rc;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fcntl(int fd, int command, ...) {
  va_list ap;
  va_start(ap, command);
  void* argument = va_arg(ap, void*);
  va_end(ap);
  return locked("fcntl", fd, command, argument);
}
extern "C" __attribute__((visibility("default"))) int fcntl64(int fd, int command, ...) {
  va_list ap;
  va_start(ap, command);
  void* argument = va_arg(ap, void*);
  va_end(ap);
  return locked("fcntl64", fd, command, argument);
}

// ---- writes refused

namespace {

// The errno writes under `path` (at `path` itself when `exact`) fail with now, 0 when they do not; errno is left
// as it was.
int refusal(const char* path, bool exact) {
  const int saved = errno;
  int answer = 0;
  const char* code = std::getenv("QV_TEST_WRITE_ERRNO");
  const char* where = std::getenv("QV_TEST_WRITE_PATH");
  const char* flag = std::getenv("QV_TEST_WRITE_FLAG");
  if (code != nullptr && where != nullptr && flag != nullptr && path != nullptr && ::access(flag, F_OK) == 0 &&
      (exact ? std::strcmp(path, where) == 0 : std::strncmp(path, where, std::strlen(where)) == 0))
    answer = std::atoi(code);
  errno = saved;
  return answer;
}

int write_refusal(int fd) {
  if (std::getenv("QV_TEST_WRITE_ERRNO") == nullptr) return 0;
  char target[PATH_MAX];
  struct stat st {};
  const int saved = errno;
  const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && path_of(fd, target);
  errno = saved;
  return file ? refusal(target, false) : 0;
}

// The new file at the path (an existing one is opened as it is).
int create_refusal(const char* path, int flags) {
  if ((flags & O_CREAT) == 0 || path == nullptr || path[0] != '/' || std::getenv("QV_TEST_WRITE_ERRNO") == nullptr)
    return 0;
  const int saved = errno;
  struct stat st {};
  const bool exists = ::lstat(path, &st) == 0;
  errno = saved;
  return exists ? 0 : refusal(path, true);
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off64_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);

int opened(const char* name, const char* path, int flags, mode_t mode) {
  if (const int code = create_refusal(path, flags)) {
    errno = code;
    return -1;
  }
  return next<OpenFn>(name)(path, flags, mode);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  return opened("open", path, flags, mode);
}
extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  return opened("open64", path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t count) {
  event_of(fd);
  if (const int code = write_refusal(fd)) {
    errno = code;
    return -1;
  }
  return next<WriteFn>("write")(fd, buf, count);
}
extern "C" __attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* iov, int n) {
  event_of(fd);
  if (const int code = write_refusal(fd)) {
    errno = code;
    return -1;
  }
  return next<WritevFn>("writev")(fd, iov, n);
}
extern "C" __attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t at) {
  event_of(fd);
  if (const int code = write_refusal(fd)) {
    errno = code;
    return -1;
  }
  return next<PwriteFn>("pwrite64")(fd, buf, count, at);
}
extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  event_of(fd);
  if (const int code = write_refusal(fd)) {
    errno = code;
    return -1;
  }
  return next<PwriteFn>("pwrite")(fd, buf, count, at);
}

// ---- the other events of the cut: truncations, removals and renames

using TruncateFn = int (*)(int, off64_t);
using UnlinkFn = int (*)(const char*);
using UnlinkatFn = int (*)(int, const char*, int);
using RenameFn = int (*)(const char*, const char*);
using RenameatFn = int (*)(int, const char*, int, const char*);

extern "C" __attribute__((visibility("default"))) int ftruncate(int fd, off_t length) {
  event_of(fd);
  return next<TruncateFn>("ftruncate")(fd, length);
}
extern "C" __attribute__((visibility("default"))) int ftruncate64(int fd, off64_t length) {
  event_of(fd);
  return next<TruncateFn>("ftruncate64")(fd, length);
}
extern "C" __attribute__((visibility("default"))) int unlink(const char* path) {
  event_at_path(AT_FDCWD, path);
  return next<UnlinkFn>("unlink")(path);
}
extern "C" __attribute__((visibility("default"))) int unlinkat(int dirfd, const char* path, int flags) {
  event_at_path(dirfd, path);
  return next<UnlinkatFn>("unlinkat")(dirfd, path, flags);
}
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  event_at_path(AT_FDCWD, to);
  return next<RenameFn>("rename")(from, to);
}
extern "C" __attribute__((visibility("default"))) int renameat(int fromfd, const char* from, int tofd, const char* to) {
  event_at_path(tofd, to);
  return next<RenameatFn>("renameat")(fromfd, from, tofd, to);
}
