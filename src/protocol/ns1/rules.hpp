#pragma once
// The checks of NS1 records that need no database: the structure of an extraction (import, review, repair),
// what a review may change, the coverage of a publication, and the limits of a material request.
// Each answers nothing or a Validation error with the user's sentence.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "protocol/ns1/records.hpp"

namespace qv::protocol::ns1 {

inline constexpr std::string_view kTooLargeImportMessage = "Import trop volumineux";
inline constexpr std::string_view kBadRowMessage = "Ligne source ou structure invalide";
inline constexpr std::string_view kCoverageLockedMessage = "La couverture et la légende ne peuvent pas être contournées";
inline constexpr std::string_view kEvidenceMessage = "Les preuves brutes doivent être conservées";
inline constexpr std::string_view kIncompleteReportMessage = "Rapport de couverture incomplet";
inline constexpr std::string_view kMissingBoardsMessage = "Planches, colonnes ou lignes manquantes";
inline constexpr std::string_view kUnqualifiedMessage = "Chaque ligne, exclusion et signalement doit être qualifié";
inline constexpr std::string_view kLimitsMessage =
    "Quantité attendue : entier de 1 à 100 000 ; référence d’approvisionnement sourcée";
inline constexpr std::string_view kUnwritableMessage = "Données invalides";
inline constexpr std::string_view kPolicyScopeMessage = "Qualifier le périmètre de la copie";

inline constexpr std::size_t kMaxRows = 10'000;
inline constexpr std::size_t kMaxBoards = 500;
inline constexpr std::size_t kMaxNotesBytes = 100'000;
inline constexpr std::size_t kCellsPerRow = 13;
inline constexpr std::size_t kMaxCellBytes = 20'000;

inline constexpr std::size_t kMaxLines = 1'000;
inline constexpr std::uint32_t kMaxQuantity = 100'000;
inline constexpr std::size_t kMaxDestinationBytes = 500;
inline constexpr std::size_t kMaxNoteBytes = 20'000;
inline constexpr std::uint64_t kMaxColumn = 6;
inline constexpr std::size_t kMaxReferenceBytes = 200;
inline constexpr std::size_t kMaxRequestBytes = 2'000'000;

// The cell of index `i` (from 0), or the empty text when the row holds fewer cells: stored rows installed
// from elsewhere are not all checked to hold 13.
std::string_view cell_at(const Row& row, std::size_t i);

// The structure check of an import, a review and a repair. `pages` is the source file's page count;
// `max_written_bytes` bounds the extraction written as compact text (the payload stored with the version).
Status validate_ns1_extraction(const Extraction& extraction, std::uint32_t pages, std::size_t max_written_bytes);

// A review of `stored` into `next` (both already structure-checked): the boards, the row count, `expected`,
// `notes` and `errors` unchanged; a changed row (cells, states, marks or kind) or an excluded incomplete one
// justified by its review note; the evidence of every row (key, raw, box, page, board, anomalies) kept.
Status check_review(const Extraction& stored, const Extraction& next);

// The coverage a publication needs: boards 1 to `expected` each present once without anomalies, boards from 2
// with 13 columns and as many rows as the extraction holds on them, every row qualified and none incomplete.
Status check_extraction_qualified(const Extraction& extraction);

// The limits of a request before it is saved, previewed or exported.
Status check_request_limits(const Request& request);

// The policy of an import: organisation and provenance not blank, expiry empty or a calendar date.
Status check_policy(const Policy& policy);

}  // namespace qv::protocol::ns1
