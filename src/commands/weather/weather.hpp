#pragma once
// `weather_forecast`: current conditions, 12 hours and 4 days of forecast (Open-Meteo) and the place
// name (BigDataCloud) at a position, kept in memory for ten minutes for the same rounded position.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "domain/poisonable.hpp"
#include "app/app_state.hpp"
#include "platform/peers.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::weather {

inline constexpr std::string_view kInvalidPositionMessage = "Position invalide.";
inline constexpr std::string_view kUnavailableMessage = "Météo indisponible.";
inline constexpr std::string_view kNoConnectionMessage = "Météo indisponible : une connexion est nécessaire.";
inline constexpr std::string_view kUnreadableMessage = "Réponse météo illisible.";

// An answer is reused for this many whole seconds.
inline constexpr std::int64_t kCacheSeconds = 599;
inline constexpr std::size_t kPlaceMaxChars = 80;

struct ForecastEntry {
  std::string key;
  Clock::Instant stored{};
  nlohmann::json answer;
};
using ForecastCache = PoisonableMutex<std::optional<ForecastEntry>>;

// The process's one-entry cache.
ForecastCache& forecast_cache();

// A degree value rounded to hundredths, halves away from zero.
double round_hundredths(double v);
// The shortest plain decimal text that reads back to `v` ("48.85", "7", "-0").
std::string coordinate_text(double v);
// "48.85,2.30"
std::string cache_key(double lat, double lng);
// "city", else "locality": trimmed, non-empty, cut to 80 characters; none otherwise.
std::optional<std::string> place_name(const nlohmann::json& reply);

// The command body; `cache` and the clock of `state` are the caller's (the process's in the program).
Result<nlohmann::json> weather_forecast(AppState& state, const platform::PeerSettings& peers, ForecastCache& cache,
                                        double lat, double lng);
// The same for the application's state, peers and the process's cache.
Result<nlohmann::json> weather_forecast_of(App& app, double lat, double lng);


}  // namespace qv::commands::weather
