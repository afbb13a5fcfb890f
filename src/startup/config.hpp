#pragma once
// The application's fixed description: identity, the window "main", the content-security policy,
// the updater settings, the package information and the shell permissions of the window. Built once
// at start-up by `generated_context` and read-only afterwards.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "startup/assets.hpp"

namespace qv::startup {

inline constexpr std::string_view kProductName = "Quentrovia Studio";
inline constexpr std::string_view kVersion = "1.0.3";
inline constexpr std::string_view kIdentifier = "com.quentrovia.studio";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kDevServer = "http://localhost:1420/";

struct WindowConfig {
  std::string_view label = kMainWindow;
  std::string_view url = "index.html";
  std::string_view title = kProductName;
  int width = 1280, height = 820;
  int min_width = 900, min_height = 640;
  bool maximized = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false;
  bool visible = true, focus = true, decorations = true;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
};

struct SecurityConfig {
  std::string csp;
  bool csp_modifiable = true;       // the shell adds the script hashes
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;  // no local file is ever served to the page
};

struct UpdaterSettings {
  std::string endpoint;  // "https://…/stable/{{target}}/{{arch}}/{{current_version}}"
  std::string pubkey;    // base64 of a minisign public-key file
  bool require_signed_version = true;
  bool allow_downgrades = false;
  std::string install_mode = "passive";

  nlohmann::json to_json() const;
  // The endpoint with its placeholders filled for this machine and version.
  std::string endpoint_for(std::string_view current_version) const;
};

struct PackageInfo {
  std::string_view name = kProductName;
  std::string_view version = kVersion;
  std::string_view authors = kProductName;
  std::string_view description = "Plateforme locale de signalisation ferroviaire";
  std::string_view package_name = "quentrovia-studio";
};

// One shell operation the pages of a window may call: a grant for the window "main", local
// context (the program's own pages only), no scope.
struct Grant {
  std::string_view service;
  std::string_view operation;
};

class Permissions {
 public:
  // `operation` is "service.operation"; `local` is true when the asking page is one of the
  // program's own pages. Denied first (empty), then granted; everything else refused.
  bool allows(std::string_view window_label, bool local, std::string_view operation) const;
  std::span<const Grant> granted() const;
};

struct AppContext {
  PackageInfo package;
  WindowConfig window;
  SecurityConfig security;
  UpdaterSettings updater;
  Permissions permissions;
  std::unique_ptr<startup::AssetServer> assets;
};

// The configured policy text, without the script hashes added per page.
std::string content_security_policy();

// Builds the application context over the embedded asset description.
AppContext generated_context(const startup::AssetDescription& description);

}  // namespace qv::startup
