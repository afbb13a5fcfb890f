// Project bundles and bindings: validity, fingerprints, applicability, evaluation and the check of a whole
// publication against the installed corpus.

#include "knowledge/project.hpp"

#include "domain/encoding.hpp"
#include "knowledge/records_json.hpp"

namespace qv::knowledge {
namespace {

// Decides whether a project's binding of a library model to an installation holds at an instant,
// and runs the model accordingly. A binding stores fingerprints of the model, of its support in
// the corpus, and of the content and proofs that were reviewed; decide_applicability computes them
// again and any difference makes the binding inapplicable. evaluate_applicability uses that
// verdict to choose what the evaluation may see, and check_project_bundle demands it of each
// binding in a publication. The optional cache belongs to the caller and only shares proof hashes
// between calls.
constexpr std::size_t kActorMaxBytes = 200;
constexpr std::size_t kMaxProofIds = 20;
constexpr std::size_t kMaxObservations = 1000;
constexpr std::string_view kProjectKind = "quentrovia-project-knowledge";
// 30 days of 86,400 seconds, the longest span allowed between issued_at and expires_at.
constexpr std::int64_t kProjectMaxValiditySeconds = 2'592'000;
constexpr std::size_t kMaxBindings = 256;
constexpr std::size_t kMaxProjectProofs = 4096;
constexpr std::uint32_t kProjectIterationLimit = 100;

// The limit is in bytes, so an accented letter in UTF-8 counts for more than one.
bool sized(std::string_view s, std::size_t max) { return !s.empty() && s.size() <= max; }

}  // namespace

// The qv:: qualifier is needed: without it the name would resolve to this function and recurse
// without end.
std::string sha256_hex(std::string_view text) { return qv::sha256_hex(text); }

Parsed<ProjectBundle> read_project_bundle(std::string_view text) { return parsed(json::from_json<ProjectBundle>(text)); }
Parsed<Binding> binding_from_text(std::string_view text) { return parsed(json::from_json<Binding>(text)); }

nlohmann::json binding_outcome_to_value(const BindingOutcome& outcome) { return json::to_value(outcome); }
void write_binding_outcome(const BindingOutcome& outcome, std::string& out) { json::append_json(out, outcome); }

// Looks at form only. The status and the review fields are left to decide_applicability, so a
// binding that is still only proposed can pass.
KnowledgeResult<void> validate_binding(const Binding& b) {
  // The upper bound on revision keeps it within a signed 64-bit integer. At least one proof id is
  // required, while the observations may be empty.
  bool ok = !b.scope.library && !b.scope.organization.empty() && !b.scope.project.empty() && sized(b.id, kIdMaxBytes) &&
            b.revision >= 1 && b.revision <= static_cast<std::uint64_t>(INT64_MAX) &&
            sized(b.installation_id, kIdMaxBytes) && is_hex_digest(b.installation_fingerprint) &&
            sized(b.model_id, kIdMaxBytes) && is_hex_digest(b.model_fingerprint) &&
            is_hex_digest(b.reference_fingerprint) && sized(b.configuration, kConfigurationMaxBytes) &&
            b.valid_from >= 0 && b.valid_until >= b.valid_from && !b.proof_ids.empty() &&
            b.proof_ids.size() <= kMaxProofIds && b.observations.size() <= kMaxObservations;
  if (ok) {
    // The set drops repeats, so the ids a, b, a give 2 against 3 and the binding is refused. It is
    // built only once the count is known to be within its limit.
    std::set<std::string_view> distinct(b.proof_ids.begin(), b.proof_ids.end());
    ok = distinct.size() == b.proof_ids.size();
  }
  for (const auto& id : b.proof_ids) ok = ok && sized(id, kIdMaxBytes);
  for (const Observation& o : b.observations)
    ok = ok && sized(o.fact, kFactMaxBytes) && sized(o.proof_id, kIdMaxBytes) && o.observed_at >= 0 &&
         o.valid_until >= o.observed_at;
  if (!ok) return refuse(KnowledgeError::invalid(kInvalidBindingMessage));
  return {};
}

// Hashes a positional JSON array, so the order of the fields is part of the result, and changing
// it would invalidate each stored reviewed_content. The status and review fields are left out:
// reviewed_content holds this very hash, and recording a review must not alter what was reviewed.
std::string binding_fingerprint(const Binding& b) {
  std::string out = "[";
  json::write_string(out, b.id);
  out.push_back(',');
  json::write_u64(out, b.revision);
  out.push_back(',');
  scope_to_text(b.scope, out);
  // The installation's id and fingerprint form a nested pair inside the outer array.
  out.append(",[");
  json::write_string(out, b.installation_id);
  out.push_back(',');
  json::write_string(out, b.installation_fingerprint);
  out.append("],");
  json::write_string(out, b.model_id);
  out.push_back(',');
  json::write_string(out, b.model_fingerprint);
  out.push_back(',');
  json::write_string(out, b.reference_fingerprint);
  out.push_back(',');
  json::write_string(out, b.configuration);
  out.push_back(',');
  json::write_i64(out, b.valid_from);
  out.push_back(',');
  json::write_i64(out, b.valid_until);
  out.push_back(',');
  // Proof ids are written in their given order, so reordering them changes the fingerprint even
  // though the set of proofs is the same.
  json::append_json(out, b.proof_ids);
  out.push_back(',');
  json::append_json(out, b.observations);
  out.push_back(']');
  return qv::sha256_hex(out);
}

// A proof cited both by the binding and by an observation counts once, which the size comparisons
// in decide_applicability and check_project_bundle depend on.
std::set<std::string> binding_proof_ids(const Binding& b) {
  std::set<std::string> ids(b.proof_ids.begin(), b.proof_ids.end());
  for (const Observation& o : b.observations) ids.insert(o.proof_id);
  return ids;
}

// Returns a value only if every rule of the model has an admitted library assertion; the first gap
// gives nullopt. The hash covers the model's fingerprint and, in rule order, each assertion's id,
// content fingerprint and reviewed proofs, so a change in any of them shows up as a different
// reference.
std::optional<std::string> reference_fingerprint(const Model& model, const AssertionMap& assertions,
                                                 const ProofTable& proofs, const ScopeFilter& filter,
                                                 FingerprintCache* cache) {
  if (!model.scope.library || !filter.library || !validate_model_rules(model)) return std::nullopt;
  const std::string model_fp = model_fingerprint(model);
  std::string out = "[";
  json::write_string(out, model_fp);
  out.append(",[");
  bool first = true;
  for (const Rule& rule : model.rules) {
    auto it = assertions.find(rule.assertion_id);
    if (it == assertions.end()) return std::nullopt;
    const Assertion& a = it->second;
    // The assertion must carry the fingerprint of this exact rule in this exact model, so one
    // written for an earlier state of the model no longer counts. The optional is tested before it
    // is dereferenced.
    if (!a.scope.library || !a.technical_rule_sha || *a.technical_rule_sha != rule_fingerprint(rule, model_fp) ||
        !admit_assertion(a, proofs, cache))
      return std::nullopt;
    // Every proof in every set must be present and belong to the library, so a project's own proof
    // cannot support the reference.
    for (const auto& set : a.proof_sets) {
      for (const auto& id : set) {
        auto p = proofs.find(id);
        if (p == proofs.end() || !p->second.scope.library) return std::nullopt;
      }
    }
    // The comma goes before each entry except the first. A model without rules still gets a
    // fingerprint, over an empty inner list.
    if (!first) out.push_back(',');
    first = false;
    out.push_back('[');
    json::write_string(out, a.id);
    out.push_back(',');
    json::write_string(out, assertion_content_fingerprint(a));
    out.push_back(',');
    json::append_json(out, a.reviewed_proofs);
    out.push_back(']');
  }
  out.append("]]");
  return qv::sha256_hex(out);
}

// Gives a bare verdict without a reason. The order of the tests matters: the form is checked
// first, and reviewed_at is known to be present before the observation and archive dates are
// compared with it.
bool decide_applicability(const Binding& b, const Model& model, const AssertionMap& assertions,
                          const ProofTable& proofs, const ScopeFilter& filter, std::int64_t instant,
                          FingerprintCache* cache) {
  if (!validate_binding(b)) return false;
  if (!scope_allowed(filter, b.scope) || !scope_allowed(filter, model.scope) || !model.scope.library) return false;
  if (model.id != b.model_id || model_fingerprint(model) != b.model_fingerprint) return false;
  const auto reference = reference_fingerprint(model, assertions, proofs, filter, cache);
  if (!reference || *reference != b.reference_fingerprint) return false;
  if (model.configuration != b.configuration) return false;
  // Both ends are inclusive, so a period with valid_from equal to valid_until covers that single
  // instant.
  if (!(b.valid_from <= instant && instant <= b.valid_until)) return false;
  if (b.status != ReviewStatus::kValidated) return false;
  // Any edit to the hashed fields after the review makes this comparison fail, so the binding must
  // be reviewed again.
  if (!b.reviewed_content || *b.reviewed_content != binding_fingerprint(b)) return false;
  if (!b.actor || b.actor->empty() || b.actor->size() > kActorMaxBytes) return false;
  if (!b.reviewed_at || *b.reviewed_at < 0) return false;
  // A review cannot cover an observation made after it.
  for (const Observation& o : b.observations)
    if (o.observed_at > *b.reviewed_at) return false;
  const auto ids = binding_proof_ids(b);
  // Equal sizes, together with the lookup of each id below, mean that the reviewed proofs are
  // exactly the cited ones. With a and b cited but a, b and c reviewed, 2 against 3 fails here.
  if (b.reviewed_proofs.size() != ids.size()) return false;
  for (const Observation& o : b.observations)
    if (!model.facts.contains(o.fact)) return false;
  for (const auto& id : ids) {
    auto p = proofs.find(id);
    if (p == proofs.end()) return false;
    const Proof& proof = p->second;
    // The scope must equal the binding's own, so a library proof does not count as evidence about
    // the installation.
    if (!(proof.scope == b.scope) || !is_valid_proof(proof)) return false;
    // A record archived after the review cannot be what the reviewer saw.
    if (proof.record && proof.record->archived_at > *b.reviewed_at) return false;
    auto reviewed = b.reviewed_proofs.find(id);
    if (reviewed == b.reviewed_proofs.end()) return false;
    // A proof whose fingerprint differs from the one noted at review fails. The cache only changes
    // where the current fingerprint comes from.
    if (reviewed->second != (cache ? cache->of(proof) : proof_fingerprint(proof))) return false;
  }
  return true;
}

// Malformed or unreachable input is refused, but a binding that does not apply is still answered:
// the outcome then has its facts unknown and a limitation that says so.
KnowledgeResult<BindingOutcome> evaluate_applicability(const Binding& b, const Model& model, const Scenario& scenario,
                                                       const ScopeFilter& filter, const AssertionMap& assertions,
                                                       const ProofTable& proofs, const Clock& clock) {
  // Observed states may enter only through the binding, where they are reviewed along with their
  // proofs; a scenario passed here may carry hypotheses only.
  if (!scenario.observations.empty()) return refuse(KnowledgeError::invalid(kObservedStateMessage));
  if (!scope_allowed(filter, b.scope) || !scope_allowed(filter, model.scope))
    return refuse(KnowledgeError::invalid(kContextUnreachableMessage));
  // decide_applicability tests the model and the binding too, but returns just false. Checking
  // them here keeps an invalid input distinct from one that does not apply.
  if (auto ok = validate_model_rules(model); !ok) return refuse(ok.error());
  if (!validate_binding(b)) return refuse(KnowledgeError::invalid(kInvalidBindingMessage));
  const bool applicable = decide_applicability(b, model, assertions, proofs, filter, scenario.at);

  Scenario evaluated = scenario;
  if (applicable) evaluated.observations = b.observations;
  // With no assertions, no rule can be justified, so an inapplicable binding derives nothing. Both
  // choices below are const lvalues of one type, so picking one copies no map.
  static const AssertionMap kNone;
  auto outcome = evaluate_scenario(model, evaluated, b.scope, filter, applicable ? assertions : kNone, proofs,
                                   kProjectIterationLimit, clock);
  if (!outcome) return refuse(outcome.error());

  BindingOutcome out;
  out.scope = b.scope;
  out.binding_id = b.id;
  out.binding_revision = b.revision;
  out.installation_id = b.installation_id;
  out.binding_fingerprint = binding_fingerprint(b);
  out.outcome = std::move(*outcome);
  out.applicability_established = applicable;
  if (applicable) {
    out.observations = b.observations;
    // at() cannot throw here, since a positive verdict means each cited id was found in this same
    // table. Observations that share a proof give one entry.
    for (const Observation& o : b.observations) out.observation_proofs.emplace(o.proof_id, proofs.at(o.proof_id));
    for (const auto& id : b.proof_ids) out.applicability_proofs.push_back(proofs.at(id));
    out.limitations.emplace_back(kLimitApplicable);
  } else {
    // The fact names stay in the answer but every state is reset, whatever the run had put there.
    for (auto& [fact, truth] : out.outcome.facts) truth = Truth::kUnknown;
    out.outcome.trace.clear();
    out.limitations.emplace_back(kLimitNotApplicable);
  }
  return out;
}

// Stops at the first failure. The corpus comes first, as the header's versions and dates are
// compared with it; the proofs come before the bindings that cite them.
KnowledgeResult<void> check_project_bundle(const ProjectBundle& bundle, const CorpusBundle& corpus) {
  if (auto ok = validate_knowledge_bundle(corpus); !ok) return refuse(ok.error());
  // The bundle must be issued no earlier than the corpus and expire no later. The span is
  // subtracted as unsigned because a signed difference could overflow; the test before it ensures
  // that expires_at is the larger, so the result is exact: from -5 to 10 gives 15.
  const bool header = bundle.kind == kProjectKind && bundle.schema == 1 && bundle.version != 0 &&
                      bundle.reference_version == corpus.version && bundle.corpus_version == corpus.corpus_version &&
                      bundle.issued_at >= corpus.issued_at && bundle.issued_at < bundle.expires_at &&
                      static_cast<std::uint64_t>(bundle.expires_at) - static_cast<std::uint64_t>(bundle.issued_at) <=
                          static_cast<std::uint64_t>(kProjectMaxValiditySeconds) &&
                      bundle.expires_at <= corpus.expires_at && bundle.bindings.size() <= kMaxBindings &&
                      bundle.proofs.size() <= kMaxProjectProofs;
  if (!header) return refuse(KnowledgeError::invalid(kIncompatibleBundleMessage));
  if (bundle.scope.library) return refuse(KnowledgeError::invalid(kProjectScopeRequiredMessage));
  if (!sized(bundle.scope.organization, kIdMaxBytes) || !sized(bundle.scope.project, kIdMaxBytes))
    return refuse(KnowledgeError::invalid(kInvalidPerimeterMessage));

  const ScopeFilter filter = ScopeFilter::library_and_project(bundle.scope.organization, bundle.scope.project);
  // A copy, because the project's proofs are added to it. The applicability check needs library
  // and project proofs in one table.
  ProofTable table = corpus.proofs;
  for (const auto& [key, proof] : bundle.proofs) {
    if (auto ok = is_valid_proof(proof); !ok) return refuse(ok.error());
    // The map key must match the proof's own id, and an id already in the corpus is refused, so a
    // project proof cannot stand in for a library one.
    if (key != proof.id || !(proof.scope == bundle.scope) || table.contains(proof.id))
      return refuse(KnowledgeError::invalid(kForeignProofMessage));
    table.emplace(proof.id, proof);
  }
  // The library proofs of the reference fingerprints are hashed once for the whole check.
  FingerprintCache fingerprints;
  std::set<std::string> used;
  for (const auto& [key, binding] : bundle.bindings) {
    const Model* model = nullptr;
    for (const Model& m : corpus.models) {
      if (m.id == binding.model_id) {
        model = &m;
        break;
      }
    }
    if (!model) return refuse(KnowledgeError::invalid(kMissingModelMessage));
    // Applicability is judged at the start of the binding's own period, not at the issue date, so
    // a binding that takes effect later can already be published. The review must not be later
    // than the issue of the bundle.
    if (key != binding.id || !(binding.scope == bundle.scope) || !binding.reviewed_at ||
        *binding.reviewed_at > bundle.issued_at ||
        !decide_applicability(binding, *model, corpus.assertions, table, filter, binding.valid_from, &fingerprints))
      return refuse(KnowledgeError::invalid(kUnreviewedBindingMessage));
    used.merge(binding_proof_ids(binding));
  }
  // Each private proof must be cited by some binding: three proofs of which two are cited give 2
  // against 3, and the publication is refused.
  if (used.size() != bundle.proofs.size()) return refuse(KnowledgeError::invalid(kUnusedProofMessage));
  return {};
}

}  // namespace qv::knowledge
