// Entity and assertion checks, assertion admission, proof-set choice, and the mentions a proof text admits.

#include <algorithm>
#include <limits>


#include "domain/encoding.hpp"
#include "domain/icu.hpp"
#include "domain/json/write.hpp"
#include "domain/text.hpp"
#include "knowledge/corpus.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::knowledge {
namespace {

// Decides whether reviewed knowledge may still be used, by comparing what the reviewer recorded
// with fingerprints computed from the current records. For assertions, admitted_proof_set tests
// the scope, has admit_assertion check shape, content and proofs, then takes the first proof set
// that collect_proof_set can copy whole. For mentions, scan_candidates finds the spans both for
// candidate_mentions and for is_valid_resolution, so listing and checking follow the same rules. A
// FingerprintCache passed down these calls spares hashing the same proof twice.
constexpr std::size_t kIdMaxBytes = 128;
constexpr std::size_t kLabelMaxBytes = 200;
constexpr std::size_t kRelationMaxBytes = 80;
constexpr std::size_t kMaxConditions = 40;
constexpr std::size_t kConditionMaxBytes = 2000;
constexpr std::size_t kMaxProofSets = 20;
constexpr std::size_t kMaxProofsPerSet = 20;
constexpr std::size_t kMentionMaxBytes = 64;
// Takes three bytes in UTF-8, and so counts for three against kMentionMaxBytes.
constexpr char32_t kMinusSign = 0x2212;

bool is_entity_kind(std::string_view kind) {
  return kind == "instance" || kind == "equipment" || kind == "equipmentType" || kind == "documentConcept" ||
         kind == "pedagogicalExample";
}

// Feeds the content fingerprint, so a change in these bytes, even an added space, would make
// recorded approvals stop matching.
void write_text_array(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    json::write_string(out, texts[i]);
  }
  out.push_back(']');
}

// Compares a with max − b, which cannot wrap, instead of testing the sum after the fact.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The distinct proof ids of an assertion's sets, ascending.
std::vector<std::string> distinct_proof_ids(const Assertion& a) {
  std::vector<std::string> ids;
  for (const auto& set : a.proof_sets) ids.insert(ids.end(), set.begin(), set.end());
  // std::unique drops only neighbouring duplicates, so the sort must come first. Sets [p2, p1] and
  // [p1, p3] give p1, p2, p3.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// What one run of token characters holds. all_upper is cleared by the first alphabetic character
// that is not upper-case; digits and signs leave it alone, so it has a meaning only when letters
// is above zero.
struct TokenTraits {
  std::size_t letters = 0;
  bool digit = false;
  bool all_upper = true;
};

// A mention token character: a letter, a digit, an alphabetic or numeric character, "+", "-" or "−".
bool is_token_char(char32_t c) { return c == U'+' || c == U'-' || c == kMinusSign || is_alphanumeric(c); }

}  // namespace

// Sizes are bytes, so accented letters use up a limit faster. The id must merely be non-empty,
// while label and installation need a non-blank character.
KnowledgeResult<void> check_entity(const Entity& e) {
  const bool ok = !e.id.empty() && e.id.size() <= kIdMaxBytes && text::is_non_blank(e.label) &&
                  e.label.size() <= kLabelMaxBytes && text::is_non_blank(e.installation) &&
                  e.installation.size() <= kLabelMaxBytes && is_entity_kind(e.kind);
  if (!ok) return refuse(KnowledgeError::invalid(kInvalidEntityMessage));
  return {};
}

// Judges shape alone: the status and the existence of the named proofs are left to
// admit_assertion. A documentaryReference must not carry a technical rule hash. No conditions is
// accepted, but no proof sets, or an empty one, is refused.
KnowledgeResult<void> check_assertion(const Assertion& a) {
  bool ok = !a.id.empty() && a.id.size() <= kIdMaxBytes && !a.source.empty() && !a.target.empty() &&
            text::is_non_blank(a.relation) && a.relation.size() <= kRelationMaxBytes &&
            !(a.relation == "documentaryReference" && a.technical_rule_sha) && a.conditions.size() <= kMaxConditions &&
            !a.proof_sets.empty() && a.proof_sets.size() <= kMaxProofSets;
  for (const auto& c : a.conditions) ok = ok && c.size() <= kConditionMaxBytes;
  for (const auto& set : a.proof_sets) ok = ok && !set.empty() && set.size() <= kMaxProofsPerSet;
  if (!ok) return refuse(KnowledgeError::invalid(kInvalidAssertionMessage));
  return {};
}

// Status, reviewed_proofs and reviewed_content stay out of the hash, so recording a review does
// not change the value it must match. Order counts: proof sets [a, b] and [b, a] give different
// fingerprints.
std::string assertion_content_fingerprint(const Assertion& a) {
  std::string out;
  out.push_back('[');
  json::write_string(out, a.id);
  out.push_back(',');
  json::write_u64(out, a.revision);
  out.push_back(',');
  json::write_string(out, a.source);
  out.push_back(',');
  json::write_string(out, a.target);
  out.push_back(',');
  json::write_string(out, a.relation);
  out.push_back(',');
  scope_to_text(a.scope, out);
  out.append(",[");
  for (std::size_t i = 0; i < a.proof_sets.size(); ++i) {
    if (i) out.push_back(',');
    write_text_array(out, a.proof_sets[i]);
  }
  out.append("],");
  write_text_array(out, a.conditions);
  out.push_back(',');
  // An absent hash is written as null and an empty one as "", which keeps the two apart.
  if (a.technical_rule_sha) json::write_string(out, *a.technical_rule_sha);
  else out.append("null");
  out.push_back(']');
  return qv::sha256_hex(out);
}

// Keyed by the proof's address, not its id, so a copy of a proof is hashed again. The returned
// reference survives later insertions because std::map does not move its nodes.
const std::string& FingerprintCache::of(const Proof& proof) {
  auto it = known_.find(&proof);
  if (it == known_.end()) it = known_.emplace(&proof, proof_fingerprint(proof)).first;
  return it->second;
}

// Stops at the first mismatch. An empty id list gives false, which is why admit_assertion refuses
// that case itself.
bool reviewed_proofs_differ(const std::vector<std::string>& ids, const ProofTable& proofs,
                            const std::map<std::string, std::string>& reviewed, FingerprintCache* cache) {
  for (const auto& id : ids) {
    auto p = proofs.find(id);
    if (p == proofs.end() || !is_valid_proof(p->second)) return true;
    auto r = reviewed.find(id);
    if (r == reviewed.end()) return true;
    if (cache ? r->second != cache->of(p->second) : r->second != proof_fingerprint(p->second)) return true;
  }
  return false;
}

bool admit_assertion(const Assertion& a, const ProofTable& proofs, FingerprintCache* cache) {
  if (a.status != ReviewStatus::kValidated || !check_assertion(a)) return false;
  if (!a.reviewed_content || *a.reviewed_content != assertion_content_fingerprint(a)) return false;
  const auto ids = distinct_proof_ids(a);
  // Equal counts, together with each id being found in the review, prove that both name the same
  // proofs. With ids p1, p2 and a review of p1, p2, p3, the lookups would succeed but 2 ≠ 3
  // refuses.
  if (ids.empty() || ids.size() != a.reviewed_proofs.size()) return false;
  for (const auto& set : a.proof_sets)
    if (set.empty()) return false;
  return !reviewed_proofs_differ(ids, proofs, a.reviewed_proofs, cache);
}

// One missing or hidden proof rejects the whole set. An empty set would succeed with an empty
// vector, so admitted_proof_set skips it rather than justify an assertion with nothing.
std::optional<std::vector<Proof>> collect_proof_set(const std::vector<std::string>& set, const ProofTable& proofs,
                                                    const ScopeFilter& filter) {
  std::vector<Proof> out;
  out.reserve(set.size());
  for (const auto& id : set) {
    auto p = proofs.find(id);
    if (p == proofs.end() || !scope_allowed(filter, p->second.scope)) return std::nullopt;
    out.push_back(p->second);
  }
  return out;
}

std::optional<std::vector<Proof>> admitted_proof_set(const Assertion& a, const ScopeFilter& filter,
                                                     const ProofTable& proofs, FingerprintCache* cache) {
  if (!scope_allowed(filter, a.scope) || !admit_assertion(a, proofs, cache)) return std::nullopt;
  // The order of the sets is their priority. With [[p1, p2], [p3]] and p2 hidden by the filter,
  // the answer is p3 alone, not p1.
  for (const auto& set : a.proof_sets) {
    if (set.empty()) continue;
    if (auto found = collect_proof_set(set, proofs, filter)) return found;
  }
  return std::nullopt;
}

// Repeated ids are charged each time. For sets [p1, p2] and [p1], with 100 bytes of text in p1 and
// p2 missing, the cost is 2148 + 1024 + 2148 = 5320.
std::uint64_t assertion_proof_cost(const Assertion& a, const ProofTable& proofs) {
  std::uint64_t cost = 0;
  for (const auto& set : a.proof_sets) {
    for (const auto& id : set) {
      auto p = proofs.find(id);
      cost = saturating_add(cost, p == proofs.end() ? 1024 : 2048 + static_cast<std::uint64_t>(p->second.text.size()));
    }
  }
  return cost;
}

namespace {

// Calls `fn(start, end)` for every candidate span of a proof text, in text order.
template <class Fn>
void scan_candidates(std::string_view text, Fn fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skip separators; an invalid byte separates.
    auto d = text::decode_utf8_at(text, pos);
    if (!d || !is_token_char(d->code)) {
      pos += d ? d->length : 1;
      continue;
    }
    // The run is taken whole: it is reported from start to end or dropped, and no part of it is
    // tried separately.
    const std::size_t start = pos;
    TokenTraits t;
    char32_t last = 0;
    while (pos < text.size()) {
      auto c = text::decode_utf8_at(text, pos);
      if (!c || !is_token_char(c->code)) break;
      const char32_t code = c->code;
      // Only ASCII digits set this flag; other numeric characters may belong to the run without
      // counting as a digit.
      if (code >= U'0' && code <= U'9') t.digit = true;
      const bool alphabetic = code < 0x80 ? ((code >= U'a' && code <= U'z') || (code >= U'A' && code <= U'Z'))
                                          : has_binary_property(code, UCHAR_ALPHABETIC);
      if (alphabetic) {
        ++t.letters;
        const bool upper = code < 0x80 ? (code >= U'A' && code <= U'Z')
                                       : has_binary_property(code, UCHAR_UPPERCASE);
        if (!upper) t.all_upper = false;
      }
      last = code;
      pos += c->length;
    }
    const bool ends_with_sign = last == U'+' || last == U'-' || last == kMinusSign;
    bool candidate = false;
    // Two to twelve letters qualify with a digit, a final sign or capitals throughout: "KM1",
    // "Na+" and "PLC" pass, "Motor" does not. A single letter, or more than twelve, needs the
    // digit or the sign: "K1" and "A+" pass, "A" does not. Without a letter, as in "24", nothing
    // qualifies.
    if (pos - start <= kMentionMaxBytes && t.letters >= 1) {
      if (t.letters >= 2 && t.letters <= 12) candidate = t.digit || ends_with_sign || t.all_upper;
      else candidate = t.digit || ends_with_sign;
    }
    if (candidate) fn(start, pos);
  }
}

// The offsets are part of the hash, so the same literal at two places in a proof gets two ids.
// Changing the prefix or the separators would invalidate stored mention ids.
std::string mention_id(std::string_view proof_id, std::uint64_t start, std::uint64_t end, std::string_view literal) {
  std::string joined = "mentions-1:";
  joined += proof_id;
  joined += ':';
  joined += std::to_string(start);
  joined += ':';
  joined += std::to_string(end);
  joined += ':';
  joined += literal;
  return qv::sha256_hex(joined);
}

}  // namespace

std::vector<Mention> candidate_mentions(const Proof& proof) {
  std::vector<Mention> out;
  const std::string_view text = proof.text;
  // Offsets count bytes, not characters. "Le relais KM1" yields one mention, "KM1", with start 10
  // and end 13.
  scan_candidates(text, [&](std::size_t start, std::size_t end) {
    Mention m;
    m.proof_id = proof.id;
    m.start = start;
    m.end = end;
    m.literal = std::string(text.substr(start, end - start));
    m.id = mention_id(proof.id, m.start, m.end, m.literal);
    out.push_back(std::move(m));
  });
  return out;
}

// Answers a pointer into `entities`, valid only while that entry lives; whatever the failure, the
// answer is null. A resolution without entity_id names nothing and ends here too.
const Entity* is_valid_resolution(const Resolution& r, const ScopeFilter& filter, const EntityMap& entities,
                                  const ProofTable& proofs, FingerprintCache* cache) {
  if (!r.entity_id) return nullptr;
  auto e = entities.find(*r.entity_id);
  if (e == entities.end()) return nullptr;
  auto p = proofs.find(r.mention.proof_id);
  if (p == proofs.end()) return nullptr;
  if (r.revision < 1 || r.actor.empty()) return nullptr;
  const Proof& proof = p->second;
  const Entity& entity = e->second;
  if (!scope_allowed(filter, proof.scope) || !scope_allowed(filter, entity.scope)) return nullptr;
  // Both scopes being allowed is not enough: a mention in one scope may not name an entity of
  // another.
  if (!(proof.scope == entity.scope)) return nullptr;
  if (!is_valid_proof(proof) || !check_entity(entity)) return nullptr;
  // A proof whose fingerprint has changed voids the decision, even if the literal still stands at
  // the same offsets.
  if (r.proof_fingerprint != (cache ? cache->of(proof) : proof_fingerprint(proof))) return nullptr;
  // The mention must be one of the spans the proof text admits, at the same place.
  bool found = false;
  // The scan cannot be stopped early, so `found` turns the remaining calls into no-ops. The id is
  // recomputed from the current text instead of being taken from the record.
  scan_candidates(proof.text, [&](std::size_t start, std::size_t end) {
    if (found || start != r.mention.start || end != r.mention.end) return;
    const std::string_view literal = std::string_view(proof.text).substr(start, end - start);
    found = literal == r.mention.literal && mention_id(proof.id, start, end, literal) == r.mention.id;
  });
  return found ? &entity : nullptr;
}

}  // namespace qv::knowledge
