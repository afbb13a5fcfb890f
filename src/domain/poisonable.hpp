#pragma once
// Mutexes and reader-writer locks that remember a holder that failed while holding them.
//
// A value guarded by a lock may be left half-changed when its holder fails: such a lock is
// "poisoned", and every later attempt to take it reports so instead of handing out the value.
// A holder fails either by letting an exception unwind through its lock guard, or by calling
// `poison` explicitly when it finds itself unable to finish a change.
// Readers of a reader-writer lock cannot change the value, so only an explicit `poison` from a
// reader marks the lock; a writer also poisons it by unwinding.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

namespace qv {

// What a lock attempt answers when a previous holder failed while holding the lock.
struct LockPoisoned {
  std::string detail;  // why the lock was poisoned, for the log
};

inline constexpr const char* kPoisonedByUnwinding = "poisoned lock: a holder failed while holding it";

// The poisoned state shared by both lock kinds.
class Poisonable {
 public:
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  // Marks the lock poisoned; the first reason is kept.
  void poison(std::string reason) {
    std::lock_guard lock(reason_mutex_);
    if (!poisoned_.load(std::memory_order_relaxed)) reason_ = std::move(reason);
    poisoned_.store(true, std::memory_order_release);
  }

  // Makes the lock usable again (after its owner has restored the value).
  void clear_poison() {
    std::lock_guard lock(reason_mutex_);
    reason_.clear();
    poisoned_.store(false, std::memory_order_release);
  }

  LockPoisoned poisoned_error() const {
    std::lock_guard lock(reason_mutex_);
    return LockPoisoned{reason_.empty() ? std::string(kPoisonedByUnwinding) : reason_};
  }

 private:
  std::atomic<bool> poisoned_{false};
  mutable std::mutex reason_mutex_;
  std::string reason_;
};

namespace detail {

// Holds one lock of kind Lock (unique_lock or shared_lock) and poisons its owner when the holder
// unwinds (only when PoisonOnUnwind) or asks for it.
template <class T, class Lock, bool PoisonOnUnwind>
class Holder {
 public:
  // Only the locks below make holders, from a lock they have just taken.
  Holder(Poisonable* owner, T* value, Lock lock)
      : owner_(owner), value_(value), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
  Holder(Holder&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)),
        value_(std::exchange(other.value_, nullptr)),
        lock_(std::move(other.lock_)),
        exceptions_at_entry_(other.exceptions_at_entry_) {}
  Holder& operator=(Holder&& other) noexcept {
    if (this != &other) {
      release();
      owner_ = std::exchange(other.owner_, nullptr);
      value_ = std::exchange(other.value_, nullptr);
      lock_ = std::move(other.lock_);
      exceptions_at_entry_ = other.exceptions_at_entry_;
    }
    return *this;
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { release(); }

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T& get() const { return *value_; }
  bool owns_lock() const { return lock_.owns_lock(); }

  // The holder cannot finish its change: later lock attempts report the lock poisoned.
  void poison(std::string reason) const {
    if (owner_) owner_->poison(std::move(reason));
  }

  // Releases the lock before the end of the scope.
  void unlock() { release(); }

 private:
  void release() {
    if (!lock_.owns_lock()) return;
    if constexpr (PoisonOnUnwind) {
      // Poison before unlocking, so that the next holder sees it.
      if (std::uncaught_exceptions() > exceptions_at_entry_ && owner_) owner_->poison(kPoisonedByUnwinding);
    }
    lock_.unlock();
    owner_ = nullptr;
    value_ = nullptr;
  }

  Poisonable* owner_ = nullptr;
  T* value_ = nullptr;
  Lock lock_;
  int exceptions_at_entry_ = 0;
};

}  // namespace detail

// A mutex around a value of type T.
template <class T>
class PoisonableMutex : public Poisonable {
 public:
  using Guard = detail::Holder<T, std::unique_lock<std::mutex>, true>;

  template <class... Args>
  explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Waits for the mutex; a poisoned mutex is released again and reported.
  std::expected<Guard, LockPoisoned> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned()) return std::unexpected(poisoned_error());
    return Guard(this, &value_, std::move(lock));
  }

  // Like lock, without waiting: no value when another holder has it.
  std::expected<std::optional<Guard>, LockPoisoned> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::optional<Guard>{};
    if (poisoned()) return std::unexpected(poisoned_error());
    return std::optional<Guard>(std::in_place, this, &value_, std::move(lock));
  }

 private:
  std::mutex mutex_;
  T value_;
};

// A reader-writer lock around a value of type T: shared for reading, exclusive for writing.
template <class T>
class PoisonableRwLock : public Poisonable {
 public:
  using ReadGuard = detail::Holder<const T, std::shared_lock<std::shared_mutex>, false>;
  using WriteGuard = detail::Holder<T, std::unique_lock<std::shared_mutex>, true>;

  template <class... Args>
  explicit PoisonableRwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

  std::expected<ReadGuard, LockPoisoned> read() {
    std::shared_lock lock(mutex_);
    if (poisoned()) return std::unexpected(poisoned_error());
    return ReadGuard(this, &value_, std::move(lock));
  }

  std::expected<WriteGuard, LockPoisoned> write() {
    std::unique_lock lock(mutex_);
    if (poisoned()) return std::unexpected(poisoned_error());
    return WriteGuard(this, &value_, std::move(lock));
  }

  // Like read and write, without waiting: no value when the lock is held the other way.
  std::expected<std::optional<ReadGuard>, LockPoisoned> try_read() {
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::optional<ReadGuard>{};
    if (poisoned()) return std::unexpected(poisoned_error());
    return std::optional<ReadGuard>(std::in_place, this, &value_, std::move(lock));
  }
  std::expected<std::optional<WriteGuard>, LockPoisoned> try_write() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::optional<WriteGuard>{};
    if (poisoned()) return std::unexpected(poisoned_error());
    return std::optional<WriteGuard>(std::in_place, this, &value_, std::move(lock));
  }

 private:
  std::shared_mutex mutex_;
  T value_;
};

}  // namespace qv
