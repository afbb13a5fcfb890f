#pragma once
// Bringing one official PDF of the catalogue into the object store: "<sha256>.part" in "reference-staging"
// grows chunk by chunk, survives failed attempts and restarts, resumes with a Range request, and becomes
// "reference-objects/<sha256>.pdf" only once its size, SHA-256 and page count are those of the catalogue.
// A valid object is never replaced. Under a profile key the staged and the final files are sealed blobs, and
// every length is the plaintext's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "cloud/documentary_client.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

inline constexpr std::uint64_t kObjectDownloadLimit = 104'857'600;

// Whether a reply continues the staged file (206 with exactly "bytes offset-(size-1)/size"), starts from
// byte 0 (200), or is refused.
Result<bool> check_object_status(long status, std::optional<std::string_view> content_range, std::uint64_t offset,
                                 std::uint64_t size);

// Creates the folder and refuses it when it is a symbolic link ("Répertoire symbolique refusé.").
Status ensure_real_directory(const std::filesystem::path& folder);

// The resume offset of a staged file: 0 when it does not exist, or when a sealed one no longer opens (it is
// then moved aside as "interrupted-<uuid>").
Result<std::uint64_t> staged_length(const std::filesystem::path& staged);

struct DownloadHooks {
  RetryWait wait;  // between attempts (300 ms, then 600 ms); empty: sleeps
  // Whose central guard decides the origin rule of the token; the program's own when null.
  ProcessState* process = nullptr;
};

// Under an armed central guard the token goes only to the documentary server itself: the URL must parse
// ("Destination documentaire invalide") and have the base address's scheme, host and port with neither user
// name nor password ("Un token central ne peut être envoyé à une autre autorité").
Status check_central_token_destination(std::string_view url, std::string_view base);

Status download_reference_object(const DocumentaryClient& client, const std::filesystem::path& root,
                                 const database::ObjectManifestEntry& file, std::optional<std::string_view> credential,
                                 const DownloadHooks& hooks = {});

}  // namespace qv::cloud
