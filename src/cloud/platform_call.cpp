/*
 * Sends authenticated JSON requests to the central platform and maps each outcome to one of the
 * caller's messages. A call takes the session's credentials, posts, renews them at most once after
 * a 401, then sorts the reply by status. A final 401 also moves the session generation on and
 * reports the session as refused. Separately, one process-wide mutex hands out the permit for
 * central operations; platform_error_message does not take it, so holding it is up to the caller.
 */
#include "cloud/platform_call.hpp"

#include <atomic>
#include <chrono>

#include "app/app_state.hpp"
#include "app/session_generation.hpp"
#include "cloud/central_session.hpp"
#include "domain/json/json.hpp"
#include "platform/http_client.hpp"
#include "platform/peers.hpp"

namespace qv::cloud {
namespace {

std::mutex& central_operation_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<platform::HttpRequest> central_post_request(const CentralCredentials& credentials, std::string_view path,
                                                     std::string body) {
  if (!platform::header_value_ok(credentials.access_token) || !platform::header_value_ok(credentials.device_proof)) {
    return std::nullopt;
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = credentials.platform_base + std::string(path);
  request.headers = {{"Authorization", "Bearer " + credentials.access_token},
                     {"x-quentrovia-device-proof", credentials.device_proof},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"}};
  request.body = std::move(body);
  return request;
}

std::optional<CentralOperationPermit> try_central_operation() {
  // Never blocks. The mutex is not recursive, so a thread already holding the permit must not ask
  // for another.
  std::unique_lock<std::mutex> lock(central_operation_mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return CentralOperationPermit(std::move(lock));
}

std::uint64_t session_generation() { return qv::session_generation(); }

void advance_session_generation() { qv::bump_session_generation(); }

void bump_session_generation() {
  qv::bump_session_generation();
  // The generation has already moved by now, so late replies are recognised even when there is no
  // guard or its lock cannot be had.
  if (auto* cell = process_state().guard()) {
    if (auto guard = cell->write()) {
      (*guard)->offline_expiry = 0;
      (*guard)->profile_dir.reset();
    }
  }
}

Result<nlohmann::json> platform_error_message(App& app, std::string_view path, const nlohmann::json& body,
                                              const PlatformMessages& messages) {
  CentralCredentials credentials = TRY(central_session(app));
  if (credentials.platform_base.empty()) return fail(AppError::session(std::string(kCentralConfigurationRequiredMessage)));
  platform::HttpOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.read_idle_timeout = std::chrono::seconds(20);
  options.total_timeout = std::chrono::seconds(180);
  options.body_limit = kPlatformReplyLimit;
  options.ca_file = platform::peers_of(app).ca_file;
  // Only 2xx bodies are read; the other statuses are answered from the caller's messages, without
  // the body.
  options.read_body_for = [](long status) { return status >= 200 && status <= 299; };

  // Captures the credentials by reference, so the second send uses the renewed ones. The outer
  // result fails when a header value is unfit; the inner one carries the HTTP failure, which may
  // still hold a status.
  auto send = [&]() -> Result<std::expected<platform::HttpResponse, platform::HttpError>> {
    auto request = central_post_request(credentials, path, json::to_text(body));
    if (!request) return fail(AppError::session(std::string(kCentralSessionRequiredMessage)));
    return platform::http_perform(*request, options);
  };
  auto reply = TRY(send());
  auto status_of = [](const auto& r) { return r ? r->status : r.error().status; };
  if (status_of(reply) == 401) {
    // Renewed once with the refresh grant and sent again: the platform's clock may run ahead of ours. Only a
    // refused renewal, or a 401 to the renewed token, stands as the refusal.
    TokenRenewal renewal = renew_refused_tokens(app, credentials);
    if (renewal.credentials) {
      credentials = std::move(*renewal.credentials);
      reply = TRY(send());
    } else if (!renewal.refused) {
      return fail(renewal.error.value_or(messages.no_answer));
    }
  }
  if (!reply) {
    // A reply whose 2xx body is too large or breaks is a bad body; anything before the status, no answer.
    const long status = reply.error().status;
    if (status >= 200 && status <= 299) return fail(messages.bad_body);
    if (status == 0) return fail(messages.no_answer);
    // Rebuilt as a plain reply so that the status branches below serve both cases: a 403 whose
    // exchange broke off still answers as forbidden.
    reply = platform::HttpResponse{.status = status};
  }
  const long status = reply->status;
  if (status >= 200 && status <= 299) {
    auto value = json::parse(reply->body);
    if (!value) return fail(messages.bad_body);
    return std::move(*value);
  }
  if (status == 401) {
    // Work running for this session drops its answers; the account service binds the profile again at once.
    bump_session_generation();
    session_refused(app);
    return fail(messages.unauthorized);
  }
  if (status == 403) {
    // If the session itself is no longer granted, that error is returned in place of the forbidden
    // message.
    TRY(central_session(app));
    return fail(messages.forbidden);
  }
  // Entries for 401, 403 or a 2xx status in this map are never reached, as those have returned
  // above.
  if (auto it = messages.statuses.find(status); it != messages.statuses.end()) return fail(it->second);
  return fail(messages.other_status);
}

}  // namespace qv::cloud
