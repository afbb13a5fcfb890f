#pragma once
// The one clock of the program: wall time for stored and compared Unix times, a monotonic clock for durations
// that must not move when the user changes the system time, and a boot clock, monotonic too, that also counts
// the time the workstation slept (a suspend), for durations measured against the world's time.
// Rules that depend on time take a Clock, so that tests move time instead of sleeping.

#include <time.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace qv {

// The time since boot, suspends included (CLOCK_BOOTTIME on Linux; elsewhere the steady clock, which is the
// closest there is).
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock, duration>;
  static constexpr bool is_steady = true;
  static time_point now() {
#ifdef CLOCK_BOOTTIME
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) {
      return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
#endif
    return time_point(std::chrono::steady_clock::now().time_since_epoch());
  }
};

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using BootInstant = BootClock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  virtual WallTime wall() const = 0;
  virtual Instant monotonic() const = 0;
  // A clock that does not model sleeping counts suspends as its monotonic clock does (not at all).
  virtual BootInstant boot() const { return BootInstant(monotonic().time_since_epoch()); }
  // The name of the boot the boot clock counts from: two of its instants compare only under one name (a restart of
  // the workstation starts it again). Empty when unknown.
  virtual std::string boot_id() const { return {}; }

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
  // Whole seconds elapsed on the boot clock since `since`, suspends included; 0 when `since` lies ahead.
  std::int64_t seconds_since(BootInstant since) const {
    auto elapsed = boot() - since;
    if (elapsed <= BootInstant::duration::zero()) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  }
};

class SystemClock final : public Clock {
 public:
  WallTime wall() const override { return std::chrono::system_clock::now(); }
  Instant monotonic() const override { return std::chrono::steady_clock::now(); }
  BootInstant boot() const override { return BootClock::now(); }
  // The kernel's random name of this boot (Linux: /proc/sys/kernel/random/boot_id).
  std::string boot_id() const override;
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
      : wall_(WallTime(std::chrono::seconds(unix_seconds))),
        monotonic_(Instant(std::chrono::hours(1000))),
        boot_(BootInstant(std::chrono::hours(2000))) {}

  WallTime wall() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  Instant monotonic() const override {
    std::lock_guard lock(mutex_);
    return monotonic_;
  }
  BootInstant boot() const override {
    std::lock_guard lock(mutex_);
    return boot_;
  }
  std::string boot_id() const override {
    std::lock_guard lock(mutex_);
    return boot_id_;
  }

  // Time passes: every clock moves forward.
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    monotonic_ += d;
    boot_ += d;
  }
  void advance_seconds(std::int64_t s) { advance(std::chrono::seconds(s)); }

  // The workstation sleeps (a Linux suspend): the wall and boot clocks move on, the monotonic clock stands.
  void suspend_seconds(std::int64_t s) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::seconds(s);
    boot_ += std::chrono::seconds(s);
  }

  // The user changes the system time: only the wall clock moves (either way).
  void set_wall_seconds(std::int64_t unix_seconds) {
    std::lock_guard lock(mutex_);
    wall_ = WallTime(std::chrono::seconds(unix_seconds));
  }
  void shift_wall_seconds(std::int64_t s) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::seconds(s);
  }

  // The workstation starts again after `s` seconds off: the wall clock moves on, the monotonic and boot clocks
  // start again from an arbitrary point under a new boot name.
  void restart_machine_seconds(std::int64_t s) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::seconds(s);
    monotonic_ = Instant(std::chrono::hours(1));
    boot_ = BootInstant(std::chrono::hours(1));
    boot_id_ += "+";
  }

 private:
  mutable std::mutex mutex_;
  WallTime wall_;
  Instant monotonic_;
  BootInstant boot_;
  std::string boot_id_ = "demarrage-1";
};

}  // namespace qv
