#pragma once
// Key material kept out of swap and core dumps, and wiped before its memory is released.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::database {

// Overwrites a buffer with zeros in a way the compiler does not remove.
void wipe(void* data, std::size_t size);

// A fixed-size byte buffer on pages of its own, locked in memory (mlock) when the process may lock
// memory and left out of core dumps; zero on creation, wiped on destruction. Not copyable.
class LockedBytes {
 public:
  explicit LockedBytes(std::size_t size);
  ~LockedBytes();
  LockedBytes(LockedBytes&& other) noexcept;
  LockedBytes& operator=(LockedBytes&& other) noexcept;
  LockedBytes(const LockedBytes&) = delete;
  LockedBytes& operator=(const LockedBytes&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  // True when the pages could be locked in memory.
  bool locked() const { return locked_; }

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  bool locked_ = false;
};

}  // namespace qv::database
