// Where a user is in a VT book, told to the platform while they work on it. Nothing is stored: the platform's
// reply goes back to the page as it came.

#include <chrono>
#include <variant>

#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "domain/json/json.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "protocol/cahier_vt/collaboration.hpp"

namespace qv::commands::cahier_vt {
namespace {

constexpr std::string_view kPresencePath = "/v1/cahier-vt/presence";
constexpr std::string_view kUnavailableMessage = "Présence indisponible";
constexpr std::string_view kUnreadableMessage = "Présence illisible";
constexpr std::string_view kNoOrganizationMessage = "Impossible d’effectuer cette opération. Réessayez.";
constexpr std::uint64_t kReplyLimit = 262'144;
constexpr std::chrono::seconds kTimeLimit{8};

}  // namespace

Result<nlohmann::json> cahier_vt_presence(App& app, std::string id, std::optional<protocol::cahier_vt::Target> target,
                                          bool reserve) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  nlohmann::json body = nlohmann::json::object();
  {
    // Readers may send presence: nothing is written.
    auto scope = TRY(guards::enter(*app.state));
    const LoadedBook loaded = TRY(load_cahier_vt(scope.conn(), id, scope.clock()));
    const auto organization = TRY(bound_organization_id(scope.conn()));
    // No binding is no database failure: the message stays, nothing is logged as one.
    if (!organization) return fail(AppError::storage(std::string(kNoOrganizationMessage)));
    body["cahierId"] = id;
    body["organizationId"] = *organization;
    body["projectId"] = loaded.project_id;
    body["reserve"] = reserve;
    body["target"] = target ? protocol::cahier_vt::vt_target_to_value(*target) : nlohmann::json(nullptr);
  }  // no network wait while the store is held

  const cloud::CentralCredentials credentials = TRY(cloud::central_session(app));
  cloud::DocumentaryClient client = TRY(
      cloud::documentary_client(platform::peers_of(app), credentials.device_proof, cloud::DocumentaryTimeouts::Standard));
  client.options.total_timeout = kTimeLimit;
  client.options.connect_timeout = kTimeLimit;
  client.options.read_idle_timeout = kTimeLimit;
  platform::HttpRequest request = cloud::documentary_get(client, "POST", kPresencePath, credentials.access_token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::to_text(body);

  auto reply = cloud::documentary_send(client, request, kReplyLimit,
                                       [](long status) { return status >= 200 && status <= 299; });
  if (!reply) {
    if (auto* e = std::get_if<AppError>(&reply.error())) return fail(std::move(*e));
    return fail(AppError::validation(std::string(kUnavailableMessage)));
  }
  if (reply->status < 200 || reply->status > 299) return fail(AppError::validation(std::string(kUnavailableMessage)));
  auto value = json::parse(reply->body);
  if (!value) return fail(AppError::validation(std::string(kUnreadableMessage)));
  return std::move(*value);
}

}  // namespace qv::commands::cahier_vt
