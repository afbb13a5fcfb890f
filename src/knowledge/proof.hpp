#pragma once
// Proofs: a quoted text anchored to a place that can be checked again, either a rectangle on a page of
// a library document or a field of a frozen project record version (method "record", with a
// RecordLocator). `is_valid_proof` is the one rule every consumer applies before trusting a proof, and
// `proof_fingerprint` proves that a proof is byte for byte the one a reviewer approved.
//
//   auto proof = proof_from_value(passage["proof"]);   // the reader's message on a bad shape
//   if (proof && is_valid_proof(*proof)) …
//
// Readers take JSON text (positions in the messages) or an already parsed value; both accept the object
// and the array form. Writers give a generic value (keys print in ascending byte order) or compact text in
// declared order (the canonical form the fingerprints hash).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "knowledge/error.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kInvalidProofMessage = "preuve invalide";

// Whose knowledge a thing is: the shared library, or one project of one organisation.
struct Scope {
  bool library = true;
  std::string organization;  // project scope only
  std::string project;       // project scope only

  static Scope library_scope() { return {}; }
  static Scope project_scope(std::string organization, std::string project) {
    return {false, std::move(organization), std::move(project)};
  }
  // Both the library, or both the same project of the same organisation (bytes compared).
  bool operator==(const Scope&) const = default;
};

// The scopes a caller may read: the library or not, and a set of (organisation, project) pairs.
struct ScopeFilter {
  std::set<std::pair<std::string, std::string>> projects;
  bool library = false;

  static ScopeFilter library_only() { return {{}, true}; }
  static ScopeFilter library_and_project(std::string organization, std::string project) {
    ScopeFilter f{{}, true};
    f.projects.emplace(std::move(organization), std::move(project));
    return f;
  }
};

bool scope_allowed(const ScopeFilter& filter, const Scope& scope);

// The place inside a frozen record version that a record proof quotes.
struct RecordLocator {
  std::string version_id;
  std::string field;  // JSON-pointer path beginning with "/", without the part suffix
  std::uint32_t part = 0;
  std::int64_t archived_at = 0;  // Unix seconds of the version's creation
  bool operator==(const RecordLocator&) const = default;
  static constexpr auto json_record();
};

struct Proof {
  std::string id;
  Scope scope;
  std::string file_id;
  std::string source_sha;
  std::int64_t document_revision = 0;
  std::string edition_id;
  std::int64_t edition_revision = 0;
  std::string extraction_revision;
  std::uint32_t page = 0;
  std::array<double, 4> bounds{};
  std::string text;
  std::string method;
  std::optional<RecordLocator> record;
  bool operator==(const Proof&) const = default;
  static constexpr auto json_record();
};

// Proofs by identifier, iterated in ascending byte order.
using ProofTable = std::map<std::string, Proof>;

// Success, or the single refusal "preuve invalide" whatever rule failed.
KnowledgeResult<void> is_valid_proof(const Proof& proof);

// SHA-256 (64 lower-case hexadecimal digits) of the canonical compact text of the proof.
std::string proof_fingerprint(const Proof& proof);

// Readers. A failure is the JSON reader's message (with " at line L column C" for text).
Parsed<Scope> scope_from_text(std::string_view text);
Parsed<RecordLocator> record_locator_from_text(std::string_view text);
Parsed<Proof> proof_from_text(std::string_view text);
Parsed<Scope> scope_from_value(const nlohmann::json& value);
Parsed<RecordLocator> record_locator_from_value(const nlohmann::json& value);
Parsed<Proof> proof_from_value(const nlohmann::json& value);

// Generic values ("record" only when present).
nlohmann::json scope_to_json(const Scope& scope);
nlohmann::json record_locator_to_json(const RecordLocator& locator);
nlohmann::json proof_to_json(const Proof& proof);
// Compact text in declared key order, appended to `out`.
void scope_to_text(const Scope& scope, std::string& out);
void record_locator_to_text(const RecordLocator& locator, std::string& out);
void proof_to_text(const Proof& proof, std::string& out);

// Whether a text is exactly 64 hexadecimal digits (either case).
bool is_hex_digest(std::string_view text);

}  // namespace qv::knowledge
