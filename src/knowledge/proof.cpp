/*
 * Checks proofs against the acceptance rules, hashes them, and converts scopes, record locators
 * and proofs to and from JSON. The readers and writers hand the work to the codecs in
 * records_json.hpp and turn reader results into Parsed values. The fingerprint hashes the same
 * compact text that proof_to_text writes, so a change to that text form changes the fingerprints.
 * is_valid_proof joins the page-or-record rule with checks common to both kinds.
 */
#include "knowledge/proof.hpp"

#include <cmath>

#include "domain/encoding.hpp"
#include "knowledge/records_json.hpp"

namespace qv::knowledge {
namespace {

constexpr std::size_t kRecordFileIdMaxBytes = 128;
constexpr std::size_t kRecordFieldMaxBytes = 300;
constexpr std::uint32_t kRecordPartMax = 4095;
constexpr std::size_t kProofTextMaxBytes = 8000;

// Page proofs and record proofs exclude each other: without a locator the page must be at least 1
// and the method may not be "record"; with one, page and bounds must be zero and the scope a
// project.
bool record_rule_holds(const Proof& p) {
  if (!p.record) return p.page >= 1 && p.method != "record";
  const RecordLocator& r = *p.record;
  if (p.method != "record" || p.scope.library || p.page != 0) return false;
  for (double b : p.bounds)
    if (b != 0.0) return false;
  // In a record proof, file_id doubles as the version identifier, so the two must agree byte for
  // byte.
  if (r.version_id != p.file_id || p.file_id.empty() || p.file_id.size() > kRecordFileIdMaxBytes) return false;
  // A '#' would mean that the "#part=" suffix is still attached; the part number has its own
  // member.
  if (r.field.empty() || r.field.front() != '/' || r.field.size() > kRecordFieldMaxBytes ||
      r.field.find('#') != std::string::npos)
    return false;
  return r.part <= kRecordPartMax && r.archived_at >= 0;
}

}  // namespace

bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool scope_allowed(const ScopeFilter& filter, const Scope& scope) {
  // Library and project access are independent: a filter that lists projects does not grant the
  // library unless its flag is set.
  if (scope.library) return filter.library;
  return filter.projects.contains({scope.organization, scope.project});
}

KnowledgeResult<void> is_valid_proof(const Proof& p) {
  bool ok = record_rule_holds(p) && !p.id.empty() && !p.file_id.empty() && !p.edition_id.empty() &&
            !p.extraction_revision.empty() && is_hex_digest(p.source_sha) && p.edition_revision >= 1 &&
            p.document_revision >= 1 && p.text.size() <= kProofTextMaxBytes;
  // Negative zero compares equal to zero and is accepted.
  for (double b : p.bounds) ok = ok && std::isfinite(b) && b >= 0.0;
  // Equality passes, which the all-zero bounds of a record proof need.
  ok = ok && p.bounds[0] <= p.bounds[2] && p.bounds[1] <= p.bounds[3];
  ok = ok && (p.method == "ocr" || p.method == "schematic" || p.method == "native" || p.method == "manual" ||
              p.method == "record");
  if (!ok) return refuse(KnowledgeError::invalid(kInvalidProofMessage));
  return {};
}

std::string proof_fingerprint(const Proof& proof) {
  std::string text;
  // The 512 is only a hint for the members around the text; a longer proof still grows the string.
  text.reserve(proof.text.size() + 512);
  proof_to_text(proof, text);
  return qv::sha256_hex(text);
}

Parsed<Scope> scope_from_text(std::string_view text) { return parsed(json::from_json<Scope>(text)); }
Parsed<RecordLocator> record_locator_from_text(std::string_view text) {
  return parsed(json::from_json<RecordLocator>(text));
}
Parsed<Proof> proof_from_text(std::string_view text) { return parsed(json::from_json<Proof>(text)); }
Parsed<Scope> scope_from_value(const nlohmann::json& value) { return parsed(json::from_value_ref<Scope>(value)); }
Parsed<RecordLocator> record_locator_from_value(const nlohmann::json& value) {
  return parsed(json::from_value_ref<RecordLocator>(value));
}
Parsed<Proof> proof_from_value(const nlohmann::json& value) { return parsed(json::from_value_ref<Proof>(value)); }

nlohmann::json scope_to_json(const Scope& scope) { return json::to_value(scope); }
nlohmann::json record_locator_to_json(const RecordLocator& locator) { return json::to_value(locator); }
nlohmann::json proof_to_json(const Proof& proof) { return json::to_value(proof); }
void scope_to_text(const Scope& scope, std::string& out) { json::append_json(out, scope); }
void record_locator_to_text(const RecordLocator& locator, std::string& out) { json::append_json(out, locator); }
void proof_to_text(const Proof& proof, std::string& out) { json::append_json(out, proof); }

}  // namespace qv::knowledge
