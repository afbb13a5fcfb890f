#include "guards/guards.hpp"

#include "guards/store_lock.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "database/sql/connection.hpp"
#include "domain/log.hpp"
#include "guards/clock_messages.hpp"

namespace qv::guards {
namespace {

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::cloud";
constexpr std::string_view kPoisonedKind = "PoisonError";

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// The first `max_chars` UTF-8 characters of `text`.
std::string_view cut_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// The source path from its "src/" folder on, as the log shows it.
std::string_view short_file(std::string_view path) {
  auto pos = path.rfind("/src/");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

AppError paused() { return AppError::update_paused(kWritesPausedMessage); }
AppError vault_error() { return AppError::storage(kVaultMessage); }
AppError session_locked() { return AppError::session(kSessionLockedMessage); }

// The expiry passed. Named for the clock when the clock is why: it runs ahead of the platform's time past an
// authorisation that has not ended by it, or an earlier refusal for the clock left the expiry zeroed. A clock
// that was that refusal's cause and is right now is told so: only the next connection check lifts the lock.
std::string expiry_refusal(qv::Guard& guard, std::int64_t now, std::int64_t expected) {
  const bool ahead = guard.platform_reference && guard.reference_instant && now - expected > kClockToleranceSeconds;
  if (ahead && (expected < guard.offline_expiry || guard.clock_gap != 0)) {
    guard.clock_gap = expected - now;
    return clock_ahead_message(-guard.clock_gap, ClockPeer::Platform, false);
  }
  // Behind, it would have been refused before the expiry was looked at.
  if (guard.clock_gap != 0) return clock_right_again_message();
  return std::string(kCentralLockedMessage);
}

}  // namespace

void log_refused_storage(std::string_view kind, std::string_view detail, std::source_location where) {
  log::get(kLogTarget)->error("Stockage local refusé ({}:{}) [{}] {}", short_file(where.file_name()), where.line(),
                              kind, cut_chars(detail, kLoggedFailureChars));
}

Status check_central_guard(ProcessState& process) {
  if (process.writes_paused.load()) return fail(paused());
  CentralGuardLock* cell = process.guard();
  if (!cell) return {};

  auto lock = cell->write();
  if (!lock) {
    log_refused_storage(kPoisonedKind, lock.error().detail);
    return fail(vault_error());
  }
  qv::Guard& guard = **lock;
  const Clock& clock = process.clock();
  const std::int64_t now = clock.unix_seconds();

  std::int64_t expected = 0;
  if (guard.reference_instant) expected = saturating_add(guard.reference_time, clock.seconds_since(*guard.reference_instant));
  const std::int64_t floor = std::max(expected, guard.highest_seen_time);

  if (guard.armed) {
    std::optional<std::string> refusal;
    if (guard.revoked || !guard.profile_dir) {
      refusal = std::string(kCentralLockedMessage);
    } else if (saturating_add(now, kClockToleranceSeconds) < floor) {
      guard.clock_gap = floor - now;
      // Behind only a time this clock showed itself, while it agrees with the platform's time (the last stamp
      // plus the monotonic time since): it ran ahead and is right now.
      const bool right_now = guard.platform_reference && guard.reference_instant &&
                             saturating_add(now, kClockToleranceSeconds) >= expected;
      refusal = right_now ? clock_right_again_message() : clock_behind_message(guard.clock_gap);
    } else if (now >= guard.offline_expiry) {
      refusal = expiry_refusal(guard, now, expected);
    }
    if (refusal) {
      // Every later check refuses too, until the account service renews the authorisation.
      guard.offline_expiry = 0;
      return fail(AppError::session(std::move(*refusal)));
    }
  }
  guard.highest_seen_time = std::max(guard.highest_seen_time, now);
  return {};
}

namespace {

// The gap of the guard's last refusal for the clock, when the guard is readable, armed, not revoked and bound and
// writes are not paused: what is left to tell why it refused.
std::optional<std::int64_t> bound_guard_clock_gap(ProcessState& process) {
  if (process.writes_paused.load()) return std::nullopt;
  CentralGuardLock* cell = process.guard();
  if (!cell) return std::nullopt;
  auto lock = cell->read();
  if (!lock) return std::nullopt;
  const qv::Guard& guard = **lock;
  if (!guard.armed || guard.revoked || !guard.profile_dir) return std::nullopt;
  return guard.clock_gap;
}

}  // namespace

bool central_guard_expired(ProcessState& process) {
  const auto gap = bound_guard_clock_gap(process);
  return gap && *gap == 0;
}

bool central_guard_clock_refused(ProcessState& process) {
  const auto gap = bound_guard_clock_gap(process);
  return gap && *gap != 0;
}

std::optional<std::int64_t> platform_time_now(ProcessState& process) {
  CentralGuardLock* cell = process.guard();
  if (!cell) return std::nullopt;
  auto lock = cell->read();
  if (!lock || !(*lock)->platform_time || !(*lock)->reference_instant) return std::nullopt;
  return saturating_add(*(*lock)->platform_time, process.clock().seconds_since(*(*lock)->reference_instant));
}

Result<StoreLock> lock_store_for_write(AppState& state) {
  if (state.process.writes_paused.load()) return fail(paused());
  // Takes and releases the central guard lock before the Store mutex.
  TRY(check_central_guard(state.process));
  return lock_store_past_central_guard(state);
}

Result<StoreLock> lock_store_past_central_guard(AppState& state) {
  if (state.process.writes_paused.load()) return fail(paused());
  auto lock = state.store.lock();
  if (!lock) return fail(AppError::storage(kStoreUnavailableMessage));
  // An installation may have started while this command waited for the Store.
  if (state.process.writes_paused.load()) return fail(paused());
  // A commit that met an I/O error left its pager in doubt: the next write starts from the file itself.
  if (const auto& conn = (*lock)->connection; conn && conn->reopen_pending()) TRY(database::reopen_connection(*conn));
  return std::move(*lock);
}

Result<SessionUser> require_session(Store& store) {
  if (!store.session) return fail(session_locked());
  const Clock& clock = *store.clock;
  if (clock.seconds_since(store.session->last_activity) >= kSessionIdleLimitSeconds) {
    store.session.reset();
    return fail(session_locked());
  }
  store.session->last_activity = clock.monotonic();
  return store.session->user;
}

Status require_right(std::string_view right, ProcessState& process) {
  CentralGuardLock* cell = process.guard();
  if (!cell) return {};
  {
    auto lock = cell->read();
    // A poisoned guard is not taken for the local mode here: the central check below refuses it.
    if (lock && !(*lock)->armed) return {};
  }
  TRY(check_central_guard(process));

  auto rights = process.rights.read();
  if (!rights) {
    log_refused_storage(kPoisonedKind, rights.error().detail);
    return fail(vault_error());
  }
  for (const std::string& held : **rights) {
    if (held == right) return {};
  }
  return fail(AppError::forbidden(kRightMissingMessage));
}

Status read_central_guard(ProcessState& process) {
  if (central_mode(process)) return fail(AppError::session(kLegacyCommandMessage));
  return {};
}

bool central_mode(ProcessState& process) {
  CentralGuardLock* cell = process.guard();
  if (!cell) return false;
  auto lock = cell->read();
  return lock && (*lock)->armed;
}

}  // namespace qv::guards
