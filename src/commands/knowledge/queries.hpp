#pragma once
// The questions the page asks of the installed release: a relation-graph question, the release's status,
// an impact analysis of a published model (kept in the scenario history) and that history.
// Every one takes the store for writing first and needs the right "knowledge".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/sql/unreadable_rows.hpp"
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

// A history's listing: its newest analyses, at most 50, taken in order while their request and result fit
// kHistoryBudgetBytes together. `listed` holds the id and stored size of the newest 51 (newest first); `entry`
// reads one. Answers {"entries", "historical": true, "partial", "unreadable"}: partial when an analysis was left
// out for the budget or the history holds more than the listing shows; an analysis whose stored request or
// result does not read (the entry's Validation refusal) is named in `unreadable`, the others listed.
inline constexpr std::size_t kHistoryListedRows = 51;
using HistoryEntry = std::function<Result<nlohmann::json>(const std::string& id)>;
Result<nlohmann::json> list_history_under_budget(const std::vector<std::tuple<std::string, std::int64_t>>& listed,
                                                 const HistoryEntry& entry, database::UnreadableRows unreadable);

Result<nlohmann::json> knowledge_graph(AppState& state, std::string_view query);
Result<nlohmann::json> knowledge_status(AppState& state);
Result<nlohmann::json> knowledge_impact(AppState& state, std::string_view model_id,
                                        const qv::knowledge::Scenario& scenario);
Result<nlohmann::json> knowledge_history(AppState& state);

}  // namespace qv::commands::knowledge
