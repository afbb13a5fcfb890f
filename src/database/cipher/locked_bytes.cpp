#include "database/cipher/locked_bytes.hpp"

#include <new>
#include <utility>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qv::database {

// The C library's memset under a barrier the compiler keeps: several times the speed of OpenSSL's byte
// loop, which every block SQLite frees pays for once memory security is on.
void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

LockedBytes::LockedBytes(std::size_t size) : size_(size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  mapped_ = ((size == 0 ? 1 : size) + page - 1) / page * page;
  void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  locked_ = ::mlock(p, mapped_) == 0;
  ::madvise(p, mapped_, MADV_DONTDUMP);
}

LockedBytes::~LockedBytes() { release(); }

LockedBytes::LockedBytes(LockedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

LockedBytes& LockedBytes::operator=(LockedBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

void LockedBytes::release() {
  if (data_ == nullptr) return;
  wipe(data_, mapped_);
  if (locked_) ::munlock(data_, mapped_);
  ::munmap(data_, mapped_);
  data_ = nullptr;
}

}  // namespace qv::database
