#pragma once
// Minisign signatures of update packages, verified with libsodium: the prehashed form "ED" (Ed25519 over the
// BLAKE2b-512 digest of the file) with its trusted comment, itself signed by the global signature.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::updates {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The public key from the configured value: the base64 of the key file (as the manifests and the settings
// carry it), the key file itself, or its bare key line. None when it is none of them.
std::optional<MinisignKey> parse_minisign_key(std::string_view value);

// A signature file, given as its text or as the base64 of its text (the manifest's form). Only the
// prehashed algorithm "ED" is accepted.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view value);

// The package digest signed by the key, and the trusted comment signed by the same key.
bool verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::span<const std::uint8_t> data);

// Whether the trusted comment names `version` as a whole word ("version:1.0.4", "file:pkg-1.0.4.zip" do;
// "1.0.40" and "11.0.4" do not name 1.0.4).
bool trusted_comment_names_version(std::string_view comment, std::string_view version);

// Whether the trusted comment states any version at all (three dot-separated numbers as a whole word); a signature
// that states none is refused with the updater's own sentence below, one that states another with ours.
bool trusted_comment_states_a_version(std::string_view comment);

inline constexpr std::string_view kUnsignedVersionRefusal =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

}  // namespace qv::updates
