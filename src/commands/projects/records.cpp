#include "commands/projects/records.hpp"

#include <utility>

#include "database/sync/outbox.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "guards/project_access.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"

namespace qv::commands::projects {
namespace {

using database::Connection;


// The statements of one record kind; table names never come from the caller.
struct KindTable {
  std::string_view kind;
  std::string_view table;
  std::string_view exists_sql;
  std::string_view parent_sql;  // the stored parent of a record of the project
  std::string_view list_sql;
};

constexpr KindTable kSites{
    "site",
    "sites",
    "SELECT EXISTS(SELECT 1 FROM sites WHERE id=?1 AND project_id=?2)",
    "SELECT NULL FROM sites WHERE id=?1 AND project_id=?2",
    "SELECT id,NULL,NULL,revision,fields_json FROM sites WHERE project_id=?1 ORDER BY created_at,id",
};
constexpr KindTable kInstallations{
    "installation",
    "installations",
    "SELECT EXISTS(SELECT 1 FROM installations WHERE id=?1 AND project_id=?2)",
    "SELECT site_id FROM installations WHERE id=?1 AND project_id=?2",
    "SELECT id,site_id,NULL,revision,fields_json FROM installations WHERE project_id=?1 ORDER BY created_at,id",
};

Result<const KindTable*> kind_table(std::string_view kind) {
  if (kind == kSites.kind) return &kSites;
  if (kind == kInstallations.kind) return &kInstallations;
  return fail(AppError::validation(kUnknownKindMessage));
}

}  // namespace

Status record_kind_table(Connection& conn, std::string_view kind, std::string_view record_id,
                         std::string_view project_id) {
  const KindTable* table = TRY(kind_table(kind));
  if (!TRY(conn.query_row<bool>(table->exists_sql, record_id, project_id))) {
    return fail(AppError::validation(kSameProjectMessage));
  }
  return {};
}

Result<std::string> save_project_record(AppState& state, Record input) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = input.project_id, .editable = true}));
  const SessionUser& user = scope.user();
  Connection* conn = &scope.conn();
  const Clock& clock = scope.clock();
  TRY(scope.require_manager());
  TRY(check_details_map(input.fields));
  auto name = input.fields.find("name");
  if (name == input.fields.end() || !text::is_non_blank(name->second)) return fail(AppError::validation(kDesignationMessage));
  if ((input.kind == kSites.kind && input.parent_id) || input.equipment_id) {
    return fail(AppError::validation(kIncompatibleLinkMessage));
  }
  const KindTable* table = TRY(kind_table(input.kind));
  if (input.parent_id) TRY(record_kind_table(*conn, kSites.kind, *input.parent_id, input.project_id));
  const std::string now = time::format_rfc3339(clock.wall());

  auto tx = TRY(conn->transaction());
  const std::string fields = TRY(text_map_to_json(input.fields));
  std::string id;
  if (!input.id) {
    id = new_id();
    if (table == &kSites) {
      TRY(conn->execute(
          "INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,?3,?4,?4)", id,
          input.project_id, fields, now));
    } else {
      TRY(conn->execute(
          "INSERT INTO installations(id,project_id,site_id,fields_json,created_at,updated_at) "
          "VALUES(?1,?2,?3,?4,?5,?5)",
          id, input.project_id, input.parent_id, fields, now));
    }
  } else {
    id = *input.id;
    auto stored = TRY((conn->query_optional<std::optional<std::string>>(table->parent_sql, id, input.project_id)));
    if (!stored) return fail(AppError::validation(kLinkFixedMessage));
    std::size_t changed = 0;
    if (table == &kSites) {
      if (*stored != input.parent_id) return fail(AppError::validation(kLinkFixedMessage));
      changed = TRY(conn->execute(
          "UPDATE sites SET fields_json=?1,revision=revision+1,updated_at=?2 WHERE id=?3 AND project_id=?4 AND "
          "revision=?5",
          fields, now, id, input.project_id, input.revision));
    } else {
      changed = TRY(conn->execute(
          "UPDATE installations SET site_id=?1,fields_json=?2,revision=revision+1,updated_at=?3 WHERE id=?4 AND "
          "project_id=?5 AND revision=?6",
          input.parent_id, fields, now, id, input.project_id, input.revision));
    }
    if (changed != 1) return fail(AppError::validation(kStaleRecordMessage));
  }
  TRY(database::insert_audit_event(*conn, user.id, "business_record_saved", table->table, id, clock));
  TRY(database::project_snapshot(*conn, input.project_id, clock));
  TRY(tx.commit());
  return id;
}

Result<std::vector<Record>> list_project_records(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection* conn = &scope.conn();

  std::vector<Record> out;
  for (const KindTable* table : {&kSites, &kInstallations}) {
    auto rows = TRY((conn->query_all<std::string, std::optional<std::string>, std::optional<std::string>,
                                     std::int64_t, database::Value>(table->list_sql, project_id)));
    for (auto& [id, parent, equipment, revision, fields] : rows) {
      Record record;
      // A record whose fields do not read is listed with its columns and the refusal, so that the others list
      // and it cannot look deleted.
      auto read = read_details_map(database::stored_text(fields).value_or(std::string()));
      if (read) {
        record.fields = std::move(*read);
      } else {
        database::log_unreadable_row(table->table, id, project_id);
        record.refusal = read.error().message();
      }
      record.id = std::move(id);
      record.project_id = std::string(project_id);
      record.kind = std::string(table->kind);
      record.parent_id = std::move(parent);
      record.equipment_id = std::move(equipment);
      record.revision = revision;
      out.push_back(std::move(record));
    }
  }
  return out;
}

}  // namespace qv::commands::projects
