#pragma once
// The NS1 catalogue and material requests: `ns1_change` (ten actions, each in one transaction with its audit
// row "ns1_"+action), `ns1_read` (eight reads, no transaction), and the checks they share.
//
// Every NS1 command takes the Store as for a write (reads too), then the documentary right "ns1". A refused
// action changes nothing and writes no audit row. Database failures, unknown ids and trigger aborts answer
// the neutral Storage error; stored JSON that cannot be read answers "Données enregistrées illisibles".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/ns1/records.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::ns1 {

inline constexpr std::string_view kUnknownActionMessage = "Action inconnue";
inline constexpr std::string_view kUnknownReadMessage = "Lecture inconnue";
inline constexpr std::string_view kAdminRequiredMessage = "Administration requise";
inline constexpr std::string_view kQualificationMessage =
    "Habilitation de qualification documentaire requise, distincte du rôle administrateur";
inline constexpr std::string_view kUnreadableStoredMessage = "Données enregistrées illisibles";
inline constexpr std::string_view kBadExtractionMessage = "Extraction invalide";
inline constexpr std::string_view kBadRepairMessage = "Reprise manuelle invalide";
inline constexpr std::string_view kBadPolicyMessage = "Politique documentaire requise";
inline constexpr std::string_view kBadTokenMessage = "Clé de reprise invalide";
inline constexpr std::string_view kSourceShaMessage = "Empreinte source différente";
inline constexpr std::string_view kNotEditableMessage = "Import non modifiable";
inline constexpr std::string_view kReviewConflictMessage = "Conflit de révision : rechargez l’import";
inline constexpr std::string_view kReasonMessage = "Justification de la reprise manuelle requise";
inline constexpr std::string_view kPublishedDeleteMessage = "Une publication ne peut pas être supprimée";
inline constexpr std::string_view kNotPublishableMessage = "Version ou révision non publiable";
inline constexpr std::string_view kComparisonMessage = "Contrôle du comparatif requis";
inline constexpr std::string_view kKnownMarkerMessage =
    "Repère déjà connu : confirmez son identité ou justifiez explicitement une nouvelle identité";
inline constexpr std::string_view kIdentityMessage = "Rapprochement ambigu ou identité inconnue";
inline constexpr std::string_view kUnknownPublicationMessage = "Publication inconnue";
inline constexpr std::string_view kBadRequestMessage = "Demande invalide : quantités entières positives requises";
inline constexpr std::string_view kBadReadRequestMessage = "Demande invalide";
inline constexpr std::string_view kReadOnlyMessage = "Consultation seule";
inline constexpr std::string_view kOtherOwnerMessage = "Demande d’un autre utilisateur";
inline constexpr std::string_view kDeletedRequestMessage =
    "Cette demande a été supprimée. Dupliquez-la pour créer une nouvelle demande.";
inline constexpr std::string_view kRequestConflictMessage =
    "Conflit de demande : données conservées, rechargez avant d’enregistrer";
inline constexpr std::string_view kExportReadOnlyMessage = "Lecture seule";
inline constexpr std::string_view kPrivateExportMessage = "Export privé";
inline constexpr std::string_view kForeignInstallationMessage = "Installation étrangère au chantier de la demande";
inline constexpr std::string_view kCatalogueChangedMessage = "Catalogue modifié : migration explicite de la demande requise";
inline constexpr std::string_view kUnusableRowMessage =
    "Ligne non qualifiée, annulée, retirée ou nécessitant une clarification";
inline constexpr std::string_view kOutsideVuvuMessage =
    "Matériel hors VUVU : contexte RATP/RER interconnexion explicitement requis";
inline constexpr std::string_view kTooManyRowsMessage = "Trop de lignes";
inline constexpr std::string_view kBadIdsMessage = "Identifiants invalides";
inline constexpr std::string_view kLongSearchMessage = "Recherche trop longue";

inline constexpr std::size_t kMaxReadRows = 1'000;
inline constexpr std::size_t kMaxSearchBytes = 300;

// One request line checked against the published catalogue: its row and the row's version data. Written as
// the snapshot of a frozen line, keys in this order.
struct CheckedLine {
  protocol::ns1::Row row;
  nlohmann::json source;  // the version's source snapshot
  std::string version;
  std::string sha;        // SHA-256 of the version's source file
  nlohmann::json policy;  // the version's documentary policy
};
// {"row":…,"source":…,"version":…,"sha":…,"policy":…}, compact.
std::string checked_line_snapshot(const CheckedLine& line);

// One JSON text read from an NS1 table; Validation kUnreadableStoredMessage unless it is exactly one value.
Result<nlohmann::json> parse_stored_json(std::string_view text);

// Lower case, the French accents folded, "n.s1" and "n.s.1" as "ns1", every character but letters and
// digits as a blank, single blanks between the words.
std::string normalize_ns1_search_text(std::string_view text);

// "references.edit", then the admin role (kAdminRequiredMessage).
Status require_ns1_admin(const SessionUser& session, ProcessState& process);
// "references.edit", then the documentary qualification right (kQualificationMessage).
Status require_qualification_right(database::Connection& conn, const SessionUser& session, ProcessState& process);

// The owner rule of a request: readers refused; a request never saved passes; a stored one passes for its
// owner and an admin; an id no request has passes for an admin only.
Status ns1_request_owner(database::Connection& conn, const SessionUser& session, const protocol::ns1::Request& request);

// The request limits, then every line against the request's project and the published catalogue; `final`
// adds the active version, the row's usability and the RATP/RER context of material outside VUVU.
Result<std::vector<CheckedLine>> check_request_lines(database::Connection& conn, const protocol::ns1::Request& request,
                                                     bool final);

// The work of the two commands on a locked store, for the command bodies and tests.
Result<nlohmann::json> apply_ns1_change(database::Connection& conn, const SessionUser& session, ProcessState& process,
                                        std::string_view action, const nlohmann::json& data);
Result<nlohmann::json> apply_ns1_read(database::Connection& conn, const SessionUser& session, ProcessState& process,
                                      std::string_view action, const nlohmann::json& data);

// The "preview" read: the request of `data` (its "request" member, else `data` itself) rendered as a PDF,
// a draft unless `data`'s "draft" is false; nothing stored.
Result<std::vector<std::uint8_t>> preview_ns1_request(database::Connection& conn, const SessionUser& session,
                                                      const nlohmann::json& data, const Clock& clock);

// What the library's catalogue reads and writes of the nomenclature, inside the caller's transaction (handed to
// it at start: commands/references/ns1_services.hpp).
Status install_official_versions(database::Connection& conn, const reference_protocol::Catalog& catalog);
Status collect_local_publications(database::Connection& conn, reference_protocol::Catalog& catalog);
Result<std::optional<std::string>> active_catalogue_version(database::Connection& conn);
Result<bool> edition_linked(database::Connection& conn, std::string_view edition_id);

}  // namespace qv::commands::ns1
