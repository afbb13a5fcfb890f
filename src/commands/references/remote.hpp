#pragma once
// The remote library's small commands: the access check of every remote command, the documentary
// credentials in the native vault, the cancel request and the cleaning of abandoned partial downloads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "app/session.hpp"
#include "domain/app_error.hpp"
#include "platform/vault/vault.hpp"

namespace qv::commands::references {

inline constexpr std::string_view kPublicationAdminOnlyMessage =
    "Publication réservée à l’administrateur local ; une autorisation distante est également requise.";
inline constexpr std::string_view kUnknownRightMessage = "Droit inconnu.";

// The store writable, a session open and, for the publishing side, "references.publish" and the
// administrator role. The Store is held only for the check.
Result<SessionUser> open_remote_library_session(App& app, bool publication);

// "<data>/reference-staging" of the profile.
Result<std::filesystem::path> reference_staging_dir(const App& app);

// Removes the partial downloads ("<sha256>.part", regular files) last written more than 30 days before `now`;
// answers how many were removed. Holds "sync.lock" of the folder while it works.
Result<std::uint64_t> clean_abandoned_transfers(const std::filesystem::path& staging,
                                                std::chrono::system_clock::time_point now);

Status store_remote_credential(App& app, platform::Vault& vault, std::string_view right,
                               std::optional<std::string_view> value);

Status reference_remote_credentials(App& app, std::string_view right, std::optional<std::string_view> value);
Status reference_remote_cancel(App& app);
Result<std::uint64_t> reference_remote_cleanup(App& app);

}  // namespace qv::commands::references
