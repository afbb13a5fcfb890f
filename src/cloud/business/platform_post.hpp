#pragma once
// The one request procedure of every POST to the central platform: the session pair from a session
// preparation, the bearer token and the device proof, the reply read up to 130 MiB, and one French error
// per path and status (`platform_error_message`). Nothing local is written here; the only lasting effects
// are the session generation advanced on a 401 (the account service then binds the profile again and checks
// the session), the session prepared again on a 403, and a warning in the log for a refusal no path rule
// words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "cloud/central_session.hpp"
#include "domain/app_error.hpp"
#include "guards/scope.hpp"

namespace qv::cloud::business {

inline constexpr std::string_view kSyncInterruptedMessage =
    "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";
using guards::kProfileChangedMessage;
inline constexpr std::string_view kCentralRefusedMessage = "Accès central refusé ; opérations conservées sur cet appareil.";
inline constexpr std::string_view kResourceForbiddenMessage =
    "Accès à cette ressource refusé. Les autres chantiers et les données conservées restent inchangés.";
inline constexpr std::string_view kLabelMismatchMessage =
    "Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.";
inline constexpr std::string_view kTeamPendingMessage = "Une demande est déjà en attente pour cette personne.";
inline constexpr std::string_view kTeamHandledMessage = "Cette demande a déjà été traitée. Actualisez l’équipe.";
inline constexpr std::string_view kNetworkClientMessage = "Client réseau indisponible";
inline constexpr std::string_view kBusinessLogTarget = "quentrovia_studio_lib::cloud::business";

// The largest reply body read, in bytes; a body of exactly this size is read.
inline constexpr std::uint64_t kReplyLimit = 136'314'880;

// Session "Synchronisation interrompue. …" (83 bytes): a platform exchange or its local follow-up that could
// not be completed.
AppError sync_interrupted_error();

// What a status (none: no reply at all) of a path leads to: the reply is to be read, a ready reply stands
// for it (the deletion notices a platform does not offer yet), or the error. `log_warning` is set when the
// refusal is written to the log first. A 401 or 403 answers its error here; `platform_post` also advances the
// session generation (401) or prepares the session again (403) before answering it.
struct PlatformOutcome {
  enum class Kind : std::uint8_t { kRead, kReady, kError };
  Kind kind = Kind::kRead;
  std::string ready;  // the ready reply, as JSON text
  std::optional<AppError> error;
  bool log_warning = false;
};
PlatformOutcome platform_error_message(std::string_view path, std::optional<long> status);

// One POST sent with a session pair already prepared, nothing mapped: the status (none: no reply at all) and,
// for a 2xx status, the whole body (`body_broken` when it broke off or passed the limit). Refused with
// sync_interrupted_error() only when no platform address is known or a credential could not be sent, and with
// "Client réseau indisponible" when no HTTP client can be had for the address.
struct RawReply {
  std::optional<long> status;
  std::string body;
  bool body_broken = false;
};
Result<RawReply> post_once(App& app, const CentralCredentials& credentials, std::string_view path,
                           std::string_view body);

// Where a request takes its session pair: the account service's `central_session` (the single-call
// commands) or `ensure_central_session` (the synchronisation operations).
using SessionPreparation = Result<CentralCredentials> (*)(App& app);

// Who checks that a reply body is one JSON value: the exchange, or its caller, which reads the whole body
// with json::from_json (that reader refuses whatever the check would, with the same error from the caller),
// so that a reply of several megabytes is not scanned twice.
enum class ReplyCheck { kHere, kByStrictReader };

// The procedure, the body given as JSON text: the reply body as received (one JSON value, followed by white
// space only, checked unless `check` leaves it to the caller), or the ready reply; the error of the path
// otherwise. With `empty_is_null`, a 2xx reply without a body reads as null.
Result<std::string> platform_exchange(App& app, std::string_view path, std::string_view body,
                                      SessionPreparation session, bool empty_is_null = false,
                                      ReplyCheck check = ReplyCheck::kHere);

// `platform_exchange` with `central_session`, the body written with its keys in byte order and the reply
// read as a JSON value.
Result<nlohmann::json> platform_post(App& app, std::string_view path, const nlohmann::json& body);

// The same with another session preparation (the deletion notices, the companies).
Result<nlohmann::json> platform_post_with(App& app, std::string_view path, const nlohmann::json& body,
                                          SessionPreparation session, bool empty_is_null = false);

}  // namespace qv::cloud::business
