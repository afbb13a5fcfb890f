// The queued operations rebuilt from the tables at the moment of queuing: files cut into `geo_source`
// chunks chained one after the other before the record that uses them, Management documents after their
// files.

#include "database/sync/kinds/outbox_files.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "database/sync/outbox.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "protocol/geo/records.hpp"

namespace qv::database {
namespace {

using protocol::EntityKind;
using protocol::Uuid;

// A missing row stays an empty optional, but a stored id that does not parse fails with
// sync_invalid_error(), so damaged text is not mistaken for "no operation to wait for".
Result<std::optional<Uuid>> uuid_or_none(const std::optional<std::string>& text) {
  if (!text) return std::optional<Uuid>();
  return std::optional<Uuid>(TRY(parse_sync_uuid(*text)));
}

// Counted in bytes, not characters; validate_geo_source_chunk applies the same bound to the names
// it receives.
constexpr std::size_t kMaxFileNameBytes = 255;

// The document's files start behind the newest waiting operation of these kinds. kProjectDocument
// is in the list, so a second document of the project lines up behind the first one.
constexpr EntityKind kDocumentChainKinds[] = {EntityKind::kProject, EntityKind::kGeoSource, EntityKind::kGeoPlan,
                                              EntityKind::kProjectDocument};

}  // namespace

Result<std::optional<Uuid>> file_chain_start(Connection& tx, std::string_view project_id,
                                             std::span<const EntityKind> kinds) {
  std::vector<std::string> names;
  for (EntityKind kind : kinds) names.emplace_back(protocol::entity_kind_name(kind));
  // The kinds are bound as one JSON array. Only 'pending' and 'blocked' rows qualify: a rejected
  // or conflicting operation does not start a chain.
  return uuid_or_none(TRY(tx.query_optional<std::string>(
      "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND kind IN(SELECT value FROM json_each(?2)) AND "
      "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1",
      project_id, json::to_text(nlohmann::json(names)))));
}

Status enqueue_file_chunks(Connection& tx, std::string_view project_id, const OutgoingFile& file, KnownChunk known,
                           std::optional<Uuid>& chain, const Clock& clock) {
  // Checked before the loop because enqueue_entity_operation succeeds without queuing when
  // unbound; last_queued_operation would then put some unrelated older operation into `chain`.
  if (!TRY(profile_is_bound(tx))) return {};
  constexpr std::size_t kChunk = protocol::geo::kGeoSourceChunkBytes;
  const std::span<const std::uint8_t> bytes = file.bytes;
  for (std::size_t at = 0, index = 0; at < bytes.size(); at += kChunk, ++index) {
    const std::string entity = protocol::geo::geo_source_chunk_entity_id(file.source_id, index);
    // The same file always addresses the same chunk entities, so a chunk sent or accepted once is not
    // queued again when its record is saved again.
    if (TRY(tx.query_row<bool>(
            "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind='geo_source' AND "
            "status<>'superseded' UNION ALL SELECT 1 FROM sync_bases WHERE entity_id=?1 AND kind='geo_source')",
            entity))) {
      if (known == KnownChunk::kJoinChain) {
        auto open = TRY(uuid_or_none(TRY(tx.query_optional<std::string>(
            "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind='geo_source' AND "
            "status NOT IN('accepted','superseded') ORDER BY sequence DESC LIMIT 1",
            entity))));
        // "Open" includes rejected, conflict and quarantined here, not just waiting. A chunk that
        // was already accepted finds no row and leaves `chain` as it was.
        if (open) chain = open;
      }
      continue;
    }
    const std::size_t length = std::min(kChunk, bytes.size() - at);
    // Name, hash, kind and size describe the whole file and repeat in each chunk; only index and
    // data change.
    protocol::geo::GeoSource chunk{.source_id = file.source_id,
                                   .name = std::string(file.name),
                                   .hash = std::string(file.hash),
                                   .kind = std::string(file.kind),
                                   .size = bytes.size(),
                                   .index = index,
                                   .data = base64_encode(bytes.subspan(at, length))};
    const std::string text = json::to_json(chunk);
    // Reading the JSON back through the protocol's reader refuses a bad chunk before its row is
    // written. Chunks queued earlier in the loop are undone only by the caller's rollback.
    auto payload = protocol::read_payload_data(EntityKind::kGeoSource, std::string_view(text));
    if (!payload) return fail(sync_invalid_error());
    TRY(enqueue_entity_operation(tx, project_id, entity, std::move(*payload), chain, std::nullopt, clock));
    // Must directly follow the insert, since it takes the row with the highest sequence. The next
    // chunk, and in the end the record itself, then waits for this one.
    chain = TRY(last_queued_operation(tx));
  }
  return {};
}

std::string replicable_file_name(std::string_view name) {
  std::string out;
  for (std::size_t pos = 0; pos < name.size();) {
    const auto decoded = text::decode_utf8_at(name, pos);
    // A byte that does not decode counts as one and is copied as it stands, so the loop still
    // moves forward.
    const std::size_t length = decoded ? decoded->length : 1;
    // The whole character must fit: after 254 bytes, a two-byte character would make 256, so the
    // name ends at 254.
    if (out.size() + length > kMaxFileNameBytes) break;
    // Testing the first byte is enough, because bytes of a multi-byte UTF-8 character are never
    // equal to these ASCII values.
    const char c = name[pos];
    if (c == '/' || c == '\\' || c == '\0') {
      out += '_';
    } else {
      out.append(name.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

Status enqueue_project_document_operation(Connection& tx, std::string_view project_id, std::string_view document_id,
                                          const protocol::ProjectDocument& document, const Clock& clock) {
  if (!TRY(profile_is_bound(tx))) return {};
  // One chain runs through the files of every version and ends at the document, so the document
  // waits for the last open chunk.
  std::optional<Uuid> chain = TRY(file_chain_start(tx, project_id, kDocumentChainKinds));
  for (const auto& version : document.versions) {
    for (const auto& [source_id, hash] : protocol::document_version_files(version)) {
      // The bytes are found by content hash within the project, while the chunks go out under the
      // source id that the document names; the two ids need not be the same row's.
      auto [name, kind, bytes] = TRY((tx.query_row<std::string, std::string, Blob>(
          "SELECT name,kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 LIMIT 1", project_id, hash)));
      // The bytes are hashed again so that altered content is not sent under the hash the document
      // promises.
      if (sha256_hex(bytes) != hash) return fail(sync_invalid_error());
      // OutgoingFile holds views, so the cleaned name needs a local that outlives the call below.
      const std::string cleaned = replicable_file_name(name);
      const OutgoingFile file{.source_id = source_id, .name = cleaned, .hash = hash, .kind = kind, .bytes = bytes};
      TRY(enqueue_file_chunks(tx, project_id, file, KnownChunk::kJoinChain, chain, clock));
    }
  }
  return enqueue_entity_operation(tx, project_id, document_id, protocol::Payload{document}, chain, std::nullopt,
                                  clock);
}

}  // namespace qv::database
