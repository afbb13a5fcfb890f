#pragma once
// Record field passages and record proofs: a frozen record version (title, inputs, result) is cut into
// quotable passages of at most 1,000 characters, each with a locator "/<path>#part=<n>", and the passages
// become record proofs whose identifiers depend only on the source and the passage.
//
//   auto passages = check_archived_field("Version figée ITE", inputs, result);
//   auto proofs = validate_field_location(source, *passages);   // id → Proof, ascending id

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "knowledge/error.hpp"
#include "knowledge/proof.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kInvalidArchivedFieldMessage = "champ archivé invalide";
inline constexpr std::string_view kOutOfProjectSourceMessage = "source métier hors chantier";
inline constexpr std::string_view kInvalidFieldLocationMessage = "localisation de champ invalide";
inline constexpr std::string_view kInvalidFieldFragmentMessage = "fragment de champ invalide";
inline constexpr std::string_view kDuplicateProofMessage = "localisation de preuve dupliquée";

inline constexpr std::size_t kPassageMaxChars = 1000;

struct FieldPassage {
  std::string locator;  // "/" + path + "#part=" + n
  std::string text;     // at most 1,000 characters
  bool operator==(const FieldPassage&) const = default;
};

// What the caller knows of the frozen version the passages come from.
struct RecordSource {
  std::string version_id;
  std::string source_sha;  // SHA-256 of the stored payload
  std::string pipeline;
  Scope scope;
  std::int64_t revision = 0;
  std::int64_t created_at = 0;  // Unix seconds
};

// "~" → "~0", then "/" → "~1".
std::string escape_pointer_token(std::string_view key);

// Entries: the title, each input with a non-blank value ("inputs/<key>", "key : value"), each member of an
// object result ("result/<key>", "key : <compact JSON>"); each cut into parts of 1,000 characters.
// Refuses a bad input key or oversized value ("champ archivé invalide") and any exceeded budget.
KnowledgeResult<std::vector<FieldPassage>> check_archived_field(std::string_view title,
                                                                const std::map<std::string, std::string>& inputs,
                                                                const nlohmann::json& result);

// The identifier of a record passage: SHA-256 of pipeline, organisation, project, version, source digest,
// locator and text joined by ":".
std::string record_passage_id(std::string_view pipeline, std::string_view organization, std::string_view project,
                              std::string_view version_id, std::string_view source_sha, std::string_view locator,
                              std::string_view text);

// One record proof per passage, keyed by its identifier. The source must be in a project scope.
KnowledgeResult<std::map<std::string, Proof>> validate_field_location(const RecordSource& source,
                                                                      std::vector<FieldPassage> passages);

}  // namespace qv::knowledge
