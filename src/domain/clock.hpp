#pragma once
// The one clock of the program: wall time for stored and compared Unix times, and a monotonic
// clock for durations that must not move when the user changes the system time.
// Rules that depend on time take a Clock, so that tests move time instead of sleeping.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace qv {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  virtual WallTime wall() const = 0;
  virtual Instant monotonic() const = 0;

  // The wall time as whole seconds since the Unix epoch (UTC), rounded down.
  std::int64_t unix_seconds() const {
    return std::chrono::floor<std::chrono::seconds>(wall().time_since_epoch()).count();
  }

  // Whole seconds elapsed on the monotonic clock since `since`; 0 when `since` lies ahead.
  std::int64_t seconds_since(Instant since) const {
    auto elapsed = monotonic() - since;
    if (elapsed <= Instant::duration::zero()) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  }
};

class SystemClock final : public Clock {
 public:
  WallTime wall() const override { return std::chrono::system_clock::now(); }
  Instant monotonic() const override { return std::chrono::steady_clock::now(); }
};

// The process's real clock.
inline const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// A clock that moves only when told; for tests. Safe to read from several threads.
class ManualClock final : public Clock {
 public:
  // Starts at the given Unix time; the monotonic clock starts at an arbitrary fixed point.
  explicit ManualClock(std::int64_t unix_seconds = 1'780'000'000)
      : wall_(WallTime(std::chrono::seconds(unix_seconds))), monotonic_(Instant(std::chrono::hours(1000))) {}

  WallTime wall() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  Instant monotonic() const override {
    std::lock_guard lock(mutex_);
    return monotonic_;
  }

  // Time passes: both clocks move forward.
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    monotonic_ += d;
  }
  void advance_seconds(std::int64_t s) { advance(std::chrono::seconds(s)); }

  // The user changes the system time: only the wall clock moves (either way).
  void set_wall_seconds(std::int64_t unix_seconds) {
    std::lock_guard lock(mutex_);
    wall_ = WallTime(std::chrono::seconds(unix_seconds));
  }
  void shift_wall_seconds(std::int64_t s) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::seconds(s);
  }

 private:
  mutable std::mutex mutex_;
  WallTime wall_;
  Instant monotonic_;
};

}  // namespace qv
