#pragma once
// The discussion sent with a question to the reference search and to the assistant: the last exchanges
// (oldest first) and the documents the user selected. `check_question` bounds it and turns a follow-up
// question ("Et le CV14 ?", "Et les autres ?") into a self-contained one by rewriting the last subject of
// the conversation with fixed word rules; every refusal is one fixed French sentence shown to the user.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "knowledge/error.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kContextTooLargeMessage = "Contexte ou sélection trop étendus";
inline constexpr std::string_view kTurnLimitMessage = "Contexte limité à six échanges et 6000 octets";
inline constexpr std::string_view kInvalidSelectionMessage = "Sélection documentaire invalide";
inline constexpr std::string_view kQuestionLimitMessage = "Question limitée à 200 octets";
inline constexpr std::string_view kNoSubjectMessage = "Précisez le sujet : aucun échange récent utilisable.";
inline constexpr std::string_view kSeveralSubjectsMessage =
    "Plusieurs sujets possibles : précisez l’équipement concerné.";
inline constexpr std::string_view kFollowUpSubjectMessage =
    "Précisez l’équipement ou le passage concerné par cette question de suivi.";
inline constexpr std::string_view kRewriteTooLongMessage = "Reformulez la question avec un contexte plus court.";

struct Turn {
  std::string question;
  std::string answer;
  bool operator==(const Turn&) const = default;
  static constexpr auto json_record();
};

struct DiscussionDocument {
  std::string file_id;
  std::string source_hash;
  std::string version;
  bool operator==(const DiscussionDocument&) const = default;
  static constexpr auto json_record();
};

struct Discussion {
  std::vector<Turn> turns;
  std::vector<DiscussionDocument> documents;
  bool operator==(const Discussion&) const = default;
  static constexpr auto json_record();
};

// The `discussion` argument: object ({"turns", "documents"}, both optional) or array (at most two).
Parsed<Discussion> discussion_from_value(const nlohmann::json& value);

KnowledgeResult<void> check_discussion_context(const Discussion& discussion);
bool is_follow_up_question(std::string_view text);
KnowledgeResult<std::string> resolve_follow_up_question(std::string_view base, std::string_view follow_up);
// The text to search with: the context checked, the question bounded (200 bytes, not blank) and, when it
// is a follow-up, rewritten from the newest self-contained question of the turns.
KnowledgeResult<std::string> check_question(std::string_view question, const Discussion& discussion);

}  // namespace qv::knowledge
