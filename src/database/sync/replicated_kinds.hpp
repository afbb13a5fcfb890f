#pragma once
// One row per replicated entity kind, declared by the family that owns the kind (in the family's
// replication.cpp) and joined in one list (commands/all_kinds.cpp) the way the handlers are. Start-up
// installs the list; the project purge, the project list's counters and the sync engine's dispatch read it,
// so that a new kind is one row plus its family's own files, and no shared file names its tables.
//
// A row holds plain function pointers and statement texts: this header names no family, and the layers
// below the families (the sync engine, the project purge) reach a family's code only through its row.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/envelope.hpp"

namespace qv::database {

// The figures of the project list, per project id, each kind adding its own.
struct ProjectFigures {
  std::int64_t sheet_count = 0;
  std::int64_t completed_count = 0;
  std::int64_t cahier_count = 0;
  std::int64_t reserve_open = 0;
  std::int64_t reserve_lifted = 0;
  std::int64_t alerts_expired = 0;
  std::int64_t alerts_soon = 0;
  std::int64_t fa_open = 0;
  std::int64_t fa_total = 0;
};
using ProjectCounts = std::unordered_map<std::string, ProjectFigures>;

struct ReplicatedKind {
  protocol::EntityKind kind;
  // The business table that holds the kind's rows ("" when the kind has none of its own).
  std::string_view table;
  // Writes an accepted server state into the business tables (a pulled state, an accepted receipt, a
  // conflict settled for the server version). Null while the kind's family is not built.
  Status (*apply_received)(Connection& conn, const protocol::State& state, const Clock& clock) = nullptr;
  // Purges one entity for good: its rows, its purge marker, its stored sync rows. Null: no purge.
  Status (*purge_entity)(Connection& conn, std::string_view project_id, std::string_view entity_id,
                         const Clock& clock) = nullptr;
  // Removes one entity's rows here without a purge marker (a deletion the platform accepted). Null: the
  // kind has no such removal.
  Status (*delete_entity)(Connection& conn, std::string_view entity_id) = nullptr;
  // Whether the entity was purged here (its later states are skipped). Null: never.
  Result<bool> (*purged)(Connection& conn, std::string_view entity_id) = nullptr;
  // The DELETE statements of a deleted project's rows of this kind, each taking the project id as ?1,
  // children before their parents; run after the sync rows, before the project's own row.
  std::span<const std::string_view> project_purge = {};
  // Adds the kind's figures to the project list; `today` is the local calendar day (days since 1970-01-01).
  Status (*count)(Connection& conn, std::int64_t today, ProjectCounts& counts) = nullptr;
  // What the kind does once a receipt of one of its operations is recorded (the receipt's state, if any,
  // already stored as the base), after the re-basing of a rejected operation's dependants. Null: nothing.
  Status (*receipt_follow_up)(Connection& conn, const protocol::Operation& operation, const protocol::Receipt& receipt,
                              const Clock& clock) = nullptr;
  // The files (source id, SHA-256) a record needs on the platform before it: sent first as `geo_source`
  // chunks, and a record is held back while they are not all accepted. Null: the kind carries no file.
  std::vector<std::pair<protocol::Uuid, std::string>> (*files)(const protocol::Payload& payload) = nullptr;
  // The kind's check of a payload before it is queued (true: the platform would take it). Null: the checks of
  // the protocol library (protocol::payload_is_valid), for the kinds whose records live there.
  bool (*payload_valid)(const protocol::Payload& payload) = nullptr;
  // Whether the kind's business table holds a row of this id, deleted ones included. Null: never.
  Result<bool> (*holds)(Connection& conn, std::string_view entity_id) = nullptr;
  // Records the frozen version a received state carries (the state is one of this kind, not deleted, and
  // carries a version): nothing when that version is already here. Null: the kind freezes no version.
  Status (*record_frozen_version)(Connection& conn, const protocol::State& state, const Clock& clock) = nullptr;
};

// Installs the joined rows once (start-up); a later call is ignored.
void install_replicated_kinds(std::vector<ReplicatedKind> rows);
// The installed rows, in the joined order (the order of the project purge).
std::span<const ReplicatedKind> replicated_kinds();
// The row of a kind, or null when no family declared it.
const ReplicatedKind* replicated_kind(protocol::EntityKind kind);

// The row's purge of one entity; Validation kUnavailableMessage when the kind has none.
Status purge_replicated_entity(Connection& conn, protocol::EntityKind kind, std::string_view project_id,
                               std::string_view entity_id, const Clock& clock = system_clock());

}  // namespace qv::database
