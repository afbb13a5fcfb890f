// Text read from plan pages: the workstation's own OCR of a PDF source, kept in the analysis cache so that a
// page of a file is read once, and the pages the collection reader has already read from a document version.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "commands/geo/document_services.hpp"
#include "commands/geo/geo.hpp"
#include "domain/json/json.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"

namespace qv::commands::geo {
namespace {

// A box coordinate as the float it is: its shortest decimal form, not the digits of its widening.
nlohmann::json float_number(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return static_cast<double>(v);
  return std::strtod(std::string(buf, end).c_str(), nullptr);
}

nlohmann::json local_ocr_result(const std::vector<platform::ocr::OcrTextLine>& lines) {
  nlohmann::json words = nlohmann::json::array();
  for (const auto& line : lines) {
    nlohmann::json box = nlohmann::json::array();
    for (float v : line.box) box.push_back(float_number(v));
    words.push_back({{"text", line.text}, {"box", std::move(box)}});
  }
  return {{"engine", kLocalOcrEngine}, {"words", std::move(words)}};
}

}  // namespace

std::string local_ocr_cache_key(std::string_view expected_sha, std::uint32_t page) {
  return json::to_text(nlohmann::json::array({"geo-vision-1", expected_sha, page}));
}

Result<nlohmann::json> geo_local_ocr_with(App& app, platform::ocr::OcrPlatform& platform, std::string project_id,
                                          std::string id, std::string expected_sha, std::uint32_t page) {
  const std::string key = local_ocr_cache_key(expected_sha, page);
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  std::vector<std::uint8_t> bytes;
  {
    auto scope = TRY(guards::enter(*app.state));
    database::Connection& conn = scope.conn();
    TRY(require_project(conn, project_id, scope.clock()));
    bytes = TRY(read_verified_geo_source(conn, project_id, id, expected_sha, scope.clock()));
    auto cached = TRY(conn.query_optional<std::string>(
        "SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2", project_id, key));
    // A damaged entry is read again and replaced.
    if (cached) {
      if (auto parsed = json::parse(*cached)) return std::move(*parsed);
    }
  }  // The store is free while the page is read.

  const std::uint32_t pages[] = {page};
  std::vector<platform::ocr::WindowsOcrPageResult> results;
  try {
    results = platform::ocr::windows_ocr_pdf_pages(bytes, pages, platform);
  } catch (...) {
    return fail(AppError::validation(kOcrInterruptedMessage));
  }
  if (results.empty()) return fail(AppError::validation(kUnreadablePageMessage));
  if (const auto* error = std::get_if<std::string>(&results.front().lines_or_error)) {
    return fail(AppError::validation(*error));
  }
  const auto& lines = std::get<std::vector<platform::ocr::OcrTextLine>>(results.front().lines_or_error);
  nlohmann::json result = local_ocr_result(lines);

  // A reader gets what is cached, but never causes a new entry.
  auto scope = TRY(guards::enter(*app.state, {.writes = true}));
  TRY(scope.conn().execute("INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,?2,?3)", project_id, key,
                           json::to_text(result)));
  return result;
}

Result<nlohmann::json> geo_local_ocr(App& app, std::string project_id, std::string id, std::string expected_sha,
                                     std::uint32_t page) {
  return geo_local_ocr_with(app, platform::ocr::linux_ocr_platform(), std::move(project_id), std::move(id),
                            std::move(expected_sha), page);
}

Result<nlohmann::json> geo_document_ocr(AppState& state, std::string project_id, std::string document_id,
                                        std::string version_id, std::optional<std::vector<std::uint32_t>> pages) {
  auto scope = TRY(guards::enter(state));
  database::Connection& conn = scope.conn();
  TRY(require_project(conn, project_id, scope.clock()));
  const std::string hash =
      TRY(input_document_version_hash(conn, project_id, document_id, version_id, scope.clock()));
  if (pages && pages->size() > kMaxOcrPages) return fail(AppError::validation(kTooManyOcrPagesMessage));
  const std::set<std::uint32_t> wanted = pages ? std::set<std::uint32_t>(pages->begin(), pages->end())
                                               : std::set<std::uint32_t>();
  auto rows = TRY(document_page_services().page_readings(conn, project_id, document_id, hash));
  nlohmann::json read = nlohmann::json::array();
  nlohmann::json found = nlohmann::json::object();
  std::optional<std::int64_t> last;
  for (auto& [page, engine, payload] : rows) {
    // Rows come by page, greatest engine first: that one is the page's reading.
    if (last == page) continue;
    last = page;
    read.push_back(page);
    if (page < 0 || page > 0xFFFFFFFFll || !wanted.contains(static_cast<std::uint32_t>(page))) continue;
    auto parsed = json::parse(payload);
    if (!parsed || !(parsed->is_object() || parsed->is_null())) {
      return fail(AppError::validation(kUnreadableOcrMessage));
    }
    nlohmann::json object = parsed->is_null() ? nlohmann::json::object() : std::move(*parsed);
    object["engine"] = engine;
    found[std::to_string(page)] = std::move(object);
  }
  return nlohmann::json{{"pages", std::move(found)}, {"read", std::move(read)}};
}

}  // namespace qv::commands::geo
