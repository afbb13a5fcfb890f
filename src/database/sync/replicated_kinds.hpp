#pragma once
// One row per replicated entity kind, declared by the family that owns the kind (in the family's kinds.cpp)
// and joined in one list (commands/all_kinds.cpp) the way the handlers are. Start-up installs the list; the
// project purge, the project list's counters and the sync engine (pull, receipts, repairs, the cycle's
// deletion notices and pull notices) read it, so that a new kind is one row plus its family's own files, and
// no shared file names its tables.
//
// A row holds plain function pointers and statement texts: this header names no family, and the layers
// below the families (the sync engine, the project purge) reach a family's code only through its row.
//
// Every kind the engine knows needs a row, and each kind needs the hooks the engine calls for it (the table
// in replicated_kinds.cpp): a list that lacks one is refused at installation, so that a missing hook fails the
// program's start instead of a synchronisation in the field.

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/envelope.hpp"

namespace qv::platform {
class DesktopNotifier;
}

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

// A notice shown after a pull: [title, body].
using PullNotice = std::pair<std::string, std::string>;

// What a kind tells the user of the states a pull brought, against what the user had before it.
struct PullNotices {
  // The event that carries the notices to the page (a JSON array of [title, body] pairs).
  std::string_view event;
  // What the user had before the pull, in the kind's own form; empty when it cannot be read (no notice then).
  std::any (*before)(Connection& conn) = nullptr;
  // The notices since `before`, for the signed-in user.
  Result<std::vector<PullNotice>> (*after)(Connection& conn, const std::any& before, const SessionUser& user,
                                           ProcessState& process) = nullptr;
  // Puts them on the desktop.
  void (*show)(platform::DesktopNotifier& notifier, const std::vector<PullNotice>& notices) = nullptr;
};

struct ReplicatedKind {
  protocol::EntityKind kind;
  // The business table that holds the kind's rows, keyed by `id`.
  std::string_view table;
  // Writes an accepted server state into the business tables (a pulled state, an accepted receipt, a
  // conflict settled for the server version).
  Status (*apply_received)(Connection& conn, const protocol::State& state, const Clock& clock) = nullptr;
  // Purges one entity for good: its rows, its purge marker, its stored sync rows (a purged entity, a
  // deletion the platform confirms in its deletion notices). Null: no purge.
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
  // The operations queued behind a rejected one stay as they are (the follow-up settles the entity's work)
  // rather than being issued again on the current base.
  bool keeps_refused_chain = false;
  // The files (source id, SHA-256) a record needs on the platform before it: sent first as `geo_source`
  // chunks, and a record is held back while they are not all accepted. Null: the kind carries no file.
  std::vector<std::pair<protocol::Uuid, std::string>> (*files)(const protocol::Payload& payload) = nullptr;
  // The kind's check of a payload before it is queued (true: the platform would take it).
  bool (*payload_valid)(const protocol::Payload& payload) = nullptr;
  // The push pass's backfill: the kind's records of synchronised projects that were never sent (saved before
  // the workstation was bound) are queued, with those of the kinds the same step covers. Null: none.
  Status (*backfill)(Connection& tx, const Clock& clock) = nullptr;
  // The notices a pull brings the user. Empty: none.
  PullNotices pull_notices = {};
  // Whether the kind's business table holds a row of this id, deleted ones included. Null: never.
  Result<bool> (*holds)(Connection& conn, std::string_view entity_id) = nullptr;
  // Records the frozen version a received state carries (the state is one of this kind, not deleted, and
  // carries a version): nothing when that version is already here. Null: the kind freezes no version.
  Status (*record_frozen_version)(Connection& conn, const protocol::State& state, const Clock& clock) = nullptr;
};

// What the list lacks, one line per gap ("fiche_travail : delete_entity absent"): a kind without a row or with two,
// a row without a hook every kind needs, or without one its kind needs. Empty: the list is complete.
std::vector<std::string> replicated_kind_gaps(std::span<const ReplicatedKind> rows);

// Installs the joined rows once (start-up) and answers nothing, or, when the list has gaps, installs
// nothing and answers them; a later call is ignored.
std::vector<std::string> install_replicated_kinds(std::vector<ReplicatedKind> rows);
// The installed rows, in the joined order (the order of the project purge).
std::span<const ReplicatedKind> replicated_kinds();
// The row of a kind, or null when no family declared it.
const ReplicatedKind* replicated_kind(protocol::EntityKind kind);

// The row's purge of one entity; Validation kUnavailableMessage when the kind has none.
Status purge_replicated_entity(Connection& conn, protocol::EntityKind kind, std::string_view project_id,
                               std::string_view entity_id, const Clock& clock = system_clock());

}  // namespace qv::database
