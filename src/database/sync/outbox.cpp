/*
 * Writes, chains, withdraws and forgets the rows of `sync_outbox`, the queue of local changes, and
 * reads the accepted states in `sync_bases` beside it. A payload becomes an operation by taking
 * the accepted revision and one dependency, then passes the size and validity checks before it is
 * stored as 'pending'. `sequence` is the queue order, so "newest" means the highest one, and the
 * status decides what later queries count. Nothing here opens a transaction: functions that write
 * several rows rely on the caller's. Deletions remove receipts and conflicts before the outbox
 * rows they are found through.
 */
#include "database/sync/outbox.hpp"

#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/time.hpp"

namespace qv::database {
namespace {

using protocol::EntityKind;
using protocol::Payload;
using protocol::Uuid;

std::string_view kind_name(EntityKind kind) { return protocol::entity_kind_name(kind); }

// The first change of a record of these kinds waits for its project's work still queued (its row says so).
bool follows_project(EntityKind kind) {
  const ReplicatedKind* row = replicated_kind(kind);
  // A kind without a row in the table follows no project.
  return row && row->follows_project;
}

// Gives the condition that supersede_operations joins to its UPDATE. kOpen is the widest: it takes
// waiting, rejected, conflicting and quarantined operations alike, leaving just the accepted and
// the already superseded.
std::string_view superseded_statuses(Superseded which) {
  switch (which) {
    case Superseded::kRejected:
      return "status='rejected'";
    case Superseded::kRejectedOrConflict:
      return "status IN('rejected','conflict')";
    case Superseded::kWaiting:
      return "status IN('pending','blocked')";
    case Superseded::kOpen:
      return "status NOT IN('accepted','superseded')";
  }
  // A false condition, so a value outside the cases above updates no row.
  return "0";
}

// A list of ids bound as one JSON array, read back with json_each: one statement whatever the length.
std::string id_array(std::span<const std::string> ids) {
  return qv::json::to_text(nlohmann::json(std::vector<std::string>(ids.begin(), ids.end())));
}

// Operations of an entity that nothing waits for any more: settled, and no waiting operation depends on them.
#define QV_SETTLED_UNNEEDED                                                                                        \
  "SELECT operation_id FROM sync_outbox WHERE kind=?1 AND entity_id=?2 AND status NOT IN('pending','blocked') AND " \
  "operation_id NOT IN(SELECT json_extract(request_json,'$.dependency') FROM sync_outbox WHERE status "            \
  "IN('pending','blocked') AND json_extract(request_json,'$.dependency') IS NOT NULL)"
// Unlike the list above, this one includes a settled operation even when a waiting one still names
// it as its dependency.
#define QV_SETTLED "SELECT operation_id FROM sync_outbox WHERE kind=?1 AND entity_id=?2 AND status NOT IN('pending','blocked')"
// Takes every status, waiting operations included. In these three lists ?1 is the kind and ?2 the
// entity id.
#define QV_ENTITY_OPERATIONS "SELECT operation_id FROM sync_outbox WHERE kind=?1 AND entity_id=?2"
// Operations of `kind` whose request names a parent at a path.
#define QV_CHILD_OPERATIONS "SELECT operation_id FROM sync_outbox WHERE kind=?1 AND json_extract(request_json,?2)=?3"

// The order matters: the first two statements find their rows through the outbox, so the outbox is
// emptied third. Accepted states are matched by the project id inside their JSON. ?1 is the
// project id throughout.
constexpr Sql kProjectPurge[] = {
    "DELETE FROM sync_receipt_history WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
    "DELETE FROM sync_conflicts WHERE operation_id IN(SELECT operation_id FROM sync_outbox WHERE project_id=?1)",
    "DELETE FROM sync_outbox WHERE project_id=?1",
    "DELETE FROM sync_bases WHERE json_extract(state_json,'$.projectId')=?1",
};

}  // namespace

bool payload_is_valid(const Payload& payload) {
  const ReplicatedKind* row = replicated_kind(payload.kind());
  // A kind without a row, or whose row has no validator, counts as invalid, so
  // insert_outbox_operation refuses it instead of queuing it unchecked.
  return row && row->payload_valid && row->payload_valid(payload);
}

AppError sync_invalid_error() { return AppError::validation(kSyncDataInvalidMessage); }

Result<Uuid> parse_sync_uuid(std::string_view text) {
  auto id = Uuid::parse(text);
  if (!id) return fail(sync_invalid_error());
  return *id;
}

Result<bool> profile_is_bound(Connection& conn) {
  return TRY(profile_binding(conn)).has_value();
}

std::size_t operation_text_limit(const Payload& payload) {
  const ReplicatedKind* row = replicated_kind(payload.kind());
  // The larger limit needs a row with a `heavy` test that says yes for this payload; everything
  // else gets the ordinary limit.
  return row && row->heavy && row->heavy(payload) ? kHeavyOperationTextLimit : kOperationTextLimit;
}

Result<protocol::Operation> read_stored_operation(std::string_view text) {
  auto operation = protocol::operation_from_json(text);
  if (!operation) return fail(sync_invalid_error());
  return std::move(*operation);
}

Result<protocol::OperationEnvelope> read_stored_envelope(std::string_view text) {
  auto envelope = protocol::operation_envelope_from_json(text);
  if (!envelope) return fail(sync_invalid_error());
  return std::move(*envelope);
}

// Reads just the revision out of an accepted state; text without a readable one is refused rather
// than taken as revision 0.
Result<std::int64_t> stored_base_revision(std::string_view text) {
  auto revision = protocol::state_revision_from_json(text);
  if (!revision) return fail(sync_invalid_error());
  return *revision;
}

Status insert_outbox_operation_on_base(Connection& tx, const protocol::Operation& operation,
                                       const std::optional<std::string>& base, const Clock& clock) {
  // Turns the optional string into an optional view; the string belongs to the caller and outlives
  // the call.
  if (base) return insert_outbox_operation(tx, operation, std::string_view(*base), clock);
  return insert_outbox_operation(tx, operation, std::nullopt, clock);
}

Status insert_outbox_operation(Connection& tx, const protocol::Operation& operation,
                               std::optional<std::string_view> base_json, const Clock& clock) {
  const std::string text = protocol::operation_to_json(operation);
  // The limit applies to the bytes of the whole serialized request, not to the payload alone.
  if (text.size() > operation_text_limit(operation.payload)) return fail(sync_invalid_error());
  if (!payload_is_valid(operation.payload)) return fail(sync_invalid_error());
  TRY(tx.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
      "VALUES(?1,?2,?3,?4,?5,'pending',?6)",
      operation.operation_id.to_string(), operation.entity_id.to_string(), operation.project_id.to_string(),
      operation.payload.kind_name(), text, time::format_rfc3339(clock.wall())));
  // last_insert_rowid() ties the base to the outbox row inserted just above, so no other insert
  // may come between the two statements. An operation without a base gets no row in the second
  // table.
  if (base_json)
    TRY(tx.execute("INSERT INTO sync_outbox_bases(sequence,base_json) VALUES(last_insert_rowid(),?1)", *base_json));
  return {};
}

Status enqueue_entity_operation(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                Payload payload, std::optional<Uuid> after, std::optional<Uuid> resolves,
                                const Clock& clock) {
  // An unbound workstation gets success with nothing queued. A caller that then asks for the last
  // queued operation has to check the binding first.
  const auto binding = TRY(profile_binding(tx));
  if (!binding) return {};

  protocol::Operation operation;
  operation.organization_id = TRY(parse_sync_uuid(binding->organization_id));
  operation.project_id = TRY(parse_sync_uuid(project_id));
  operation.entity_id = TRY(parse_sync_uuid(entity_id));
  operation.operation_id = TRY(parse_sync_uuid(new_id()));
  const std::string kind(payload.kind_name());
  const std::string entity = operation.entity_id.to_string();

  auto base = TRY(tx.query_optional<std::string>("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                                 kind, entity));
  // The revision comes from the same text that is stored with the operation at the end, so the two
  // agree even if the accepted state changes later.
  if (base) operation.base_revision = TRY(stored_base_revision(*base));
  // Each change of an entity builds on its newest change the platform has not settled yet.
  auto dependency = TRY(tx.query_optional<std::string>(
      "SELECT operation_id FROM sync_outbox WHERE kind=?1 AND entity_id=?2 AND "
      "status IN('pending','blocked','conflict','quarantined','rejected') ORDER BY sequence DESC LIMIT 1",
      kind, entity));
  // The first change of a project-level record waits for its project's creation or change still queued.
  if (!dependency && follows_project(payload.kind())) dependency = TRY(waiting_project_operation(tx, project_id));
  // An operation carries a single dependency, so `after` replaces the one found above instead of
  // adding to it. Without `after`, an entity with operations 4 accepted, 7 rejected and 9
  // superseded depends on 7: accepted and superseded rows are not in the searched statuses.
  if (after) {
    operation.dependency = *after;
  } else if (dependency) {
    operation.dependency = TRY(parse_sync_uuid(*dependency));
  }
  operation.resolves = resolves;
  operation.payload = std::move(payload);

  if (base) return insert_outbox_operation(tx, operation, std::string_view(*base), clock);
  return insert_outbox_operation(tx, operation, std::nullopt, clock);
}

Result<std::optional<Uuid>> last_queued_operation(Connection& tx) {
  // Looks across all projects, kinds and statuses, so the answer names the caller's operation only
  // when read right after its insert.
  auto id = TRY(tx.query_optional<std::string>("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1"));
  if (!id) return std::optional<Uuid>();
  return std::optional<Uuid>(TRY(parse_sync_uuid(*id)));
}

Status supersede_operations(Connection& tx, EntityKind kind, std::string_view entity_id, Superseded which) {
  // The rows stay in the table with a new status, so entity_never_sent still answers false for the
  // entity. Operations that depend on a withdrawn one are not touched here.
  const std::string sql = "UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind=?2 AND " +
                          std::string(superseded_statuses(which));
  TRY(tx.execute(sql, entity_id, kind_name(kind)));
  return {};
}

Status drop_unresolved_conflicts(Connection& tx, EntityKind kind, std::string_view entity_id) {
  // The kind is read from the stored local operation, which leaves conflicts of another kind under
  // the same entity id alone.
  TRY(tx.execute("DELETE FROM sync_conflicts WHERE entity_id=?1 AND resolved_by IS NULL AND "
                 "json_extract(local_json,'$.payload.kind')=?2",
                 entity_id, kind_name(kind)));
  return {};
}

Status enqueue_replacing_refused(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                 Payload payload, bool deletion, const Clock& clock) {
  // Without this check an unbound workstation would withdraw the refused operations and then queue
  // nothing in their place.
  if (!TRY(profile_is_bound(tx))) return {};
  const EntityKind kind = payload.kind();
  // A deletion also overrides an open conflict. Any other change leaves the conflict standing, and
  // the new operation then depends on the conflicting one if that is the entity's newest unsettled
  // operation.
  if (deletion) {
    TRY(supersede_operations(tx, kind, entity_id, Superseded::kRejectedOrConflict));
    TRY(drop_unresolved_conflicts(tx, kind, entity_id));
  } else {
    // Done before queuing, so that the dependency search no longer finds the rejected operations
    // and the replacement does not wait for one.
    TRY(supersede_operations(tx, kind, entity_id, Superseded::kRejected));
  }
  return enqueue_entity_operation(tx, project_id, entity_id, std::move(payload), std::nullopt, std::nullopt, clock);
}

Status enqueue_after_project_work(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                  Payload payload, std::span<const EntityKind> kinds, const Clock& clock) {
  std::vector<std::string> names;
  for (EntityKind kind : kinds) names.emplace_back(kind_name(kind));
  auto dependency = TRY(tx.query_optional<std::string>(
      "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND kind IN(SELECT value FROM json_each(?2)) AND "
      "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1",
      project_id, qv::json::to_text(nlohmann::json(names))));
  std::optional<Uuid> after;
  // When no listed work is waiting, `after` stays empty and enqueue_entity_operation picks the
  // dependency by its own rules.
  if (dependency) after = TRY(parse_sync_uuid(*dependency));
  return enqueue_entity_operation(tx, project_id, entity_id, std::move(payload), after, std::nullopt, clock);
}

Result<std::optional<std::string>> latest_operation_status(Connection& conn, EntityKind kind,
                                                           std::string_view entity_id) {
  // No status is filtered out: a newest operation that was withdrawn answers 'superseded', and an
  // entity with no operation answers none.
  return TRY(conn.query_optional<std::string>(
      "SELECT status FROM sync_outbox WHERE kind=?1 AND entity_id=?2 ORDER BY sequence DESC LIMIT 1", kind_name(kind),
      entity_id));
}

Result<std::unordered_map<std::string, std::string>> latest_operation_statuses(
    Connection& conn, EntityKind kind, std::optional<std::span<const std::string>> entity_ids) {
  // One pass in queue order: the last status met for an entity is its newest.
  std::unordered_map<std::string, std::string> out;
  auto keep = [&](Row& row) -> Status {
    std::string id = TRY(row.get<std::string>(0));
    // Later rows overwrite earlier ones: 'accepted' at sequence 3 followed by 'pending' at 8
    // leaves 'pending'. This depends on the ORDER BY in both queries below.
    out.insert_or_assign(std::move(id), TRY(row.get<std::string>(1)));
    return {};
  };
  // No list means every entity of the kind, whereas an empty list means none and runs no query.
  if (!entity_ids) {
    TRY(conn.query("SELECT entity_id,status FROM sync_outbox WHERE kind=?1 ORDER BY sequence", kind_name(kind), keep));
  } else if (!entity_ids->empty()) {
    TRY(conn.query("SELECT entity_id,status FROM sync_outbox WHERE kind=?1 AND entity_id IN(SELECT value FROM "
                   "json_each(?2)) ORDER BY sequence",
                   kind_name(kind), id_array(*entity_ids), keep));
  }
  return out;
}

// Wider than has_waiting_operation: a rejected, conflicting or quarantined operation still counts
// as open.
Result<bool> has_open_operation(Connection& conn, EntityKind kind, std::string_view entity_id) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind=?1 AND entity_id=?2 AND status NOT "
      "IN('accepted','superseded'))",
      kind_name(kind), entity_id));
}

Result<bool> has_waiting_operation(Connection& conn, EntityKind kind, std::string_view entity_id) {
  // Only 'pending' and 'blocked' count, so a refused operation that was not replaced answers
  // false.
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND status IN('pending','blocked'))",
      entity_id, kind_name(kind)));
}

Result<std::set<std::string, std::less<>>> entities_with_waiting_operations(Connection& conn, EntityKind kind,
                                                                            std::string_view project_id) {
  // The transparent comparator lets callers look up a string_view without building a string.
  std::set<std::string, std::less<>> out;
  TRY(conn.query("SELECT DISTINCT entity_id FROM sync_outbox WHERE project_id=?1 AND kind=?2 AND "
                 "status IN('pending','blocked')",
                 project_id, kind_name(kind), [&](Row& row) -> Status {
                   out.insert(TRY(row.get<std::string>(0)));
                   return {};
                 }));
  return out;
}

Result<bool> has_sync_base(Connection& conn, EntityKind kind, std::string_view entity_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind=?1 AND entity_id=?2)",
                                  kind_name(kind), entity_id));
}

Result<std::optional<std::string>> sync_base_text(Connection& conn, EntityKind kind, std::string_view entity_id) {
  return TRY(conn.query_optional<std::string>("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                              kind_name(kind), entity_id));
}

Result<std::vector<std::string>> project_sync_base_texts(Connection& conn, EntityKind kind,
                                                         std::string_view project_id) {
  // The project is matched inside the state's JSON, and the ORDER BY gives the same order for the
  // same rows.
  return TRY(conn.query_all<std::string>(
      "SELECT state_json FROM sync_bases WHERE kind=?1 AND json_extract(state_json,'$.projectId')=?2 ORDER BY entity_id",
      kind_name(kind), project_id));
}

Result<bool> entity_replicated(Connection& conn, EntityKind kind, std::string_view entity_id) {
  // Withdrawn operations do not count here, though they do in entity_never_sent. An entity with no
  // accepted state and a single superseded operation therefore answers false to both questions.
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind=?1 AND entity_id=?2) OR EXISTS(SELECT 1 FROM sync_outbox "
      "WHERE kind=?1 AND entity_id=?2 AND status<>'superseded')",
      kind_name(kind), entity_id));
}

Result<bool> entity_never_sent(Connection& conn, EntityKind kind, std::string_view entity_id) {
  // Any outbox row is enough to answer false, whatever its status, including one still waiting in
  // the queue.
  return !TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind=?1 AND entity_id=?2) OR EXISTS(SELECT 1 FROM sync_outbox "
      "WHERE kind=?1 AND entity_id=?2)",
      kind_name(kind), entity_id));
}

Result<bool> base_marks_deleted(Connection& conn, EntityKind kind, std::string_view entity_id) {
  // json_extract gives 1 for a JSON true; a state without the field gives NULL and does not match.
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind=?1 AND entity_id=?2 AND "
      "json_extract(state_json,'$.payload.data.deleted')=1)",
      kind_name(kind), entity_id));
}

Result<bool> deletion_known(Connection& conn, EntityKind kind, std::string_view entity_id) {
  // True as soon as the deletion is queued, before any acceptance. A rejected deletion also counts
  // until it is superseded.
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind=?2 AND entity_id=?1 AND status<>'superseded' "
      "AND json_extract(request_json,'$.payload.data.deleted')=1)\n         OR EXISTS(SELECT 1 FROM sync_bases WHERE "
      "kind=?2 AND entity_id=?1 AND json_extract(state_json,'$.payload.data.deleted')=1)",
      entity_id, kind_name(kind)));
}

Result<std::optional<std::string>> waiting_project_operation(Connection& conn, std::string_view project_id) {
  // A project's own operation carries the project id as its entity id, so no filter on project_id
  // is needed.
  return TRY(conn.query_optional<std::string>(
      "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind='project' AND status IN('pending','blocked') "
      "ORDER BY sequence DESC LIMIT 1",
      project_id));
}

Result<std::vector<std::string>> entities_with_refused_operations(Connection& conn, EntityKind kind,
                                                                  std::span<const std::string> entity_ids) {
  if (entity_ids.empty()) return std::vector<std::string>();
  // Looks at the whole history, not just the newest operation, and counts 'superseded' as refused,
  // which rejected_entity_codes does not.
  return TRY(conn.query_all<std::string>(
      "SELECT DISTINCT entity_id FROM sync_outbox WHERE kind=?1 AND entity_id IN(SELECT value FROM json_each(?2)) "
      "AND status IN('rejected','quarantined','superseded')",
      kind_name(kind), id_array(entity_ids)));
}

Result<std::map<std::string, std::optional<std::string>>> rejected_entity_codes(
    Connection& conn, EntityKind kind, std::span<const std::string> entity_ids) {
  std::map<std::string, std::optional<std::string>> out;
  if (entity_ids.empty()) return out;
  // An entity is selected by any rejected or quarantined operation, but the code is read from its
  // newest one. If 5 was rejected and 9 is pending without a receipt, the entity is in the map
  // with an empty code.
  auto rows = TRY((conn.query_all<std::string, std::optional<std::string>>(
      "SELECT e.value,(SELECT json_extract(o.receipt_json,'$.code') FROM sync_outbox o WHERE o.entity_id=e.value AND "
      "o.kind=?1 ORDER BY o.sequence DESC LIMIT 1) FROM json_each(?2) e WHERE EXISTS(SELECT 1 FROM sync_outbox o "
      "WHERE o.entity_id=e.value AND o.kind=?1 AND o.status IN('rejected','quarantined'))",
      kind_name(kind), id_array(entity_ids))));
  for (auto& [id, code] : rows) out.insert_or_assign(std::move(id), std::move(code));
  return out;
}

Result<std::vector<std::string>> synced_open_projects(Connection& conn) {
  // Any outbox row of the project is enough here, even a superseded one; a project with neither a
  // row nor an accepted state is left out.
  return TRY(conn.query_all<std::string>(
      "SELECT id FROM projects WHERE status IN('active','preparation') AND (EXISTS(SELECT 1 FROM sync_bases b WHERE "
      "b.kind='project' AND b.entity_id=projects.id) OR EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='project' "
      "AND o.entity_id=projects.id)) ORDER BY id"));
}

Result<bool> project_creation_unaccepted(Connection& conn, std::string_view project_id) {
  // A creation is recognized by a waiting project operation with base revision 0 while no accepted
  // state exists. Once a state is stored, the answer is false even if such an operation is still
  // waiting.
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE project_id=?1 AND entity_id=?1 AND kind='project' AND "
      "status IN('pending','blocked') AND json_extract(request_json,'$.baseRevision')=0) AND NOT EXISTS(SELECT 1 "
      "FROM sync_bases WHERE kind='project' AND entity_id=?1)",
      project_id));
}

Result<std::vector<std::string>> unaccepted_project_creations(Connection& conn) {
  // The same test as project_creation_unaccepted, over every project, so the two conditions must
  // change together. DISTINCT is needed because several waiting operations of one project can each
  // have base revision 0.
  return TRY(conn.query_all<std::string>(
      "SELECT DISTINCT o.entity_id FROM sync_outbox o WHERE o.project_id=o.entity_id AND o.kind='project' AND "
      "o.status IN('pending','blocked') AND json_extract(o.request_json,'$.baseRevision')=0 AND NOT EXISTS("
      "SELECT 1 FROM sync_bases b WHERE b.kind='project' AND b.entity_id=o.entity_id)"));
}

Status delete_sync_base(Connection& tx, EntityKind kind, std::string_view entity_id) {
  // With the state gone, the next operation queued for the entity is stored without a base.
  TRY(tx.execute("DELETE FROM sync_bases WHERE kind=?1 AND entity_id=?2", kind_name(kind), entity_id));
  return {};
}

Status forget_settled_operations(Connection& tx, EntityKind kind, std::string_view entity_id, bool keep_dependencies) {
  // Conflicts and receipt history before the outbox rows: their deletion guards read the outbox row.
  if (keep_dependencies) {
    // If A is accepted and B is pending with A as its dependency, A stays. The IS NOT NULL in the
    // list is essential: one NULL dependency would make NOT IN true for no row, and nothing would
    // be deleted.
    TRY(tx.execute("DELETE FROM sync_conflicts WHERE operation_id IN(" QV_SETTLED_UNNEEDED ")", kind_name(kind),
                   entity_id));
    TRY(tx.execute("DELETE FROM sync_receipt_history WHERE operation_id IN(" QV_SETTLED_UNNEEDED ")", kind_name(kind),
                   entity_id));
    TRY(tx.execute("DELETE FROM sync_outbox WHERE operation_id IN(" QV_SETTLED_UNNEEDED ")", kind_name(kind),
                   entity_id));
  } else {
    // Here A goes as well, although B's request still names it. Waiting operations survive in both
    // branches.
    TRY(tx.execute("DELETE FROM sync_conflicts WHERE operation_id IN(" QV_SETTLED ")", kind_name(kind), entity_id));
    TRY(tx.execute("DELETE FROM sync_receipt_history WHERE operation_id IN(" QV_SETTLED ")", kind_name(kind),
                   entity_id));
    TRY(tx.execute("DELETE FROM sync_outbox WHERE operation_id IN(" QV_SETTLED ")", kind_name(kind), entity_id));
  }
  return {};
}

Status forget_conflicts(Connection& tx, EntityKind kind, std::string_view entity_id) {
  // Resolved conflicts go too, unlike in drop_unresolved_conflicts.
  TRY(tx.execute("DELETE FROM sync_conflicts WHERE entity_id=?1 AND json_extract(local_json,'$.payload.kind')=?2",
                 entity_id, kind_name(kind)));
  return {};
}

Status forget_entity(Connection& tx, EntityKind kind, std::string_view entity_id) {
  // Waiting operations are removed with the rest, so a change not yet sent is lost from the queue.
  // Once the accepted state is deleted at the end, entity_never_sent answers true again.
  TRY(tx.execute("DELETE FROM sync_receipt_history WHERE operation_id IN(" QV_ENTITY_OPERATIONS ")", kind_name(kind),
                 entity_id));
  TRY(tx.execute("DELETE FROM sync_conflicts WHERE operation_id IN(" QV_ENTITY_OPERATIONS ")", kind_name(kind),
                 entity_id));
  TRY(tx.execute("DELETE FROM sync_outbox WHERE operation_id IN(" QV_ENTITY_OPERATIONS ")", kind_name(kind),
                 entity_id));
  return delete_sync_base(tx, kind, entity_id);
}

Status forget_children(Connection& tx, EntityKind kind, std::string_view parent_path, std::string_view parent_id,
                       bool bases) {
  // The path is the caller's constant, bound as a parameter all the same.
  const std::string request_path = "$.payload.data" + std::string(parent_path);
  // `parent_path` has to begin with its own separator: ".parent" gives "$.payload.data.parent".
  // Children are found by what their requests say, so their entity ids need not be known.
  TRY(tx.execute("DELETE FROM sync_receipt_history WHERE operation_id IN(" QV_CHILD_OPERATIONS ")", kind_name(kind),
                 request_path, parent_id));
  TRY(tx.execute("DELETE FROM sync_conflicts WHERE operation_id IN(" QV_CHILD_OPERATIONS ")", kind_name(kind),
                 request_path, parent_id));
  TRY(tx.execute("DELETE FROM sync_outbox WHERE operation_id IN(" QV_CHILD_OPERATIONS ")", kind_name(kind), request_path,
                 parent_id));
  // An accepted state keeps its payload under the same path as a request, which is why one path
  // serves both. Without `bases`, the children's accepted states remain and later changes still
  // build on them.
  if (bases)
    TRY(tx.execute("DELETE FROM sync_bases WHERE kind=?1 AND json_extract(state_json,?2)=?3", kind_name(kind),
                   request_path, parent_id));
  return {};
}

// The statements are to be run in the order given, each with the project id bound as ?1.
std::span<const Sql> project_sync_purge_statements() { return kProjectPurge; }

Result<bool> sync_rows_mention(Connection& conn, std::string_view text) {
  // A plain, case-sensitive substring search, so the text also matches inside a longer value.
  // Bases are looked up in both places that can hold them: the outbox's own column, which may be
  // NULL, and `sync_outbox_bases`.
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE instr(state_json,?1)>0) "
      "OR EXISTS(SELECT 1 FROM sync_outbox WHERE instr(request_json,?1)>0 "
      "OR (base_json IS NOT NULL AND instr(base_json,?1)>0)) "
      "OR EXISTS(SELECT 1 FROM sync_outbox_bases WHERE instr(base_json,?1)>0)",
      text));
}

}  // namespace qv::database
