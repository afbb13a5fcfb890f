#pragma once
// The OCR page cache of collected dossiers: one row per document file (its hash), page, reading step
// and way of reading, so that a stopped reading resumes without asking the OCR service again.
// Rows read another way than the current tile plan asks are deleted when the cache is loaded.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::collection {

inline constexpr std::string_view kPageStep = "page";
inline constexpr std::string_view kCoverStep = "garde";

// The engine id of a page read in `step` with `tiles` tiles of the step's tile plan.
std::string ocr_engine_id(std::string_view step, std::uint32_t tiles);

struct OcrPageRecord {
  std::string engine;
  std::uint32_t page = 0;
  std::string payload;  // compact JSON text
};

// The cached pages of one file and step that the current plan still reads the same way, by page.
// `expected_tiles` maps each page of the plan to its tile count. The caller holds the store lock:
// stale rows are deleted on the way.
Result<std::map<std::uint32_t, nlohmann::json>> load_ocr_page_cache(
    database::Connection& conn, std::string_view document_id, std::string_view source_hash, std::string_view step,
    const std::map<std::uint32_t, std::uint32_t>& expected_tiles);

// The page readings of one file (its hash) of a project's document, by page, the greatest engine first: the
// reading step only. Runs on the caller's connection.
Result<std::vector<std::tuple<std::int64_t, std::string, std::string>>> document_page_readings(
    database::Connection& conn, std::string_view project_id, std::string_view document_id,
    std::string_view source_hash);

// Deletes every cached page of a document, whatever its file; on the caller's connection.
Status delete_document_pages(database::Connection& conn, std::string_view document_id);

// Writes the records of one batch (replacing rows of the same page, step and engine), with one time for all.
Status save_ocr_page_cache(AppState& state, std::string_view project_id, std::string_view document_id,
                           std::string_view source_hash, std::string_view step,
                           const std::vector<OcrPageRecord>& records);

}  // namespace qv::commands::collection
