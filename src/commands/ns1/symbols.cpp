// `ns1_symbols_request`: the central NS1 symbols document read from (GET) or changed on (POST) the documentary
// server, and cached for each local user in `settings`. The store is held only for the short local steps,
// never while the network is waited for; an answer is cached only for the user and the central session that
// asked for it.

#include <utility>

#include "cloud/central_session.hpp"
#include "cloud/platform_call.hpp"
#include "commands/ns1/commands.hpp"
#include "commands/ns1/ns1.hpp"
#include "domain/json/json.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/http_client.hpp"
#include "platform/peers.hpp"

namespace qv::commands::ns1 {

using nlohmann::json;

namespace {

// Fetches or changes the central symbols document in three phases: a local check under the store,
// the network exchange without it, then a return to the store to cache the answer. A ticket taken
// on leaving the store links the first and last phases, so an answer that arrives after a change
// of session is not cached. The cache is one settings row per user, keyed by the prefix and the
// user id. A cached read ends in the first phase and never touches the network.
constexpr std::string_view kCachePrefix = "ns1-symbols:";
constexpr std::string_view kSessionChangedMessage = "Session modifiée";
constexpr std::string_view kCacheInvalidMessage = "Cache invalide";
constexpr std::string_view kUnreachableMessage = "Catalogue NS1 central indisponible. Réessayez avec une connexion.";
constexpr std::string_view kTooLargeMessage = "Catalogue NS1 trop volumineux";
constexpr std::string_view kInterruptedBodyMessage = "Réponse interrompue";
constexpr std::string_view kInvalidDocumentMessage = "Catalogue NS1 invalide";

// The status alone picks the message, because the body of a failed reply is not read. A status
// without its own case, such as 404 or 500, gets the general message.
AppError status_error(long status) {
  switch (status) {
    case 400:
    case 422: return invalid("Symbole invalide, matériel absent ou catalogue obsolète.");
    case 401: return invalid("La session centrale n’est plus valide. Reconnectez-vous ; votre saisie est conservée.");
    case 403: return invalid("Catalogue NS1 non autorisé : demandez-le à votre administrateur");
    case 409: return invalid("Les symboles ont changé. Actualisez puis reprenez votre saisie.");
    default: return invalid("Le catalogue NS1 central est indisponible.");
  }
}

// The presence of a body chooses the method. Both credentials go into headers as they are, so the
// caller must have passed them through header_value_ok first.
platform::HttpRequest build(const std::string& url, const std::optional<std::string>& body,
                       const cloud::CentralCredentials& credentials) {
  platform::HttpRequest request;
  request.method = body ? "POST" : "GET";
  request.url = url;
  request.headers.emplace_back("Authorization", "Bearer " + credentials.access_token);
  request.headers.emplace_back("x-quentrovia-device-proof", credentials.device_proof);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = *body;
  }
  return request;
}

}  // namespace

// A change takes precedence over `cached`: with both given, the change is still sent.
Result<json> ns1_symbols_request_with(App& app, std::optional<json> change, std::optional<bool> cached,
                                      const SymbolsLimits& limits) {
  if (app.state == nullptr) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  // Every local step passes the guards and the documentary right; the store is let go before each request.
  const guards::Needs needs{.library = "ns1"};
  std::string user_id;
  std::string key;
  guards::Ticket ticket;
  {
    auto scope = TRY(guards::enter(state, needs));
    user_id = scope.user().id;
    key = std::string(kCachePrefix) + user_id;
    // Served inside the scope, so the usual guards apply to the cached copy as well.
    if (!change && cached.value_or(false)) {
      auto stored = TRY(scope.conn().query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key));
      // A user with nothing cached yet gets an empty document at revision "0", not an error.
      if (!stored) return json{{"entries", json::array()}, {"revision", "0"}};
      auto value = qv::json::parse(*stored);
      if (!value) return fail(invalid(kCacheInvalidMessage));
      return std::move(*value);
    }
    if (change && scope.user().role != Role::Admin) return fail(invalid(kAdminRequiredMessage));
    // Leaving gives the store back before the network is used; the ticket carries what reenter
    // needs to recognise the session, and the message for when it has changed.
    ticket = std::move(scope).leave(invalid(kSessionChangedMessage));
  }

  cloud::CentralCredentials credentials = TRY(cloud::central_session(app));
  // A change needs this right as well as the Admin role tested above; a read needs neither.
  if (change) TRY(guards::require_right("references.publish", app.state->process));
  // A credential that cannot be a header value never reaches the request.
  if (!platform::header_value_ok(credentials.access_token) || !platform::header_value_ok(credentials.device_proof))
    return fail(invalid("Connexion indisponible"));

  platform::HttpOptions options;
  options.total_timeout = limits.total_timeout;
  options.body_limit = limits.body_limit;
  options.ca_file = platform::peers_of(app).ca_file;
  // The body is read for 2xx only, so an error page cannot fail on the size limit and hide its
  // status.
  options.read_body_for = [](long status) { return status >= 200 && status <= 299; };
  const std::string url = platform::peers_of(app).documentary_base + "/ns1-symbols";
  std::optional<std::string> body;
  // The replace handler turns invalid UTF-8 into a replacement character, where the default one
  // would throw. The text is kept for a possible second sending.
  if (change) body = change->dump(-1, ' ', false, json::error_handler_t::replace);

  auto reply = platform::http_perform(build(url, body, credentials), options);
  // A failed transfer has no status, so `reply` is tested before it is read.
  const bool unauthorised = reply && (reply->status == 401 || reply->status == 403);
  // Only a change is retried. A read answered with 401 or 403 goes straight to status_error, as
  // does a change refused a second time.
  if (change && unauthorised) {
    // One renewal, only while the same user and central session still stand.
    TRY(guards::reenter(ticket));
    credentials = TRY(cloud::central_session(app));
    if (!platform::header_value_ok(credentials.access_token) || !platform::header_value_ok(credentials.device_proof))
      return fail(invalid("Connexion indisponible"));
    {
      // The renewal moves the generation on: the reply is awaited for the renewed session.
      auto scope = TRY(guards::enter(state, needs));
      // The central session may have been renewed for another user who signed in meanwhile; the
      // change must not be sent again in that user's name.
      if (scope.user().id != user_id) return fail(invalid(kSessionChangedMessage));
      ticket = std::move(scope).leave(invalid(kSessionChangedMessage));
    }
    reply = platform::http_perform(build(url, body, credentials), options);
  }
  if (!reply) {
    switch (reply.error().kind) {
      case platform::HttpError::Kind::BodyTooLarge: return fail(invalid(kTooLargeMessage));
      case platform::HttpError::Kind::BodyBroken:
      case platform::HttpError::Kind::Cancelled: return fail(invalid(kInterruptedBodyMessage));
      case platform::HttpError::Kind::Refused:
      case platform::HttpError::Kind::NoReply: return fail(invalid(kUnreachableMessage));
    }
  }
  // Tested after the transfer errors, since only a real reply has a status.
  if (reply->status < 200 || reply->status > 299) return fail(status_error(reply->status));

  // From here the scope holds the store until the function returns, covering the cache write.
  auto scope = TRY(guards::reenter(ticket));
  auto document = qv::json::parse(reply->body);
  // Returning before the INSERT leaves the earlier cached document in place.
  if (!document) return fail(invalid(kInvalidDocumentMessage));
  std::string text;
  // dump throws on a string that is not valid UTF-8; caught here, it becomes an ordinary failure.
  try {
    text = document->dump();
  } catch (const std::exception&) {
    return fail(invalid(kCacheInvalidMessage));
  }
  // The upsert replaces the user's earlier document, so the row holds the last answer to a read or
  // a change.
  TRY(scope.conn().execute("INSERT INTO settings(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                    key, text));
  return std::move(*document);
}

Result<json> ns1_symbols_request(App& app, std::optional<json> change, std::optional<bool> cached) {
  return ns1_symbols_request_with(app, std::move(change), cached, SymbolsLimits{});
}

}  // namespace qv::commands::ns1
