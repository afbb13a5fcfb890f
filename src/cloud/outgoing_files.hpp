#pragma once
// Files of a project leave the workstation as `geo_source` operations of at most 262,144 bytes each, never
// inside the record that uses them. The chunks of a file are chained one after the other, and the record
// (a shared plan, a Management document) goes after the last of them, so that the platform always holds
// a file before the record that names it.
//
// Usual call, inside the caller's transaction:
//   auto chain = TRY(cloud::file_chain_start(tx, project_id));
//   TRY(cloud::enqueue_file_chunks(tx, project_id, file, cloud::KnownChunk::kLeaveChain, chain, clock));
//   TRY(cloud::enqueue_entity_operation_after(tx, project_id, record_id, payload, chain, std::nullopt, clock));

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cloud/outbox.hpp"
#include "protocol/project_document.hpp"

namespace qv::cloud {

// One stored file as it goes out.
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

// The project's latest pending or blocked operation among projects, files, plans and documents: where a
// new chain of files starts. A stored id that is not a UUID is Validation kSyncDataInvalidMessage.
Result<std::optional<protocol::Uuid>> file_chain_start(database::Connection& tx, std::string_view project_id);

// The same for the chain of a work sheet: the project's latest pending or blocked operation among projects,
// files and work sheets.
Result<std::optional<protocol::Uuid>> work_sheet_chain_start(database::Connection& tx, std::string_view project_id);

// Queues the chunks of `file` that neither the outbox (superseded operations aside) nor the accepted
// states know yet, each depending on `chain`, which then names the last chunk queued. Nothing on an
// unbound workstation. A chunk the platform would refuse is Validation kSyncDataInvalidMessage.
Status enqueue_file_chunks(database::Connection& tx, std::string_view project_id, const OutgoingFile& file,
                           KnownChunk known, std::optional<protocol::Uuid>& chain,
                           const Clock& clock = system_clock());

// A file name the platform accepts: "/", "\" and NUL become "_", then the name is cut to 255 bytes
// without splitting a character.
std::string replicable_file_name(std::string_view name);

// Queues a Management document after the files of its versions that were never sent (looked up by their
// digest among the project's files). Nothing on an unbound workstation. A stored file whose bytes no
// longer match its digest, or a payload the platform would refuse, is Validation kSyncDataInvalidMessage;
// a missing file is Storage.
Status enqueue_project_document_operation(database::Connection& tx, std::string_view project_id,
                                          std::string_view document_id, const protocol::ProjectDocument& document,
                                          const Clock& clock = system_clock());

}  // namespace qv::cloud
