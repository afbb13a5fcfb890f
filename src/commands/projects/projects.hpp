#pragma once
// Projects: `save_project` (create, or change under the optimistic revision, with its audit row and its
// replication snapshot in one transaction) and `list_projects` (every reachable project with its counters,
// the account's role and the validity alerts of its documents, and each project held back by the time alone with
// the gate's refusal).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/projects/details.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"
#include "domain/clock.hpp"
#include "app/app_state.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::projects {

inline constexpr std::string_view kNameNumberMessage = "Renseignez le nom et le numéro du projet.";
inline constexpr std::string_view kBadStatusMessage = "Statut de chantier invalide.";
inline constexpr std::string_view kUnknownCompanyMessage = "Entreprise introuvable.";
inline constexpr std::string_view kStaleProjectMessage = "Le chantier a changé. Rechargez-le avant de modifier.";

inline constexpr std::size_t kProjectNameMaxBytes = 200;
inline constexpr std::size_t kProjectNumberMaxBytes = 100;
// A validity date this many days ahead, or fewer, raises an alert.
inline constexpr std::int64_t kAlertSoonDays = 30;

// The argument `input` of `save_project`; keys it does not know are skipped.
struct ProjectInput {
  std::optional<std::string> id;
  std::optional<std::int64_t> revision;
  std::string name;
  std::string number;
  std::optional<std::string> company_id;
  std::string status;
  TextMap details;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProjectInput", UnknownKeys::kIgnore, field("id", &ProjectInput::id),
                  field("revision", &ProjectInput::revision), field("name", &ProjectInput::name),
                  field("number", &ProjectInput::number), field("companyId", &ProjectInput::company_id),
                  field("status", &ProjectInput::status), field("details", &ProjectInput::details));
  }
};

// One item of `list_projects`, written with its keys in this order.
struct ProjectSummary {
  std::optional<std::string> created_by;
  std::string id;
  std::string name;
  std::string number;
  std::optional<std::string> company_id;
  std::string status;
  TextMap details;
  std::int64_t revision = 0;
  std::int64_t sheet_count = 0;
  std::int64_t completed_count = 0;
  std::int64_t cahier_count = 0;
  std::int64_t reserve_open = 0;
  std::int64_t reserve_lifted = 0;
  std::string role;
  std::int64_t alerts_expired = 0;
  std::int64_t alerts_soon = 0;
  std::int64_t fa_open = 0;
  std::int64_t fa_total = 0;
  // Null for a project that opens; for one held back on this workstation (granted, or made here, but its
  // authorisation does not hold now), the refusal every command of the project answers.
  std::optional<std::string> refusal;
  bool operator==(const ProjectSummary&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    using S = ProjectSummary;
    return record("ProjectSummary", field("createdBy", &S::created_by), field("id", &S::id),
                  field("name", &S::name), field("number", &S::number), field("companyId", &S::company_id),
                  field("status", &S::status), field("details", &S::details), field("revision", &S::revision),
                  field("sheetCount", &S::sheet_count), field("completedCount", &S::completed_count),
                  field("cahierCount", &S::cahier_count), field("reserveOpen", &S::reserve_open),
                  field("reserveLifted", &S::reserve_lifted), field("role", &S::role),
                  field("alertsExpired", &S::alerts_expired), field("alertsSoon", &S::alerts_soon),
                  field("faOpen", &S::fa_open), field("faTotal", &S::fa_total), field("refusal", &S::refusal));
  }
};

// The figures of one project that the kinds' rows counted, each by its key (database::ProjectFigures).
using CountedFigures = std::map<std::string_view, std::int64_t>;
// Whether a key names a figure of the summary (an integer it counts, not one of the project's own columns).
bool is_project_figure(std::string_view key);
// Writes every figure of the summary from the counts, 0 for a figure no kind counted.
void set_figures(ProjectSummary& summary, const CountedFigures& figures);

struct DocumentAlerts {
  std::int64_t expired = 0;
  std::int64_t soon = 0;
};

// The sections whose documents carry validity dates (the only ones `document_alerts` counts), as an SQL list.
#define QV_ALERT_SECTIONS_SQL "'105.00','105.01'"

// The validity alerts of a project's document payloads on the calendar day `today` (days since
// 1970-01-01). Payloads that cannot be read, archived documents and unusable dates count nothing.
DocumentAlerts document_alerts(std::span<const std::string> payloads, std::int64_t today);

// The local calendar day of the clock's wall time, as days since 1970-01-01.
std::int64_t local_day(const Clock& clock);

// Whether the company may be given to the project (none for a new project): it exists and is not
// deleted, or the project already has it.
Result<bool> is_company_assignable(database::Connection& conn, std::string_view company_id,
                                   std::optional<std::string_view> project_id);

// The project's identifier (a new one on creation).
Result<std::string> save_project(AppState& state, ProjectInput input);
Result<std::vector<ProjectSummary>> list_projects(AppState& state);


}  // namespace qv::commands::projects
