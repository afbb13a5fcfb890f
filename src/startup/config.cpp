/*
 * Builds the application's start-up description: the policy text, the updater's address and key,
 * and an asset server holding the same policy, with the other members left at their defaults. The
 * window's permissions are a fixed list compared by exact match, and an operation not found in it
 * is refused. The layout of the policy text matters beyond this code, because the asset server
 * splits it at "; " to add a page's hashes.
 */
#include "startup/config.hpp"

#include "platform/peers.hpp"

#include <array>

namespace qv::startup {
namespace {

constexpr std::string_view kGeodataOrigin = "https://data.geopf.fr";
// The closing slash matters: a policy source whose path ends in "/" covers everything below it,
// while one without it matches that exact path only.
constexpr std::string_view kMapEmbed = "https://www.google.com/maps/embed/";
// The operations granted to the window "main": the default sets of the built-in services, the
// file dialogs, and the single window, web view and application permissions.
constexpr std::array<Grant, 99> kGranted{{
    // application
    {"app", "version"},
    {"app", "name"},
    {"app", "shell_version"},
    {"app", "identifier"},
    {"app", "bundle_type"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    {"app", "supports_multiple_windows"},
    // events
    {"event", "listen"},
    {"event", "unlisten"},
    {"event", "emit"},
    {"event", "emit_to"},
    // images
    {"image", "new"},
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "rgba"},
    {"image", "size"},
    // menus
    {"menu", "new"},
    {"menu", "append"},
    {"menu", "prepend"},
    {"menu", "insert"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "items"},
    {"menu", "get"},
    {"menu", "popup"},
    {"menu", "create_default"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_as_help_menu"},
    {"menu", "set_as_windows_menu"},
    {"menu", "text"},
    {"menu", "set_text"},
    {"menu", "is_enabled"},
    {"menu", "set_enabled"},
    {"menu", "set_accelerator"},
    {"menu", "is_checked"},
    {"menu", "set_checked"},
    {"menu", "set_icon"},
    // paths
    {"path", "resolve_directory"},
    {"path", "resolve"},
    {"path", "normalize"},
    {"path", "join"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "basename"},
    {"path", "is_absolute"},
    // resources
    {"resources", "close"},
    // tray icon
    {"tray", "new"},
    {"tray", "get_by_id"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_menu"},
    {"tray", "set_tooltip"},
    {"tray", "set_title"},
    {"tray", "set_visible"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_icon_with_as_template"},
    {"tray", "set_show_menu_on_left_click"},
    // web view
    {"webview", "get_all_webviews"},
    {"webview", "webview_position"},
    {"webview", "webview_size"},
    {"webview", "internal_toggle_devtools"},
    {"webview", "set_webview_zoom"},
    // window
    {"window", "get_all_windows"},
    {"window", "scale_factor"},
    {"window", "inner_position"},
    {"window", "outer_position"},
    {"window", "inner_size"},
    {"window", "outer_size"},
    {"window", "is_fullscreen"},
    {"window", "is_minimized"},
    {"window", "is_maximized"},
    {"window", "is_focused"},
    {"window", "is_decorated"},
    {"window", "is_resizable"},
    {"window", "is_maximizable"},
    {"window", "is_minimizable"},
    {"window", "is_closable"},
    {"window", "is_visible"},
    {"window", "is_enabled"},
    {"window", "is_always_on_top"},
    {"window", "title"},
    {"window", "theme"},
    {"window", "current_monitor"},
    {"window", "primary_monitor"},
    {"window", "available_monitors"},
    {"window", "monitor_from_point"},
    {"window", "cursor_position"},
    {"window", "activity_name"},
    {"window", "scene_identifier"},
    {"window", "internal_toggle_maximize"},
    {"window", "request_user_attention"},
    {"window", "set_fullscreen"},
    {"window", "set_theme"},
    // file dialogs (the message box serves plain messages, questions and confirmations)
    {"dialog", "message"},
    {"dialog", "open"},
    {"dialog", "save"},
}};

}  // namespace

std::string content_security_policy() {
  std::string geodata(kGeodataOrigin);
  // Directives are separated by exactly "; ", where the asset server splits; with a bare ";" the
  // directive after it would not be found and its hashes would go into a duplicate. Browsers
  // ignore 'unsafe-inline' beside a hash, so in style-src it takes effect only on pages with no
  // style hash.
  return "default-src 'self'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' asset: http://asset.localhost data: blob: " + geodata + "; "
         "connect-src 'self' ipc: http://ipc.localhost " + geodata + "; "
         "worker-src 'self' blob:; "
         "font-src 'self' blob: data:; "
         "object-src 'none'; "
         "frame-src " + std::string(kMapEmbed);
}

nlohmann::json UpdaterSettings::to_json() const {
  // json::array makes the single endpoint a list outright; nested braces alone would leave the
  // library to infer the shape.
  return {{"endpoints", nlohmann::json::array({endpoint})},
          {"pubkey", pubkey},
          {"requireSignedVersion", require_signed_version},
          {"allowDowngrades", allow_downgrades},
          {"linux", {{"installMode", install_mode}}}};
}

std::string UpdaterSettings::endpoint_for(std::string_view current_version) const {
  auto fill = [](std::string text, std::string_view name, std::string_view value) {
    // The search resumes after the inserted value, so a value that itself contains the placeholder
    // cannot be replaced again without end.
    for (auto pos = text.find(name); pos != std::string::npos; pos = text.find(name, pos + value.size())) {
      text.replace(pos, name.size(), value);
    }
    return text;
  };
  std::string out = fill(endpoint, "{{target}}", "linux");
#if defined(__aarch64__)
  out = fill(out, "{{arch}}", "aarch64");
#else
  out = fill(out, "{{arch}}", "x86_64");
#endif
  // Filled last, so that the version's text is not searched for the other placeholders. On x86_64,
  // "{{target}}/{{arch}}/{{current_version}}" with version 1.0.3 becomes "linux/x86_64/1.0.3".
  return fill(out, "{{current_version}}", current_version);
}

bool Permissions::allows(std::string_view window_label, bool local, std::string_view operation) const {
  if (window_label != kMainWindow || !local) return false;
  // "window.set_theme" splits into the service "window" and the operation "set_theme". Only the
  // first dot splits: "window.a.b" asks for the operation "a.b".
  auto dot = operation.find('.');
  if (dot == std::string_view::npos) return false;
  auto service = operation.substr(0, dot), op = operation.substr(dot + 1);
  // The declared size of kGranted must equal its number of rows: a larger one leaves empty pairs
  // at the end, and those would match the operation ".".
  for (const auto& g : kGranted) {
    if (g.service == service && g.operation == op) return true;
  }
  return false;
}

// The span views a constant of static lifetime, so callers may keep it.
std::span<const Grant> Permissions::granted() const { return kGranted; }

AppContext generated_context(const startup::AssetDescription& description) {
  AppContext ctx;
  ctx.security.csp = content_security_policy();
  // The updater settings are the application's peer settings for the update host (platform/peers.hpp).
  ctx.updater.endpoint = platform::default_peer_settings().update_endpoint;
  ctx.updater.pubkey = platform::default_peer_settings().update_pubkey;
  // The server gets its own copy of the policy, so the text must be set before this, and a later
  // change to ctx.security.csp does not reach the served pages. It keeps only the address of
  // `description`, which must outlive the context.
  ctx.assets = std::make_unique<startup::AssetServer>(description, ctx.security.csp);
  return ctx;
}

}  // namespace qv::startup
