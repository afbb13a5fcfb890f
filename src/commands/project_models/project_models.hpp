#pragma once
// Project model publications: for one project of the profile's organisation, the signed bindings of
// reference models to the project's installations. `project_models_sync` downloads and installs the
// current one (anti-rollback and clock guard per organisation and project); `project_models` shows its
// state, runs one binding's model over a scenario (recorded in the project's analysis history) and lists
// that history. A publication is only ever used against the corpus installed at that moment, and its proofs
// only when the project's synchronised records still hold what it assumed.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "knowledge/corpus.hpp"
#include "knowledge/project.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv {
struct App;
struct AppState;
}  // namespace qv

namespace qv::commands::project_models {

inline constexpr std::string_view kUnavailableMessage = "Connaissances de chantier indisponibles ou incohérentes";
inline constexpr std::string_view kNoPublicationMessage = "Aucune publication accessible et actuelle pour ce chantier";
inline constexpr std::string_view kSessionChangedMessage = "Session ou autorisation modifiée";
inline constexpr std::string_view kOtherProjectMessage = "Paquet d’un autre chantier";
inline constexpr std::string_view kClockWindowMessage = "Publication expirée ou horloge incohérente";
inline constexpr std::string_view kNotInstalledMessage = "Synchronisez les connaissances de ce chantier";
inline constexpr std::string_view kExpiredMessage = "Connaissances expirées : synchronisez avant une nouvelle analyse";
inline constexpr std::string_view kBindingNotFoundMessage = "Liaison publiée introuvable";
inline constexpr std::string_view kModelNotFoundMessage = "Modèle publié introuvable";
inline constexpr std::string_view kScenarioRequiredMessage = "Scénario requis";
inline constexpr std::string_view kUnknownActionMessage = "Action inconnue";

// The largest publication body read (12 MiB).
inline constexpr std::uint64_t kPublicationBodyLimit = 12'582'912;

// ---- Releases ------------------------------------------------------------------------------------

struct ProfileIds {
  std::string organization_id;
  std::string account_id;
};
// The project access gate (Forbidden), then the profile's central binding (Storage when there is none).
Result<ProfileIds> profile_binding_ids(database::Connection& conn, std::string_view project_id, const Clock& clock);

// Verified, strict, read and checked against the corpus; "Connaissances de chantier indisponibles ou
// incohérentes" whatever failed.
Result<qv::knowledge::ProjectBundle> open_project_model_release(std::string_view envelope,
                                                                const reference_protocol::ServerPublicKey& key,
                                                                const qv::knowledge::CorpusBundle& corpus);
// "Paquet d’un autre chantier" unless the publication's scope is this organisation's project.
Status require_bundle_project(const qv::knowledge::ProjectBundle& bundle, std::string_view organization_id,
                              std::string_view project_id);

struct ModelState {
  std::int64_t max_version = 0;
  std::string max_digest;
};
Result<std::optional<ModelState>> project_model_state_read(database::Connection& conn, std::string_view organization_id,
                                                           std::string_view project_id);

// Answers {"bindings","referenceVersion","version"}.
Result<nlohmann::json> install_project_model_release(database::Connection& conn, std::string_view project_id,
                                                     std::string_view envelope,
                                                     const reference_protocol::ServerPublicKey& key,
                                                     const qv::knowledge::CorpusBundle& corpus, std::int64_t now,
                                                     const Clock& clock);

// ---- History and clock guard ---------------------------------------------------------------------

// "Recul d’horloge détecté" when the project's last observation is more than 60 s ahead of now; raises it
// otherwise. Opens no transaction of its own.
Status observe_project_model_clock(database::Connection& conn, std::string_view organization_id,
                                   std::string_view project_id, std::int64_t now);
Status project_model_history_insert(database::Connection& conn, std::string_view organization_id,
                                    std::string_view project_id, const qv::knowledge::Scenario& scenario,
                                    const qv::knowledge::BindingOutcome& outcome,
                                    const qv::knowledge::ProjectBundle& bundle, std::int64_t now);
Result<nlohmann::json> list_project_model_history(database::Connection& conn, std::string_view organization_id,
                                                  std::string_view project_id);

// ---- Project evidence ----------------------------------------------------------------------------

// (ITE version id, state digest) of every synchronised sheet state of the project that names the newest
// version of its sheet, with no local change of that sheet in flight.
Result<std::set<std::pair<std::string, std::string>>> collect_ite_evidence(database::Connection& conn,
                                                                          std::string_view organization_id,
                                                                          std::string_view project_id);
// The corpus proofs, then the publication's proofs that match the frozen ITE evidence (replacing any of the
// same id).
Result<qv::knowledge::ProofTable> build_proof_table(database::Connection& conn,
                                                    const qv::knowledge::CorpusBundle& corpus,
                                                    const qv::knowledge::ProjectBundle& bundle,
                                                    std::string_view organization_id, std::string_view project_id);
// Whether the project's synchronised record still holds the binding's installation as reviewed, with no
// change of the project in flight.
Result<bool> project_sync_state(database::Connection& conn, std::string_view project_id,
                                const qv::knowledge::Binding& binding);
bool installation_record_matches(const nlohmann::json& records, const qv::knowledge::Binding& binding);
void withdraw_binding_proofs(qv::knowledge::ProofTable& table, const qv::knowledge::Binding& binding);
// SHA-256 of the canonical compact text of a parsed value (keys in byte order, shortest numbers).
std::string canonical_digest(const nlohmann::json& value);

// ---- The commands --------------------------------------------------------------------------------

Result<nlohmann::json> project_models_sync(App& app, std::string_view project_id);
Result<nlohmann::json> project_models(AppState& state, std::string_view project_id, std::string_view action,
                                      const std::optional<std::string>& binding_id,
                                      const std::optional<qv::knowledge::Scenario>& scenario);

}  // namespace qv::commands::project_models
