#pragma once
// The questions the page asks of the installed release: a relation-graph question, the release's status,
// an impact analysis of a published model (kept in the scenario history) and that history.
// Every one takes the store for writing first and needs the right "knowledge".

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain/app_error.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/project.hpp"

namespace qv {
struct AppState;
}

namespace qv::commands::knowledge {

inline constexpr std::string_view kQueryTooLongMessage = "Recherche limitée à 200 octets";
inline constexpr std::string_view kExpiredMessage =
    "Connaissances expirées : historique consultable, nouvelle analyse à synchroniser";
inline constexpr std::string_view kModelNotFoundMessage = "Modèle publié introuvable";
inline constexpr std::string_view kTooLargeAnalysisMessage =
    "Analyse trop volumineuse pour être conservée : réduisez le modèle ou le scénario";
inline constexpr std::string_view kScenarioIdUsedMessage = "Identifiant de scénario déjà utilisé";
using ::qv::knowledge::kObservedStateMessage;

// Request plus result of one stored analysis, and the listing's budget.
inline constexpr std::size_t kAnalysisMaxBytes = 4'194'304;
inline constexpr std::uint64_t kHistoryBudgetBytes = 8'388'608;

Result<nlohmann::json> knowledge_graph(AppState& state, std::string_view query);
Result<nlohmann::json> knowledge_status(AppState& state);
Result<nlohmann::json> knowledge_impact(AppState& state, std::string_view model_id,
                                        const qv::knowledge::Scenario& scenario);
Result<nlohmann::json> knowledge_history(AppState& state);

}  // namespace qv::commands::knowledge
