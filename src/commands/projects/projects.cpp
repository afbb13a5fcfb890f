#include "commands/projects/projects.hpp"

#include <chrono>
#include <ctime>
#include <map>
#include <unordered_map>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/companies/companies.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/json/member.hpp"
#include "guards/project_access.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "protocol/project.hpp"
#include "protocol/project_document.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::projects {
namespace {

using database::Connection;


// The summary's figures: its integers after the project's own columns, by their key in the list.
using FigureMember = std::int64_t ProjectSummary::*;
const std::vector<std::pair<std::string_view, FigureMember>>& summary_figures() {
  static const auto figures = [] {
    std::vector<std::pair<std::string_view, FigureMember>> out;
    constexpr auto fields = ProjectSummary::json_record().fields;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto add = [&](const auto& f) {
        if constexpr (std::is_same_v<typename std::decay_t<decltype(f)>::Member, std::int64_t>)
          if (f.name != "revision") out.emplace_back(f.name, f.member);
      };
      (add(json::field_at<I>(fields)), ...);
    }(std::make_index_sequence<decltype(fields)::size>{});
    return out;
  }();
  return figures;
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

using ::qv::json::member;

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

// The projects with their columns, newest change first.
constexpr std::string_view kListSql =
    "SELECT id,name,number,company_id,status,details_json,revision,created_by FROM projects "
    "ORDER BY updated_at DESC,id";


}  // namespace

DocumentAlerts document_alerts(std::span<const std::string> payloads, std::int64_t today) {
  DocumentAlerts alerts;
  for (const std::string& text : payloads) {
    // The stored record, read strictly; a payload that is not one is skipped.
    auto doc = qv::json::from_json<protocol::ProjectDocument>(text);
    if (!doc || doc->archived || doc->versions.empty()) continue;
    const nlohmann::json& extract = doc->versions.back().extract;
    const std::string& name = doc->section;
    if (name == "105.01") {
      for (const auto& device : elements(extract, "appareils")) {
        count_date(alerts, day_of(member(device, "dateValidite")), today);
      }
    } else if (name == "105.00") {
      for (const auto& habilitation : elements(extract, "habilitations")) {
        auto suspended = day_of(member(habilitation, "suspension"));
        count_date(alerts, suspended && *suspended < today ? suspended : day_of(member(habilitation, "finValidite")),
                   today);
      }
      for (const auto& electric : elements(extract, "electriques")) {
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
  const auto company = TRY(companies::company_heading(conn, company_id));
  if (!company) return false;
  if (!company->deleted) return true;
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM projects WHERE id=?1 AND company_id=?2)", project_id,
                                  company_id));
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
  if (!protocol::project_status(input.status)) return fail(AppError::validation(kBadStatusMessage));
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
    TRY(scope.gate(id));
    TRY(scope.require_manager());
    const std::size_t changed = TRY(conn->execute(
        "UPDATE projects SET name=?1,number=?2,company_id=?3,status=?4,details_json=?5,revision=revision+1,"
        "updated_at=?6 WHERE id=?7 AND revision=?8",
        name, number, input.company_id, input.status, details, now, id, input.revision));
    if (changed != 1) return fail(AppError::validation(kStaleProjectMessage));
  }
  TRY(database::insert_audit_event(*conn, user.id, "project_saved", "project", id, clock));
  TRY(database::project_snapshot(*conn, id, clock));
  TRY(tx.commit());
  return id;
}

bool is_project_figure(std::string_view key) {
  for (const auto& [name, member] : summary_figures())
    if (name == key) return true;
  return false;
}

void set_figures(ProjectSummary& summary, const CountedFigures& figures) {
  for (const auto& [name, member] : summary_figures()) {
    const auto found = figures.find(name);
    summary.*member = found == figures.end() ? 0 : found->second;
  }
}

Result<std::vector<ProjectSummary>> list_projects(AppState& state) {
  // The clock at fault refuses every project: they are listed held back with its words.
  auto scope = TRY(guards::enter(state, {.past_clock = true}));
  const std::optional<AppError>& clock_refusal = scope.clock_refusal();
  const SessionUser& user = scope.user();
  Connection* conn = &scope.conn();
  const Clock& clock = scope.clock();
  const std::int64_t today = local_day(clock);

  // One read transaction: one consistent view, and the file's shared lock taken once for the whole listing (a
  // deferred one: a listing never takes the write lock, which would make every writer of the file wait).
  auto tx = TRY(conn->read_transaction());
  const auto access = TRY(guards::ProjectAccessSnapshot::read(*conn, user, state.process));
  // Each replicated kind adds its own figures (database/sync/replicated_kinds.hpp).
  database::ProjectCounts counters;
  for (const database::ReplicatedKind& row : database::replicated_kinds())
    if (row.count) TRY(row.count(*conn, today, counters));

  std::vector<ProjectSummary> out;
  const database::ProjectFigures none;
  Status listed = conn->query(kListSql, [&](database::Row& row) -> Status {
    std::string id = TRY(row.get<std::string>(0));
    auto role = access.role_of(id);
    std::optional<std::string> refusal;
    if (!role) {
      // A granted (or made here) project refused only because its authorisation does not hold now is no lost
      // project: it is listed as it stands, with the words every command of the project answers. Any other is left
      // out.
      role = access.held_back_role(id);
      if (!role) return {};
      if (!clock_refusal)
        if (auto refused = TRY(guards::project_refusal(*conn, id, state.process))) refusal = refused->message();
    }
    if (clock_refusal) refusal = clock_refusal->message();
    const auto found = counters.find(id);
    const database::ProjectFigures& figures = found == counters.end() ? none : found->second;
    ProjectSummary summary;
    // A project whose stored data does not read is listed with what its columns still give and the refusal of
    // that reading, so that it cannot look deleted and the others open; a held-back project keeps the refusal
    // its commands answer first.
    bool readable = true;
    auto text = [&](int column) {
      auto value = database::stored_text(row, column);
      if (!value) readable = false;
      return value.value_or(std::string());
    };
    auto details = read_details_map(text(5));
    if (details) summary.details = std::move(*details);
    else readable = false;
    summary.created_by = row.get<std::optional<std::string>>(7).value_or(std::nullopt);
    summary.name = text(1);
    summary.number = text(2);
    summary.company_id = row.get<std::optional<std::string>>(3).value_or(std::nullopt);
    summary.status = text(4);
    auto revision = row.get<std::int64_t>(6);
    if (revision) summary.revision = *revision;
    else readable = false;
    if (!readable) {
      database::log_unreadable_row("projects", id, id);
      if (!refusal) refusal = std::string(kDetailsUnreadableMessage);
    }
    summary.id = std::move(id);
    set_figures(summary, figures);
    summary.role = std::string(guards::project_role_name(*role));
    summary.refusal = std::move(refusal);
    out.push_back(std::move(summary));
    return {};
  });
  if (!listed) return fail(std::move(listed).error());
  TRY(tx.commit());
  return out;
}

}  // namespace qv::commands::projects
