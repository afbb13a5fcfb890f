#include "commands/projects/projects.hpp"

#include <chrono>
#include <ctime>
#include <utility>

#include "cloud/outbox.hpp"
#include "commands/projects/editable.hpp"
#include "database/sql/audit.hpp"
#include "guards/project_access.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "protocol/validity.hpp"

namespace qv::projects {
namespace {

using database::Connection;


bool is_project_status(std::string_view s) {
  return s == "active" || s == "archived" || s == "completed" || s == "preparation";
}

std::optional<std::int64_t> day_of(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  auto date = time::read_calendar_date(value->get_ref<const std::string&>());
  if (!date) return std::nullopt;
  using namespace std::chrono;
  const sys_days day{year{date->year} / month{static_cast<unsigned>(date->month)} / std::chrono::day{
                         static_cast<unsigned>(date->day)}};
  return day.time_since_epoch().count();
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The elements of the array `key` of `object`; none when it is missing or not an array.
std::span<const nlohmann::json> elements(const nlohmann::json& object, const char* key) {
  const nlohmann::json* array = member(object, key);
  if (!array || !array->is_array()) return {};
  const auto& items = array->get_ref<const nlohmann::json::array_t&>();
  return {items.data(), items.size()};
}

void count_date(DocumentAlerts& alerts, std::optional<std::int64_t> day, std::int64_t today) {
  if (!day) return;
  const std::int64_t d = *day - today;
  if (d < 0) ++alerts.expired;
  else if (d <= kAlertSoonDays) ++alerts.soon;
}

// The projects with their columns and five counters, newest change first.
constexpr std::string_view kListSql =
    "SELECT p.id,p.name,p.number,p.company_id,p.status,p.details_json,p.revision,p.created_by,"
    "(SELECT count(*) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL),"
    "(SELECT count(*) FROM ite_sheets s WHERE s.project_id=p.id AND s.deleted_at IS NULL AND "
    "s.completed_at IS NOT NULL),"
    "(SELECT count(*) FROM cahiers_vt c WHERE c.project_id=p.id AND "
    "coalesce(json_type(c.payload,'$.trashedAt'),'null')='null'),"
    "(SELECT count(*) FROM cahiers_vt c,json_each(c.payload,'$.reserves') r WHERE c.project_id=p.id AND "
    "coalesce(json_type(c.payload,'$.trashedAt'),'null')='null' AND json_type(c.payload,'$.reserves')='array' AND "
    "coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')='null'),"
    "(SELECT count(*) FROM cahiers_vt c,json_each(c.payload,'$.reserves') r WHERE c.project_id=p.id AND "
    "coalesce(json_type(c.payload,'$.trashedAt'),'null')='null' AND json_type(c.payload,'$.reserves')='array' AND "
    "coalesce(CASE WHEN r.type='object' THEN json_type(r.value,'$.lift') END,'null')<>'null') "
    "FROM projects p ORDER BY p.updated_at DESC,p.id";

}  // namespace

DocumentAlerts document_alerts(std::span<const std::string> payloads, std::int64_t today) {
  DocumentAlerts alerts;
  for (const std::string& text : payloads) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) continue;
    const nlohmann::json* section = member(doc, "section");
    const nlohmann::json* archived = member(doc, "archived");
    const nlohmann::json* versions = member(doc, "versions");
    if (!section || !section->is_string()) continue;
    if (archived && !archived->is_boolean()) continue;
    if ((archived && archived->get<bool>()) || !versions || !versions->is_array() || versions->empty()) continue;
    const nlohmann::json* extract = member(versions->back(), "extract");
    if (!extract) continue;
    const auto& name = section->get_ref<const std::string&>();
    if (name == "105.01") {
      for (const auto& device : elements(*extract, "appareils")) {
        count_date(alerts, day_of(member(device, "dateValidite")), today);
      }
    } else if (name == "105.00") {
      for (const auto& habilitation : elements(*extract, "habilitations")) {
        auto suspended = day_of(member(habilitation, "suspension"));
        count_date(alerts, suspended && *suspended < today ? suspended : day_of(member(habilitation, "finValidite")),
                   today);
      }
      for (const auto& electric : elements(*extract, "electriques")) {
        count_date(alerts, day_of(member(electric, "finValidite")), today);
      }
    }
  }
  return alerts;
}

std::int64_t local_day(const Clock& clock) {
  const std::time_t seconds = static_cast<std::time_t>(clock.unix_seconds());
  std::tm local{};
  localtime_r(&seconds, &local);
  using namespace std::chrono;
  const sys_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  return day.time_since_epoch().count();
}

Result<bool> is_company_assignable(Connection& conn, std::string_view company_id,
                                   std::optional<std::string_view> project_id) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM companies WHERE id=?1 AND (deleted_at IS NULL OR "
      "EXISTS(SELECT 1 FROM projects WHERE id=?2 AND company_id=?1)))",
      company_id, project_id));
}

Result<std::string> save_project(AppState& state, ProjectInput input) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  const SessionUser& user = scope.user();
  Connection* conn = &scope.conn();
  const Clock& clock = scope.clock();

  const std::string_view name = text::trim_white_space(input.name);
  const std::string_view number = text::trim_white_space(input.number);
  if (name.empty() || number.empty() || input.name.size() > kProjectNameMaxBytes ||
      input.number.size() > kProjectNumberMaxBytes) {
    return fail(AppError::validation(kNameNumberMessage));
  }
  if (!is_project_status(input.status)) return fail(AppError::validation(kBadStatusMessage));
  TRY(check_details_map(input.details));
  if (input.company_id) {
    std::optional<std::string_view> project_id;
    if (input.id) project_id = *input.id;
    if (!TRY(is_company_assignable(*conn, *input.company_id, project_id))) {
      return fail(AppError::validation(kUnknownCompanyMessage));
    }
  }
  if (!input.id) TRY(guards::can_create_project(*conn, clock));
  const std::string now = time::format_rfc3339(clock.wall());

  auto tx = TRY(conn->transaction());
  const std::string details = TRY(text_map_to_json(input.details));
  std::string id;
  if (!input.id) {
    id = new_id();
    TRY(conn->execute(
        "INSERT INTO projects(id,name,number,company_id,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8)",
        id, name, number, input.company_id, input.status, details, user.id, now));
  } else {
    id = *input.id;
    TRY(guards::require_vt_manager(*conn, id, user, state.process));
    const std::size_t changed = TRY(conn->execute(
        "UPDATE projects SET name=?1,number=?2,company_id=?3,status=?4,details_json=?5,revision=revision+1,"
        "updated_at=?6 WHERE id=?7 AND revision=?8",
        name, number, input.company_id, input.status, details, now, id, input.revision));
    if (changed != 1) return fail(AppError::validation(kStaleProjectMessage));
  }
  TRY(database::insert_audit_event(*conn, user.id, "project_saved", "project", id, clock));
  TRY(cloud::project_snapshot(*conn, id, clock));
  TRY(tx.commit());
  return id;
}

Result<std::vector<ProjectSummary>> list_projects(AppState& state) {
  auto lock = TRY(guards::lock_store_for_write(state));
  Store& store = *lock;
  const SessionUser user = TRY(guards::require_session(store));
  Connection* conn = TRY(connection_of(store));
  const Clock& clock = state.process.clock();

  auto rows = TRY((conn->query_all<std::string, std::string, std::string, std::optional<std::string>, std::string,
                                   std::string, std::int64_t, std::optional<std::string>, std::int64_t, std::int64_t,
                                   std::int64_t, std::int64_t, std::int64_t>(kListSql)));
  std::vector<ProjectSummary> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    auto& [id, name, number, company_id, status, details_json, revision, created_by, sheets, completed, cahiers,
           open, lifted] = row;
    if (!TRY(guards::is_project_accessible(*conn, id, clock))) continue;
    const auto role = TRY(guards::project_role(*conn, id, user, state.process));
    const std::int64_t today = local_day(clock);
    const auto payloads =
        TRY(conn->query_all<std::string>("SELECT payload FROM project_documents WHERE project_id=?1", id));
    const DocumentAlerts alerts = document_alerts(payloads, today);
    auto [fa_open, fa_total] = TRY((conn->query_row<std::int64_t, std::int64_t>(
        "SELECT coalesce(sum(json_extract(payload,'$.status') IN('a_envoyer','envoyee','ar_moe')),0),"
        "coalesce(sum(json_extract(payload,'$.status')<>'annulee'),0) FROM fiches_anomalie WHERE project_id=?1",
        id)));
    ProjectSummary summary;
    summary.details = TRY(read_details_map(details_json));
    summary.created_by = std::move(created_by);
    summary.id = std::move(id);
    summary.name = std::move(name);
    summary.number = std::move(number);
    summary.company_id = std::move(company_id);
    summary.status = std::move(status);
    summary.revision = revision;
    summary.sheet_count = sheets;
    summary.completed_count = completed;
    summary.cahier_count = cahiers;
    summary.reserve_open = open;
    summary.reserve_lifted = lifted;
    summary.role = std::string(guards::project_role_name(role));
    summary.alerts_expired = alerts.expired;
    summary.alerts_soon = alerts.soon;
    summary.fa_open = fa_open;
    summary.fa_total = fa_total;
    out.push_back(std::move(summary));
  }
  return out;
}

}  // namespace qv::projects
