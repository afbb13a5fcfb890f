// The corpus records as JSON, and the validation of a whole release.

#include "knowledge/corpus.hpp"

#include <set>

#include "knowledge/records_json.hpp"

namespace qv::knowledge {
namespace {

// Converts corpus records from and to JSON, and judges a release as a whole. Reading and
// validating are separate steps: a bundle that reads well has yet to pass
// validate_knowledge_bundle. That function tests the header and the table sizes, then proofs,
// entities, assertions, mentions and models in this order, since the later checks look up records
// the earlier ones have accepted. The first failure refuses the entire release.
constexpr std::string_view kKnowledgeKind = "quentrovia-knowledge";
constexpr std::string_view kLibraryName = "com.quentrovia.studio.references";
// Thirty days of 86,400 seconds; a release valid for exactly this long still passes.
constexpr std::int64_t kMaxValiditySeconds = 2'592'000;
constexpr std::size_t kMaxEntities = 10'000;
constexpr std::size_t kMaxAssertions = 20'000;
constexpr std::size_t kMaxProofs = 100'000;
constexpr std::size_t kMaxModels = 1'000;
constexpr std::size_t kMaxMentions = 10'000;

bool header_fits(const CorpusBundle& b) {
  if (b.kind != kKnowledgeKind || (b.schema != 1 && b.schema != 2) || b.library != kLibraryName) return false;
  if (b.version < 1 || b.corpus_version < 1) return false;
  // expiresAt − issuedAt without overflow: issuedAt < expiresAt is tested first.
  if (!(b.issued_at < b.expires_at)) return false;
  // Unsigned subtraction gives the true distance even where the signed one would overflow,
  // provided the order was tested before: −10 to 20 gives 30. Only the length of the period is
  // judged; no clock is read.
  if (static_cast<std::uint64_t>(b.expires_at) - static_cast<std::uint64_t>(b.issued_at) >
      static_cast<std::uint64_t>(kMaxValiditySeconds))
    return false;
  // Bounding the tables here limits the hashing and lookups done by the loops of
  // validate_knowledge_bundle.
  if (b.entities.size() > kMaxEntities || b.assertions.size() > kMaxAssertions || b.proofs.size() > kMaxProofs ||
      b.models.size() > kMaxModels || b.mentions.size() > kMaxMentions)
    return false;
  // Schema 1 has no mentions: an empty list passes, a filled one is refused. Schema 2 accepts
  // both.
  return !(b.schema == 1 && !b.mentions.empty());
}

}  // namespace

Parsed<CorpusBundle> read_corpus_bundle(std::string_view text) { return parsed(json::from_json<CorpusBundle>(text)); }
Parsed<Entity> entity_from_text(std::string_view text) { return parsed(json::from_json<Entity>(text)); }
Parsed<Assertion> assertion_from_text(std::string_view text) { return parsed(json::from_json<Assertion>(text)); }
Parsed<ReviewStatus> review_status_from_text(std::string_view text) {
  return parsed(json::from_json<ReviewStatus>(text));
}
Parsed<Resolution> resolution_from_text(std::string_view text) { return parsed(json::from_json<Resolution>(text)); }
Parsed<Mention> mention_from_text(std::string_view text) { return parsed(json::from_json<Mention>(text)); }

nlohmann::json entity_to_json(const Entity& entity) { return json::to_value(entity); }
nlohmann::json mention_to_value(const Mention& mention) { return json::to_value(mention); }
nlohmann::json resolution_to_value(const Resolution& resolution) { return json::to_value(resolution); }

// Ties each rule to an assertion holding the hash of that rule under this model's fingerprint, so
// a change to either breaks the cover. Review status is not tested here; validate_knowledge_bundle
// has admitted the whole assertion table before calling.
bool model_rules_covered(const Model& model, const AssertionMap& assertions, std::string_view model_fp) {
  for (const Rule& rule : model.rules) {
    auto a = assertions.find(rule.assertion_id);
    if (a == assertions.end() || !a->second.technical_rule_sha ||
        *a->second.technical_rule_sha != rule_fingerprint(rule, model_fp))
      return false;
  }
  return true;
}

KnowledgeResult<void> validate_knowledge_bundle(const CorpusBundle& b) {
  if (!header_fits(b)) return refuse(KnowledgeError::invalid(kInvalidBundleMessage));
  for (const auto& [key, proof] : b.proofs) {
    if (auto ok = is_valid_proof(proof); !ok) return refuse(ok.error());
    // Lookups go by map key, so a key must equal the id inside its record. A proof with id p2
    // filed under p1 is refused with the same message as a private one.
    if (key != proof.id || !proof.scope.library) return refuse(KnowledgeError::invalid(kPrivateProofMessage));
  }
  for (const auto& [key, entity] : b.entities) {
    if (auto ok = check_entity(entity); !ok) return refuse(ok.error());
    if (key != entity.id || !entity.scope.library) return refuse(KnowledgeError::invalid(kPrivateEntityMessage));
  }
  // A proof named by many assertions is hashed once for the whole pass.
  FingerprintCache fingerprints;
  for (const auto& [key, assertion] : b.assertions) {
    if (auto ok = check_assertion(assertion); !ok) return refuse(ok.error());
    // A single assertion that is not admitted, for instance one still proposed, refuses the
    // release instead of being left out.
    if (key != assertion.id || !assertion.scope.library || !b.entities.contains(assertion.source) ||
        !b.entities.contains(assertion.target) || !admit_assertion(assertion, b.proofs, &fingerprints))
      return refuse(KnowledgeError::invalid(kStaleAssertionMessage));
  }
  const ScopeFilter library = ScopeFilter::library_only();
  // The views point into the bundle's own strings, which outlive this call.
  std::set<std::string_view> mention_ids;
  for (const Resolution& r : b.mentions) {
    // insert reports false for an id already seen, so two decisions on one mention refuse the
    // release, even when they agree.
    if (!mention_ids.insert(r.mention.id).second ||
        !is_valid_resolution(r, library, b.entities, b.proofs, &fingerprints))
      return refuse(KnowledgeError::invalid(kUnresolvedMentionMessage));
  }
  std::set<std::string_view> model_ids;
  for (const Model& model : b.models) {
    if (auto ok = validate_model_rules(model); !ok) return refuse(ok.error());
    // Computed once per model and shared by its rules, after the model's own rules have been
    // validated.
    const std::string fp = model_fingerprint(model);
    if (!model_ids.insert(model.id).second || !model.scope.library || !model_rules_covered(model, b.assertions, fp))
      return refuse(KnowledgeError::invalid(kUncoveredModelMessage));
  }
  return {};
}

}  // namespace qv::knowledge
