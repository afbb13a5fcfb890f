#pragma once
// The maker's update host as the update service speaks to it (libcurl through the program's one HTTP client):
// HTTPS only, no redirect, the header "X-Quentrovia-Installation" on every request. The release check reads
// the manifest (200) or "no update" (204); the download streams the package within its limit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/updates.hpp"

namespace qv {
struct App;
}

namespace qv::updates {

inline constexpr std::uint64_t kPackageLimitBytes = 536'870'912;  // 512 MiB
inline constexpr std::size_t kMaxSignatureBytes = 8'192;
inline constexpr std::size_t kMaxNotesBytes = 16'384;
// Manifests are small: notes and signature bounded above, a few other members.
inline constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
// The platform key of this build in the manifest's "platforms".
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct HostSettings {
  std::string endpoint;                 // with its placeholders
  std::string pubkey;                   // base64 of the minisign key file
  std::string ca_file;                  // empty: the system's trust store
  std::vector<std::string> connect_to;  // see platform::PeerSettings::update_connect_to
};
HostSettings host_settings(const App& app);

// The endpoint for this machine and running version: {{target}} "linux", {{arch}} "x86_64",
// {{current_version}} the version (their percent-encoded forms too).
std::string release_endpoint(const HostSettings& settings, std::string_view running_version);

// The host name of the configured endpoint, lower case; empty when the endpoint is no URL.
std::string update_host(const HostSettings& settings);

// A package address the service downloads from: "https", the update host itself, port none or 443, no user
// name or password, no query and no fragment (not even empty ones), a path under "/artifacts/".
bool is_allowed_package_origin(std::string_view url, std::string_view host);

enum class CheckError { Unreachable, Unreadable };
// The release check: an offer, no offer (204, or nothing newer than the running version), or a failure.
std::expected<std::optional<Offer>, CheckError> check_release(const HostSettings& settings,
                                                              std::string_view installation_id,
                                                              std::string_view running_version,
                                                              std::chrono::seconds timeout);

// Reads a manifest: "version" (a SemVer), "notes", "pub_date" (RFC 3339 when present), the platform entry
// "linux-x86_64" of "platforms" or the top-level "url" and "signature", "size" when it is an unsigned integer.
std::optional<Offer> read_manifest(std::string_view text);

enum class DownloadError { OverLimit, Failed };
// Streams the package: `progress` after every chunk with the bytes so far and the announced length. The
// transfer stops as soon as the announced length or the bytes received pass the limit.
std::expected<std::vector<std::uint8_t>, DownloadError> download_package(
    const HostSettings& settings, std::string_view installation_id, std::string_view url,
    std::uint64_t limit, std::chrono::seconds timeout,
    const std::function<void(std::uint64_t received, std::optional<std::uint64_t> announced)>& progress);

}  // namespace qv::updates
