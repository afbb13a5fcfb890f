#include "commands/maps/proxy.hpp"

#include <variant>

#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "guards/scope.hpp"
#include "app/app_state.hpp"
#include "platform/opener.hpp"
#include "platform/peers.hpp"

namespace qv::commands::maps {
namespace {


bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_white_space(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto d = text::decode_utf8_at(s, pos);
    if (!d) return false;
    if (text::is_white_space(d->code)) return true;
    pos += d->length;
  }
  return false;
}

}  // namespace

EmbedKeyCache& embed_key_cache() {
  static EmbedKeyCache cache;
  return cache;
}

std::string_view maps_error_message(long status) {
  switch (status) {
    case 401:
      return kSessionExpiredMessage;
    case 404:
      return kPlatformOutdatedMessage;
    case 503:
      return kNotConfiguredMessage;
    default:
      return kNoAnswerMessage;
  }
}

Result<nlohmann::json> maps_platform_post(App& app, std::string_view path, const nlohmann::json& body) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  TRY(guards::enter(*app.state, {.connection = false}));  // no network wait while the Store is held
  const cloud::CentralCredentials credentials = TRY(cloud::central_session(app));
  const cloud::DocumentaryClient client = TRY(cloud::documentary_client(platform::peers_of(app), credentials.device_proof));
  platform::HttpRequest request = cloud::documentary_get(client, "POST", path, credentials.access_token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::to_text(body);

  auto reply = cloud::documentary_send(client, request, kReplyLimit, [](long status) { return status == 200; });
  if (!reply) {
    if (auto* e = std::get_if<AppError>(&reply.error())) return fail(std::move(*e));
    return fail(AppError::validation(kNoConnectionMessage));
  }
  if (reply->status != 200) return fail(AppError::validation(maps_error_message(reply->status)));
  auto value = json::parse(reply->body);
  if (!value) return fail(AppError::validation(kInvalidReplyMessage));
  return std::move(*value);
}

Result<std::string> maps_embed_key(App& app, EmbedKeyCache& cache) {
  {
    auto held = cache.lock();
    if (!held) return fail(AppError::validation(kKeyUnavailableMessage));
    if (**held) return ***held;
  }
  const nlohmann::json reply = TRY(maps_platform_post(app, "/v1/maps/embed-key", nlohmann::json::object()));
  const nlohmann::json* key = nullptr;
  if (reply.is_object()) {
    auto it = reply.find("key");
    if (it != reply.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) key = &*it;
  }
  if (!key) return fail(AppError::validation(kNotConfiguredMessage));
  std::string value = key->get<std::string>();
  auto held = cache.lock();
  if (!held) return fail(AppError::validation(kKeyUnavailableMessage));
  **held = value;
  return value;
}

Result<nlohmann::json> maps_autocomplete(App& app, std::string_view input, std::string_view session_token,
                                         const std::optional<std::string>& region) {
  nlohmann::json body = nlohmann::json::object();
  body["input"] = std::string(input);
  body["sessionToken"] = std::string(session_token);
  if (region && region->size() == 2 && ascii_letter((*region)[0]) && ascii_letter((*region)[1])) {
    body["region"] = text::lower_ascii(*region);
  }
  return maps_platform_post(app, "/v1/maps/autocomplete", body);
}

Result<nlohmann::json> maps_place(App& app, std::string_view place_id, std::string_view session_token) {
  nlohmann::json body = nlohmann::json::object();
  body["placeId"] = std::string(place_id);
  body["sessionToken"] = std::string(session_token);
  return maps_platform_post(app, "/v1/maps/place", body);
}

Status open_map_url(App& app, std::string_view url) {
  const std::string& origin = platform::peers_of(app).map_site_origin;
  const std::string search = origin + "/maps/search/?api=1&query=";
  const std::string directions = origin + "/maps/dir/?api=1&destination=";
  if (url.size() > kLinkMaxBytes || (!url.starts_with(search) && !url.starts_with(directions)) ||
      has_white_space(url))
    return fail(AppError::validation(kInvalidLinkMessage));
  if (!platform::opener_of(app).open_uri(url)) return fail(AppError::validation(kOpenFailedMessage));
  return {};
}

Result<std::string> maps_embed_key_cached(App& app) { return maps_embed_key(app, embed_key_cache()); }

Status maps_locate(App&) { return fail(AppError::validation(kLocateMessage)); }

}  // namespace qv::commands::maps
