#pragma once
// The remote library sync (signed catalogue, journal, search index blobs, offline NS1 source PDFs, one-transaction
// installation, purged objects, restricted purge) and the status the UI polls.

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/session.hpp"
#include "cloud/documentary_client.hpp"
#include "domain/app_error.hpp"
#include "platform/vault/vault.hpp"

namespace qv::commands::references {

inline constexpr std::uint64_t kCatalogReplyCap = 11'185'834;
inline constexpr std::uint64_t kSearchBlobQuota = 268'435'456;
inline constexpr std::string_view kSearchQuotaMessage = "Quota des index locaux atteint (256 Mo).";
inline constexpr std::string_view kSessionChangedDuringSyncMessage = "La session a changé pendant la synchronisation.";
inline constexpr std::string_view kProfileChangedDuringSyncMessage = "Profil changé pendant la synchronisation";
inline constexpr std::string_view kIndexProfileChangedMessage = "Profil changé";
inline constexpr std::string_view kMobileOnlyMessage = "Réservé à l’application mobile";
inline constexpr std::string_view kCheckProfileChangedMessage = "Profil changé pendant la vérification";

// What the sync takes from its surroundings: the catalogue verification key (PEM), the vault of documentary
// tokens and the waits between attempts. The command uses the built-in key and the native vault.
struct SyncSettings {
  std::string_view catalog_key_pem;
  platform::Vault* vault = nullptr;
  qv::cloud::RetryWait wait;
};
SyncSettings default_sync_settings();

// true: the reference documents were installed in full; false: they stay reserved (or a bootstrap catalogue).
Result<bool> sync_remote_library(App& app, const SessionUser& user, bool references_reserved,
                                 const SyncSettings& settings);

// The command's road around the job: rights, one operation at a time, progress, {"referencesIncluded": …}.
Result<nlohmann::json> run_remote_sync(App& app, const SyncSettings& settings);

Result<nlohmann::json> reference_remote_sync(App& app);
Status ns1_catalogue_sync(App& app);

// {"available", "update"}: whether the server's authenticated catalogue offers an NS1 version in force, and
// whether it is another than the local one. Reads only.
Result<nlohmann::json> check_ns1_remote(App& app, const SyncSettings& settings);
Result<nlohmann::json> ns1_remote_check(App& app);

// RemoteLibraryStatus: twelve keys in byte order; reading it does not count as session activity.
Result<nlohmann::json> reference_remote_status(App& app);

}  // namespace qv::commands::references
