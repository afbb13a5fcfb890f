#pragma once
// Valid knowledge corpora and project publications built in memory: proofs with their fingerprints
// recorded, assertions reviewed against them, models whose rules are covered by assertions carrying the
// rule fingerprints, and bindings reviewed against a corpus. Tests change one thing of a valid whole and
// see which rule refuses it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "knowledge/corpus.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/project.hpp"
#include "knowledge/proof.hpp"

namespace qv::test::knowledge {

namespace kn = qv::knowledge;

inline constexpr std::int64_t kIssuedAt = 1'780'000'000;
inline constexpr std::int64_t kExpiresAt = kIssuedAt + 2'592'000;
inline const std::string kOrganization = "org-1";
inline const std::string kProject = "11111111-1111-4111-8111-111111111111";

inline kn::Scope project_scope() { return kn::Scope::project_scope(kOrganization, kProject); }

inline kn::Proof page_proof(std::string id, std::string text, kn::Scope scope = kn::Scope::library_scope()) {
  kn::Proof p;
  p.id = std::move(id);
  p.scope = std::move(scope);
  p.file_id = "file-" + p.id;
  p.source_sha = std::string(64, 'a');
  p.document_revision = 1;
  p.edition_id = "edition-1";
  p.edition_revision = 1;
  p.extraction_revision = "extraction-1";
  p.page = 1;
  p.bounds = {0.0, 0.0, 10.0, 5.0};
  p.text = std::move(text);
  p.method = "ocr";
  return p;
}

inline kn::Entity entity(std::string id, std::string label, std::string installation = "Poste A") {
  return kn::Entity{std::move(id), std::move(installation), std::move(label), "equipment", kn::Scope::library_scope()};
}

// Records the current content and proof fingerprints as the reviewer's approval.
inline void review(kn::Assertion& a, const kn::ProofTable& proofs) {
  a.status = kn::ReviewStatus::kValidated;
  a.reviewed_content = kn::assertion_content_fingerprint(a);
  a.reviewed_proofs.clear();
  for (const auto& set : a.proof_sets)
    for (const auto& id : set)
      if (auto p = proofs.find(id); p != proofs.end()) a.reviewed_proofs[id] = kn::proof_fingerprint(p->second);
}

inline kn::Assertion assertion(std::string id, std::string source, std::string target, std::string relation,
                               std::vector<std::vector<std::string>> proof_sets) {
  kn::Assertion a;
  a.id = std::move(id);
  a.revision = 1;
  a.source = std::move(source);
  a.target = std::move(target);
  a.relation = std::move(relation);
  a.proof_sets = std::move(proof_sets);
  return a;
}

// fact0 → fact1 → … as rules r<i> justified by assertions a-<model>-<i>.
inline kn::Model chain_model(std::string id, std::size_t rules, std::string configuration = "config-A") {
  kn::Model m;
  m.id = std::move(id);
  m.revision = 1;
  m.configuration = std::move(configuration);
  for (std::size_t i = 0; i <= rules; ++i) m.facts.insert("f" + std::to_string(i));
  for (std::size_t i = 0; i < rules; ++i) {
    kn::Rule r;
    r.id = "r" + std::to_string(i);
    r.assertion_id = "a-" + m.id + "-" + std::to_string(i);
    r.when = kn::Condition::fact_of("f" + std::to_string(i));
    r.target = "f" + std::to_string(i + 1);
    r.value = true;
    m.rules.push_back(std::move(r));
  }
  return m;
}

class CorpusBuilder {
 public:
  CorpusBuilder() {
    b_.kind = "quentrovia-knowledge";
    b_.schema = 2;
    b_.library = "com.quentrovia.studio.references";
    b_.version = 3;
    b_.corpus_version = 2;
    b_.issued_at = kIssuedAt;
    b_.expires_at = kExpiresAt;
  }

  CorpusBuilder& proof(kn::Proof p) {
    std::string id = p.id;
    b_.proofs.insert_or_assign(std::move(id), std::move(p));
    return *this;
  }
  CorpusBuilder& entity(kn::Entity e) {
    std::string id = e.id;
    b_.entities.insert_or_assign(std::move(id), std::move(e));
    return *this;
  }
  // Reviewed against the proofs already added.
  CorpusBuilder& assertion(kn::Assertion a) {
    review(a, b_.proofs);
    std::string id = a.id;
    b_.assertions.insert_or_assign(std::move(id), std::move(a));
    return *this;
  }
  // The model and, for each rule, a reviewed assertion between two entities carrying the rule fingerprint,
  // backed by `proof_id` (entities and proof are added when missing).
  CorpusBuilder& model(kn::Model m, const std::string& proof_id = "p-model") {
    if (!b_.proofs.contains(proof_id)) proof(page_proof(proof_id, "Règle publiée du modèle " + m.id));
    if (!b_.entities.contains("e-model-source")) entity(test::knowledge::entity("e-model-source", "Source modèle"));
    if (!b_.entities.contains("e-model-target")) entity(test::knowledge::entity("e-model-target", "Cible modèle"));
    const std::string fp = kn::model_fingerprint(m);
    for (const kn::Rule& r : m.rules) {
      auto a = test::knowledge::assertion(r.assertion_id, "e-model-source", "e-model-target", "depends_on",
                                          {{proof_id}});
      a.technical_rule_sha = kn::rule_fingerprint(r, fp);
      assertion(std::move(a));
    }
    b_.models.push_back(std::move(m));
    return *this;
  }
  CorpusBuilder& resolution(kn::Resolution r) {
    b_.mentions.push_back(std::move(r));
    return *this;
  }

  kn::CorpusBundle& bundle() { return b_; }
  kn::CorpusBundle build() const { return b_; }

 private:
  kn::CorpusBundle b_;
};

// A reviewed resolution of the first candidate mention of a proof whose literal is `literal`.
inline kn::Resolution resolve(const kn::Proof& proof, const std::string& literal, std::string entity_id) {
  for (auto& m : kn::candidate_mentions(proof)) {
    if (m.literal != literal) continue;
    return kn::Resolution{m, 1, std::move(entity_id), kn::proof_fingerprint(proof), "relecteur", kIssuedAt};
  }
  return {};
}

// A binding reviewed against the corpus and the project proofs: applicable from valid_from to valid_until.
inline kn::Binding reviewed_binding(std::string id, const kn::Model& model, const kn::CorpusBundle& corpus,
                                    const kn::ProofTable& table, std::vector<std::string> proof_ids,
                                    std::vector<kn::Observation> observations = {},
                                    std::int64_t valid_from = kIssuedAt, std::int64_t valid_until = kExpiresAt) {
  kn::Binding b;
  b.id = std::move(id);
  b.revision = 1;
  b.scope = project_scope();
  b.installation_id = "installation-1";
  b.installation_fingerprint = std::string(64, 'b');
  b.model_id = model.id;
  b.model_fingerprint = kn::model_fingerprint(model);
  b.reference_fingerprint = kn::reference_fingerprint(model, corpus.assertions, table,
                                                      kn::ScopeFilter::library_and_project(kOrganization, kProject))
                                .value_or(std::string(64, '0'));
  b.configuration = model.configuration;
  b.valid_from = valid_from;
  b.valid_until = valid_until;
  b.proof_ids = std::move(proof_ids);
  b.observations = std::move(observations);
  b.status = kn::ReviewStatus::kValidated;
  b.reviewed_content = kn::binding_fingerprint(b);
  for (const auto& pid : kn::binding_proof_ids(b))
    if (auto p = table.find(pid); p != table.end()) b.reviewed_proofs[pid] = kn::proof_fingerprint(p->second);
  b.actor = "relecteur";
  b.reviewed_at = valid_from;
  return b;
}

// A publication of `bindings` and `proofs` for the test project, fitting the corpus's header.
inline kn::ProjectBundle project_bundle(const kn::CorpusBundle& corpus, std::vector<kn::Binding> bindings,
                                        std::vector<kn::Proof> proofs) {
  kn::ProjectBundle p;
  p.kind = "quentrovia-project-knowledge";
  p.schema = 1;
  p.scope = project_scope();
  p.version = 1;
  p.reference_version = corpus.version;
  p.corpus_version = corpus.corpus_version;
  p.issued_at = corpus.issued_at;
  p.expires_at = corpus.expires_at;
  for (auto& b : bindings) {
    std::string id = b.id;
    p.bindings.emplace(std::move(id), std::move(b));
  }
  for (auto& pr : proofs) {
    std::string id = pr.id;
    p.proofs.emplace(std::move(id), std::move(pr));
  }
  return p;
}

}  // namespace qv::test::knowledge
