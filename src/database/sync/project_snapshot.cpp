// The project's own operation rebuilt from its tables at the moment of queuing: the whole snapshot of the
// project, its company, sites and installations.

#include <utility>

#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"

namespace qv::database {
namespace {

// Text that does not parse as a text map ends the snapshot with the shared sync error, so no
// operation is queued with fields missing.
Result<protocol::TextMap> stored_fields(std::string_view text) {
  auto fields = json::from_json<protocol::TextMap>(text);
  if (!fields) return fail(sync_invalid_error());
  return std::move(*fields);
}

}  // namespace

// Reads the rows as they stand on `tx`, so the caller must write its own changes to the project,
// sites and installations before calling.
Status project_snapshot(Connection& tx, std::string_view project_id, const Clock& clock) {
  if (!TRY(profile_is_bound(tx))) return {};
  // The LEFT JOIN keeps a project that has no company: both company columns then come back NULL
  // and `project.company` stays unset.
  auto [name, number, status, details_json, company_id, company_name] =
      TRY((tx.query_row<std::string, std::string, std::string, std::string, std::optional<std::string>,
                        std::optional<std::string>>(
          "SELECT p.name,p.number,p.status,p.details_json,c.id,c.name FROM projects p "
          "LEFT JOIN companies c ON c.id=p.company_id WHERE p.id=?1",
          project_id)));

  protocol::Project project;
  project.name = std::move(name);
  project.number = std::move(number);
  project.status = std::move(status);
  project.details = TRY(stored_fields(details_json));
  if (company_id) {
    project.company = protocol::Company{.id = TRY(parse_sync_uuid(*company_id)), .name = company_name.value_or("")};
  }

  struct Kind {
    std::string_view name;
    std::string_view sql;
  };
  // Both queries yield the same three columns, hence the NULL parent for sites, so one loop serves
  // both. Sites come first, ahead of the installations that name them as parent; ORDER BY id gives
  // unchanged rows the same record order in each snapshot.
  static constexpr Kind kKinds[] = {
      {"site", "SELECT id,NULL,fields_json FROM sites WHERE project_id=?1 ORDER BY id"},
      {"installation", "SELECT id,site_id,fields_json FROM installations WHERE project_id=?1 ORDER BY id"},
  };
  for (const Kind& kind : kKinds) {
    auto rows = TRY((tx.query_all<std::string, std::optional<std::string>, std::string>(kind.sql, project_id)));
    for (auto& [id, parent, fields] : rows) {
      protocol::ProjectRecord record;
      record.id = TRY(parse_sync_uuid(id));
      record.kind = std::string(kind.name);
      if (parent) record.parent_id = TRY(parse_sync_uuid(*parent));
      record.fields = TRY(stored_fields(fields));
      project.records.push_back(std::move(record));
    }
  }

  protocol::Payload payload;
  payload.data = std::move(project);
  // The project is its own entity, so its id is passed twice. With no explicit predecessor, the
  // operation depends on the project's newest unresolved one.
  return enqueue_entity_operation(tx, project_id, project_id, std::move(payload), std::nullopt, std::nullopt, clock);
}

}  // namespace qv::database
