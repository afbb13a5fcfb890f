/*
 * Reads the central settings file over the built-in defaults and decides which addresses may be
 * called. Each field the file gives replaces its default, then both addresses must pass the test
 * that central_request applies again to each request. A missing file leaves the defaults, while
 * one that is present but cannot be read, parsed or accepted is an error.
 */
#include "cloud/account/settings.hpp"

#include <fstream>

#include "database/sealed/protected_files.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "platform/peers.hpp"

namespace qv::cloud {
namespace {

constexpr std::string_view kInvalidSettingsMessage = "Configuration centrale invalide";
constexpr std::uint64_t kSettingsLimit = 65'536;

struct WireSettings {
  std::optional<std::string> api_base;
  std::optional<std::string> issuer;
  std::optional<std::string> permit_key;
  std::optional<bool> allow_loopback_http;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CentralSettings", UnknownKeys::kIgnore, field("apiBase", &WireSettings::api_base),
                  field("issuer", &WireSettings::issuer), field("permitKey", &WireSettings::permit_key),
                  field("allowLoopbackHttp", &WireSettings::allow_loopback_http));
  }
};

// The host of "scheme://host[:port][/…]", without user information (an address with one is refused).
std::optional<std::string_view> host_of(std::string_view url, std::string_view scheme) {
  if (!url.starts_with(scheme)) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets are kept: "[::1]:8080" gives "[::1]", where a cut at the first colon would
    // leave only "[".
    return authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool address_allowed(const CentralSettings& settings, std::string_view url) {
  if (auto host = host_of(url, "https://")) return !host->empty();
  if (auto host = host_of(url, "http://")) return settings.allow_loopback_http && platform::loopback_host(*host);
  return false;
}

std::string trimmed_base(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

Result<CentralSettings> read_central_settings(const std::filesystem::path& data_dir) {
  CentralSettings settings;
  const auto file = data_dir / kCentralSettingsFile;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return settings;
  auto bytes = database::read_file_bounded(file, kSettingsLimit);
  if (!bytes) return fail(AppError::session(kInvalidSettingsMessage));
  auto wire = json::from_bytes<WireSettings>(*bytes);
  if (!wire) {
    log::get("quentrovia_studio_lib::cloud")->error("central-settings.json illisible : {}", wire.error().text());
    return fail(AppError::session(kInvalidSettingsMessage));
  }
  if (wire->api_base) settings.api_base = trimmed_base(*wire->api_base);
  if (wire->issuer) settings.issuer = trimmed_base(*wire->issuer);
  if (wire->permit_key) settings.permit_key = *wire->permit_key;
  if (wire->allow_loopback_http) settings.allow_loopback_http = *wire->allow_loopback_http;
  // Checked last, since a plain HTTP address depends on the allow_loopback_http just read. A
  // default kept for one address is tested along with the other.
  if (!address_allowed(settings, settings.api_base) || !address_allowed(settings, settings.issuer)) {
    return fail(AppError::session(kInvalidSettingsMessage));
  }
  return settings;
}

}  // namespace qv::cloud
