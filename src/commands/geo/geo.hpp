#pragma once
// Plan sources (PDF, PNG, JPEG and XLSX files of a project, stored once per project, digest and kind)
// and the plans drawn over them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "domain/json/json.hpp"

namespace qv::geo {

inline constexpr std::string_view kBadExtensionMessage = "Choisissez un PDF, PNG, JPEG ou XLSX.";
inline constexpr std::string_view kUnreachableFileMessage = "Fichier inaccessible.";
inline constexpr std::string_view kReadFailedMessage = "Lecture impossible.";
inline constexpr std::string_view kTooLargeMessage = "La source dépasse 100 Mo.";
inline constexpr std::string_view kContentMismatchMessage = "Le contenu ne correspond pas au format annoncé.";
inline constexpr std::string_view kNoProjectMessage = "Chantier inaccessible dans ce profil.";
inline constexpr std::string_view kNoSourceMessage = "Source inaccessible dans ce chantier.";
inline constexpr std::string_view kSourceIntegrityMessage = "L’intégrité de la source ne peut pas être confirmée.";
inline constexpr std::string_view kUnreadablePlanMessage = "Plan illisible.";

inline constexpr std::size_t kMaxSourceBytes = 100'000'000;
// A source name replicates only up to this many bytes.
inline constexpr std::size_t kMaxSourceNameBytes = 255;

// The kind admitted for an imported file's extension ("pdf", "png", "jpg", "jpeg", "xlsx", lower-cased),
// or absent.
std::optional<std::string> import_kind(std::string_view path);
// Whether the file starts as its kind announces.
bool content_matches_kind(std::string_view kind, std::span<const std::uint8_t> bytes);
// The stored name of an imported file: its last path component, "Source" when there is none or it is not
// UTF-8; NUL and "\" become "_" and the name is cut to 255 bytes on a character boundary, so that it can
// replicate.
std::string import_source_name(std::string_view path);

// Shared operations (the caller holds the Store).
Status require_project(database::Connection& conn, std::string_view project_id, const Clock& clock);
Result<std::string> store_geo_source(database::Connection& conn, std::string_view project_id, std::string_view name,
                                     std::string_view sha256, std::string_view kind,
                                     std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> read_verified_geo_source(database::Connection& conn, std::string_view project_id,
                                                           std::string_view id,
                                                           const std::optional<std::string>& expected_sha,
                                                           const Clock& clock);

// What an import answers, keys in this order.
struct GeoSourceSummary {
  std::string id;
  std::string name;
  std::string hash;
  std::string kind;
  std::uint64_t size = 0;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("GeoSourceSummary", field("id", &GeoSourceSummary::id), field("name", &GeoSourceSummary::name),
                  field("hash", &GeoSourceSummary::hash), field("kind", &GeoSourceSummary::kind),
                  field("size", &GeoSourceSummary::size));
  }
};

// Commands.
Result<GeoSourceSummary> geo_import(AppState& state, std::string project_id, std::string path);
// The stored bytes in standard Base64 (the fronts carry JSON replies only).
Result<std::string> geo_source(AppState& state, std::string project_id, std::string id,
                               std::optional<std::string> expected_sha);
Result<nlohmann::json> geo_list(AppState& state, std::string project_id);

}  // namespace qv::geo
