#include "cloud/business/platform_post.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "cloud/platform_call.hpp"
#include "domain/log.hpp"
#include "platform/http_client.hpp"
#include "platform/peers.hpp"

namespace qv::cloud::business {
namespace {

constexpr std::string_view kProjectsDelete = "/v1/projects/delete";
constexpr std::string_view kCahierPurge = "/v1/cahier-vt/purge";
constexpr std::string_view kMissionsPurge = "/v1/missions/purge";
constexpr std::string_view kCompanies = "/v1/companies";

constexpr std::string_view kUnreachableMessage =
    "Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas confirmée ; les "
    "données locales sont conservées.";
constexpr std::string_view kMissionsNotReadyMessage =
    "La plateforme n’est pas encore à jour pour la suppression des missions. Réessayez après sa mise à jour ; rien "
    "n’a été supprimé.";
constexpr std::string_view kPurgeNotReadyMessage =
    "La plateforme n’est pas encore à jour pour la suppression définitive. Réessayez après sa mise à jour ; rien n’a "
    "été supprimé.";
constexpr std::string_view kPurgeForbiddenMessage =
    "Droits insuffisants ou authentification à renouveler : seuls le responsable VT du chantier et un "
    "administrateur peuvent supprimer définitivement un cahier. Rien n’a été supprimé.";
constexpr std::string_view kDeleteForbiddenMessage =
    "Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT du chantier "
    "et un administrateur habilité peuvent le supprimer.";
constexpr std::string_view kMissionNotCancelledMessage =
    "Cette mission n’est pas annulée sur le serveur : rien n’a été supprimé.";
constexpr std::string_view kMissionKeptMessage =
    "Le serveur ne peut pas confirmer la suppression actuellement. La mission est conservée ; réessayez plus tard.";
constexpr std::string_view kCahierClosedMessage = "Le cahier a été clôturé entre-temps : il ne peut plus être supprimé.";
constexpr std::string_view kCahierKeptMessage =
    "Le serveur ne peut pas confirmer la suppression actuellement. Le cahier est conservé ; réessayez plus tard.";
constexpr std::string_view kTeamIncompleteMessage =
    "Demande incomplète : choisissez un technicien ou saisissez une adresse e-mail valide.";
constexpr std::string_view kTeamNotReadyMessage =
    "La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour.";
constexpr std::string_view kProjectChangedMessage =
    "Le chantier a été modifié entre-temps. Synchronisez puis rouvrez la fenêtre de suppression.";
constexpr std::string_view kDeleteUnconfirmedMessage =
    "Le serveur ne peut pas confirmer la suppression actuellement. Les données locales sont conservées. Réessayez "
    "plus tard.";

// A 1xx is never a final status (the client waits for the next one), so the lower bound is 200 or 199 alike.
constexpr bool success(long status) { return status >= 200 && status <= 299; }

PlatformOutcome error(AppError e, bool log = false) {
  return PlatformOutcome{PlatformOutcome::Kind::kError, {}, std::move(e), log};
}
PlatformOutcome ready(std::string_view text) { return PlatformOutcome{PlatformOutcome::Kind::kReady, std::string(text)}; }

}  // namespace

AppError sync_interrupted_error() { return AppError::session(kSyncInterruptedMessage); }

PlatformOutcome platform_error_message(std::string_view path, std::optional<long> status) {
  if (!status) {
    if (path == kProjectsDelete || path == kCahierPurge) return error(AppError::session(kUnreachableMessage));
    return error(sync_interrupted_error());
  }
  const long s = *status;
  if (s == 404) {
    if (path == kMissionsPurge) return error(AppError::session(kMissionsNotReadyMessage));
    if (path == "/v1/missions/purged") return ready(R"({"missions":[]})");
    if (path == kCahierPurge) return error(AppError::session(kPurgeNotReadyMessage));
    if (path == "/v1/projects/deleted") return ready("[]");
    if (path == "/v1/cahier-vt/purged") return ready(R"({"cahiers":[],"fiches":[]})");
  } else if (s == 403) {
    if (path == kCahierPurge) return error(AppError::forbidden(kPurgeForbiddenMessage));
    if (path == kProjectsDelete) return error(AppError::forbidden(kDeleteForbiddenMessage));
    return error(AppError::forbidden(kResourceForbiddenMessage));
  } else if (s == 401) {
    return error(AppError::session(kCentralRefusedMessage));
  } else if (path == kMissionsPurge) {
    if (s == 409) return error(AppError::session(kMissionNotCancelledMessage));
    if (!success(s)) return error(AppError::session(kMissionKeptMessage));
  } else if (path == kCahierPurge) {
    if (s == 422) return error(AppError::session(kLabelMismatchMessage));
    if (s == 409) return error(AppError::session(kCahierClosedMessage));
    if (!success(s)) return error(AppError::session(kCahierKeptMessage));
  }
  // Team paths, then the project deletion's own conflict.
  if (path.substr(0, 17) == "/v1/projects/team") {
    if (s == 422) return error(AppError::session(kTeamIncompleteMessage));
    if (s == 409) {
      return error(AppError::session(path.ends_with("/request") ? kTeamPendingMessage : kTeamHandledMessage));
    }
    if (s == 404) return error(AppError::session(kTeamNotReadyMessage));
  }
  if (path == kProjectsDelete && s == 409) return error(AppError::session(kProjectChangedMessage));
  if (success(s)) return PlatformOutcome{};
  if (path == kCompanies && s == 422) return error(AppError::validation("company:invalid"), true);
  if (path == kCompanies && s == 409) return error(AppError::validation("company:conflict"), true);
  if (path == kProjectsDelete) return error(AppError::session(kDeleteUnconfirmedMessage), true);
  return error(sync_interrupted_error(), true);
}

Result<RawReply> post_once(App& app, const CentralCredentials& credentials, std::string_view path,
                           std::string_view body) {
  if (credentials.platform_base.empty()) return fail(sync_interrupted_error());
  auto request = central_post_request(credentials, path, std::string(body));
  if (!request) return fail(sync_interrupted_error());
  platform::HttpOptions options;
  // The waits are figures no test times: tests hold no sleeps.
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(15);
  options.body_limit = kReplyLimit;
  options.ca_file = platform::peers_of(app).ca_file;
  options.read_body_for = [](long status) { return success(status); };

  auto reply = platform::http_perform(*request, options);
  // No client could be built for the platform's address (the HTTP module missing, an address the rules refuse).
  if (!reply && reply.error().kind == platform::HttpError::Kind::Refused) {
    return fail(AppError::session(kNetworkClientMessage));
  }
  RawReply raw;
  if (reply) {
    raw.status = reply->status;
    raw.body = std::move(reply->body);
  } else if (reply.error().status != 0) {
    raw.status = reply.error().status;
    raw.body_broken = success(reply.error().status);
  }
  return raw;
}

Result<std::string> platform_exchange(App& app, std::string_view path, std::string_view body,
                                      SessionPreparation session, bool empty_is_null, ReplyCheck check) {
  CentralCredentials credentials = TRY(session(app));
  RawReply reply = TRY(post_once(app, credentials, path, body));
  if (reply.status == 401) {
    // The platform may count a token as ended before it is (its clock ahead of ours): renewed once with the
    // refresh grant, the request goes again. Only a refused renewal, or a 401 to the renewed token, is the
    // refusal the status rules word; a renewal that could not be tried is answered as it is, nothing revoked.
    TokenRenewal renewal = renew_refused_tokens(app, credentials);
    if (renewal.credentials) {
      credentials = std::move(*renewal.credentials);
      reply = TRY(post_once(app, credentials, path, body));
    } else if (!renewal.refused) {
      return fail(renewal.error.value_or(sync_interrupted_error()));
    }
  }
  // A 2xx body that broke off or passed the limit cannot be read whole.
  if (reply.body_broken) return fail(sync_interrupted_error());
  const std::optional<long> status = reply.status;
  PlatformOutcome outcome = platform_error_message(path, status);
  if (status == 401) {
    // Work running for this session drops its answers; the account service binds the profile again at once.
    bump_session_generation();
    session_refused(app);
  }
  if (status == 403) TRY(session(app));
  if (outcome.log_warning) {
    log::get(kBusinessLogTarget)->warn("Échange central {} refusé : HTTP {}", path, *status);
  }
  switch (outcome.kind) {
    case PlatformOutcome::Kind::kError:
      return fail(std::move(*outcome.error));
    case PlatformOutcome::Kind::kReady:
      return std::move(outcome.ready);
    case PlatformOutcome::Kind::kRead:
      break;
  }
  if (empty_is_null && reply.body.empty()) return std::string("null");
  // One JSON value, white space only after it (an empty body is no value). Every caller's reader refuses what
  // this refuses, with the same error: the check only spares the strict readers a second scan of a large body.
  if (check == ReplyCheck::kHere && !nlohmann::json::accept(reply.body)) return fail(sync_interrupted_error());
  return std::move(reply.body);
}

Result<nlohmann::json> platform_post_with(App& app, std::string_view path, const nlohmann::json& body,
                                          SessionPreparation session, bool empty_is_null) {
  // Any negative indent writes the body on one line.
  const std::string text = TRY(platform_exchange(
      app, path, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), session, empty_is_null));
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(sync_interrupted_error());
  return value;
}

Result<nlohmann::json> platform_post(App& app, std::string_view path, const nlohmann::json& body) {
  return platform_post_with(app, path, body, &central_session);
}

}  // namespace qv::cloud::business
