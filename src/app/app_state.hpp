#pragma once
// The shared state registered by the setup hook and reached by every command, and the
// process-wide values that the command guards read (see guards/guards.hpp).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "domain/poisonable.hpp"
#include "app/session.hpp"

namespace qv::database {
class Connection;
}

namespace qv {

// The central access record: whether this workstation runs a central profile and whether that
// profile may still reach its data. The account service keeps it up to date; the guards read it.
struct Guard {
  std::optional<std::filesystem::path> profile_dir;  // the bound central profile, if any
  std::int64_t reference_time = 0;                   // Unix seconds of the last trusted time stamp…
  // …and the boot clock's instant it was taken at: the time since is counted with the workstation's sleep, so
  // that a suspend moves the expected time as it moves the wall clock.
  std::optional<Clock::BootInstant> reference_instant;
  std::int64_t offline_expiry = 0;                   // Unix seconds at which the offline authorisation ends
  std::int64_t highest_seen_time = 0;                // highest wall-clock time the central check has seen
  bool armed = true;                                 // central mode
  bool revoked = false;                              // the platform revoked this profile or device
  // The reference time agrees with the platform's, read from its answer at the last online check of the
  // session (this clock ahead of it, or right within the tolerance).
  bool platform_reference = false;
  // The platform's time from that answer's "Date", as it was (none without one): with the boot clock's time
  // since, what the platform's clock shows now, which names the gap of a clock behind it.
  std::optional<std::int64_t> platform_time;
  // The gap of the last refusal for the clock, in seconds: positive when the clock was behind, negative when
  // ahead; 0 once the account service sets the offline expiry again. The refusals that follow it (the expiry
  // zeroed) still name the clock.
  std::int64_t clock_gap = 0;

  // The record as start-up creates it: nothing bound, nothing trusted yet.
  static Guard initial(bool armed) {
    Guard g;
    g.armed = armed;
    return g;
  }
};

// What the AppState mutex guards: the signed-in local session and the open database.
struct Store {
  std::optional<LocalSession> session;
  std::shared_ptr<database::Connection> connection;
  const Clock* clock = &system_clock();  // the clock of session activity

  // Signs `user` in as of now, replacing any previous session.
  void start_session(SessionUser user) { session = LocalSession{std::move(user), clock->monotonic()}; }
};

// The store's open connection; the storage error when the store has none (closed or never opened).
Result<database::Connection*> connection_of(Store& store);

using StoreLock = PoisonableMutex<Store>::Guard;
using CentralGuardLock = PoisonableRwLock<Guard>;
using RightsLock = PoisonableRwLock<std::vector<std::string>>;

// The values kept once per process: the central guard (created at most once), the central
// rights list and the writes-paused flag. Tests build their own instead of the process's one.
class ProcessState {
 public:
  explicit ProcessState(const Clock& clock = system_clock()) : clock_(&clock) {}
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  const Clock& clock() const { return *clock_.load(); }
  // A test moves the process's time (the guards' clock) with a clock of its own.
  void use_clock(const Clock& clock) { clock_.store(&clock); }

  // Creates the central guard with its initial values; a second call changes nothing and answers false.
  bool create_guard(Guard initial);
  // The central guard, or null while it has not been created (the local mode, for every guard).
  CentralGuardLock* guard() const { return guard_.load(std::memory_order_acquire); }

  // The rights of the signed-in central profile ("references.edit", …).
  RightsLock rights;

  // Set while an update installation is prepared or runs.
  std::atomic<bool> writes_paused{false};
  // Pauses writes before an installation; false when they were paused already.
  bool pause_writes() {
    bool expected = false;
    return writes_paused.compare_exchange_strong(expected, true);
  }
  void resume_writes() { writes_paused.store(false); }

 private:
  std::atomic<const Clock*> clock_;
  std::mutex create_mutex_;
  std::unique_ptr<CentralGuardLock> guard_storage_;
  std::atomic<CentralGuardLock*> guard_{nullptr};
};

// The process's own values, used by the program (and by default by AppState and the guards).
ProcessState& process_state();

struct AppState {
  explicit AppState(std::shared_ptr<database::Connection> connection = {},
                    ProcessState& process_values = process_state());
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  ProcessState& process;
  PoisonableMutex<Store> store;
};

// The account service state (`Cloud`) is declared by the account service (cloud/cloud_state.hpp).

// The update service state.
struct Updates {
  std::filesystem::path dir;  // "updates" in the data directory; empty when the service is disabled
  bool disabled = false;
  std::mutex journal_mutex;        // taken briefly, never while waiting on another lock
  nlohmann::ordered_json journal;  // the update journal, keys in declared order
};

}  // namespace qv
