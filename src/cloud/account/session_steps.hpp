#pragma once
// The steps of the central session that the account commands (commands/cloud) share with the account service:
// the vault slot, the identity server's grants, the token renewal, the platform's session check, the offline
// permit, the central view and the record of a revocation. They work on a copy of the vault that the caller
// writes back to the slot (`KeepInSlot`).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

#include "app/app.hpp"
#include "app/session.hpp"
#include "cloud/account/central_client.hpp"
#include "cloud/central_session.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "identity_protocol/permit.hpp"
#include "identity_protocol/tokens.hpp"

namespace qv {
struct Cloud;
}

namespace qv::cloud::detail {

inline constexpr std::string_view kScope = "openid profile email offline_access";

// Why a grant gave no tokens: nothing was granted (the request never left, or the server was not reached);
// the server could not serve it now (429, 502, 503, 504…: nothing granted, asked again later with the same
// token); the server refused it (400 "invalid_grant", 401); it answered another refusal of the request (a 4xx
// other than those); the request left but its answer was lost or unusable (a 500, a cut: the server may have
// granted it); the server answered a grant the program cannot read.
enum class GrantFailure { Unreachable, Unavailable, Refused, Rejected, Lost, Unreadable };
enum class SessionState { Confirmed, Unconfirmed, Revoked, Invalid };
enum class Renewal { Fresh, Renewed, Unreachable, Refused, Interrupted };

struct SessionCheck {
  SessionState state = SessionState::Unconfirmed;
  nlohmann::json principal;
  long status = 0;  // of a refusal (401, 403)
  std::optional<std::int64_t> date;  // the platform's time, from the "Date" of its answer
};

// How the platform's confirmation of the session ended (`confirm_session`).
enum class SessionOutcome {
  Confirmed,            // the vault holds the principal the platform answered
  IdentityUnreachable,  // a renewal was due and could not be tried: the tokens in hand stand
  PlatformUnreachable,  // the platform did not answer, or a renewal after its 401 could not be tried
  RenewalRefused,       // the identity server refused the renewal: a new sign-in is needed, nothing is revoked
  RenewalInterrupted,   // a renewal's answer was lost (now or before a restart): a new sign-in is needed
  Revoked,              // the platform refused the account or the device: recorded as a revocation
  Invalid,              // the platform's answer could not be read
};

// Writes the working copy of the vault back to the slot whichever way the caller ends: a renewal rotates the
// refresh token, and a slot left with the old one would send it again.
struct KeepInSlot {
  std::optional<Vault>& slot;
  Vault& vault;
  bool keep = true;
  KeepInSlot(std::optional<Vault>& in, Vault& working) : slot(in), vault(working) {}
  KeepInSlot(const KeepInSlot&) = delete;
  KeepInSlot& operator=(const KeepInSlot&) = delete;
  ~KeepInSlot() {
    if (keep) slot = vault;
  }
  // The caller has put the working copy where it belongs itself.
  void release() { keep = false; }
};

std::shared_ptr<spdlog::logger> logger();
// The account service of the app, when it is configured.
Result<Cloud*> cloud_of(App& app);
std::string ca_file(const App& app);
std::string main_name_of(const Cloud& cloud, std::string_view subject);
// "active:" + identity fingerprint: the entry naming the account last signed in.
std::string active_entry(const Cloud& cloud);
std::int64_t now_seconds(const App& app);

// The vault slot, waited for at most a minute ("Connexion déjà en cours" after that).
Result<std::unique_lock<std::timed_mutex>> lock_slot(Cloud& cloud);
// Writes the vault to the credential store; a vault of a sign-in still pending is kept in memory only.
Status store_vault(Cloud& cloud, const Vault& vault);

// The identity server's discovery document and its token endpoint. An answer that asks to come back later
// ("Retry-After", on a 429 or a 5xx) holds the renewals back until then, on the boot clock
// (`Cloud::identity_retry_until`).
std::expected<identity_protocol::Discovery, GrantFailure> discover(Cloud& cloud, const std::string& ca);
// `server_time`, when given, receives the identity server's time from the "Date" of its answer.
std::expected<identity_protocol::TokenReply, GrantFailure> token_grant(
    Cloud& cloud, const std::string& ca, const identity_protocol::Discovery& discovery,
    const std::vector<std::pair<std::string, std::string>>& fields,
    std::optional<std::int64_t>* server_time = nullptr);
// What a token endpoint's answer other than 200 means (RFC 6749 §5.2).
GrantFailure grant_failure_of(const CentralReply& reply);
// The wait an answer's "Retry-After" asks (seconds or an HTTP date, read against the answer's "Date"), at
// most an hour; none without a usable one.
std::optional<std::int64_t> retry_after_seconds(const CentralReply& reply, std::int64_t now);

// The seconds, rounded up, before the identity server may be asked again (the wait its "Retry-After" asked, on the
// boot clock); none when it may be asked now.
std::optional<std::int64_t> renewal_wait_seconds(const Cloud& cloud);
// New tokens arrived (a renewal, a browser sign-in's code): a renewal deferred for the token they replace no
// longer holds the next one back.
void forget_renewal_deferral(Cloud& cloud);
// Whether the tokens are due for renewal: from 30 s before the access token ends.
bool renewal_due(const Vault& vault, std::int64_t now);
// Renews the tokens when due, or at once when `force`d (the vault is stored with `refresh_uncertain` set while
// the grant is out). When due but not ended, a renewal that cannot be had now (held back, out of reach, or
// its answer lost) answers `Fresh`: the access token in hand serves until it ends, and the renewal is asked
// again then. `force` counts the token as ended (the platform refused it). A refused renewal drops the permit
// and the refused refresh token, asks for a new sign-in and moves the session generation on; an answer lost
// after the request left (a cut, a 500, a gateway's 502 or 504) keeps `refresh_uncertain`, so that the token,
// which the server may have rotated, is never sent again. Neither touches the local work.
Renewal refresh_tokens(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now, bool force = false);
// GET "/v1/session".
SessionCheck ask_session(const Cloud& cloud, const std::string& ca, const Vault& vault);
// The tokens renewed when due, then GET "/v1/session", asked once more with renewed tokens after a 401 (the
// platform's clock may run ahead of ours): a 403, or a 401 to the renewed token, is a revocation (recorded);
// a renewal refused or interrupted on the way is a renewal problem, not a revocation. On confirmation the
// principal replaces the vault's. The one sequence of the commands that need the platform's word on the
// account before they go on (the session preparation, the restore, the connection check, the key restore).
SessionOutcome confirm_session(App& app, Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now);
// What an outcome other than `Confirmed` answers.
AppError outcome_error(SessionOutcome outcome);
// POST a JSON body to the platform with the vault's credentials; the reply, or none when no reply came.
std::optional<CentralReply> platform_post(const Cloud& cloud, const std::string& ca, const Vault& vault,
                                          std::string_view path, const nlohmann::json& body);
// A new verified offline permit for the organisation, kept in the vault. A permit that has ended by this
// workstation's clock as it arrives names the clock (`at_sign_in`: the sign-in's wording). A 401 to the renewed
// token is that request's refusal ("Accès central refusé ; …"), a 403 the revocation's message. `platform_time`,
// when given, receives the platform's time from the "Date" of its answer. `ended_by_clock`, when given, receives
// a permit refused for the clock alone (kept in the vault then): the platform gave it to last by its own time.
Result<identity_protocol::PermitContent> refresh_offline_permit(
    Cloud& cloud, const std::string& ca, Vault& vault, std::string_view organization, std::int64_t now,
    bool at_sign_in = false, std::optional<std::int64_t>* platform_time = nullptr,
    std::optional<identity_protocol::PermitContent>* ended_by_clock = nullptr);
// The permit is dropped, "denied:" written, the revocation marked; answers the revocation error.
AppError record_revocation(App& app, Cloud& cloud, Vault& vault);

// The renewal after a 401 on the vault in hand (its slot held by the caller): none when the token was renewed
// since `refused` was handed out. A refused or interrupted renewal answers its error (a new sign-in), never the
// refusal the 401 would word.
TokenRenewal renew_in_place(Cloud& cloud, const std::string& ca, Vault& vault, std::int64_t now,
                            const CentralCredentials& refused);
// The refresh of the project access when the permit no longer matches the session (every known project asked
// again, the permit renewed, the pages stored): the vault's permit is the new one on success.
Result<identity_protocol::PermitContent> refresh_access(App& app, Cloud& cloud, const std::string& ca, Vault& vault,
                                               std::int64_t now);

// The vault's permit when it verifies with the settings' permit key.
std::optional<identity_protocol::PermitContent> permit_content(const Cloud& cloud, const Vault& vault);
// Whether the permit names this account, organisation and device.
bool permit_bound(const identity_protocol::PermitContent& permit, const Vault& vault, std::string_view organization);
// The permit no longer matches the session: it verifies, but names another account than the principal's "id"
// or another revision than its "revision" (false without a permit that verifies).
bool permit_outdated(const Cloud& cloud, const Vault& vault);
// The permit ends within kPermitRenewalSeconds.
bool permit_ends_soon(const identity_protocol::PermitContent& permit, std::int64_t now);
// Whether the principal lists the organisation.
bool organization_listed(const nlohmann::json& principal, std::string_view organization);

// The central view the account commands answer.
struct ViewState {
  std::optional<SessionUser> user;
  bool offline = true;
  bool login_required = false;
  std::optional<std::int64_t> expires_at;
  // What refuses the commands now (`blocked_state`), told by the connection check; null elsewhere.
  nlohmann::json blocked = nullptr;
};
nlohmann::json view_of(const Cloud& cloud, const std::optional<Vault>& vault, const ViewState& s, std::int64_t now);

// What refuses the commands of this workstation now, as the central guard and the project gate would answer
// them: null, or {"reason", "message"}, the reason "revoked", "unbound" (no profile bound), "clock", "expired"
// (the offline authorisation) or "storage" (the guard unusable), the message the refusal with what lifts it. A pause for an update is
// no state of the account: null.
nlohmann::json blocked_state(App& app);

// The guard's trusted time after the platform confirmed the session. The platform's time from its answer may
// lower the highest time seen (a clock put right after running ahead is accepted again), never raise it nor
// the trusted time above what this workstation's own clock shows: a workstation behind the platform works on
// locally (the access pages it cannot take yet name its clock). Without a time in the answer, the guard's own
// clock's.
void seat_time(App& app, std::optional<std::int64_t> platform_time);
// The last trusted time of this workstation: the guard's time stamp after the platform's last confirmation that
// agreed with it (`seat_time` keeps it, with the boot clock's instant, in the credential store), so that a restart
// offline can tell a clock set ahead from time gone by.
struct TrustedTime {
  std::string boot_id;  // the boot the instant counts from
  Clock::BootInstant instant;
  std::int64_t time = 0;                      // the guard's reference time
  std::optional<std::int64_t> platform_time;  // the platform's "Date" then
};
// The stamp kept, when it was taken in this boot of the workstation (its boot clock's instant then comparable).
std::optional<TrustedTime> trusted_time_of_this_boot(App& app, Cloud& cloud);
// A restart offline, the permit ended by this clock: the stamp of this boot when the time since it on the boot
// clock says this clock runs ahead of it, past the tolerance, while the permit has not ended by it.
std::optional<TrustedTime> clock_ran_ahead(App& app, Cloud& cloud, const identity_protocol::PermitContent& permit);
// The guard's time stamp set again from a kept one, as the program had it when it stopped: a clock ahead of it
// is then named by every refusal, and a check frees it once it is right (`free_corrected_clock`).
void seat_trusted_time(App& app, const TrustedTime& stamp);
// Offline: when the clock agrees with the trusted time (the last stamp, one the platform's time agreed with,
// plus the monotonic time since), the times it showed while it ran ahead no longer hold it back. Answers
// whether a refusal for the clock is left to lift, so that the profile may be bound again from the permit in
// hand.
bool free_corrected_clock(App& app);
// The offline expiry after a confirmed session (the record of an earlier refusal for the clock goes with the
// old one). With `folder`, the open profile is bound again (a 401 elsewhere unbinds it until the session is
// confirmed).
void trust_now(App& app, std::optional<std::int64_t> expiry, std::optional<std::filesystem::path> folder = std::nullopt);
// Binds the open profile again from the permit in hand, after two 401s elsewhere unbound it: only while a
// local session holds this account, the guard records no revocation and the permit, bound to this account,
// organisation and device, has not ended. Answers whether it did.
bool bind_from_permit(App& app, Cloud& cloud, const Vault& vault, std::int64_t now);

}  // namespace qv::cloud::detail
