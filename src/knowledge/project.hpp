#pragma once
// Project model publications: for one project of one organisation, the bindings of reference models of
// the installed corpus to the project's installations, with the project's own proofs. A binding applies at
// an instant only when its model, the corpus support of that model, its period and its review still match;
// `evaluate_applicability` runs the bound model over a scenario and packs the answer in a BindingOutcome.
//
//   auto bundle = read_project_bundle(payload);
//   if (!bundle || !check_project_bundle(*bundle, corpus)) … // "Connaissances de chantier indisponibles…"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/clock.hpp"
#include "knowledge/corpus.hpp"
#include "knowledge/impact.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kInvalidBindingMessage = "liaison d’installation invalide";
inline constexpr std::string_view kObservedStateMessage =
    "État constaté sans liaison validée : utiliser une hypothèse de scénario";
inline constexpr std::string_view kContextUnreachableMessage = "contexte inaccessible";
inline constexpr std::string_view kIncompatibleBundleMessage = "paquet de chantier incompatible";
inline constexpr std::string_view kProjectScopeRequiredMessage = "périmètre de chantier requis";
inline constexpr std::string_view kInvalidPerimeterMessage = "périmètre invalide";
inline constexpr std::string_view kForeignProofMessage = "preuve d’un autre périmètre ou identité ambiguë";
inline constexpr std::string_view kMissingModelMessage = "modèle de référence absent";
inline constexpr std::string_view kUnreviewedBindingMessage = "liaison non validée ou à revalider";
inline constexpr std::string_view kUnusedProofMessage = "preuve privée sans liaison publiée";
inline constexpr std::string_view kLimitApplicable =
    "Validité limitée à la configuration, aux sources et à la date revues ; aucune autorisation d’opération.";
inline constexpr std::string_view kLimitNotApplicable =
    "Applicabilité non établie ou à revalider : vérifier configuration, période, modèle et preuves.";

struct Binding {
  std::string id;
  std::uint64_t revision = 0;
  Scope scope;
  std::string installation_id;
  std::string installation_fingerprint;
  std::string model_id;
  std::string model_fingerprint;
  std::string reference_fingerprint;
  std::string configuration;
  std::int64_t valid_from = 0;
  std::int64_t valid_until = 0;
  std::vector<std::string> proof_ids;
  std::vector<Observation> observations;
  ReviewStatus status = ReviewStatus::kProposed;
  std::optional<std::string> reviewed_content;
  std::map<std::string, std::string> reviewed_proofs;
  std::optional<std::string> actor;
  std::optional<std::int64_t> reviewed_at;
  bool operator==(const Binding&) const = default;
  static constexpr auto json_record();
};

struct ProjectBundle {
  std::string kind;
  std::uint32_t schema = 0;
  Scope scope;
  std::uint64_t version = 0;
  std::uint64_t reference_version = 0;
  std::uint64_t corpus_version = 0;
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
  std::map<std::string, Binding> bindings;
  ProofTable proofs;
  bool operator==(const ProjectBundle&) const = default;
  static constexpr auto json_record();
};

struct BindingOutcome {
  Scope scope;
  std::string binding_id;
  std::uint64_t binding_revision = 0;
  std::string installation_id;
  std::string binding_fingerprint;
  Outcome outcome;
  std::vector<Observation> observations;
  ProofTable observation_proofs;
  std::vector<Proof> applicability_proofs;
  bool applicability_established = false;
  std::vector<std::string> limitations;
  bool operator==(const BindingOutcome&) const = default;
  static constexpr auto json_record();
};

// SHA-256 of the UTF-8 bytes of a text, 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

// ---- Reading and writing -------------------------------------------------------------------------

Parsed<ProjectBundle> read_project_bundle(std::string_view text);
Parsed<Binding> binding_from_text(std::string_view text);

nlohmann::json binding_outcome_to_value(const BindingOutcome& outcome);
void write_binding_outcome(const BindingOutcome& outcome, std::string& out);

// ---- Bindings ------------------------------------------------------------------------------------

KnowledgeResult<void> validate_binding(const Binding& binding);
std::string binding_fingerprint(const Binding& binding);
// Its proofIds and the proofId of each observation, distinct, ascending.
std::set<std::string> binding_proof_ids(const Binding& binding);

// ---- Applicability -------------------------------------------------------------------------------

std::optional<std::string> reference_fingerprint(const Model& model, const AssertionMap& assertions,
                                                 const ProofTable& proofs, const ScopeFilter& filter,
                                                 FingerprintCache* cache = nullptr);
bool decide_applicability(const Binding& binding, const Model& model, const AssertionMap& assertions,
                          const ProofTable& proofs, const ScopeFilter& filter, std::int64_t instant,
                          FingerprintCache* cache = nullptr);
KnowledgeResult<BindingOutcome> evaluate_applicability(const Binding& binding, const Model& model,
                                                       const Scenario& scenario, const ScopeFilter& filter,
                                                       const AssertionMap& assertions, const ProofTable& proofs,
                                                       const Clock& clock = system_clock());

// The whole publication against the installed corpus (which is validated again first).
KnowledgeResult<void> check_project_bundle(const ProjectBundle& bundle, const CorpusBundle& corpus);

}  // namespace qv::knowledge
