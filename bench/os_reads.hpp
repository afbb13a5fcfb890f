/*
 * Registers a pass-through SQLite VFS as the process default and adds up the sizes of the reads it
 * forwards. A caller runs `installed()` before the first database is opened, then takes the
 * difference of two `bytes()` values around the work it measures. A file opened through this VFS
 * is a small wrapper with the real file right behind it in the same memory; each file call finds
 * the real file and forwards to it, and only the read call also counts. The total and the pointer
 * to the underlying VFS are shared by the whole process.
 */
#pragma once
// The bytes the process asks the operating system to read of its database files, as the file system sees them:
// a VFS under every other one (the cipher's included) that counts each read it passes on. Installed before the
// first database is opened; a process that opened one first cannot count (`installed` then says false).

#include <atomic>
#include <cstdint>
#include <new>

#include <sqlite3.h>

#include "database/cipher/cipher_vfs.hpp"

namespace qv::bench {

class OsReads {
 public:
  // Whether every read of the program's database files passes through the count.
  static bool installed() {
    // The static local makes the registration run once, on the first call; later calls return that
    // first result and never try again.
    static const bool ok = install();
    return ok;
  }
  // The total only grows and is never reset. Relaxed order is enough, since no other data is
  // published through the counter.
  static std::int64_t bytes() { return counted().load(std::memory_order_relaxed); }

 private:
  // `base` must stay the first member: SQLite holds a `sqlite3_file*` to this block, and the casts
  // here turn that pointer back into a `File*`.
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };
  // The wrapper's size rounded up to a multiple of 16, so that the real file behind it is suitably
  // aligned: a size of 16 stays 16, a size of 20 would give 32.
  static constexpr int kRealOffset = (sizeof(File) + 15) & ~15;

  static std::atomic<std::int64_t>& counted() {
    static std::atomic<std::int64_t> n{0};
    return n;
  }
  static sqlite3_vfs*& real_vfs() {
    static sqlite3_vfs* v = nullptr;
    return v;
  }
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int x_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  // Counts the bytes requested, before the call, so a short or failed read counts in full: asking
  // for 4096 bytes adds 4096 even when fewer come back.
  static int x_read(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
    counted().fetch_add(amt, std::memory_order_relaxed);
    return real(f)->pMethods->xRead(real(f), buf, amt, off);
  }
  static int x_write(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
    return real(f)->pMethods->xWrite(real(f), buf, amt, off);
  }
  static int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
  static int x_sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
  static int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
  static int x_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
  static int x_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
  static int x_check_reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
  static int x_file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
  static int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
  // The WAL index is reached through these shared memory calls and then read straight from memory,
  // so looking at it adds nothing to the count.
  static int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
  }
  static int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
  }
  static void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
  static int x_shm_unmap(sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }

  // Version 2: no memory-mapped reads, which would pass by the count.
  static constexpr sqlite3_io_methods kMethods = {
      2,           x_close,  x_read,   x_write,          x_truncate,     x_sync,        x_file_size,
      x_lock,      x_unlock, x_check_reserved, x_file_control, x_sector_size, x_device, x_shm_map,
      x_shm_lock, x_shm_barrier, x_shm_unmap, nullptr, nullptr};

  // Both method pointers are cleared first because SQLite closes a file whose `pMethods` is set
  // even when its open failed.
  static int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* f = reinterpret_cast<File*>(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    f->real->pMethods = nullptr;
    const int rc = real_vfs()->xOpen(real_vfs(), name, f->real, flags, out_flags);
    if (rc != SQLITE_OK) {
      // The wrapper's own `pMethods` is still null here, so SQLite will not call `x_close`; a real
      // file left half open must be closed at this point.
      if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
      return rc;
    }
    // Set only after the real open succeeded; from here on SQLite calls the wrapper's methods.
    file->pMethods = &kMethods;
    return SQLITE_OK;
  }
  // As in the other calls below, the underlying VFS gets its own pointer, not the wrapper's, since
  // it may look up its own fields through it.
  static int x_delete(sqlite3_vfs*, const char* name, int sync) { return real_vfs()->xDelete(real_vfs(), name, sync); }
  static int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real_vfs()->xAccess(real_vfs(), name, flags, out);
  }
  static int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return real_vfs()->xFullPathname(real_vfs(), name, n, out);
  }
  static void* x_dl_open(sqlite3_vfs*, const char* name) { return real_vfs()->xDlOpen(real_vfs(), name); }
  static void x_dl_error(sqlite3_vfs*, int n, char* out) { real_vfs()->xDlError(real_vfs(), n, out); }
  static void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return real_vfs()->xDlSym(real_vfs(), handle, symbol);
  }
  static void x_dl_close(sqlite3_vfs*, void* handle) { real_vfs()->xDlClose(real_vfs(), handle); }
  static int x_randomness(sqlite3_vfs*, int n, char* out) { return real_vfs()->xRandomness(real_vfs(), n, out); }
  static int x_sleep(sqlite3_vfs*, int micros) { return real_vfs()->xSleep(real_vfs(), micros); }
  static int x_current_time(sqlite3_vfs*, double* out) { return real_vfs()->xCurrentTime(real_vfs(), out); }
  static int x_last_error(sqlite3_vfs*, int n, char* out) { return real_vfs()->xGetLastError(real_vfs(), n, out); }
  static int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    return real_vfs()->xCurrentTimeInt64(real_vfs(), out);
  }

  // The default VFS must be looked up before this one is registered as the default; in the other
  // order the lookup would return this VFS and each call would forward to itself. `vfs` is static
  // because SQLite keeps the pointer after registration.
  static bool install() {
    static sqlite3_vfs vfs{};
    real_vfs() = sqlite3_vfs_find(nullptr);
    if (real_vfs() == nullptr) return false;
    vfs.iVersion = 2;
    // SQLite allocates this many bytes for each file, so it must cover the wrapper and the real
    // file behind it.
    vfs.szOsFile = kRealOffset + real_vfs()->szOsFile;
    vfs.mxPathname = real_vfs()->mxPathname;
    vfs.zName = "qv-bench-os-reads";
    vfs.xOpen = x_open;
    vfs.xDelete = x_delete;
    vfs.xAccess = x_access;
    vfs.xFullPathname = x_full_pathname;
    vfs.xDlOpen = x_dl_open;
    vfs.xDlError = x_dl_error;
    vfs.xDlSym = x_dl_sym;
    vfs.xDlClose = x_dl_close;
    vfs.xRandomness = x_randomness;
    vfs.xSleep = x_sleep;
    vfs.xCurrentTime = x_current_time;
    vfs.xGetLastError = x_last_error;
    vfs.xCurrentTimeInt64 = x_current_time_int64;
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) return false;
    // The cipher's VFS takes the default one as its own below it when it registers: this one, unless it
    // registered first.
    sqlite3_vfs* cipher = sqlite3_vfs_find(database::cipher::ensure_registered());
    // True only if the cipher's VFS sits directly on this one.
    return cipher != nullptr && cipher->pAppData == &vfs;
  }
};

}  // namespace qv::bench
