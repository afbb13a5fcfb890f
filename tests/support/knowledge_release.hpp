#pragma once
// Signed knowledge releases and project model publications for tests: the payload written as the
// publishers write it, in an envelope signed with a key made for the test, and that key put in place of the
// build's release key while the fixture lives.

#include <cstdint>
#include <memory>
#include <string>

#include "commands/knowledge/release.hpp"
#include "knowledge/records_json.hpp"
#include "support/knowledge_corpus.hpp"
#include "unit/reference_protocol/test_keys.hpp"

namespace qv::test::knowledge {

class ReleaseSigner {
 public:
  ReleaseSigner() : override_(key_.public_pem()) {}

  std::string payload(const kn::CorpusBundle& bundle) const { return qv::json::to_json(bundle); }
  std::string payload(const kn::ProjectBundle& bundle) const { return qv::json::to_json(bundle); }
  std::string envelope(std::string_view payload) const { return key_.envelope(payload); }
  std::string release(const kn::CorpusBundle& bundle) const { return envelope(payload(bundle)); }
  std::string publication(const kn::ProjectBundle& bundle) const { return envelope(payload(bundle)); }
  const reference_protocol::test::TestKey& key() const { return key_; }
  reference_protocol::ServerPublicKey public_key() const { return key_.public_key(); }

 private:
  reference_protocol::test::TestKey key_;
  commands::knowledge::TestReleaseKey override_;
};

// A corpus issued at `issued_at` for 30 days: CV12 fed by the post P1, the relay R7 depending on CV12, a
// model of two chained rules (m-1: f0 → f1 → f2), and a resolved mention of CV12.
inline kn::CorpusBundle sample_corpus(std::int64_t issued_at, std::uint64_t version = 3,
                                      std::uint64_t corpus_version = 2) {
  CorpusBuilder b;
  b.bundle().issued_at = issued_at;
  b.bundle().expires_at = issued_at + 2'592'000;
  b.bundle().version = version;
  b.bundle().corpus_version = corpus_version;
  const auto proof = page_proof("p-feed", "Le poste P1 alimente le circuit CV12");
  b.proof(proof)
      .proof(page_proof("p-dep", "Le relais R7 dépend du circuit CV12"))
      .entity(entity("e-cv12", "CV12"))
      .entity(entity("e-p1", "Poste P1"))
      .entity(entity("e-r7", "Relais R7"))
      .assertion(assertion("a-feed", "e-p1", "e-cv12", "feeds", {{"p-feed"}}))
      .assertion(assertion("a-dep", "e-r7", "e-cv12", "depends_on", {{"p-dep"}}))
      .resolution(resolve(proof, "CV12", "e-cv12"))
      .model(chain_model("m-1", 2));
  return b.build();
}

}  // namespace qv::test::knowledge
