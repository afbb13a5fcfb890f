// The weather command as the router calls it.

#include "commands/weather/handlers.hpp"

#include "commands/weather/weather.hpp"
#include "router/bind.hpp"

namespace qv::commands::weather {
namespace {

const router::HandlerRow kHandlers[] = {
    router::async_command<&weather_forecast_of, "lat", "lng">("weather_forecast"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::weather
