#pragma once
// O.S.T.R.E.L, the sourced-answer assistant: a central search of the reference corpus whose every passage
// carries a checked proof, an explanation drafted from those passages by the local language-model server
// (the platform drafts it when that server is down), the cancellation of a running answer, the report of a
// wrong assertion, and the shared glossary. The question and its discussion pass the knowledge engine's
// checks first; project passages never reach a generation engine; what a model writes is kept only within
// its size cap and citing only the passages it was given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/app_error.hpp"
#include "knowledge/discussion.hpp"
#include "router/bind.hpp"

namespace qv {
struct App;
}

namespace qv::commands::ostrel {

inline constexpr std::string_view kInvalidReplyMessage =
    "Réponse O.S.T.R.E.L invalide : passages ou preuves non vérifiables.";
inline constexpr std::string_view kInvalidRequestIdMessage = "Identifiant de requête invalide.";
inline constexpr std::string_view kInvalidOperationMessage = "Lot invalide.";
inline constexpr std::string_view kInterruptedMessage = "Réponse interrompue.";
inline constexpr std::string_view kInvalidGlossaryMessage = "Glossaire invalide.";
inline constexpr std::string_view kUnreachableMessage = "O.S.T.R.E.L indisponible : aucune réponse n’a pu être rédigée.";
inline constexpr std::string_view kInsufficientEvidence = "insufficient_evidence";

inline constexpr std::size_t kMaxPassages = 20;
// The most an answer's text may hold, in bytes (cut at a character boundary).
inline constexpr std::size_t kAnswerTextMaxBytes = 8000;
inline constexpr std::size_t kMaxGlossaryEntries = 10'000;

// An answer as drafted: its text, the passage numbers it cites, its status.
struct Draft {
  std::string text;
  std::vector<std::uint64_t> citations;
  std::string status;
};

// A model's or the platform's draft made safe: the text cut to kAnswerTextMaxBytes, the citations kept only
// when they name one of `given` (once each, in their order), "insufficient_evidence" when none is left or
// nothing was given.
Draft sanitize_draft(std::string text, const nlohmann::json& citations, std::string status,
                     const std::vector<std::uint64_t>& given);

// The checked reply of the central search: passages (at most 20, each with its number, version and a valid
// proof), version, mode ("hybrid" or "lexical"), coverage; kInvalidReplyMessage otherwise.
Result<nlohmann::json> checked_search_reply(std::string_view body);

Result<nlohmann::json> ostrel_search(App& app, std::string_view query,
                                     const std::optional<qv::knowledge::Discussion>& discussion);
Result<nlohmann::json> ostrel_explain(App& app, std::string_view query, std::string_view request_id,
                                      const std::optional<qv::knowledge::Discussion>& discussion,
                                      std::optional<bool> sources_only);
Result<nlohmann::json> ostrel_cancel(App& app, std::string_view request_id);
Result<nlohmann::json> ostrel_report(App& app, std::string_view operation_id, std::string_view assertion_id,
                                     std::string_view description);
Result<nlohmann::json> glossary_request(App& app, router::OptValue change);

}  // namespace qv::commands::ostrel
