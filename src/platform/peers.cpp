#include "platform/peers.hpp"

#include <fstream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::platform {
namespace {

constexpr std::streamsize kSettingsLimit = 65'536;

std::unique_ptr<const PeerSettings>& installed() {
  static std::unique_ptr<const PeerSettings> settings;
  return settings;
}

// https with a host, or http to a loopback host when allowed; no user information.
bool base_allowed(std::string_view url, bool loopback_http) {
  const bool https = url.starts_with("https://");
  if (!https && !url.starts_with("http://")) return false;
  std::string_view rest = url.substr(https ? 8 : 7);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  if (https) return true;
  std::string_view host = authority.starts_with("[") ? authority.substr(0, authority.find(']') + 1)
                                                     : authority.substr(0, authority.find(':'));
  return loopback_http && loopback_host(host);
}

std::string without_trailing_slash(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

const PeerSettings& default_peer_settings() {
  static const PeerSettings built_in;
  const auto& own = installed();
  return own ? *own : built_in;
}

const PeerSettings& peers_of(const App& app) { return app.peers ? *app.peers : default_peer_settings(); }

void install_peer_settings(PeerSettings settings) { installed() = std::make_unique<const PeerSettings>(std::move(settings)); }

std::string_view catalog_key_pem(const PeerSettings& peers) {
  return peers.catalog_key_pem ? std::string_view(*peers.catalog_key_pem) : reference_protocol::embedded_catalog_key_pem();
}

std::expected<std::optional<PeerSettings>, std::string> read_peer_settings(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kPeerSettingsFile;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::optional<PeerSettings>();
  const auto fail = [](std::string_view why) { return std::unexpected(std::string(kInvalidPeerSettingsMessage) + " : " + std::string(why)); };
  if (!std::filesystem::is_regular_file(status)) return fail("pas un fichier");
  std::ifstream in(path, std::ios::binary);
  std::string text;
  text.resize(static_cast<std::size_t>(kSettingsLimit) + 1);
  in.read(text.data(), kSettingsLimit + 1);
  if (in.bad()) return fail("illisible");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > static_cast<std::size_t>(kSettingsLimit)) return fail("trop volumineux");
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return fail("JSON attendu");
  const auto text_of = [&](const char* key) -> std::expected<std::optional<std::string>, std::string> {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(std::string(key));
    return std::optional<std::string>(it->get<std::string>());
  };
  bool loopback = false;
  if (auto it = value.find("allowLoopbackHttp"); it != value.end()) {
    if (!it->is_boolean()) return fail("allowLoopbackHttp");
    loopback = it->get<bool>();
  }
  PeerSettings settings;
  for (auto [key, field] : {std::pair{"documentaryBase", &settings.documentary_base},
                            std::pair{"administrationBase", &settings.administration_base}}) {
    auto read = text_of(key);
    if (!read) return fail(read.error());
    if (!*read) continue;
    if (!base_allowed(**read, loopback)) return fail(key);
    *field = without_trailing_slash(**read);
  }
  auto key = text_of("catalogKey");
  if (!key) return fail(key.error());
  if (*key) {
    if (!reference_protocol::parse_server_public_key(**key)) return fail("catalogKey");
    settings.catalog_key_pem = **key;
  }
  return std::optional<PeerSettings>(std::move(settings));
}

}  // namespace qv::platform
