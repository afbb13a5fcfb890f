#pragma once
// The platform's OCR of collected pages: pages grouped into batches of at most 8 tiles, each batch sent as a
// sub-PDF to "/v1/management/ocr" with up to 4 attempts (3, 10 and 30 s apart), a batch that keeps failing
// for a passing reason read again page by page, and the French reason of every refusal.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "cloud/ocr_context.hpp"
#include "commands/collection/pdf_pages.hpp"
#include "platform/http_client.hpp"
#include "platform/peers.hpp"

namespace qv::commands::collection {

inline constexpr std::string_view kOcrPath = qv::cloud::kOcrPath;
inline constexpr std::uint64_t kOcrAnswerLimit = qv::cloud::kOcrAnswerLimit;
inline constexpr std::size_t kMaxBatchTiles = 8;

struct OcrBatchError {
  std::string message;
  std::optional<std::uint16_t> status;  // only when the platform answered outside 200 to 299
  bool definitive = false;              // another attempt cannot succeed
  bool operator==(const OcrBatchError&) const = default;
};
template <class T>
using OcrResult = std::expected<T, OcrBatchError>;

struct OcrReason {
  std::string reason;
  bool definitive = false;
};
// The reason of a refused request: its code when the table knows it, else its status.
OcrReason ocr_error_message(std::uint16_t status, std::optional<std::string_view> code);

// What one reading shares with its requests, and the seams of the exchange (tests give their own).
using CollectionContext = qv::cloud::OcrContext;

// The answer as a JSON value, or the failure of the last attempt.
OcrResult<nlohmann::json> send_ocr_batch(const CollectionContext& ctx, std::string_view kind, std::string_view name,
                                         std::string_view mime, std::string_view file);

using Batch = std::vector<std::uint32_t>;
std::vector<Batch> group_pages_into_batches(const std::vector<std::pair<std::uint32_t, std::size_t>>& pages);

using TilePlan = std::map<std::uint32_t, std::vector<Rect>>;
// The page values {"tiles", "markdown"} of a batch, in page order.
OcrResult<std::vector<std::pair<std::uint32_t, nlohmann::json>>> ocr_page_batch(const CollectionContext& ctx,
                                                                                const Batch& batch,
                                                                                const TilePlan& plan,
                                                                                const LoadedPdf& pdf);

struct PageBatchOutcome {
  std::vector<std::pair<std::uint32_t, nlohmann::json>> pages;
  std::vector<std::pair<std::uint32_t, OcrBatchError>> failures;
  std::optional<OcrBatchError> error;  // the last failure met
};
PageBatchOutcome run_page_batch(const CollectionContext& ctx, const Batch& batch, const TilePlan& plan,
                                const LoadedPdf& pdf);

// The whole answer for one cover page read with the profile "garde".
std::pair<std::uint32_t, OcrResult<nlohmann::json>> ocr_cover_batch(const CollectionContext& ctx,
                                                                    std::uint32_t page, const TilePlan& plan,
                                                                    const LoadedPdf& pdf);

}  // namespace qv::commands::collection
