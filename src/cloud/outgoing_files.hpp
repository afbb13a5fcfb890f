#pragma once
// The file entry points of the outbox as the features first called them; they forward to
// database/sync/outbox.hpp, the owner of the replication tables. New code calls it directly.
//
//   auto chain = TRY(database::file_chain_start(tx, project_id, kinds));
//   TRY(database::enqueue_file_chunks(tx, project_id, file, database::KnownChunk::kLeaveChain, chain, clock));
//   TRY(database::enqueue_entity_operation(tx, project_id, record_id, payload, chain, std::nullopt, clock));

#include <optional>
#include <string>
#include <string_view>

#include "cloud/outbox.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/project_document.hpp"

namespace qv::cloud {

using database::KnownChunk;
using database::OutgoingFile;

// The project's latest pending or blocked operation among projects, files, plans and documents.
inline Result<std::optional<protocol::Uuid>> file_chain_start(database::Connection& tx, std::string_view project_id) {
  static constexpr protocol::EntityKind kKinds[] = {protocol::EntityKind::kProject, protocol::EntityKind::kGeoSource,
                                                    protocol::EntityKind::kGeoPlan,
                                                    protocol::EntityKind::kProjectDocument};
  return database::file_chain_start(tx, project_id, kKinds);
}

inline Status enqueue_file_chunks(database::Connection& tx, std::string_view project_id, const OutgoingFile& file,
                                  KnownChunk known, std::optional<protocol::Uuid>& chain,
                                  const Clock& clock = system_clock()) {
  return database::enqueue_file_chunks(tx, project_id, file, known, chain, clock);
}

// The same for the chain of a work sheet: the project's latest pending or blocked operation among projects,
// files and work sheets.
inline Result<std::optional<protocol::Uuid>> work_sheet_chain_start(database::Connection& tx,
                                                                    std::string_view project_id) {
  static constexpr protocol::EntityKind kKinds[] = {protocol::EntityKind::kProject, protocol::EntityKind::kGeoSource,
                                                    protocol::EntityKind::kFicheTravail};
  return database::file_chain_start(tx, project_id, kKinds);
}

inline std::string replicable_file_name(std::string_view name) { return database::replicable_file_name(name); }

inline Status enqueue_project_document_operation(database::Connection& tx, std::string_view project_id,
                                                 std::string_view document_id,
                                                 const protocol::ProjectDocument& document,
                                                 const Clock& clock = system_clock()) {
  return database::enqueue_project_document_operation(tx, project_id, document_id, document, clock);
}

}  // namespace qv::cloud
