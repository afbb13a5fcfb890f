#pragma once
// The crash-recovery draft commands of the page's forms and the confirmation of a held-back exit.
//
// A ticket (cloud_recovery_begin) stands for one form of one project and kind; each write through it replaces
// its draft file, in increasing sequence order (an equal sequence with the same content is accepted and writes
// nothing). Lock order: the Store, then the tickets.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "cloud/recovery/draft.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::cloud {

inline constexpr std::size_t kDraftInputKeysLimit = 2'048;
inline constexpr std::size_t kDraftInputsLimit = 1'048'576;
inline constexpr std::size_t kGeoDraftInputsLimit = 16'777'216;
inline constexpr std::size_t kDraftFolderLimit = 1'000;
inline constexpr std::size_t kDraftDeleteLimit = 1'000;
inline constexpr std::size_t kDraftKeyLimit = 200;

inline constexpr std::string_view kProjectPurgedMessage = "Chantier définitivement supprimé.";
inline constexpr std::string_view kDraftKindRefusedMessage = "Type de brouillon non autorisé";
inline constexpr std::string_view kDraftTooLargeMessage = "Brouillon de récupération trop volumineux";
inline constexpr std::string_view kNoTicketMessage = "Capacité de sauvegarde absente";
inline constexpr std::string_view kOtherProjectMessage = "Brouillon d’un autre projet refusé";
inline constexpr std::string_view kStaleSequenceMessage = "Séquence de brouillon périmée";
inline constexpr std::string_view kNoFolderMessage = "Dossier de récupération absent";
inline constexpr std::string_view kFolderFullMessage =
    "Espace de récupération plein. Conservez les brouillons avant de poursuivre.";
inline constexpr std::string_view kDeleteRefusedMessage = "Suppression de brouillon non autorisée";
inline constexpr std::string_view kDraftIdMessage = "Identifiant de brouillon invalide";
inline constexpr std::string_view kOtherFormMessage = "Brouillon d’un autre formulaire refusé";
inline constexpr std::string_view kNoExitRequestedMessage = "Aucune fermeture demandée";

// The ticket id (lowercase hyphenated UUID).
Result<std::string> cloud_recovery_begin(App& app, std::string_view project_id, std::optional<std::string> kind);
Status cloud_recovery_write(std::string_view ticket, std::uint64_t sequence, std::optional<std::string> sheet_id,
                            std::optional<std::int64_t> revision, const std::map<std::string, std::string>& inputs);
// The project's drafts of that kind (none: drafts without kind), newest first.
Result<std::vector<::qv::cloud::Draft>> cloud_recovery_list(App& app, std::string_view project_id, std::optional<std::string> kind);
Status cloud_recovery_delete(App& app, std::string_view project_id, std::string_view kind,
                             const std::vector<std::string>& ids);
Status cloud_recovery_confirm_exit(App& app);

}  // namespace qv::commands::cloud
