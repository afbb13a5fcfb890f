// The ITE sheet commands. Each holds the Store from its guard to its answer (calculate_ite alone lets it
// go before computing); each write is one transaction with its audit row and its queued operation.

#include "commands/ite/ite.hpp"

#include <string>

#include "commands/ite/replication.hpp"
#include "commands/local_users/store.hpp"
#include "commands/projects/records.hpp"
#include "commands/projects/store.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/window/page_script.hpp"

namespace qv::commands::ite {
namespace {

using database::Connection;

constexpr std::string_view kVersionInsertSql =
    "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
    "SELECT ?1,?2,COALESCE(MAX(version),0)+1,?3,?4,?5,?6 FROM ite_versions WHERE sheet_id=?2";

std::string now_text(const Clock& clock) { return time::format_rfc3339(clock.wall()); }

// The project's name and number and its company's name and logo, over what the page sent.
Status stamp_project(Connection& conn, IteInputs& inputs, std::string_view project_id) {
  projects::ProjectLetterhead project = TRY(projects::project_letterhead(conn, project_id));
  inputs["projectName"] = std::move(project.name);
  inputs["projectNumber"] = std::move(project.number);
  inputs["companyName"] = project.company_name.value_or("");
  inputs["companyLogo"] = project.company_logo_hash.value_or("");
  return {};
}

// Versions are removed for good only here, with the guard trigger dropped for the statement and created
// again from its own stored text inside the same transaction (a rollback restores it with the rest), so that
// the schema reads the same after a local removal.
template <class... A>
Result<std::size_t> delete_versions(Connection& tx, std::string_view sql, const A&... args) {
  const std::string trigger =
      TRY(tx.query_row<std::string>("SELECT sql FROM sqlite_master WHERE type='trigger' AND name='ite_version_no_delete'"));
  TRY(tx.execute_batch("DROP TRIGGER ite_version_no_delete;"));
  const std::size_t removed = TRY(tx.execute(sql, args...));
  TRY(tx.execute_batch(trigger));
  return removed;
}

Status freeze_version(Connection& tx, std::string_view sheet_id, std::string_view inputs_text,
                      std::string_view result_text, std::string_view user_id, std::string_view now) {
  const std::string version_id = new_id();
  TRY(tx.execute(kVersionInsertSql, version_id, sheet_id, inputs_text, result_text, user_id, now));
  return freeze_version_usages(tx, version_id, sheet_id);
}

// The removals of history refuse a bound profile before they look at the session.
Status history_kept(Connection& conn) {
  if (TRY(is_profile_bound(conn))) return fail(AppError::forbidden(kRetainedHistoryMessage));
  return {};
}

}  // namespace

Result<IteSheet> get_ite_sheet(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  return load_ite_sheet_checked(scope.conn(), id, scope.clock());
}

Result<std::vector<IteSheetSummary>> list_ite_sheets(AppState& state, std::optional<std::string> project_id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  if (project_id) TRY(guards::require_project_access(conn, *project_id, scope.clock()));
  std::vector<IteSheetSummary> out;
  TRY(conn.query("SELECT id,title,revision,updated_at,completed_at FROM ite_sheets WHERE project_id IS ?1 AND "
                 "deleted_at IS NULL ORDER BY updated_at DESC,id LIMIT 1000",
                 project_id, [&](database::Row& row) -> Status {
                   IteSheetSummary s;
                   s.id = TRY(row.get<std::string>(0));
                   s.title = TRY(row.get<std::string>(1));
                   s.revision = TRY(row.get<std::int64_t>(2));
                   s.updated_at = TRY(row.get<std::string>(3));
                   s.completed_at = TRY(row.get<std::optional<std::string>>(4));
                   out.push_back(std::move(s));
                   return {};
                 }));
  return out;
}

Result<IteVersionListing> ite_versions(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  const IteSheet sheet = TRY(load_ite_sheet_checked(conn, id, scope.clock()));
  IteVersionListing out;
  auto rows = TRY((conn.query_all<std::string, std::int64_t, database::Value, database::Value, std::string,
                                  std::optional<std::string>>(
      "SELECT id,version,input_json,result_json,created_at,created_by FROM ite_versions WHERE sheet_id=?1 ORDER BY "
      "version DESC",
      id)));
  std::vector<std::string> authors;
  for (const auto& row : rows)
    if (const auto& author = std::get<5>(row)) authors.push_back(*author);
  // Only the versions of a local account, under its user name.
  const auto usernames = TRY(local_users::usernames_of(conn, authors));
  database::UnreadableRows unreadable("ite_versions", sheet.project_id.value_or(std::string()));
  for (auto& [row_id, version, inputs, result, created_at, created_by] : rows) {
    const auto username = created_by ? usernames.find(*created_by) : usernames.end();
    if (username == usernames.end()) continue;
    auto read_inputs = read_stored_ite_inputs(database::stored_text(inputs).value_or(std::string()));
    auto read_result = read_stored_ite_result(database::stored_text(result).value_or(std::string()));
    if (!read_inputs || !read_result) {
      unreadable.add(row_id, read_inputs ? read_result.error() : read_inputs.error());
      continue;
    }
    IteVersion v;
    v.version = version;
    v.created_at = std::move(created_at);
    v.author = username->second;
    v.inputs = std::move(*read_inputs);
    v.result = std::move(*read_result);
    out.items.push_back(std::move(v));
  }
  out.unreadable = unreadable.take();
  return out;
}

Result<Calculation> calculate_ite(AppState& state, IteInputs inputs) {
  {
    auto scope = TRY(guards::enter(state, {.connection = false}));
  }
  return protocol::ite::compute_ite_calculation(inputs);
}

Result<IteSheet> save_ite_sheet(AppState& state, std::optional<std::string> id, std::optional<std::int64_t> revision,
                                IteInputs inputs, bool snapshot) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  if (user.role == Role::Reader) return fail(AppError::forbidden(kReaderSaveMessage));
  auto project_it = inputs.find("projectId");
  if (project_it == inputs.end()) return fail(AppError::validation(kNoProjectMessage));
  const std::string project_id = project_it->second;
  TRY(scope.gate(project_id, true));
  if (id) {
    IteSheet stored = TRY(load_ite_sheet_checked(conn, *id, clock));
    if (!stored.project_id || *stored.project_id != project_id) {
      return fail(AppError::validation(kOtherProjectSaveMessage));
    }
    if (stored.completed_at) return fail(AppError::validation(kCompletedMessage));
  }
  inputs.erase("interventionId");
  std::optional<std::string> installation;
  if (auto it = inputs.find("installationId"); it != inputs.end() && !it->second.empty()) {
    TRY(projects::record_kind_table(conn, "installation", it->second, project_id));
    installation = it->second;
  }
  TRY(stamp_project(conn, inputs, project_id));
  const Calculation result = TRY(protocol::ite::compute_ite_calculation(inputs));
  const std::string inputs_text = TRY(protocol::ite::inputs_to_json(inputs));
  const std::string result_text = TRY(protocol::ite::calculation_to_json(result));
  const std::string title = ite_sheet_title(inputs);
  const std::string now = now_text(clock);
  const std::string sheet_id = id ? *id : new_id();

  auto tx = TRY(conn.transaction());
  if (!id) {
    TRY(tx->execute("INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,"
                    "updated_at) VALUES(?1,?2,?3,?4,1,?5,?5,?6,?6)",
                    sheet_id, title, inputs_text, result_text, user.id, now));
  } else {
    const std::size_t changed = TRY(tx->execute(
        "UPDATE ite_sheets SET title=?1,input_json=?2,result_json=?3,revision=revision+1,updated_by=?4,updated_at=?5 "
        "WHERE id=?6 AND revision=?7",
        title, inputs_text, result_text, user.id, now, sheet_id, revision));
    if (changed != 1) return fail(AppError::validation(kChangedSaveMessage));
  }
  TRY(tx->execute("UPDATE ite_sheets SET project_id=?1,installation_id=?2,intervention_id=NULL WHERE id=?3", project_id,
                  installation, sheet_id));
  std::string_view action = !id ? "ite_created" : "ite_draft_saved";
  if (snapshot) {
    TRY(freeze_version(*tx, sheet_id, inputs_text, result_text, user.id, now));
    action = "ite_version_saved";
  }
  TRY(database::insert_audit_event(*tx, user.id, action, "ite_sheet", sheet_id, clock));
  TRY(enqueue_ite_sheet(*tx, sheet_id, snapshot, false, clock));
  // The reply is read before the commit: a committed save is never answered as a failed one.
  IteSheet saved = TRY(load_ite_sheet_checked(conn, sheet_id, clock));
  TRY(tx.commit());
  return saved;
}

Status print_ite(const ByteString& bytes) {
  if (bytes.size() < kPrintMinBytes || bytes.size() > kPrintMaxBytes || !bytes.starts_with("%PDF-")) {
    return fail(AppError::storage(kBadPrintMessage));
  }
  if (!platform::run_page_script("window.print()")) return fail(AppError::storage(kPrintDialogMessage));
  return {};
}

Status attach_ite_sheet(AppState& state, std::string id, std::int64_t revision, std::string project_id) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  IteSheet sheet = TRY(load_ite_sheet_checked(conn, id, clock));
  TRY(stamp_project(conn, sheet.inputs, project_id));
  sheet.inputs["projectId"] = project_id;
  auto tx = TRY(conn.transaction());
  const std::string now = now_text(clock);
  const std::size_t changed =
      TRY(tx->execute("UPDATE ite_sheets SET project_id=?1,revision=revision+1,updated_at=?2,updated_by=?3 WHERE id=?4 "
                      "AND revision=?5 AND project_id IS NULL",
                      project_id, now, scope.user().id, id, revision));
  if (changed != 1) return fail(AppError::validation(kAttachChangedMessage));
  const std::string inputs_text = TRY(protocol::ite::inputs_to_json(sheet.inputs));
  TRY(tx->execute("UPDATE ite_sheets SET input_json=?1 WHERE id=?2", inputs_text, id));
  TRY(database::insert_audit_event(*tx, scope.user().id, "ite_attached", "ite_sheet", id, clock));
  TRY(enqueue_ite_sheet(*tx, id, false, false, clock));
  TRY(tx.commit());
  return {};
}

Result<IteSheet> set_ite_completed(AppState& state, std::string id, std::int64_t revision, bool completed) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  IteSheet sheet = TRY(load_ite_sheet_checked(conn, id, clock));
  TRY(guards::require_editable_project(conn, sheet.project_id.value_or(""), clock));
  if (completed && (!sheet.result.issues.empty() || !sheet.result.values.json.contains("emissionTurns"))) {
    return fail(AppError::validation(kCompleteFirstMessage));
  }
  const std::string now = now_text(clock);
  auto tx = TRY(conn.transaction());
  const std::optional<std::string> completed_at = completed ? std::optional<std::string>(now) : std::nullopt;
  const std::size_t changed = TRY(tx->execute(
      "UPDATE ite_sheets SET completed_at=?1,revision=revision+1,updated_at=?2,updated_by=?3 WHERE id=?4 AND "
      "revision=?5",
      completed_at, now, scope.user().id, id, revision));
  if (changed != 1) return fail(AppError::validation(kChangedMessage));
  if (completed) {
    const std::string inputs_text = TRY(protocol::ite::inputs_to_json(sheet.inputs));
    const std::string result_text = TRY(protocol::ite::calculation_to_json(sheet.result));
    TRY(freeze_version(*tx, id, inputs_text, result_text, scope.user().id, now));
  }
  TRY(database::insert_audit_event(*tx, scope.user().id, completed ? "ite_completed" : "ite_reopened", "ite_sheet", id,
                                   clock));
  TRY(enqueue_ite_sheet(*tx, id, completed, false, clock));
  IteSheet saved = TRY(load_ite_sheet_checked(conn, id, clock));
  TRY(tx.commit());
  return saved;
}

Status delete_ite_sheet(AppState& state, std::string project_id, std::string id, std::int64_t revision) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  IteSheet sheet = TRY(load_ite_sheet_checked(conn, id, clock));
  if (!sheet.project_id || *sheet.project_id != project_id || sheet.revision != revision) {
    return fail(AppError::validation(kDeleteChangedMessage));
  }
  auto tx = TRY(conn.transaction());
  if (!TRY(is_profile_bound(*tx))) {
    TRY(delete_versions(*tx, "DELETE FROM ite_versions WHERE sheet_id=?1", id));
    TRY(tx->execute("DELETE FROM ite_sheets WHERE id=?1", id));
  } else {
    TRY(enqueue_ite_sheet(*tx, id, false, true, clock));
    TRY(tx->execute("UPDATE ite_sheets SET deleted_at=?1,revision=revision+1 WHERE id=?2", now_text(clock), id));
  }
  TRY(database::insert_audit_event(*tx, scope.user().id, "ite_sheet_deleted", "ite_sheet", id, clock));
  TRY(tx.commit());
  return {};
}

Status delete_ite_version(AppState& state, std::string project_id, std::string id, std::int64_t version) {
  auto scope = TRY(guards::enter(
      state, {.writes = true, .project = project_id, .editable = true, .before_session = &history_kept}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  IteSheet sheet = TRY(load_ite_sheet_checked(conn, id, clock));
  if (!sheet.project_id || *sheet.project_id != project_id) return fail(AppError::validation(kOtherProjectMessage));
  auto tx = TRY(conn.transaction());
  const std::size_t removed =
      TRY(delete_versions(*tx, "DELETE FROM ite_versions WHERE sheet_id=?1 AND version=?2", id, version));
  if (removed != 1) return fail(AppError::validation(kVersionGoneMessage));
  TRY(database::insert_audit_event(*tx, scope.user().id, "ite_version_deleted", "ite_sheet", id, clock));
  TRY(tx.commit());
  return {};
}

Result<std::int64_t> reset_ite_project(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(
      state, {.writes = true, .project = project_id, .editable = true, .before_session = &history_kept}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  auto tx = TRY(conn.transaction());
  TRY(delete_versions(*tx, "DELETE FROM ite_versions WHERE sheet_id IN (SELECT id FROM ite_sheets WHERE project_id=?1)",
                      project_id));
  const std::size_t removed = TRY(tx->execute("DELETE FROM ite_sheets WHERE project_id=?1", project_id));
  TRY(database::insert_audit_event(*tx, scope.user().id, "ite_project_reset", "project", project_id, clock));
  TRY(tx.commit());
  return static_cast<std::int64_t>(removed);
}

}  // namespace qv::commands::ite
