#pragma once
// The private documents of a project that its knowledge pages are read from: the PDF and image files that
// a live plan of the project uses as sources, and the cache keys under which their read pages are kept in
// `geo_analysis_cache`.

#include <cstdint>
#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "domain/json/json.hpp"

namespace qv::project_documents {

// The prefix of every cache key of a read page, and the "pipeline" of the answers.
inline constexpr std::string_view kPagesPipeline = "private-document-pages-1";
// Every refusal of the command but the budget and the access gate.
inline constexpr std::string_view kSourceRefusedMessage =
    "Source privée modifiée, inaccessible ou extraction incompatible. Relancez la préparation.";
inline constexpr std::string_view kCacheFullMessage =
    "Cache de recherche du chantier plein (128 Mio). Les pages déjà préparées sont conservées.";

// The JSON form of an eligible plan source, keys in this order.
struct PlanSource {
  std::string id;
  std::string name;
  std::string hash;
  std::string kind;
  std::int64_t size = 0;

  bool operator==(const PlanSource&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PlanSource", field("id", &PlanSource::id), field("name", &PlanSource::name),
                  field("hash", &PlanSource::hash), field("kind", &PlanSource::kind),
                  field("size", &PlanSource::size));
  }
};

// A PDF or image file of the project that a live plan (neither archived nor deleted) names with its id and
// its current hash. Forbidden when the project is not reachable; Validation kSourceRefusedMessage when the
// file is not such a source.
Result<PlanSource> load_plan_source(database::Connection& conn, std::string_view project_id,
                                    std::string_view source_id, const Clock& clock = system_clock());

// "private-document-pages-1:<source id>:<source hash>:<page>".
std::string ocr_page_cache_key(std::string_view source_id, std::string_view source_hash, std::uint32_t page);
// The GLOB pattern of every page of one version of a source; both parts must be checked identifiers and
// hashes (no GLOB character can reach the pattern).
std::string ocr_page_cache_pattern(std::string_view source_id, std::string_view source_hash);

}  // namespace qv::project_documents
