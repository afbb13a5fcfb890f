/*
 * Takes accepted plans and source file chunks out of a protocol state and writes them to the
 * project's geo tables. Both entry points check the payload against the state's entity id before
 * their first write and answer a bad one with sync_invalid_error(). Chunks gather in
 * geo_source_chunks until their number makes up the file, which then gets its row in geo_sources.
 * A plan looks its sources up by hash in that same table, so it can be applied only once its files
 * are there.
 */
#include "commands/geo/received.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/sync/outbox.hpp"
#include "database/sync/kinds/received_chunks.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/messages.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::geo {
namespace {

using database::Connection;
using nlohmann::json;

using ::qv::json::member;

// A missing member (null pointer) or a value of another type counts as unequal, so get_ref, which
// throws on a type mismatch, is reached only for strings.
bool text_equals(json* value, std::string_view expected) {
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

Result<protocol::geo::GeoSource> stored_chunk(std::string_view text) {
  auto chunk = qv::json::from_json<protocol::geo::GeoSource>(text);
  if (!chunk) return fail(database::sync_invalid_error());
  return std::move(*chunk);
}

}  // namespace

Status apply_received_geo_plan(Connection& tx, const protocol::State& state, const Clock&) {
  const auto* received = state.payload.get_if<protocol::GeoPlan>();
  if (!received || !protocol::geo::validate_geo_plan(received->document)) return fail(database::sync_invalid_error());
  const std::string plan_id = state.entity_id.to_string();
  const std::string project_id = state.project_id.to_string();
  // A copy, since the state is const: member() hands out pointers into it, and the writes made
  // through them below change the document that is dumped at the end.
  json document = received->document;
  if (!text_equals(member(document, "id"), plan_id) || !text_equals(member(document, "projectId"), project_id))
    return fail(database::sync_invalid_error());

  // Sources are named by the local file of the same content; the evidence follows them.
  json* sources = member(document, "sources");
  if (!sources || !sources->is_array()) return fail(database::sync_invalid_error());
  std::map<std::string, std::string, std::less<>> local_ids;
  for (json& source : *sources) {
    json* hash = member(source, "hash");
    json* id = member(source, "id");
    const std::string own_id = id && id->is_string() ? id->get<std::string>() : std::string();
    std::optional<std::string> local;
    // id<>?3 is 0 for the plan's own id and 1 for others, so with files a, b and c of one content,
    // own id b finds b, while own id x finds a.
    if (hash && hash->is_string()) {
      // Several files of the project may share the content: the one of the plan's own id first.
      local = TRY(tx.query_optional<std::string>(
          "SELECT id FROM geo_sources WHERE project_id=?1 AND sha256=?2 ORDER BY id<>?3,id LIMIT 1", project_id,
          hash->get_ref<const std::string&>(), own_id));
    }
    if (!local) return fail(AppError::storage(kStorageFailureMessage));
    if (!id || !id->is_string()) return fail(database::sync_invalid_error());
    local_ids.insert_or_assign(own_id, *local);
    *id = *local;
  }
  json* objects = member(document, "objects");
  if (!objects || !objects->is_array()) return fail(database::sync_invalid_error());
  for (json& object : *objects) {
    json* evidence = member(object, "evidence");
    if (!evidence || !evidence->is_array()) return fail(database::sync_invalid_error());
    for (json& entry : *evidence) {
      json* source = member(entry, "sourceId");
      if (!source || !source->is_string()) return fail(database::sync_invalid_error());
      // Evidence may cite only ids listed in the plan's sources; another id has no local file to
      // point to and rejects the whole plan.
      auto found = local_ids.find(source->get_ref<const std::string&>());
      if (found == local_ids.end()) return fail(database::sync_invalid_error());
      *source = found->second;
    }
  }

  // The local revision of a plan counts its writes here, whatever the server's.
  const auto stored = TRY(tx.query_optional<std::int64_t>("SELECT revision FROM geo_plans WHERE id=?1", plan_id));
  // With revision 4 stored, this write is 5. The number goes into the document before the dump, so
  // that column and text agree.
  const std::int64_t revision = stored ? *stored + 1 : 1;
  document["revision"] = revision;
  std::string text;
  try {
    // dump() throws on text that is not valid UTF-8; the exception must not leave a function that
    // answers by Status.
    text = document.dump();
  } catch (const json::exception&) {
    return fail(database::sync_invalid_error());
  }
  TRY(tx.execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,?3,?4,?5) ON "
                 "CONFLICT(id) DO UPDATE SET revision=excluded.revision,document_json=excluded.document_json,"
                 "updated_at=excluded.updated_at",
                 plan_id, project_id, revision, text, state.accepted_at));
  // The SELECT yields no row when the operation is already recorded, so applying it again leaves
  // the first history entry as written.
  TRY(tx.execute("INSERT INTO geo_plan_history(operation_id,plan_id,revision,actor,document_json,created_at) "
                 "SELECT ?1,?2,?3,?4,?5,?6 WHERE NOT EXISTS(SELECT 1 FROM geo_plan_history WHERE operation_id=?1)",
                 state.operation_id.to_string(), plan_id, revision, state.author_id.to_string(), text,
                 state.accepted_at));
  return {};
}

Status apply_received_geo_source(Connection& tx, const protocol::State& state, const Clock&) {
  const auto* received = state.payload.get_if<protocol::GeoSource>();
  // The entity id is derived from the source id and the index, so a chunk sent under the id of
  // another one is refused.
  if (!received || !protocol::geo::validate_geo_source_chunk(*received) ||
      protocol::geo::geo_source_chunk_entity_id(received->source_id, received->index) != state.entity_id.to_string())
    return fail(database::sync_invalid_error());
  const protocol::geo::GeoSource& chunk = *received;
  const std::string project_id = state.project_id.to_string();
  const std::string source_id = chunk.source_id.to_string();
  const auto index = static_cast<std::int64_t>(chunk.index);

  // A chunk received again must be the one kept.
  if (auto kept = TRY(tx.query_optional<std::string>(
          "SELECT payload FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2 AND chunk_index=?3", project_id,
          source_id, index))) {
    // Equal content goes on, and the insert below then changes nothing; different content fails
    // instead of replacing the chunk already kept.
    if (TRY(stored_chunk(*kept)) != chunk) return fail(database::sync_invalid_error());
  }
  TRY(tx.execute("INSERT INTO geo_source_chunks(project_id,source_id,chunk_index,payload) VALUES(?1,?2,?3,?4) ON "
                 "CONFLICT DO NOTHING",
                 project_id, source_id, index, qv::json::to_json(chunk)));

  // The file waits for its other chunks: counted first, so that a large file's chunks are read once, when
  // the last one is in.
  const auto expected = static_cast<std::int64_t>((chunk.size + protocol::geo::kGeoSourceChunkBytes - 1) /
                                                  protocol::geo::kGeoSourceChunkBytes);
  // The expected number is the size divided by the chunk length, rounded up: with chunk length C,
  // C bytes give 1 chunk and C+1 bytes give 2C/C = 2. The count includes the chunk just inserted.
  const auto held = TRY(tx.query_row<std::int64_t>(
      "SELECT count(*) FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project_id, source_id));
  if (held != expected) return {};
  std::vector<protocol::geo::GeoSource> chunks;
  for (const std::string& text : TRY(tx.query_all<std::string>(
           "SELECT payload FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2 ORDER BY chunk_index",
           project_id, source_id)))
    chunks.push_back(TRY(stored_chunk(text)));
  auto file = protocol::geo::assemble_geo_source_chunks(chunks);
  if (!file) return fail(database::sync_invalid_error());
  auto fields = database::geo_source_chunk_fields(*received);
  if (!fields) return fail(database::sync_invalid_error());
  TRY(database::check_received_chunk(tx, project_id, *fields));
  // Hash and bytes come from the assembled file, name and kind from the chunk just received. A row
  // already there stays as it is.
  TRY(tx.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,?5,?6) ON "
                 "CONFLICT DO NOTHING",
                 source_id, project_id, chunk.name, file->sha256, chunk.kind, file->bytes));
  TRY(database::assemble_received_geo_source(tx, project_id, source_id));
  return {};
}

}  // namespace qv::commands::geo
