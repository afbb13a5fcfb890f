#pragma once
// The rules of cable-life sheets: validation, change rules and tombstone, the change summary between two
// revisions, the completeness review and the warnings about the printed forms. All pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "protocol/cable/records.hpp"

namespace qv::protocol::cable {

// None when the sheet keeps every limit, else the fixed French message of the first broken rule (or the
// cable type's own message).
std::optional<std::string_view> validate_fiche_vie_cable(const FicheVieCable& sheet);

// None, or "texte trop long" for the first of the thirteen texts over 120 characters or holding a NUL.
std::optional<std::string_view> validate_cable_settings(const CableSettings& settings);

// Rule codes of authorize_cable_change.
inline constexpr std::string_view kCableInvalid = "cable_invalid";
inline constexpr std::string_view kCableInvalidCreation = "cable_invalid_creation";
inline constexpr std::string_view kCableManagerRequired = "cable_manager_required";
inline constexpr std::string_view kCableIdentityImmutable = "cable_identity_immutable";
inline constexpr std::string_view kCableDeleted = "cable_deleted";

// None when `actor` may store `sheet` over `stored` (none for a creation), else one rule code.
std::optional<std::string_view> authorize_cable_change(const FicheVieCable& sheet, const FicheVieCable* stored,
                                                       std::string_view actor, bool is_manager);

// The error a user sees for a rule code of authorize_cable_change on `sheet`.
qv::AppError cable_rule_error(std::string_view code, const FicheVieCable& sheet);

// Valid, and reduced to its tombstone when marked deleted.
bool is_valid_cable_sheet(const FicheVieCable& sheet);

// The deleted form: name, poste, centre, state and identity kept, everything else emptied.
FicheVieCable cable_sheet_tombstone(const FicheVieCable& sheet);

// One French line per changed field, up to three per changed list, "Observations modifiées" last.
std::vector<std::string> cable_change_summary(const FicheVieCable& current, const FicheVieCable& previous);

// Kilometres, "+", metres on at least three digits; the metres are not carried (12.9996 gives 12+1000).
std::string format_pk(double km);

// The check with the greatest date text in byte order, the last one on equal dates; none when empty.
const TechnicalCheck* latest_check(const std::vector<TechnicalCheck>& checks);

// What the sheet still lacks, as fixed texts in a fixed order.
std::vector<std::string> cable_completeness_issues(const FicheVieCable& sheet);

// 100 MΩ·km (10 in service) over the length in kilometres; none without a positive finite length.
std::optional<double> admissible_insulation(const FicheVieCable& sheet);

// "{label} ({value} MΩ)" for every measured cell below `admissible`, in key order.
std::vector<std::string> matrix_cells_below_admissible(const InsulationMatrix& matrix, double admissible);

// What does not add up on the sheet and what its printed forms cannot hold.
std::vector<std::string> cable_sheet_warnings(const FicheVieCable& sheet);

}  // namespace qv::protocol::cable
