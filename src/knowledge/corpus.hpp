#pragma once
// The knowledge corpus: entities, the assertions that relate them (approved by reviewers), the proofs that
// back both, the impact models and the reviewed resolutions of literal mentions found in proof texts. One
// signed release is held as one CorpusBundle, read whole and validated before any use.
//
//   auto bundle = read_corpus_bundle(payload);               // the reader's message on a bad shape
//   if (!bundle) … ;
//   if (auto ok = validate_knowledge_bundle(*bundle); !ok) … // one fixed French refusal
//
// Admission: an approved assertion is used only while its content and the proofs it names are exactly
// those its reviewer recorded, and it is justified by the first of its proof sets the caller may see.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "knowledge/error.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/proof.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kInvalidEntityMessage = "identité ou nature d’entité invalide";
inline constexpr std::string_view kInvalidAssertionMessage = "assertion invalide ou trop volumineuse";
inline constexpr std::string_view kInvalidBundleMessage = "paquet connaissances invalide";
inline constexpr std::string_view kPrivateProofMessage = "preuve privée dans bibliothèque";
inline constexpr std::string_view kPrivateEntityMessage = "entité privée dans bibliothèque";
inline constexpr std::string_view kStaleAssertionMessage = "assertion non validée ou preuve obsolète";
inline constexpr std::string_view kUnresolvedMentionMessage = "mention non résolue ou preuve modifiée";
inline constexpr std::string_view kUncoveredModelMessage = "modèle non couvert par les validations";

enum class ReviewStatus : std::uint8_t { kProposed, kValidated, kRejected, kRevalidate };
constexpr std::array<std::string_view, 4> json_words(ReviewStatus) {
  return {"proposed", "validated", "rejected", "revalidate"};
}

struct Entity {
  std::string id;
  std::string installation;
  std::string label;
  std::string kind;  // "instance", "equipment", "equipmentType", "documentConcept", "pedagogicalExample"
  Scope scope;
  bool operator==(const Entity&) const = default;
  static constexpr auto json_record();
};

struct Assertion {
  std::string id;
  std::uint64_t revision = 0;
  std::string source;
  std::string target;
  std::string relation;
  Scope scope;
  ReviewStatus status = ReviewStatus::kProposed;
  std::vector<std::vector<std::string>> proof_sets;
  std::map<std::string, std::string> reviewed_proofs;
  std::optional<std::string> reviewed_content;
  std::optional<std::string> technical_rule_sha;
  std::vector<std::string> conditions;
  bool operator==(const Assertion&) const = default;
  static constexpr auto json_record();
};

// One literal in the text of a proof.
struct Mention {
  std::string id;  // SHA-256 of "mentions-1:<proofId>:<start>:<end>:<literal>"
  std::string proof_id;
  std::uint64_t start = 0;  // byte offsets in the proof's text, end exclusive
  std::uint64_t end = 0;
  std::string literal;
  bool operator==(const Mention&) const = default;
  static constexpr auto json_record();
};

// A reviewer's decision that a mention names an entity.
struct Resolution {
  Mention mention;
  std::uint64_t revision = 0;
  std::optional<std::string> entity_id;
  std::string proof_fingerprint;
  std::string actor;
  std::int64_t decided_at = 0;
  bool operator==(const Resolution&) const = default;
  static constexpr auto json_record();
};

using EntityMap = std::map<std::string, Entity>;
using AssertionMap = std::map<std::string, Assertion>;

struct CorpusBundle {
  std::string kind;
  std::uint32_t schema = 0;
  std::string library;
  std::uint64_t version = 0;
  std::uint64_t corpus_version = 0;
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
  EntityMap entities;
  AssertionMap assertions;
  ProofTable proofs;
  std::vector<Model> models;
  std::vector<Resolution> mentions;
  bool operator==(const CorpusBundle&) const = default;
  static constexpr auto json_record();
};

// ---- Reading and writing -------------------------------------------------------------------------

// The whole payload of a release: one value, at most 127 levels of nesting, only white space after it.
Parsed<CorpusBundle> read_corpus_bundle(std::string_view text);
Parsed<Entity> entity_from_text(std::string_view text);
Parsed<Assertion> assertion_from_text(std::string_view text);
Parsed<ReviewStatus> review_status_from_text(std::string_view text);
Parsed<Resolution> resolution_from_text(std::string_view text);
Parsed<Mention> mention_from_text(std::string_view text);

nlohmann::json entity_to_json(const Entity& entity);
nlohmann::json mention_to_value(const Mention& mention);
nlohmann::json resolution_to_value(const Resolution& resolution);  // an absent entity as null

// ---- Shape checks and admission ------------------------------------------------------------------

KnowledgeResult<void> check_entity(const Entity& entity);
KnowledgeResult<void> check_assertion(const Assertion& assertion);
// SHA-256 of [id, revision, source, target, relation, scope, proofSets, conditions, technicalRuleSha|null].
std::string assertion_content_fingerprint(const Assertion& assertion);

// Remembers proof fingerprints during one pass over a corpus, so that a proof named by many assertions is
// hashed once. The table it serves must outlive it and stay unchanged.
class FingerprintCache {
 public:
  const std::string& of(const Proof& proof);

 private:
  std::map<const Proof*, std::string> known_;
};

// Whether any of the distinct proof ids (ascending) is missing, invalid, unreviewed or changed.
bool reviewed_proofs_differ(const std::vector<std::string>& ids, const ProofTable& proofs,
                            const std::map<std::string, std::string>& reviewed, FingerprintCache* cache = nullptr);
bool admit_assertion(const Assertion& assertion, const ProofTable& proofs, FingerprintCache* cache = nullptr);
// Copies of the proofs of one set, in order, when every one exists and its scope is allowed.
std::optional<std::vector<Proof>> collect_proof_set(const std::vector<std::string>& set, const ProofTable& proofs,
                                                    const ScopeFilter& filter);
// The first visible complete proof set of an admitted assertion whose scope the filter allows.
std::optional<std::vector<Proof>> admitted_proof_set(const Assertion& assertion, const ScopeFilter& filter,
                                                     const ProofTable& proofs, FingerprintCache* cache = nullptr);
// Σ over every proof id of every set: 2048 + text bytes when the proof exists, 1024 otherwise (saturating).
std::uint64_t assertion_proof_cost(const Assertion& assertion, const ProofTable& proofs);

// ---- Mentions ------------------------------------------------------------------------------------

std::vector<Mention> candidate_mentions(const Proof& proof);
// The entity a resolution names when it still fits the corpus and the filter; none otherwise.
const Entity* is_valid_resolution(const Resolution& resolution, const ScopeFilter& filter, const EntityMap& entities,
                                  const ProofTable& proofs, FingerprintCache* cache = nullptr);

// ---- Corpus validation ---------------------------------------------------------------------------

bool model_rules_covered(const Model& model, const AssertionMap& assertions, std::string_view model_fingerprint);
KnowledgeResult<void> validate_knowledge_bundle(const CorpusBundle& bundle);

}  // namespace qv::knowledge
