#pragma once
// One row per replicated entity kind, declared by the family that owns the kind (in the family's kinds.cpp)
// and joined in one list (commands/all_kinds.cpp) the way the handlers are. Start-up installs the list; the
// project purge, the project list's counters, the outbox and the sync engine (queuing, push, receipts,
// conflicts, pulls, repairs, the cycle's deletion notices and pull notices) read it: a row is the kind's whole
// sync policy, so that a new kind is one row plus its family's own files, and no shared file names a kind or
// its tables.
//
// A row holds plain function pointers and statement texts: this header names no family, and the layers
// below the families (the sync engine, the project purge) reach a family's code only through its row.
//
// Every kind needs one row, and each row the hooks its own policy calls for (a purged deletion its purge, a
// deletion notice its purge, …): a list that lacks one is refused at installation, so that a missing hook fails
// the program's start instead of a synchronisation in the field.

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/envelope.hpp"

namespace qv::platform {
class DesktopNotifier;
}

namespace qv::database {

// The figures of the project list, per project id: each figure by its key in the list's items ("sheetCount"),
// as the kinds' rows declare and count them (`ReplicatedKind::figures`).
using ProjectFigures = std::map<std::string_view, std::int64_t>;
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

// How a pulled state of a kind whose records carry a `deleted` flag settles, before the ordinary application
// (its base stored, its business row written unless a local change is still open).
enum class PulledDeletion : std::uint8_t {
  // No rule: every state is applied like any other.
  kNone,
  // An entity purged here (`purged`) passes its states over; a deletion supersedes the entity's open
  // operations and purges it (`purge_entity`), no base kept.
  kPurge,
  // A deletion stores its base, supersedes the open operations and removes the entity (`delete_entity`); a
  // change pulled while a deletion is known here (queued or as the base) is passed over.
  kRemove,
  // The same, except that while a deletion is known here every state is passed over, deletions included.
  kRemoveOnce,
  // A deletion stores its base, supersedes the open operations and is written by `apply_received`.
  kApply,
};

// A platform endpoint the ids of the kind held here are announced to at each pull exchange, 1,000 at a time:
// those it confirms gone are purged here (`purge_entity`). Kinds of one endpoint share its requests, each
// under its own list, and are purged in the joined order.
struct DeletionNotice {
  std::string_view endpoint;
  // The key of the kind's ids in the request and in the reply.
  std::string_view list;
};

// One repair of a push pass, at its place in the series (step 1, the resolution of identical conflicts, is
// the engine's own), in the pass's transaction.
struct Repair {
  int step = 0;
  Status (*run)(Connection& tx, const Clock& clock) = nullptr;
};

// Whether the stored replication history of the kind is lightened: its payloads carry file bytes in their
// `data`, emptied once the same bytes are kept here and given back before a push (database/sync/sync_light.hpp).
enum class Lightened : std::uint8_t {
  kNo,
  // By the lightening that ends each cycle.
  kAtCycleEnd,
  // The same, and an accepted receipt whose bytes and the operation's are the local file's is stored light
  // at once (the texts the lightening would leave, rather than the whole bytes written and then rewritten).
  kOnReceipt,
};

// How a kind is lightened: when, where its bytes are kept here, and what the run tidies first in the kind's
// own tables.
struct Lightening {
  Lightened when = Lightened::kNo;
  // The local bytes a payload's `data` carries (its record is one kept as read, with a `data` text), checked
  // against its hash; none when they are not here. Needed when lightened.
  Result<std::optional<FileSlice>> (*bytes)(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                            std::string_view entity_id, const protocol::Payload& payload) = nullptr;
  // Whether the run has something of the kind's own to tidy first (received chunks of a file now whole), and
  // the tidying, which answers the bytes it removed. Null: nothing.
  Result<bool> (*tidy_due)(Connection& conn) = nullptr;
  Result<std::int64_t> (*tidy)(Connection& conn) = nullptr;
};

struct ReplicatedKind {
  protocol::EntityKind kind;
  // The business table that holds the kind's rows, keyed by `id`.
  std::string_view table;

  // ---- Received states ----
  // Writes an accepted server state into the business tables (a pulled state, an accepted receipt, a
  // conflict settled for the server version).
  Status (*apply_received)(Connection& conn, const protocol::State& state, const Clock& clock) = nullptr;
  // Whether the kind's business table holds a row of this id, deleted ones included. Null: never.
  Result<bool> (*holds)(Connection& conn, std::string_view entity_id) = nullptr;
  // Records the frozen version a received state of the kind carries, when the entity is held here, even
  // while a local change keeps its business row: nothing for a state without a version, a deleted record, or
  // a version already here. Null: the kind freezes no version (then `holds` is null too).
  Status (*record_frozen_version)(Connection& conn, const protocol::State& state, const Clock& clock) = nullptr;

  // ---- Queuing ----
  // The kind's check of a payload before it is queued (true: the platform would take it).
  bool (*payload_valid)(const protocol::Payload& payload) = nullptr;
  // Whether the operation of this payload may reach the heavy text limit (kHeavyOperationTextLimit), and
  // travels alone in a push once large. Null: never.
  bool (*heavy)(const protocol::Payload& payload) = nullptr;
  // The first change of an entity of the kind, which has no chain of its own to its project, waits for its
  // project's creation or change still queued.
  bool follows_project = false;

  // ---- Push ----
  // Whether a queued operation may go in this push: false, it waits in the outbox (a document whose files the
  // platform does not hold yet). Null: it may.
  Result<bool> (*ready_to_push)(Connection& conn, const protocol::Operation& operation) = nullptr;
  Lightening lightening = {};

  // ---- Receipts ----
  // An accepted receipt's state is written into the business tables at once (an accepted act joins the
  // book's log).
  bool writes_accepted_state = false;
  // What the kind does once a receipt of one of its operations is recorded (the receipt's state, if any,
  // already stored as the base), after the re-basing of a rejected operation's dependants. Null: nothing.
  Status (*receipt_follow_up)(Connection& conn, const protocol::Operation& operation, const protocol::Receipt& receipt,
                              const Clock& clock) = nullptr;
  // The operations queued behind a rejected one stay as they are (the follow-up settles the entity's work)
  // rather than being issued again on the current base.
  bool keeps_refused_chain = false;

  // ---- Pulls and deletions ----
  // The flag of the pull request that asks the platform for the kind's states (`with_cables`); null: they
  // come without one.
  bool protocol::PullRequest::*pull_flag = nullptr;
  // The setting that marks the one pull from the start that the kind's first states called for
  // ("sync.….v1"): the first pull exchange of a database drops the stored cursor and writes it. Empty: none.
  std::string_view cursor_reset = {};
  PulledDeletion pulled_deletion = PulledDeletion::kNone;
  // Purges one entity for good: its rows, its purge marker, its stored sync rows (a purged entity, a
  // deletion the platform confirms in its deletion notices). Null: no purge.
  Status (*purge_entity)(Connection& conn, std::string_view project_id, std::string_view entity_id,
                         const Clock& clock) = nullptr;
  // Whether the entity was purged here (its later states are skipped). Null: never.
  Result<bool> (*purged)(Connection& conn, std::string_view entity_id) = nullptr;
  // Removes one entity's rows here without a purge marker (a deletion the platform accepted). Null: the
  // kind has no such removal.
  Status (*delete_entity)(Connection& conn, std::string_view entity_id) = nullptr;
  // When an operation of the kind, and the receipt of one, may be deleted, beyond the rule of every kind (its
  // project deleted here): SQL conditions on the operation's row of `sync_outbox`, named `op` (`op.status`,
  // `op.entity_id`, `op.request_json`), any of which lets it go. The triggers that keep the history are
  // written from them when the database opens (database/sync/retention.hpp). Empty: only with its project.
  std::span<const std::string_view> erasable = {};
  // The platform's deletion notices of the kind. No endpoint: none.
  DeletionNotice deletion_notice = {};
  // The notices a pull brings the user. Empty: none.
  PullNotices pull_notices = {};

  // ---- Conflicts ----
  // Why the local version of a conflict may not be kept (the message refusing the choice "local"), or empty
  // when it may; both payloads are of the kind. Null: it always may.
  std::string_view (*local_refusal)(const protocol::Payload& local, const protocol::Payload& remote) = nullptr;
  // Readies the payload a resolution queues (a sheet freezes a new version). Null: queued as chosen.
  Status (*prepare_resolution)(protocol::Payload& chosen, const Clock& clock) = nullptr;

  // ---- Repairs and status ----
  // The kind's repairs of each push pass (the backfill of records saved before the workstation was bound
  // among them). The steps of all rows make one series without a gap or a step twice. Empty: none.
  std::span<const Repair> repairs = {};
  // The hint the status list gives beside an operation refused because a file was purged on the platform.
  // Null: an empty hint.
  Result<std::string> (*repair_hint)(Connection& conn, const protocol::Operation& operation) = nullptr;

  // ---- Projects ----
  // The DELETE statements of a deleted project's rows of this kind, each taking the project id as ?1,
  // children before their parents; run after the sync rows, before the project's own row.
  // Each carries the family's file (database::Sql), so that the tests count what the purge runs as the family's.
  std::span<const Sql> project_purge = {};
  // The keys of the project list's figures that `count` adds to, in the list's order.
  std::span<const std::string_view> figures = {};
  // Adds the kind's figures to the project list; `today` is the local calendar day (days since 1970-01-01).
  Status (*count)(Connection& conn, std::int64_t today, ProjectCounts& counts) = nullptr;

#ifdef QV_SQL_OWNERS
  // The file that declares the row (the family's), taken where the row is written.
  const char* declared_in = std::source_location::current().file_name();
#endif
  // A statement a shared file writes for the kind from its row (its table's name): the family's, not the
  // shared file's, for the tests that hold each file to the tables it may touch.
  Sql statement(std::string_view text) const {
#ifdef QV_SQL_OWNERS
    return Sql(text, declared_in);
#else
    return Sql(text);
#endif
  }
};

// What the list lacks, one line per gap ("fiche_travail : delete_entity absent"): a kind without a row or with two,
// a row without a hook every kind needs or one its policy calls for, a hole or a step twice in the repair series.
// Empty: the list is complete.
std::vector<std::string> replicated_kind_gaps(std::span<const ReplicatedKind> rows);

// Installs the joined rows once (start-up) and answers nothing, or, when the list has gaps, installs
// nothing and answers them; a later call is ignored.
std::vector<std::string> install_replicated_kinds(std::vector<ReplicatedKind> rows);
// The installed rows, in the joined order (the order of the project purge).
std::span<const ReplicatedKind> replicated_kinds();
// The row of a kind, or null when no family declared it.
const ReplicatedKind* replicated_kind(protocol::EntityKind kind);
// The row of a kind's name ("geo_source"), or null.
const ReplicatedKind* replicated_kind(std::string_view name);

// The row's purge of one entity; Validation kUnavailableMessage when the kind has none.
Status purge_replicated_entity(Connection& conn, protocol::EntityKind kind, std::string_view project_id,
                               std::string_view entity_id, const Clock& clock = system_clock());

}  // namespace qv::database
