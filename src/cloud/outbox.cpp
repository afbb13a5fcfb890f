/*
 * Turns local changes into rows of the sync_outbox table, each holding one operation as JSON with
 * status pending. A project snapshot gathers the project, its company, sites and installations
 * into one payload and passes it to the enqueue functions. These add the organization, a new
 * operation id, the base revision and the dependency, then hand over to insert_outbox_operation,
 * which checks size and validity before writing. On a profile without a binding row, snapshot and
 * enqueue succeed and write nothing.
 */
#include "cloud/outbox.hpp"

#include <utility>
#include <vector>

#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/time.hpp"
#include "protocol/validity.hpp"

namespace qv::cloud {
namespace {

using database::Connection;
using protocol::EntityKind;
using protocol::Payload;
using protocol::Uuid;

AppError sync_data_invalid() { return AppError::validation(kSyncDataInvalidMessage); }

Result<Uuid> uuid_of(std::string_view text) {
  auto id = Uuid::parse(text);
  if (!id) return fail(sync_data_invalid());
  return *id;
}

// The act that opens a VT book carries the book's first content and may be as large as the book.
bool is_start_act(const Payload& payload) {
  const auto* act = payload.get_if<protocol::Received>();
  return act && protocol::cahier_vt::action_as<protocol::cahier_vt::Start>(*act) != nullptr;
}

Result<protocol::TextMap> stored_text_map(std::string_view text) {
  auto map = json::from_json<protocol::TextMap>(text);
  if (!map) return fail(sync_data_invalid());
  return std::move(*map);
}

}  // namespace

Result<bool> profile_is_bound(Connection& conn) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1)"));
}

std::size_t operation_text_limit(const Payload& payload) {
  const EntityKind kind = payload.kind();
  if (kind == EntityKind::kCahierVt || kind == EntityKind::kBatteryTest || is_start_act(payload)) {
    return kHeavyOperationTextLimit;
  }
  return kOperationTextLimit;
}

Status insert_outbox_operation(Connection& tx, const protocol::Operation& operation,
                               std::optional<std::string_view> base_json, const Clock& clock) {
  const std::string text = protocol::operation_to_json(operation);
  // The limit applies to the whole serialized operation, identifiers included, and not to the
  // payload alone. An operation exactly at the limit passes.
  if (text.size() > operation_text_limit(operation.payload)) return fail(sync_data_invalid());
  if (!protocol::payload_is_valid(operation.payload)) return fail(sync_data_invalid());
  TRY(tx.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,'pending',?7)",
      operation.operation_id.to_string(), operation.entity_id.to_string(), operation.project_id.to_string(),
      operation.payload.kind_name(), text, base_json, time::format_rfc3339(clock.wall())));
  return {};
}

Status enqueue_entity_operation(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                Payload payload, std::optional<Uuid> resolves, const Clock& clock) {
  return enqueue_entity_operation_after(tx, project_id, entity_id, std::move(payload), std::nullopt, resolves, clock);
}

Status enqueue_entity_operation_after(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                      Payload payload, std::optional<Uuid> after, std::optional<Uuid> resolves,
                                      const Clock& clock) {
  auto organization = TRY(tx.query_optional<std::string>("SELECT organization_id FROM cloud_profile_binding WHERE id=1"));
  // No binding means nothing to replicate, so callers can enqueue without checking first; they get
  // success and no row.
  if (!organization) return {};

  protocol::Operation operation;
  operation.organization_id = TRY(uuid_of(*organization));
  operation.project_id = TRY(uuid_of(project_id));
  operation.entity_id = TRY(uuid_of(entity_id));
  operation.operation_id = TRY(uuid_of(new_id()));
  const std::string kind(payload.kind_name());
  // Lookups use the parsed id written back as text, the same form insert_outbox_operation stores,
  // and not the caller's spelling.
  const std::string entity = operation.entity_id.to_string();

  auto base = TRY(tx.query_optional<std::string>("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                                 kind, entity));
  // Without a stored base, base_revision keeps its default and the row gets a null base_json. A
  // base that cannot be read fails the call, so no operation is queued on an unknown revision.
  if (base) {
    auto state = protocol::state_from_json(*base);
    if (!state) return fail(sync_data_invalid());
    operation.base_revision = state->revision;
  }
  // Each change of an entity builds on its newest change the platform has not settled yet.
  auto dependency = TRY(tx.query_optional<std::string>(
      "SELECT operation_id FROM sync_outbox WHERE kind=?1 AND entity_id=?2 AND "
      "status IN('pending','blocked','conflict','quarantined','rejected') ORDER BY sequence DESC LIMIT 1",
      kind, entity));
  // An explicit predecessor wins over the entity's own newest unsettled change. Say the base is at
  // revision 7 and the entity has pending rows at sequences 10 and 12: the new operation carries
  // base revision 7 and depends on the operation of row 12, unless `after` names another one.
  if (after) {
    operation.dependency = *after;
  } else if (dependency) {
    operation.dependency = TRY(uuid_of(*dependency));
  }
  operation.resolves = resolves;
  operation.payload = std::move(payload);

  // The row keeps the very base text the revision was read from, so the two agree.
  if (base) return insert_outbox_operation(tx, operation, std::string_view(*base), clock);
  return insert_outbox_operation(tx, operation, std::nullopt, clock);
}

Status project_snapshot(Connection& tx, std::string_view project_id, const Clock& clock) {
  if (!TRY(profile_is_bound(tx))) return {};
  // The left join keeps a project that has no company: both company columns are then null and the
  // payload's company stays unset.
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
  project.details = TRY(stored_text_map(details_json));
  if (company_id) {
    project.company = protocol::Company{.id = TRY(uuid_of(*company_id)), .name = company_name.value_or("")};
  }

  struct Kind {
    std::string_view name;
    std::string_view sql;
  };
  // Sites come before installations, so a site's record precedes those naming it as parent. Sites
  // select NULL as parent to give both queries the same three columns, and ordering by id makes
  // the record order repeatable.
  static constexpr Kind kKinds[] = {
      {"site", "SELECT id,NULL,fields_json FROM sites WHERE project_id=?1 ORDER BY id"},
      {"installation", "SELECT id,site_id,fields_json FROM installations WHERE project_id=?1 ORDER BY id"},
  };
  for (const Kind& kind : kKinds) {
    auto rows = TRY((tx.query_all<std::string, std::optional<std::string>, std::string>(kind.sql, project_id)));
    for (auto& [id, parent, fields] : rows) {
      protocol::ProjectRecord record;
      record.id = TRY(uuid_of(id));
      record.kind = std::string(kind.name);
      if (parent) record.parent_id = TRY(uuid_of(*parent));
      record.fields = TRY(stored_text_map(fields));
      project.records.push_back(std::move(record));
    }
  }

  Payload payload;
  payload.data = std::move(project);
  // The project is its own entity, hence the same id twice. Successive snapshots therefore chain
  // on one another through the dependency lookup.
  return enqueue_entity_operation(tx, project_id, project_id, std::move(payload), std::nullopt, clock);
}

}  // namespace qv::cloud
