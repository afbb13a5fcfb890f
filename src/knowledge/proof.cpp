#include "knowledge/proof.hpp"

#include <cmath>

namespace qv::knowledge {
namespace {

constexpr std::size_t kRecordFileIdMaxBytes = 128;
constexpr std::size_t kRecordFieldMaxBytes = 300;
constexpr std::uint32_t kRecordPartMax = 4095;
constexpr std::size_t kProofTextMaxBytes = 8000;

bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool record_rule_holds(const Proof& p) {
  if (!p.record) return p.page >= 1 && p.method != "record";
  const RecordLocator& r = *p.record;
  if (p.method != "record" || p.scope.library || p.page != 0) return false;
  for (double b : p.bounds)
    if (b != 0.0) return false;
  if (r.version_id != p.file_id || p.file_id.empty() || p.file_id.size() > kRecordFileIdMaxBytes) return false;
  if (r.field.empty() || r.field.front() != '/' || r.field.size() > kRecordFieldMaxBytes ||
      r.field.find('#') != std::string::npos)
    return false;
  return r.part <= kRecordPartMax && r.archived_at >= 0;
}

}  // namespace

KnowledgeResult<void> is_valid_proof(const Proof& p) {
  bool ok = record_rule_holds(p) && !p.id.empty() && !p.file_id.empty() && !p.edition_id.empty() &&
            !p.extraction_revision.empty() && is_hex_digest(p.source_sha) && p.edition_revision >= 1 &&
            p.document_revision >= 1 && p.text.size() <= kProofTextMaxBytes;
  for (double b : p.bounds) ok = ok && std::isfinite(b) && b >= 0.0;
  ok = ok && p.bounds[0] <= p.bounds[2] && p.bounds[1] <= p.bounds[3];
  ok = ok && (p.method == "ocr" || p.method == "schematic" || p.method == "native" || p.method == "manual" ||
              p.method == "record");
  if (!ok) return refuse(KnowledgeError::invalid(kInvalidProofMessage));
  return {};
}

nlohmann::json scope_to_value(const Scope& scope) {
  nlohmann::json v = nlohmann::json::object();
  if (scope.library) {
    v["kind"] = "library";
  } else {
    v["kind"] = "project";
    v["organization"] = scope.organization;
    v["project"] = scope.project;
  }
  return v;
}

nlohmann::json record_locator_to_value(const RecordLocator& r) {
  nlohmann::json v = nlohmann::json::object();
  v["versionId"] = r.version_id;
  v["field"] = r.field;
  v["part"] = r.part;
  v["archivedAt"] = r.archived_at;
  return v;
}

nlohmann::json proof_to_value(const Proof& p) {
  nlohmann::json v = nlohmann::json::object();
  v["id"] = p.id;
  v["scope"] = scope_to_value(p.scope);
  v["fileId"] = p.file_id;
  v["sourceSha"] = p.source_sha;
  v["documentRevision"] = p.document_revision;
  v["editionId"] = p.edition_id;
  v["editionRevision"] = p.edition_revision;
  v["extractionRevision"] = p.extraction_revision;
  v["page"] = p.page;
  v["bounds"] = nlohmann::json::array({p.bounds[0], p.bounds[1], p.bounds[2], p.bounds[3]});
  v["text"] = p.text;
  v["method"] = p.method;
  if (p.record) v["record"] = record_locator_to_value(*p.record);
  return v;
}

}  // namespace qv::knowledge
