/*
 * Keeps OCR answers in the document_ocr_pages table, so that a later reading of the same file can
 * take them back. Saving stores each payload under an engine id; loading works that id out again
 * from the current tile counts, returns the rows that match and deletes the others. Loading uses
 * the connection it is given, while saving takes the store itself for the length of one batch.
 */
#include "commands/collection/page_cache.hpp"

#include <tuple>

#include "domain/json/json.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"

namespace qv::commands::collection {

// Zero and one tile both give the plain id, and 2 or more give the tiled one: a page going from 2
// tiles to 6 keeps its row, one going from 1 to 2 loses it at the next load. Changing a string
// here makes the rows stored under the old one stale in the same way.
std::string ocr_engine_id(std::string_view step, std::uint32_t tiles) {
  const bool tiled = tiles >= 2;
  if (step == kCoverStep) return tiled ? "mistral-ocr-4-1/tuiles-1/garde-2" : "mistral-ocr-4-1/garde-2";
  return tiled ? "mistral-ocr-4-1/tuiles-1" : "mistral-ocr-4-1";
}

Result<std::map<std::uint32_t, nlohmann::json>> load_ocr_page_cache(
    database::Connection& conn, std::string_view document_id, std::string_view source_hash, std::string_view step,
    const std::map<std::uint32_t, std::uint32_t>& expected_tiles) {
  // All rows are read before any delete, so that the deletes never run under an open cursor.
  auto rows = conn.query_all<std::int64_t, std::string, std::string>(
      "SELECT page,engine,payload FROM document_ocr_pages WHERE document_id=?1 AND source_hash=?2 AND step=?3",
      document_id, source_hash, step);
  if (!rows) return std::unexpected(rows.error().to_app_error());
  std::map<std::uint32_t, nlohmann::json> out;
  for (auto& [page, engine, payload] : *rows) {
    // The column is read as a signed 64-bit number, so the range is checked before narrowing:
    // 4294967297 would otherwise become page 1 and be compared with its tile count.
    auto expected = page > 0 && page <= UINT32_MAX ? expected_tiles.find(static_cast<std::uint32_t>(page))
                                                   : expected_tiles.end();
    auto value = json::parse(payload);
    const bool keep =
        value && expected != expected_tiles.end() && engine == ocr_engine_id(step, expected->second);
    if (keep) {
      out[static_cast<std::uint32_t>(page)] = std::move(*value);
      continue;
    }
    // The engine is part of the condition, so that a stale row goes without taking the row of the
    // same page that was read the current way.
    auto deleted = conn.execute(
        "DELETE FROM document_ocr_pages WHERE document_id=?1 AND source_hash=?2 AND step=?3 AND page=?4 AND engine=?5",
        document_id, source_hash, step, page, engine);
    if (!deleted) return std::unexpected(deleted.error().to_app_error());
  }
  return out;
}

Result<std::vector<std::tuple<std::int64_t, std::string, std::string>>> document_page_readings(
    database::Connection& conn, std::string_view project_id, std::string_view document_id,
    std::string_view source_hash) {
  // The inner parentheses keep the commas of the template arguments from splitting the argument of
  // TRY.
  return TRY((conn.query_all<std::int64_t, std::string, std::string>(
      "SELECT page,engine,payload FROM document_ocr_pages WHERE project_id=?1 AND document_id=?2 AND "
      "source_hash=?3 AND step='page' ORDER BY page,engine DESC",
      project_id, document_id, source_hash)));
}

Status delete_document_pages(database::Connection& conn, std::string_view document_id) {
  TRY(conn.execute("DELETE FROM document_ocr_pages WHERE document_id=?1", document_id));
  return {};
}

Status save_ocr_page_cache(AppState& state, std::string_view project_id, std::string_view document_id,
                           std::string_view source_hash, std::string_view step,
                           const std::vector<OcrPageRecord>& records) {
  // The pages already read are kept whatever the session does meanwhile: they cost a platform reading each.
  auto lock = TRY(guards::hold_store_without_session(state));
  database::Connection* conn = TRY(connection_of(*lock));
  const std::string now = time::format_rfc3339(lock->clock->wall());
  for (const OcrPageRecord& r : records) {
    auto written = conn->execute(
        "INSERT OR REPLACE INTO document_ocr_pages(project_id,document_id,source_hash,page,step,engine,payload,"
        "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
        project_id, document_id, source_hash, static_cast<std::int64_t>(r.page), step, r.engine, r.payload, now);
    // The first failed write ends the batch: the records after it are not written.
    if (!written) return std::unexpected(written.error().to_app_error());
  }
  return {};
}

}  // namespace qv::commands::collection
