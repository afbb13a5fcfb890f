#include "commands/geo/sync_files.hpp"

#include <algorithm>
#include <vector>

#include "database/sync/kinds/file_bytes.hpp"
#include "database/sync/kinds/file_reads.hpp"
#include "database/sync/kinds/received_chunks.hpp"
#include "database/sync/outbox.hpp"
#include "domain/encoding.hpp"
#include "protocol/geo/records.hpp"

namespace qv::commands::geo {

Result<bool> file_on_platform(database::Connection& conn, const protocol::Operation& operation,
                              const protocol::Uuid& source, std::string_view hash) {
  const std::string project = operation.project_id.to_string();
  std::vector<database::GeoSourceChunk> chunks;
  std::int64_t count = 1;
  for (std::int64_t index = 0; index < count; ++index) {
    const std::string entity = protocol::geo::geo_source_chunk_entity_id(source, static_cast<std::uint64_t>(index));
    auto text = TRY(database::sync_base_text(conn, protocol::EntityKind::kGeoSource, entity));
    if (!text) return false;
    auto state = protocol::state_from_json(*text);
    if (!state) return fail(database::sync_invalid_error());
    if (state->project_id != operation.project_id) return false;
    const auto* record = state->payload.get_if<protocol::GeoSource>();
    if (!record) return false;
    auto chunk = database::geo_source_chunk_fields(*record);
    if (!chunk || chunk->source_id != source || chunk->index != index || chunk->hash != hash) return false;
    if (!chunk->data.empty() && !database::validate_geo_source_chunk(*chunk)) return false;
    if (index == 0) count = database::chunk_count(chunk->size);
    chunks.push_back(std::move(*chunk));
  }
  if (chunks.empty()) return false;
  const bool lightened = std::any_of(chunks.begin(), chunks.end(), [](const auto& c) { return c.data.empty(); });
  if (lightened) {
    auto file = TRY(database::find_geo_source_file(conn, project, hash, chunks.front().size));
    return file && sha256_hex(std::span<const std::uint8_t>(file->data(), file->size())) == hash;
  }
  std::vector<std::uint8_t> whole;
  for (const auto& chunk : chunks) {
    if (chunk.size != chunks.front().size || chunk.kind != chunks.front().kind || chunk.name != chunks.front().name)
      return false;
    auto bytes = base64_decode(chunk.data);
    if (!bytes) return false;
    whole.insert(whole.end(), bytes->begin(), bytes->end());
  }
  return static_cast<std::int64_t>(whole.size()) == chunks.front().size && sha256_hex(whole) == hash;
}

Result<std::string> source_repair_hint(database::Connection& conn, const protocol::Operation& operation) {
  const auto* record = operation.payload.get_if<protocol::GeoSource>();
  if (!record) return std::string();
  auto chunk = database::geo_source_chunk_fields(*record);
  if (!chunk) return fail(database::sync_invalid_error());
  const std::string project = operation.project_id.to_string();
  const std::string source = chunk->source_id.to_string();
  if (!TRY(database::active_document_names(conn, project, source))) return std::string(kHintNoActiveDocument);
  if (TRY(database::accepted_state_names(conn, project, source))) return std::string(kHintReceivedVersion);
  if (TRY(database::unsent_plan_names(conn, project, source))) return std::string(kHintUnsentPlan);
  const auto length = TRY(database::local_copy_length(conn, project, chunk->hash));
  if (!length) return std::string(kHintNoLocalCopy);
  return std::string(*length == chunk->size ? kHintLocalCopy : kHintOtherSize);
}

}  // namespace qv::commands::geo
