#pragma once
// The offline permit: the platform's signed statement that an account of an organisation may work on this
// device until a given time, with its documentary rights. Kept as {"payload","signature"}: the payload is the
// standard Base64 of a JSON object {"accountId","organizationId","deviceId","revision","issuedAt","expiresAt",
// "libraryRights"}, the signature the standard Base64 of the Ed25519 signature of the payload's bytes, checked
// with the permit key of the settings (standard Base64 of the 32-byte public key).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::identity_protocol {

struct PermitContent {
  std::string account_id;
  std::string organization_id;
  std::string device_id;
  std::int64_t revision = 0;
  std::int64_t issued_at = 0;   // Unix seconds
  std::int64_t expires_at = 0;  // Unix seconds
  // The "libraryRights" member as the platform signed it (null when absent): read strictly by the account
  // service, which keeps no rights on any reading error.
  nlohmann::json library_rights;
};

// The refusals of verify_permit, for logs and for the caller to tell the user what happened.
inline constexpr std::string_view kPermitNoKey = "permit: no usable permit key";
inline constexpr std::string_view kPermitBadEncoding = "permit: bad encoding";
inline constexpr std::string_view kPermitSignatureRefused = "permit: signature refused";
inline constexpr std::string_view kPermitUnreadable = "permit: unreadable content";
inline constexpr std::string_view kPermitMemberMissing = "permit: member missing";

// The content of a permit whose signature verifies with the key; the refusal otherwise (bad key, bad
// encoding, bad signature, unreadable content). Nothing is judged here about whom it names or its times.
std::expected<PermitContent, std::string> verify_permit(std::string_view payload, std::string_view signature,
                                                        std::string_view permit_key);

}  // namespace qv::identity_protocol
