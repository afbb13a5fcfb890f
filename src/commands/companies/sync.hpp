#pragma once
// The companies shared with the organisation through the central platform: one synchronisation run at a
// time (push of the pending local changes, listing and download of what changed there, conflicts kept in
// memory), the resolution of a conflict, and the logo files that travel with the companies.
// No request is ever sent while the Store is held; every step checks the session generation read at the
// start of the run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::companies {

inline constexpr std::string_view kSyncRunningMessage = "Synchronisation des entreprises déjà en cours";
inline constexpr std::string_view kSyncProfileChangedMessage = "Profil changé pendant la synchronisation des entreprises";
inline constexpr std::string_view kDownloadChangedMessage =
    "Entreprise modifiée pendant le téléchargement. Réessayez la synchronisation.";
inline constexpr std::string_view kSyncClosingMessage =
    "Les autres entreprises sont synchronisées ; celle-ci reste enregistrée sur cet ordinateur.";
inline constexpr std::string_view kLogoHashInvalidMessage = "Empreinte de logo invalide";
inline constexpr std::string_view kLogoMissingMessage = "Logo absent";
inline constexpr std::string_view kLogoAlteredMessage = "Logo altéré";
inline constexpr std::string_view kResolveNotFoundMessage = "Entreprise introuvable";
inline constexpr std::string_view kResolveRightMessage =
    "Seul un administrateur ou le créateur de l’entreprise peut trancher";
inline constexpr std::string_view kResolveChoiceMessage = "Choix invalide";
inline constexpr std::size_t kCompanyPageSize = 100;

// A company changed here and on the platform, as the last run that reached its end found it.
struct CompanyConflict {
  std::string id;
  std::string name;
  std::string remote_name;
  bool remote_deleted = false;
  bool operator==(const CompanyConflict&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CompanyConflict", field("id", &CompanyConflict::id), field("name", &CompanyConflict::name),
                  field("remoteName", &CompanyConflict::remote_name),
                  field("remoteDeleted", &CompanyConflict::remote_deleted));
  }
};

// `cloud_sync_companies`: the number of companies written from the platform, or the first failure, or the
// closing message naming the companies left on this workstation.
Result<nlohmann::json> cloud_sync_companies(App& app);
// `cloud_company_conflicts`: a copy of the list.
Result<std::vector<CompanyConflict>> cloud_company_conflicts();
// `cloud_company_resolve`: keep "local" (pushed at the next run) or "server" (downloaded at the next run).
Result<nlohmann::json> cloud_company_resolve(App& app, std::string id, std::string keep);

// Replaces the list (tests start from an empty one).
void replace_company_conflicts(std::vector<CompanyConflict> conflicts);

// The logo of a company as sent to the platform: standard Base64 of the stored bytes, after checking them
// against their hash.
Result<std::string> read_logo_for_upload(const App& app, std::string_view hash);
// Checks a downloaded logo (hash form, PNG rules, bytes against the hash) before writing its file.
Status store_downloaded_logo(const App& app, const std::optional<std::string>& hash,
                             const std::optional<std::string>& logo);

}  // namespace qv::commands::companies
