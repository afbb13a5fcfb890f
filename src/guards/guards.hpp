#pragma once
// The guards that command bodies pass before they touch local data.
//
// A command body passes them through the guard scope (guards/scope.hpp), which runs them in order:
// require_right, the writes-paused and central checks, the Store lock, require_session, then the project
// gate. Lock order: the central guard lock is always released before the Store mutex is taken and before
// the rights list is read; no code holds two of them at once.

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "domain/app_error.hpp"
#include "domain/messages.hpp"
#include "app/app_state.hpp"
// The few files the layering test still lets take the Store lock by hand reach it through this header.
#include "guards/store_lock.hpp"

namespace qv::guards {

using ::qv::kWritesPausedMessage;
inline constexpr std::string_view kCentralLockedMessage =
    "Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées.";
inline constexpr std::string_view kVaultMessage =
    "Coffre natif indisponible ou accès refusé. Fermez puis relancez Quentrovia ; si le message revient, "
    "envoyez le journal de l’application. Aucune donnée effacée.";
inline constexpr std::string_view kStoreUnavailableMessage = "Service local indisponible.";
inline constexpr std::string_view kSessionLockedMessage = "Session verrouillée. Connectez-vous pour continuer.";
inline constexpr std::string_view kRightMissingMessage =
    "Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé.";
inline constexpr std::string_view kLegacyCommandMessage =
    "Commande locale historique indisponible dans le parcours central.";

inline constexpr std::int64_t kSessionIdleLimitSeconds = 1800;
inline constexpr std::int64_t kClockToleranceSeconds = 60;
// Logged failure texts are cut to this many characters.
inline constexpr std::size_t kLoggedFailureChars = 300;

// Refuses while writes are paused; in the central mode, refuses (and zeroes the offline expiry) when the
// profile is revoked or unbound, the clock went back more than the tolerance, or the offline authorisation
// has expired. Raises the highest seen time otherwise.
Status check_central_guard(ProcessState& process = process_state());
// After a refusal of check_central_guard: whether its cause is the offline authorisation's end alone (no
// revocation, a profile bound, no clock at fault, writes not paused), which a renewal of the permit lifts.
bool central_guard_expired(ProcessState& process = process_state());
// After a refusal of check_central_guard: whether its cause is this workstation's clock (no revocation, a profile
// bound, writes not paused), which the clock put right and a connection check lift.
bool central_guard_clock_refused(ProcessState& process = process_state());

// The platform's time now, as the central guard knows it: the "Date" of the platform's last confirmation of the
// session plus the boot clock's time since. None without a guard, without such a date, or with a guard unusable.
std::optional<std::int64_t> platform_time_now(ProcessState& process = process_state());

// The signed-in user, refreshing its activity; removes a session idle for the limit or more.
Result<SessionUser> require_session(Store& store);

// An exact central right, in the central mode only.
Status require_right(std::string_view right, ProcessState& process = process_state());

// Refuses the old local-account commands in the central mode.
Status read_central_guard(ProcessState& process = process_state());

// Whether the central guard exists, is readable and is armed (read lock held only for the test).
// A poisoned guard counts as not armed, as start-up and the close guard read it.
bool central_mode(ProcessState& process = process_state());

// Logs an unusable guard or rights lock at level Error, with the place of the failure in the program,
// its kind and its detail cut to 300 characters.
void log_refused_storage(std::string_view kind, std::string_view detail,
                         std::source_location where = std::source_location::current());

}  // namespace qv::guards
