#pragma once
// Anomaly sheets of a project: the store (one row of `fiches_anomalie` per sheet, the whole sheet as its
// compact JSON text), the one save core every writer goes through, the project's anomaly-sheet settings,
// the sheets raised from the lifted reserves of the project's VT books, and the list.
//
// Every write of a sheet passes `save_fiche_anomalie`: record rules, number unique within its class,
// the row, the queued replication operation (bound workstations only) and the audit row, inside the
// caller's transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"

namespace qv::commands::fiches_anomalie {

using protocol::fiche_anomalie::FicheAnomalie;

inline constexpr std::string_view kNotFoundMessage = "FA introuvable.";
inline constexpr std::string_view kOtherProjectMessage = "FA d’un autre chantier.";
inline constexpr std::string_view kControlCharacterMessage =
    "La FA contient un caractère de contrôle invisible (copié d’un autre logiciel) : retirez-le puis enregistrez.";
inline constexpr std::string_view kStaleMessage = "La FA a été modifiée ailleurs : rechargez-la avant de continuer.";
inline constexpr std::string_view kUnreadableMessage = "FA locale illisible.";
inline constexpr std::string_view kClosedMessage = "FA clôturée ou annulée : elle est définitive et ne se modifie plus.";
inline constexpr std::string_view kSentFrozenMessage =
    "FA déjà envoyée à la MOE : son contenu est figé. Seuls le retour de la MOE et la clôture évoluent.";
inline constexpr std::string_view kManagerRequiredMessage =
    "Les fiches d’anomalie sont créées et envoyées par le responsable VT du chantier.";
inline constexpr std::string_view kIncompletePrefix = "FA incomplète : ";
inline constexpr std::string_view kCheckFieldsText = "vérifiez les champs";
inline constexpr std::string_view kBadRecipientMessage = "Adresse e-mail invalide dans les destinataires MOE.";

inline constexpr std::string_view kRecipientsKey = "faRecipients";
inline constexpr std::string_view kOrderNumberKey = "faOrderNumber";
inline constexpr std::size_t kOrderNumberChars = 100;

// ---- Store (the caller holds the Store; writes run inside its transaction) ----

struct StoredSheet {
  std::string project_id;
  std::int64_t revision = 0;
  FicheAnomalie sheet;
};

Result<FicheAnomalie> parse_fa_payload(std::string_view text);
// The ids of the sheets raised from a reserve of the book (the VT books' purge takes them, commands/all_services.cpp).
Result<std::vector<std::string>> sheets_of_book(database::Connection& conn, std::string_view cahier_id);
// The row, its project reachable, its payload read.
Result<StoredSheet> load_fiche_anomalie(database::Connection& conn, std::string_view id,
                                        const Clock& clock = system_clock());
// 1 + the highest number of the class ("vt" or "controles") in the project; 1 when there is none.
Result<std::uint32_t> next_fa_number(database::Connection& conn, std::string_view project_id,
                                     std::string_view numbering_class);
// {"fa","id","revision","sync"}: "sync" is the status of the sheet's newest outbox operation, or null.
Result<nlohmann::json> fa_last_outbox_status(database::Connection& conn, std::string_view id, std::int64_t revision,
                                             const FicheAnomalie& sheet);
// The same entry from a status already read (none: no operation).
nlohmann::json fa_entry(std::string_view id, std::int64_t revision, const FicheAnomalie& sheet,
                        const std::optional<std::string>& sync);
// The project's details object; an empty object when the stored text is not a JSON object.
Result<nlohmann::json> load_project_details(database::Connection& conn, std::string_view project_id);
// The company name trimmed, or "entreprise".
Result<std::string> project_company_name(database::Connection& conn, std::string_view project_id);

// The save core: `stored` none creates the sheet under `id` at revision 1; otherwise the caller has
// checked `expected_revision` against the stored one. The sheet is written as given.
Result<nlohmann::json> save_fiche_anomalie(database::Connection& conn, const SessionUser& user,
                                           std::string_view project_id, std::string_view id,
                                           std::int64_t expected_revision, const std::optional<FicheAnomalie>& stored,
                                           const FicheAnomalie& sheet, ProcessState& process);

// ---- Sheets raised from lifted reserves ----

struct Candidate {
  std::string id;
  FicheAnomalie sheet;
};

// "fa-reprise:{book}:{reserve}" hashed with SHA-256, its first 16 bytes as a version-4 UUID.
std::string reprise_fiche_id(std::string_view book_id, std::string_view reserve_id);
// The poste named by the header texts (keyword and number), else by the title.
std::string poste_from_cahier(const protocol::cahier_vt::CahierVt& book);
std::string poste_from_title(std::string_view title);
// The sheet that records the lifted reserve `reserve_index` of the effective book `book`.
Candidate reserve_candidate(std::string_view book_id, const protocol::cahier_vt::CahierVt& book,
                            const protocol::cahier_vt::Reserve& reserve, std::string_view poste);

// Lifted reserves of the project's books that no sheet covers, in lift-date order. Writes nothing.
Result<std::vector<Candidate>> reserve_fiche_candidates(database::Connection& conn, std::string_view project_id);
// Stores the missing sheets (one transaction, one savepoint per candidate); answers the candidates whose
// save was refused, number 0, creator and creation time kept.
Result<std::vector<Candidate>> create_fiches_from_reserves(database::Connection& conn, const SessionUser& user,
                                                           std::string_view project_id, ProcessState& process);

// ---- Settings ----

// The addresses split at ";", ",", line feeds and spaces, trimmed, lower-cased, empty pieces dropped.
std::vector<std::string> clean_recipients(std::string_view text);
bool recipient_accepted(std::string_view address);

// ---- Texts ----

// True when a text of the sheet is not UTF-8 or holds a character XML cannot carry (a control character
// other than tab, line feed and carriage return, U+FFFE, U+FFFF): the register and the sheet's documents are
// XML, and the store's JSON is UTF-8. Every writer that takes texts from outside refuses such a sheet.
bool sheet_holds_refused_text(const FicheAnomalie& sheet);

// ---- Commands ----

Result<nlohmann::json> fa_save(AppState& state, std::string project_id, std::optional<std::string> id,
                               std::int64_t expected_revision, FicheAnomalie fa);
// The same with `fa` as the router reads it.
Result<nlohmann::json> fa_save_argument(AppState& state, std::string project_id, std::optional<std::string> id,
                                        std::int64_t expected_revision,
                                        protocol::fiche_anomalie::FicheAnomalieArgument fa);
Status fa_settings_save(AppState& state, std::string project_id, std::string recipients, std::string order_number);
Result<nlohmann::json> fa_list(AppState& state, std::string project_id);

}  // namespace qv::commands::fiches_anomalie
