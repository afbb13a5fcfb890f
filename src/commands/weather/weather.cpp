#include "commands/weather/weather.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/http_client.hpp"

namespace qv::commands::weather {
namespace {

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::commands::weather";
constexpr auto kRequestLimit = std::chrono::seconds(8);
// Neither service sends more than a few tens of kilobytes; anything far larger is not their answer.
constexpr std::uint64_t kBodyLimit = 4u << 20;


std::optional<nlohmann::json> parse_json(const std::string& body) {
  auto v = json::parse(body);
  if (!v) return std::nullopt;
  return std::move(*v);
}

nlohmann::json member_or_null(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find(key);
  return it == reply.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

ForecastCache& forecast_cache() {
  static ForecastCache cache;
  return cache;
}

double round_hundredths(double v) { return std::round(v * 100.0) / 100.0; }

std::string coordinate_text(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string cache_key(double lat, double lng) {
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%.2f,%.2f", lat, lng);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> place_name(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  for (const char* key : {"city", "locality"}) {
    auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) continue;
    std::string_view trimmed = text::trim_white_space(it->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(text::first_chars(trimmed, kPlaceMaxChars));
  }
  return std::nullopt;
}

Result<nlohmann::json> weather_forecast(AppState& state, const platform::PeerSettings& peers, ForecastCache& cache,
                                        double lat, double lng) {
  const Clock& clock = state.process.clock();
  {
    TRY(guards::enter(state, {.connection = false}));
  }
  if (!std::isfinite(lat) || !std::isfinite(lng) || std::fabs(lat) > 90.0 || std::fabs(lng) > 180.0)
    return fail(AppError::validation(kInvalidPositionMessage));

  const double rlat = round_hundredths(lat);
  const double rlng = round_hundredths(lng);
  const std::string key = cache_key(rlat, rlng);
  {
    auto held = cache.lock();
    if (!held) return fail(AppError::validation(kUnavailableMessage));
    const auto& entry = **held;
    if (entry && entry->key == key && clock.seconds_since(entry->stored) <= kCacheSeconds) return entry->answer;
  }

  const std::string lat_text = coordinate_text(rlat);
  const std::string lng_text = coordinate_text(rlng);
  platform::HttpOptions options;
  options.total_timeout = kRequestLimit;
  options.body_limit = kBodyLimit;
  options.ca_file = peers.ca_file;

  platform::HttpRequest forecast_request;
  forecast_request.url =
      peers.weather_base + "/v1/forecast?" +
      platform::form_query({{"latitude", lat_text},
                       {"longitude", lng_text},
                       {"current",
                        "temperature_2m,apparent_temperature,weather_code,wind_speed_10m,wind_gusts_10m,precipitation,"
                        "is_day"},
                       {"hourly", "temperature_2m,precipitation_probability,weather_code,wind_gusts_10m"},
                       {"daily",
                        "weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max,"
                        "wind_gusts_10m_max,sunrise,sunset"},
                       {"timezone", "auto"},
                       {"forecast_days", "4"},
                       {"forecast_hours", "12"}});
  // An error status fails the call whatever its body says, so that body is never read.
  platform::HttpOptions forecast_options = options;
  forecast_options.read_body_for = [](long status) { return status < 400; };
  auto forecast = platform::http_perform(forecast_request, forecast_options);
  if (!forecast) {
    if (forecast.error().kind == platform::HttpError::Kind::Refused) return fail(AppError::validation(kUnavailableMessage));
    if (forecast.error().kind == platform::HttpError::Kind::BodyTooLarge) return fail(AppError::validation(kUnreadableMessage));
    return fail(AppError::validation(kNoConnectionMessage));
  }
  if (forecast->status >= 400) return fail(AppError::validation(kNoConnectionMessage));
  auto reply = parse_json(forecast->body);
  if (!reply) return fail(AppError::validation(kUnreadableMessage));

  // The place comes second, and never makes the call fail.
  std::optional<std::string> place;
  platform::HttpRequest place_request;
  place_request.url = peers.geocoding_base + "/data/reverse-geocode-client?" +
                      platform::form_query({{"latitude", lat_text}, {"longitude", lng_text}, {"localityLanguage", "fr"}});
  if (auto geo = platform::http_perform(place_request, options)) {
    if (auto geo_reply = parse_json(geo->body)) place = place_name(*geo_reply);
  } else {
    log::get(kLogTarget)->info("reverse geocoding unavailable");
  }

  nlohmann::json answer = nlohmann::json::object();
  answer["place"] = place ? nlohmann::json(*place) : nlohmann::json(nullptr);
  answer["current"] = member_or_null(*reply, "current");
  answer["hourly"] = member_or_null(*reply, "hourly");
  answer["daily"] = member_or_null(*reply, "daily");

  auto held = cache.lock();
  if (!held) return fail(AppError::validation(kUnavailableMessage));
  **held = ForecastEntry{key, clock.monotonic(), answer};
  return answer;
}

Result<nlohmann::json> weather_forecast_of(App& app, double lat, double lng) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  return weather_forecast(*app.state, platform::peers_of(app), forecast_cache(), lat, lng);
}

}  // namespace qv::commands::weather
