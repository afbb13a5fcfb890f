#pragma once
// The file kinds' queuing: a stored file goes out as `geo_source` chunks chained one after the other before
// the record that uses them, and a Management document after its files. Reached from the families that
// queue files (plans, documents), in the caller's transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/envelope.hpp"

namespace qv::database {

// One stored file as it goes out as `geo_source` chunks.
struct OutgoingFile {
  protocol::Uuid source_id;
  std::string_view name;
  std::string_view hash;  // SHA-256 of `bytes`, lower-case hexadecimal
  std::string_view kind;
  std::span<const std::uint8_t> bytes;
};

// What a chunk already queued (or already accepted) does to the chain: nothing, or, while its operation
// is still open, the record waits for that operation too.
enum class KnownChunk { kLeaveChain, kJoinChain };

// The project's latest pending or blocked operation among the listed kinds: where a chain of files starts.
Result<std::optional<protocol::Uuid>> file_chain_start(Connection& tx, std::string_view project_id,
                                                       std::span<const protocol::EntityKind> kinds);

// Queues the chunks of `file` that neither the outbox (superseded operations aside) nor the accepted
// states know yet, each depending on `chain`, which then names the last chunk queued. Nothing on an
// unbound workstation. A chunk the platform would refuse is sync_invalid_error().
Status enqueue_file_chunks(Connection& tx, std::string_view project_id, const OutgoingFile& file, KnownChunk known,
                           std::optional<protocol::Uuid>& chain, const Clock& clock = system_clock());

// A file name the platform accepts: "/", "\" and NUL become "_", then the name is cut to 255 bytes
// without splitting a character.
std::string replicable_file_name(std::string_view name);

// Queues a Management document after the files of its versions that were never sent.
Status enqueue_project_document_operation(Connection& tx, std::string_view project_id, std::string_view document_id,
                                          const protocol::ProjectDocument& document,
                                          const Clock& clock = system_clock());

}  // namespace qv::database
