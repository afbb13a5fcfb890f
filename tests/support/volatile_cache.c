// A page cache that forgets, preloaded under the program (LD_PRELOAD) by the power-cut tests.
//
// Under the folder VOLATILE_CACHE_ROOT, only what an fsync made durable survives a cut: a file's content is what
// it held at its last fsync (or fdatasync), a folder's entries are those it held at its last fsync. Everything
// else (writes never flushed, names created, renamed or removed in a folder never flushed since) is what a power
// cut may take. The library records, at every flush, what became durable in the folder VOLATILE_CACHE_STORE:
//   content/<inode>.<generation>  the bytes of a file at its last flush
//   dirs/<inode>.<generation>     the entries of a folder at its last flush, one a line:
//                                 "<f|d|l> <inode> <generation> <octal mode> <hex name>[ <hex link target>]"
//   gens/<inode>                  the generation of an inode number, raised each time a new file or folder
//                                 takes it (a number freed and given again names another object)
// The test takes the state before the program starts as durable (it writes the same records), kills the
// program at the instant it chooses, and rebuilds the folder from these records alone.
//
// Only the bookkeeping is added: every call goes to the kernel as it came. The records are written with raw
// system calls, never through the functions interposed here.

#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static pthread_once_t once = PTHREAD_ONCE_INIT;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int active;
static char root[PATH_MAX];
static size_t root_len;
static char store[PATH_MAX];
static dev_t root_dev;

static long sys_openat(int dirfd, const char* path, int flags, mode_t mode) {
  return syscall(SYS_openat, dirfd, path, flags, mode);
}
static int sys_close(int fd) { return (int)syscall(SYS_close, fd); }
static int sys_fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return (int)syscall(SYS_newfstatat, dirfd, path, st, flags);
}
static int sys_fstat(int fd, struct stat* st) { return (int)syscall(SYS_fstat, fd, st); }

static void start(void) {
  const char* r = getenv("VOLATILE_CACHE_ROOT");
  const char* s = getenv("VOLATILE_CACHE_STORE");
  if (r == NULL || s == NULL || strlen(r) >= sizeof root || strlen(s) + 64 >= sizeof store) return;
  strcpy(root, r);
  root_len = strlen(root);
  strcpy(store, s);
  struct stat st;
  if (sys_fstatat(AT_FDCWD, root, &st, 0) != 0) return;
  root_dev = st.st_dev;
  active = 1;
}

static int on(void) {
  pthread_once(&once, start);
  return active;
}

// The whole of `n` bytes to `fd`.
static int put(int fd, const char* p, size_t n) {
  while (n > 0) {
    long w = syscall(SYS_write, fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

// Replaces the record `name` of the store by what `fill` writes, in one rename.
static void record(const char* name, void (*fill)(int, const void*), const void* arg) {
  char tmp[PATH_MAX], final[PATH_MAX];
  snprintf(tmp, sizeof tmp, "%s/tmp.%ld", store, (long)syscall(SYS_gettid));
  snprintf(final, sizeof final, "%s/%s", store, name);
  int fd = (int)sys_openat(AT_FDCWD, tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  fill(fd, arg);
  sys_close(fd);
  if (syscall(SYS_rename, tmp, final) != 0) abort();
}

static unsigned long generation_of(ino_t ino) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/gens/%lu", store, (unsigned long)ino);
  int fd = (int)sys_openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  char text[32] = {0};
  long n = syscall(SYS_read, fd, text, sizeof text - 1);
  sys_close(fd);
  return n > 0 ? strtoul(text, NULL, 10) : 0;
}

static void fill_text(int fd, const void* text) { put(fd, (const char*)text, strlen((const char*)text)); }

// A new object took the inode number: its generation rises.
static void created_object(const struct stat* st) {
  if (st->st_dev != root_dev) return;
  pthread_mutex_lock(&lock);
  char name[64], text[32];
  snprintf(name, sizeof name, "gens/%lu", (unsigned long)st->st_ino);
  snprintf(text, sizeof text, "%lu", generation_of(st->st_ino) + 1);
  record(name, fill_text, text);
  pthread_mutex_unlock(&lock);
}

static void created(int dirfd, const char* path) {
  if (!on()) return;
  int saved = errno;
  struct stat st;
  if (sys_fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0) created_object(&st);
  errno = saved;
}

static void created_fd(int fd) {
  if (fd < 0 || !on()) return;
  int saved = errno;
  struct stat st;
  if (sys_fstat(fd, &st) == 0) created_object(&st);
  errno = saved;
}

// The folder path an open descriptor names, when it lies in the root (the root itself included).
static int path_in_root(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = syscall(SYS_readlink, link, out, size - 1);
  if (n <= 0) return 0;
  out[n] = 0;
  return strncmp(out, root, root_len) == 0 && (out[root_len] == 0 || out[root_len] == '/');
}

static void fill_copy(int fd, const void* source) {
  int from = *(const int*)source;
  char buffer[65536];
  for (;;) {
    long n = syscall(SYS_read, from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put(fd, buffer, (size_t)n);
  }
}

static void hex(char* out, const char* in) {
  static const char digits[] = "0123456789abcdef";
  for (; *in; ++in) {
    *out++ = digits[(unsigned char)*in >> 4];
    *out++ = digits[(unsigned char)*in & 15];
  }
  *out = 0;
}

struct dirent64_ {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static void fill_listing(int fd, const void* source) {
  int dir = *(const int*)source;
  char buffer[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct dirent64_* e = (struct dirent64_*)(buffer + at);
      at += e->d_reclen;
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      struct stat st;
      if (sys_fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      char kind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 0;
      if (kind == 0) continue;
      char name[2 * NAME_MAX + 2], line[2 * NAME_MAX + 2 * PATH_MAX + 128];
      hex(name, e->d_name);
      int len = snprintf(line, sizeof line, "%c %lu %lu %o %s", kind, (unsigned long)st.st_ino,
                         generation_of(st.st_ino), (unsigned)(st.st_mode & 07777), name);
      if (kind == 'l') {
        char target[PATH_MAX], coded[2 * PATH_MAX + 1];
        long t = syscall(SYS_readlinkat, dir, e->d_name, target, sizeof target - 1);
        target[t > 0 ? t : 0] = 0;
        hex(coded, target);
        len += snprintf(line + len, sizeof line - (size_t)len, " %s", coded);
      }
      line[len++] = '\n';
      put(fd, line, (size_t)len);
    }
  }
}

// What a flush of `fd` made durable.
static void flushed(int fd) {
  if (!on()) return;
  int saved = errno;
  struct stat st;
  char path[PATH_MAX];
  if (sys_fstat(fd, &st) != 0 || st.st_dev != root_dev || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    errno = saved;
    return;
  }
  // A file already unlinked still keeps its content for a name that a folder not yet flushed may bring back.
  const int deleted = S_ISREG(st.st_mode) && st.st_nlink == 0;
  if (!deleted && !path_in_root(fd, path, sizeof path)) {
    errno = saved;
    return;
  }
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  int again = (int)sys_openat(AT_FDCWD, link, O_RDONLY | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0), 0);
  if (again < 0) {
    errno = saved;
    return;
  }
  pthread_mutex_lock(&lock);
  char name[96];
  snprintf(name, sizeof name, "%s/%lu.%lu", S_ISDIR(st.st_mode) ? "dirs" : "content", (unsigned long)st.st_ino,
           generation_of(st.st_ino));
  record(name, S_ISDIR(st.st_mode) ? fill_listing : fill_copy, &again);
  pthread_mutex_unlock(&lock);
  sys_close(again);
  errno = saved;
}

// Everything below a folder of the root, for sync() and syncfs().
static void flushed_tree(const char* path) {
  int fd = (int)sys_openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return;
  flushed(fd);
  struct stat st;
  if (sys_fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    char buffer[32768];
    for (;;) {
      long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        struct dirent64_* e = (struct dirent64_*)(buffer + at);
        at += e->d_reclen;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char child[PATH_MAX];
        snprintf(child, sizeof child, "%s/%s", path, e->d_name);
        flushed_tree(child);
      }
    }
  }
  sys_close(fd);
}

static void flushed_all(void) {
  if (!on()) return;
  int saved = errno;
  flushed_tree(root);
  errno = saved;
}

static int creates(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

static int open_at(int dirfd, const char* path, int flags, mode_t mode) {
  int existed = 1;
  if (creates(flags) && on()) {
    struct stat st;
    existed = (flags & O_EXCL) || (flags & O_TMPFILE) == O_TMPFILE ? 0 : sys_fstatat(dirfd, path, &st, 0) == 0;
  }
  long fd = sys_openat(dirfd, path, flags, mode);
  if (fd >= 0 && !existed) created_fd((int)fd);
  return (int)fd;
}

static mode_t mode_argument(int flags, va_list ap) { return creates(flags) ? (mode_t)va_arg(ap, int) : 0; }

EXPORT int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_argument(flags, ap);
  va_end(ap);
  return open_at(AT_FDCWD, path, flags, mode);
}
EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_argument(flags, ap);
  va_end(ap);
  return open_at(dirfd, path, flags, mode);
}
EXPORT int __open_2(const char* path, int flags) { return open_at(AT_FDCWD, path, flags, 0); }
EXPORT int __openat_2(int dirfd, const char* path, int flags) { return open_at(dirfd, path, flags, 0); }
EXPORT int creat(const char* path, mode_t mode) { return open_at(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode); }
// The large-file names are the same calls on a 64-bit system.
EXPORT int open64(const char* path, int flags, ...) __attribute__((alias("open")));
EXPORT int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
EXPORT int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
EXPORT int __openat64_2(int dirfd, const char* path, int flags) __attribute__((alias("__openat_2")));
EXPORT int creat64(const char* path, mode_t mode) __attribute__((alias("creat")));

static FILE* open_stream(const char* symbol, const char* path, const char* mode) {
  FILE* (*real)(const char*, const char*) = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, symbol);
  int existed = 1;
  if ((mode[0] == 'w' || mode[0] == 'a') && on()) {
    struct stat st;
    existed = strchr(mode, 'x') == NULL && sys_fstatat(AT_FDCWD, path, &st, 0) == 0;
  }
  FILE* f = real(path, mode);
  if (f != NULL && !existed) created_fd(fileno(f));
  return f;
}
EXPORT FILE* fopen(const char* path, const char* mode) { return open_stream("fopen", path, mode); }
EXPORT FILE* fopen64(const char* path, const char* mode) { return open_stream("fopen64", path, mode); }

EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) {
  int rc = (int)syscall(SYS_mkdirat, dirfd, path, mode);
  if (rc == 0) created(dirfd, path);
  return rc;
}
EXPORT int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

EXPORT int symlinkat(const char* target, int dirfd, const char* path) {
  int rc = (int)syscall(SYS_symlinkat, target, dirfd, path);
  if (rc == 0) created(dirfd, path);
  return rc;
}
EXPORT int symlink(const char* target, const char* path) { return symlinkat(target, AT_FDCWD, path); }

EXPORT int fsync(int fd) {
  int rc = (int)syscall(SYS_fsync, fd);
  if (rc == 0) flushed(fd);
  return rc;
}
EXPORT int fdatasync(int fd) {
  int rc = (int)syscall(SYS_fdatasync, fd);
  if (rc == 0) flushed(fd);
  return rc;
}
EXPORT void sync(void) {
  syscall(SYS_sync);
  flushed_all();
}
EXPORT int syncfs(int fd) {
  int rc = (int)syscall(SYS_syncfs, fd);
  if (rc == 0) flushed_all();
  return rc;
}
