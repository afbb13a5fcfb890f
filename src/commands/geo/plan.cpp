// The save-time rules of a plan document, and the save and deletion of plans.

#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "database/sync/kinds/outbox_files.hpp"
#include "database/sync/outbox.hpp"
#include "commands/geo/geo.hpp"
#include "commands/projects/records.hpp"
#include "database/sql/audit.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::geo {
namespace {

using database::Connection;
using nlohmann::json;

using ::qv::json::member;

// Checks a plan document, stores it under a revision number and queues it for synchronisation when
// it is shared. geo_save runs the overwrite rules, then the full document check, then looks for an
// earlier run of the same operation before it writes. geo_delete keeps the row and stores a new
// revision marked deleted. In both, the plan row, its history row, the audit event and the queued
// synchronisation work belong to one transaction, committed last. The operation id makes a
// repeated request return the stored result, and the expected revision stops one writer from
// overwriting another.
bool is_text(const json* v) { return v && v->is_string(); }
// Call it only where is_text holds, or an earlier check has proved it: the pointer is dereferenced
// untested. The reference points into the document and lasts only as long as that value is left
// unchanged.
const std::string& text_of(const json* v) { return v->get_ref<const std::string&>(); }
// Only a JSON true counts; a missing member, 1 or "true" is false.
bool is_true(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

using protocol::geo::attaches_to_connection;
using protocol::geo::kDecisions;
using protocol::geo::kObjectKinds;

template <std::size_t N>
bool one_of(const json* v, const std::array<std::string_view, N>& words) {
  if (!is_text(v)) return false;
  for (std::string_view w : words) {
    if (text_of(v) == w) return true;
  }
  return false;
}

// A missing coordinate fails, so an object must carry all six that check_plan_for_save asks for.
// The limits are included: -100000 and 100000 both pass.
bool coordinate_ok(const json* v) {
  if (!v || !v->is_number()) return false;
  const double d = v->get<double>();
  return std::isfinite(d) && std::fabs(d) <= 100'000.0;
}

// A JSON integer from 0 to INT64_MAX.
std::optional<std::int64_t> non_negative_i64(const json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Unsigned values are compared before the cast, since 9223372036854775808 would not fit in the
  // signed type.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  const auto i = v->get<std::int64_t>();
  return i < 0 ? std::nullopt : std::optional(i);
}

std::string author_of(const SessionUser& user) { return user.first_name + " " + user.last_name; }

}  // namespace

// Works in two passes over the objects: the first checks each object by itself and indexes it by
// id, the second follows the links between objects. It writes nothing to the store and stops at
// the first rule broken.
Status check_plan_for_save(Connection& conn, const json& plan, const Clock& clock) {
  const json* schema = member(plan, "schema");
  if (!schema || !schema->is_number_integer() || *schema != 1) return fail(invalid(kBadNameOrVersionMessage));
  const json* id = member(plan, "id");
  if (!is_text(id)) return fail(invalid(kMissingFieldMessage));
  // Lengths here are in bytes, not characters: an accented letter takes two or more bytes in
  // UTF-8.
  if (text_of(id).size() > 80) return fail(invalid(kBadNameOrVersionMessage));
  const json* name = member(plan, "name");
  if (!is_text(name)) return fail(invalid(kMissingFieldMessage));
  if (!text::is_non_blank(text_of(name)) || text_of(name).size() > 200) {
    return fail(invalid(kBadNameOrVersionMessage));
  }
  const json* project = member(plan, "projectId");
  if (!is_text(project)) return fail(invalid(kMissingFieldMessage));
  const std::string& project_id = text_of(project);
  TRY(guards::require_editable_project(conn, project_id, clock));
  // The id may name an installation or a site of this project. The installation is tried first,
  // and if both lookups fail the error of the site lookup is the one returned.
  if (const json* site = member(plan, "siteId"); is_text(site)) {
    if (!projects::record_kind_table(conn, "installation", text_of(site), project_id)) {
      TRY(projects::record_kind_table(conn, "site", text_of(site), project_id));
    }
  }
  const json* objects = member(plan, "objects");
  if (!objects || !objects->is_array() || objects->size() > kMaxPlanObjects) {
    return fail(invalid(kObjectLimitMessage));
  }

  // Keys and pointers borrow from the plan, which must not change while the map is in use.
  std::unordered_map<std::string_view, const json*> by_id;
  for (const json& object : *objects) {
    const json* oid = member(object, "id");
    if (!is_text(oid) || text_of(oid).empty() || text_of(oid).size() > 100) {
      return fail(invalid(kMissingIdentityMessage));
    }
    if (!by_id.emplace(text_of(oid), &object).second) return fail(invalid(kDuplicateIdentityMessage));
    if (!one_of(member(object, "kind"), kObjectKinds) || !one_of(member(object, "decision"), kDecisions)) {
      return fail(invalid(kBadKindOrDecisionMessage));
    }
    const json* label = member(object, "label");
    if (!is_text(label) || text_of(label).size() > 300) return fail(invalid(kBadLabelMessage));
    for (std::string_view key : {"x", "y", "x2", "y2", "dx", "dy"}) {
      if (!coordinate_ok(member(object, key))) return fail(invalid(kBadCoordinateMessage));
    }
    // The number is optional, and null counts as absent. When given, it must lie between 0 and
    // 999,999,999 and equal what parse_pk reads from the object's "pk" text, so the two forms
    // cannot disagree.
    if (const json* metres = member(object, "pkMetres"); metres && !metres->is_null()) {
      const auto m = non_negative_i64(metres);
      if (!m || *m >= 1'000'000'000) return fail(invalid(kBadPkMetresMessage));
      const json* pk = member(object, "pk");
      const auto parsed = protocol::geo::parse_pk(is_text(pk) ? std::string_view(text_of(pk)) : std::string_view());
      if (!parsed || *parsed != static_cast<std::uint64_t>(*m)) return fail(invalid(kPkMismatchMessage));
    }
    if (const json* installation = member(object, "installationId"); is_text(installation)) {
      TRY(projects::record_kind_table(conn, "installation", text_of(installation), project_id));
    }
  }

  // Links are followed only now that every id is known, so an object may refer to one that comes
  // later in the array.
  for (const json& object : *objects) {
    for (std::string_view key : {"trackId", "from", "to"}) {
      const json* link = member(object, key);
      if (is_text(link) && !by_id.contains(text_of(link))) return fail(invalid(kMissingLinkMessage));
    }
    const json* kind = member(object, "kind");
    const json* decision = member(object, "decision");
    // The first pass has shown that kind and decision are text. Only an accepted connection must
    // have both ends; with another decision they may be null or absent.
    if (text_of(kind) == "connection" && text_of(decision) == "accepted") {
      const json* from = member(object, "from");
      const json* to = member(object, "to");
      if (!from || from->is_null() || !to || to->is_null()) return fail(invalid(kConnectionPortsMessage));
    }
    if (const json* track = member(object, "trackId"); is_text(track)) {
      // The lookup cannot miss, because the loop above has refused a trackId that names no object
      // of the plan. A track is a valid target for any object, a connection only for those that
      // attaches_to_connection admits.
      const json* target_kind = member(*by_id.at(text_of(track)), "kind");
      const bool ok = text_of(target_kind) == "track" ||
                      (attaches_to_connection(object) && text_of(target_kind) == "connection");
      if (!ok) return fail(invalid(kBadTrackMessage));
    }
    const json* evidence = member(object, "evidence");
    if (!evidence || !evidence->is_array()) return fail(invalid(kNoEvidenceMessage));
    for (const json& entry : *evidence) {
      const json* source = member(entry, "sourceId");
      if (!is_text(source)) return fail(invalid(kNoEvidenceSourceMessage));
      // The source must belong to the plan's own project, so evidence cannot cite a file held by
      // another one.
      if (!TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM geo_sources WHERE id=?1 AND project_id=?2)",
                                    text_of(source), project_id))) {
        return fail(invalid(kForeignSourceMessage));
      }
    }
  }
  return {};
}

// Holds the rules that depend on the stored version: a save cannot mark a plan deleted, cannot
// change one already deleted and cannot withdraw sharing. A plan with no stored row passes, since
// there is nothing to overwrite.
Status check_geo_plan_overwrite(Connection& conn, const json& plan) {
  if (is_true(member(plan, "deleted"))) return fail(invalid(kUseDeleteMessage));
  const json* id = member(plan, "id");
  if (!is_text(id)) return fail(invalid(kNoPlanIdentityMessage));
  const json* project = member(plan, "projectId");
  if (!is_text(project)) return fail(invalid(kNoProjectFieldMessage));
  auto stored = TRY(conn.query_optional<std::string>("SELECT document_json FROM geo_plans WHERE id=?1 AND project_id=?2",
                                                     text_of(id), text_of(project)));
  if (!stored) return {};
  auto doc = qv::json::parse(*stored);
  if (!doc) return fail(invalid(kUnreadableStoredPlanMessage));
  if (is_true(member(*doc, "deleted"))) return fail(invalid(kDeletedPlanMessage));
  if (is_true(member(*doc, "shared")) && !is_true(member(plan, "shared"))) return fail(invalid(kStaysSharedMessage));
  return {};
}

// Does nothing, and succeeds, when the profile is not bound or the plan is not shared. geo_save
// and geo_delete both call it before their commit, so a refusal here leaves the plan change
// uncommitted too.
Status enqueue_shared_geo_plan(Connection& conn, const json& plan) {
  if (!TRY(database::profile_is_bound(conn))) return {};
  if (!is_true(member(plan, "shared"))) return {};
  const auto refused = [] { return fail(AppError::validation(database::kSyncDataInvalidMessage)); };
  const json* project = member(plan, "projectId");
  if (!is_text(project)) return refused();
  const std::string& project_id = text_of(project);

  // The plan goes after the project's latest waiting change, and after every chunk queued here.
  static constexpr protocol::EntityKind kChainKinds[] = {protocol::EntityKind::kProject, protocol::EntityKind::kGeoSource,
                                                         protocol::EntityKind::kGeoPlan,
                                                         protocol::EntityKind::kProjectDocument};
  std::optional<protocol::Uuid> chain = TRY(database::file_chain_start(conn, project_id, kChainKinds));
  const json* sources = member(plan, "sources");
  if (!sources || !sources->is_array()) return refused();
  for (const json& source : *sources) {
    const json* id = member(source, "id");
    if (!is_text(id)) return refused();
    auto row = TRY((conn.query_row<std::string, std::string, std::string, database::Blob>(
        "SELECT name,sha256,kind,bytes FROM geo_sources WHERE id=?1 AND project_id=?2", text_of(id), project_id)));
    auto& [name, sha, kind, bytes] = row;
    // The bytes are hashed again before they are queued, so a stored file that no longer matches
    // its recorded hash is refused instead of sent.
    if (sha256_hex(bytes) != sha) return refused();
    const auto source_id = protocol::Uuid::parse(text_of(id));
    if (!source_id) return refused();
    const database::OutgoingFile file{.source_id = *source_id, .name = name, .hash = sha, .kind = kind, .bytes = bytes};
    TRY(database::enqueue_file_chunks(conn, project_id, file, database::KnownChunk::kLeaveChain, chain));
  }
  const json* plan_id = member(plan, "id");
  if (!is_text(plan_id)) return refused();
  // The plan is written out and read back through the protocol's own reader, so a document which
  // that reader rejects is not queued.
  const std::string text = qv::json::to_json(protocol::geo::GeoPlan{plan});
  auto payload = protocol::read_payload_data(protocol::EntityKind::kGeoPlan, std::string_view(text));
  if (!payload) return refused();
  return database::enqueue_entity_operation(conn, project_id, text_of(plan_id), std::move(*payload), chain);
}

Result<json> geo_save(AppState& state, json plan, std::string operation_id) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(check_geo_plan_overwrite(conn, plan));
  // Without a bound profile the queueing step would skip the plan silently, so sharing is refused
  // here.
  if (is_true(member(plan, "shared")) && !TRY(database::profile_is_bound(conn))) {
    return fail(invalid(kShareNeedsProfileMessage));
  }
  TRY(check_plan_for_save(conn, plan, clock));
  if (operation_id.size() > 100) return fail(invalid(kBadOperationMessage));
  // Copies, because the plan is modified below. check_plan_for_save has already proved that both
  // members are text.
  const std::string plan_id = text_of(member(plan, "id"));
  const std::string project_id = text_of(member(plan, "projectId"));

  auto replay = TRY(conn.query_optional<std::string>(
      "SELECT document_json FROM geo_plan_history WHERE operation_id=?1", operation_id));
  // A repeated operation returns the document stored the first time and creates no new revision.
  // Plan and project must match; the rest of the content is not compared. The checks above run
  // first, so a repeat is refused if the plan has since been deleted.
  if (replay) {
    auto doc = qv::json::parse(*replay);
    if (!doc || !doc->is_object()) return fail(invalid(kBadHistoryMessage));
    const json* rid = member(*doc, "id");
    const json* rproject = member(*doc, "projectId");
    if (rid && rproject && *rid == *member(plan, "id") && *rproject == *member(plan, "projectId")) {
      return std::move(*doc);
    }
    return fail(invalid(kOperationUsedMessage));
  }
  const auto revision = non_negative_i64(member(plan, "revision"));
  if (!revision) return fail(invalid(kNoRevisionMessage));
  // The largest value is refused so that adding one cannot overflow.
  if (*revision == std::numeric_limits<std::int64_t>::max()) return fail(invalid(kNoRevisionMessage));
  const std::int64_t next = *revision + 1;
  const std::string now = time::format_rfc3339(clock.wall());
  // These three replace whatever the caller sent, so revision, time and author come from this
  // side.
  plan["revision"] = next;
  plan["updatedAt"] = now;
  plan["author"] = author_of(scope.user());
  std::string text;
  try {
    // The JSON library throws when a string is not valid UTF-8.
    text = plan.dump();
  } catch (const json::exception&) {
    return fail(invalid(kInvalidPlanMessage));
  }
  if (text.size() > kMaxPlanBytes) return fail(invalid(kPlanTooLargeMessage));

  auto tx = TRY(conn.transaction());
  // A revision above 0 means an existing plan, and the UPDATE matches only if the row still has
  // it. Saving from revision 4 stores 5; if someone else has already stored 5, no row matches and
  // the save is a conflict. Revision 0 means a new plan, inserted as 1, which equals next.
  if (*revision > 0) {
    const auto changed = TRY(conn.execute(
        "UPDATE geo_plans SET revision=revision+1,document_json=?1,updated_at=?2 WHERE id=?3 AND project_id=?4 AND "
        "revision=?5",
        text, now, plan_id, project_id, *revision));
    if (changed != 1) return fail(invalid(kRevisionConflictMessage));
  } else {
    auto inserted = conn.execute(
        "INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,1,?3,?4)", plan_id,
        project_id, text, now);
    if (!inserted) return fail(invalid(kPlanExistsMessage));
  }
  // This row is what the replay lookup finds when the same operation id comes again.
  TRY(conn.execute("INSERT INTO geo_plan_history VALUES(?1,?2,?3,?4,?5,?6)", operation_id, plan_id, next,
                   scope.user().id, text, now));
  TRY(database::insert_audit_event(conn, scope.user().id, "geo_plan_saved", "geo_plan", plan_id, clock));
  TRY(enqueue_shared_geo_plan(conn, plan));
  TRY(tx.commit());
  return plan;
}

// Takes the name and revision the caller saw, and deletes only if both still fit the stored plan.
// The row stays in place with its document marked, which lets later saves be refused and the
// deletion be synchronised.
Result<json> geo_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision,
                        std::string expected_name, std::string operation_id) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  if (id.empty() || id.size() > 80 || project_id.empty() || project_id.size() > 80 || expected_revision < 1 ||
      operation_id.empty() || operation_id.size() > 100 || expected_name.size() > 200 ||
      !text::is_non_blank(expected_name)) {
    return fail(invalid(kBadDeleteRequestMessage));
  }
  // Opened before the lookups, so that the reads and the write share one transaction. The early
  // returns below leave without a commit.
  auto tx = TRY(conn.transaction());
  auto replay = TRY(conn.query_optional<std::string>(
      "SELECT document_json FROM geo_plan_history WHERE operation_id=?1", operation_id));
  if (replay) {
    auto doc = qv::json::parse(*replay);
    if (!doc) return fail(invalid(kUnreadableHistoryMessage));
    const json* rid = member(*doc, "id");
    const json* rproject = member(*doc, "projectId");
    const json* rname = member(*doc, "name");
    const json* rrevision = member(*doc, "revision");
    // The recorded operation must be this very deletion: same plan, project and name, at the next
    // revision. With an expected revision of 7 the history document must say 8. The limit is
    // tested before the addition, which could otherwise overflow.
    const bool same = is_text(rid) && text_of(rid) == id && is_text(rproject) && text_of(rproject) == project_id &&
                      is_true(member(*doc, "deleted")) && is_text(rname) && text_of(rname) == expected_name &&
                      rrevision && rrevision->is_number_integer() && expected_revision < std::numeric_limits<std::int64_t>::max() &&
                      *rrevision == expected_revision + 1;
    if (same) return std::move(*doc);
    return fail(invalid(kOperationReusedMessage));
  }
  auto stored = TRY((conn.query_optional<std::string, std::int64_t>(
      "SELECT document_json,revision FROM geo_plans WHERE id=?1 AND project_id=?2", id, project_id)));
  if (!stored) return fail(invalid(kPlanNotFoundMessage));
  auto& [stored_text, stored_revision] = *stored;
  auto parsed = qv::json::parse(stored_text);
  if (!parsed || !parsed->is_object()) return fail(invalid(kUnreadableSituationMessage));
  json doc = std::move(*parsed);
  const json* name = member(doc, "name");
  if (!is_text(name) || text_of(name) != expected_name) return fail(invalid(kNameChangedMessage));
  // A plan already deleted is returned as it stands, with no new revision or history row. If it
  // was deleted at revision 8, a request expecting 7 or 8 gets it, while one expecting 9 goes on
  // to the check below and is refused.
  if (is_true(member(doc, "deleted")) && stored_revision >= expected_revision) return doc;
  const json* doc_revision = member(doc, "revision");
  // The revision is held both in the column and in the document; both must equal the expected one.
  if (stored_revision != expected_revision || !doc_revision || !doc_revision->is_number_integer() ||
      *doc_revision != expected_revision) {
    return fail(invalid(kChangedSinceOpenedMessage));
  }
  if (stored_revision == std::numeric_limits<std::int64_t>::max()) return fail(invalid(kRevisionOutOfRangeMessage));
  const std::int64_t next = stored_revision + 1;
  const std::string now = time::format_rfc3339(clock.wall());
  // The "shared" mark and the sources are left alone, because enqueue_shared_geo_plan reads them
  // to publish the deletion.
  doc["archived"] = true;
  doc["deleted"] = true;
  doc["deletedAt"] = now;
  doc["deletedBy"] = scope.user().id;
  doc["revision"] = next;
  doc["updatedAt"] = now;
  doc["author"] = author_of(scope.user());
  std::string text;
  try {
    text = doc.dump();
  } catch (const json::exception&) {
    return fail(invalid(kInvalidSituationMessage));
  }
  if (text.size() > kMaxPlanBytes) return fail(invalid(kSituationTooLargeMessage));
  const auto changed = TRY(conn.execute(
      "UPDATE geo_plans SET document_json=?1,revision=?2,updated_at=?3 WHERE id=?4 AND project_id=?5 AND revision=?6",
      text, next, now, id, project_id, expected_revision));
  // No matching row means that the revision is no longer the expected one.
  if (changed != 1) return fail(invalid(kDeleteConflictMessage));
  TRY(conn.execute("INSERT INTO geo_plan_history VALUES(?1,?2,?3,?4,?5,?6)", operation_id, id, next,
                   scope.user().id, text, now));
  TRY(database::insert_audit_event(conn, scope.user().id, "geo_plan_deleted", "geo_plan", id, clock));
  // A deletion travels as one more version of the plan, carrying its deleted mark.
  TRY(enqueue_shared_geo_plan(conn, doc));
  TRY(tx.commit());
  return doc;
}

}  // namespace qv::commands::geo
