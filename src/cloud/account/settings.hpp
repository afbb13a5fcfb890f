#pragma once
// The central configuration of the account service: the platform's API base address, the identity issuer,
// the public key that signs offline permits, and whether plain HTTP to a loopback host is allowed (tests and
// local fakes only). Read from "central-settings.json" of the data folder when present, else the built-in
// values. Every address is HTTPS, except a loopback one when the settings allow it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"

namespace qv::cloud {

inline constexpr std::string_view kCentralSettingsFile = "central-settings.json";

struct CentralSettings {
  std::string api_base = "https://api.quentrovia.fr";
  std::string issuer = "https://connexion.quentrovia.fr";
  // Standard Base64 of the Ed25519 public key of offline permits. The maker's key is not part of this build:
  // until a settings file names one, no permit verifies and the central profile opens only online.
  std::string permit_key;
  bool allow_loopback_http = false;
};

// Whether `url` may be reached under these settings: https, or http to a loopback host when allowed.
bool address_allowed(const CentralSettings& settings, std::string_view url);

// The settings file of `data_dir`, or the built-in settings when there is none. A file that cannot be read,
// is not valid JSON, or names an address that is not allowed, answers Session "Configuration centrale
// invalide" (the file is left as it is).
Result<CentralSettings> read_central_settings(const std::filesystem::path& data_dir);

// The API base and the issuer without a trailing "/".
std::string trimmed_base(std::string_view url);

}  // namespace qv::cloud
