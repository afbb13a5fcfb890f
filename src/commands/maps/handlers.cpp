// The map commands as the router calls them.

#include "commands/maps/handlers.hpp"

#include "commands/maps/kml.hpp"
#include "commands/maps/map_features.hpp"
#include "commands/maps/proxy.hpp"
#include "platform/peers.hpp"
#include "router/bind.hpp"

namespace qv::commands::maps {
namespace {

Result<KmlDocument> kml_load(router::Handle handle, std::string_view source) {
  return map_kml_load(platform::peers_of(*handle.app), source);
}

const router::HandlerRow kHandlers[] = {
    router::sync_command<&map_feature_save, "projectId", "id", "expectedRevision", "event">("map_feature_save"),
    router::sync_command<&map_features_list, "projectId">("map_features_list"),
    router::sync_command<&open_map_url, "url">("maps_open"),
    router::async_command<&kml_load, "source">("map_kml_load"),
    router::async_command<&maps_autocomplete, "input", "sessionToken", "region">("maps_autocomplete"),
    router::async_command<&maps_embed_key_cached>("maps_embed_key"),
    router::async_command<&maps_locate>("maps_locate"),
    router::async_command<&maps_place, "placeId", "sessionToken">("maps_place"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::maps
