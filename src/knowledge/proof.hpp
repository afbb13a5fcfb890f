#pragma once
// Proofs: a quoted text anchored to a place that can be checked again, either a rectangle on a page of
// a library document or a field of a frozen project record version (method "record", with a
// RecordLocator). `is_valid_proof` is the one rule every consumer applies before trusting a proof.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
  bool operator==(const Scope&) const = default;
};

// The place inside a frozen record version that a record proof quotes.
struct RecordLocator {
  std::string version_id;
  std::string field;  // JSON-pointer path beginning with "/", without the part suffix
  std::uint32_t part = 0;
  std::int64_t archived_at = 0;  // Unix seconds of the version's creation
  bool operator==(const RecordLocator&) const = default;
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
};

// Success, or the single refusal "preuve invalide" whatever rule failed.
KnowledgeResult<void> is_valid_proof(const Proof& proof);

// JSON values (keys print in ascending byte order); "record" only when present.
nlohmann::json scope_to_value(const Scope& scope);
nlohmann::json record_locator_to_value(const RecordLocator& locator);
nlohmann::json proof_to_value(const Proof& proof);

}  // namespace qv::knowledge
