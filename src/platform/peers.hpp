#pragma once
// The base addresses of the outside services the program talks to: settings of the application, held
// in `PeerSettings` with their real defaults. Nothing outside the program changes them (no environment
// variable, no switch): the application's own settings do — the file "peer-settings.json" of the data
// folder, read once at start-up — and tests hand their loopback fakes to the `App` they build. Plain "http"
// is accepted only for loopback hosts (see http_client.hpp), whatever is set here.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
struct App;
}

namespace qv::platform {

struct PeerSettings {
  // The maker's documentary server (references, procedures, map proxy).
  std::string documentary_base = "https://references.quentrovia.fr";
  // The central platform's administration site (document review pages, opened in the browser).
  std::string administration_base = "https://admin.quentrovia.fr";
  // The local language-model server (its chat API) that drafts the assistant's answers, and its model. Only a
  // loopback address is ever used: the passages and the question stay on the workstation.
  std::string language_model_base = "http://127.0.0.1:11434";
  std::string language_model_name = "mistral";
  // Open-Meteo forecast.
  std::string weather_base = "https://api.open-meteo.com";
  // BigDataCloud reverse geocoding.
  std::string geocoding_base = "https://api.bigdatacloud.net";
  // The shared-map export endpoint ("/maps/d/kml").
  std::string map_export_base = "https://www.google.com";
  // Shared-map links name this host or "www." + it; redirects stay under it.
  std::string map_domain = "google.com";
  // The map provider's user-content domain, also accepted in redirects.
  std::string map_user_content_domain = "googleusercontent.com";
  // The public map site whose search and directions links may be opened.
  std::string map_site_origin = "https://www.google.com";
  // The maker's update host: the release endpoint (placeholders {{target}}, {{arch}}, {{current_version}})
  // and the minisign public key that signs the packages (base64 of the key file, as minisign writes it).
  std::string update_endpoint = "https://updates.quentrovia.fr/stable/{{target}}/{{arch}}/{{current_version}}";
  std::string update_pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNURGM0UwMzQ5NkU4NUMyNgpSV1FtWE9pV05PRHpYZThUay9ocVlFTll6eX"
      "NsTytySzZYSVNDZ1NtMzJrZzFieVN2dTFLYnNNNwo=";
  // "host:port:connect-host:connect-port" entries: where a host's connections go instead of its address
  // (a setting for installations behind a relay). Names and certificates are still verified as given.
  std::vector<std::string> update_connect_to;
  // Empty: the system's trust store. A test that builds its own CA names its bundle here, in process.
  std::string ca_file;
  // The PEM public key that signs the documentary server's catalogues, procedures and releases; none: the
  // key this build was made with.
  std::optional<std::string> catalog_key_pem;
};

inline constexpr std::string_view kPeerSettingsFile = "peer-settings.json";
inline constexpr std::string_view kInvalidPeerSettingsMessage = "peer-settings.json invalide";

// The application's settings: those installed at start-up, else the real peers and the system's trust store.
const PeerSettings& default_peer_settings();

// The settings of "peer-settings.json" in `data_dir` over the built-in ones: "documentaryBase",
// "administrationBase" (https, or http to a loopback host when "allowLoopbackHttp" is true) and
// "catalogKey" (a PEM public key); other keys are ignored. None when there is no such file; an unreadable
// file, one that is not JSON or names an address that is not allowed answers kInvalidPeerSettingsMessage
// and a detail.
std::expected<std::optional<PeerSettings>, std::string> read_peer_settings(const std::filesystem::path& data_dir);

// Makes `settings` the application's, once at start-up before any command runs.
void install_peer_settings(PeerSettings settings);

// The catalogue key of these settings, or the build's own.
std::string_view catalog_key_pem(const PeerSettings& peers);

// Whether a host named by a settings file is this workstation ("localhost", "[::1]" or 127.x.x.x), the only
// host such a file may reach over plain http.
bool loopback_host(std::string_view host);

// The settings of `app` (its own when set, else the defaults).
const PeerSettings& peers_of(const App& app);

}  // namespace qv::platform
