#pragma once
// The one way into a command body that touches local data. Entering checks, in this order: the central right
// (before the Store lock: the guard and rights locks are never held with it), writes not paused and the
// central guard, the Store locked for the whole body, a signed-in session (with its documentary right when
// asked), the reader role refused for a change, then the project gate once: the project reachable, open when
// the body edits it, and the session's role there kept in the scope.
//
//   auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
//   database::Connection& conn = scope.conn();
//   if (scope.role() < guards::ProjectRole::VtManager) …
//
// A body in several phases (one that waits on the network) leaves the scope before the wait, so that the
// Store is not held meanwhile, and re-enters it after: re-entering passes every guard again and refuses when
// the signed-in user or the session generation changed meanwhile (the reply then belongs to another profile).
//
//   auto ticket = std::move(scope).leave();
//   auto answer = TRY(call_the_platform());
//   auto again = TRY(guards::reenter(ticket));

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "guards/editable_project.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"

namespace qv::guards {

inline constexpr std::string_view kProfileChangedMessage = "Profil changé ; réponse ignorée.";

struct Needs {
  bool writes = false;             // a change: the reader role is refused
  std::string_view right = {};     // a central right the session must hold, when not empty
  std::string_view library = {};   // a documentary right ("references", "ns1", …) the session must hold
  std::string_view project = {};   // a project the session must reach; its role is kept in the scope
  bool editable = false;           // with `project`: the project must exist and be open ("preparation", "active")
  bool polling = false;            // a poll of the page: the session's idle time keeps counting
  bool connection = true;          // the open database (a body that only checks the session may do without)
  // A listing of projects: a refusal of the central guard for the clock lets it in, kept in the scope
  // (`clock_refusal`), so that it shows every project held back with it rather than failing whole.
  bool past_clock = false;
  // A refusal of the profile itself that a body answers before the session's (the bound profile's kept
  // history); it reads the open database.
  Status (*before_session)(database::Connection& conn) = nullptr;
};

class Scope;

// What re-entering a left scope checks: the same needs, the same signed-in user, the same session generation.
class Ticket {
 public:
  AppState& state() const { return *state_; }
  const std::string& user_id() const { return user_id_; }
  std::uint64_t generation() const { return generation_; }

 private:
  friend class Scope;
  friend Result<Scope> reenter(const Ticket& ticket);
  AppState* state_ = nullptr;
  bool writes_ = false;
  bool editable_ = false;
  bool polling_ = false;
  bool connection_ = true;
  bool past_clock_ = false;
  Status (*before_session_)(database::Connection& conn) = nullptr;
  std::string right_;
  std::string library_;
  std::string project_;
  std::string user_id_;
  std::uint64_t generation_ = 0;
  std::optional<AppError> changed_;
};

class Scope {
 public:
  Store& store() { return *lock_; }
  database::Connection& conn() { return *conn_; }
  const SessionUser& user() const { return user_; }
  AppState& state() { return *state_; }
  ProcessState& process() { return state_->process; }
  const Clock& clock() const { return state_->process.clock(); }

  // The session's role on the project the gate passed; the least role (an agent's) before any.
  ProjectRole role() const { return role_.value_or(ProjectRole::Agent); }
  // Forbidden with kVtManagerOnlyMessage unless the role is at least the VT manager's.
  Status require_manager() const;
  // The refusal of the `writes` need, for a body that learns only inside whether it changes anything.
  Status require_writes() const;

  // The project gate for a project the body learns only from a row it reads: the checks of the `project` and
  // `editable` needs; the role is kept as for a project named at entry. Asked again for the same project, it
  // checks only what was not checked yet (the open status).
  Status gate(std::string_view project_id, bool editable = false);

  // A documentary right the body chooses only once inside (the needs name the fixed ones): the refusal of the
  // `library` need, or whether the session holds it.
  Status require_library(std::string_view right);
  bool holds_library(std::string_view right) { return require_library(right).has_value(); }

  // Who acts, as records and operations name them: the bound central account, else the local user.
  Result<std::string> actor();

  // The central guard's refusal for the clock that a `past_clock` listing entered with; none otherwise.
  const std::optional<AppError>& clock_refusal() const { return clock_refusal_; }

  // Releases the Store for a wait; `changed` is the answer of a re-entry after the profile changed
  // (Session kProfileChangedMessage when not given).
  Ticket leave(std::optional<AppError> changed = std::nullopt) &&;

 private:
  friend Result<Scope> enter(AppState& state, Needs needs);
  Scope(AppState& state, StoreLock lock, SessionUser user, database::Connection* conn, Needs needs)
      : state_(&state), lock_(std::move(lock)), user_(std::move(user)), conn_(conn), needs_(needs) {}

  AppState* state_;
  StoreLock lock_;
  SessionUser user_;
  database::Connection* conn_;
  Needs needs_;
  std::optional<ProjectRole> role_;
  std::optional<AppError> clock_refusal_;
  std::string gated_;        // the project whose gate passed
  bool gated_open_ = false;  // and whether its open status was checked
};

Result<Scope> enter(AppState& state, Needs needs = {});

// Enters the left scope again with its needs; refuses with the ticket's answer when the user or the session
// generation changed since it was left.
Result<Scope> reenter(const Ticket& ticket);

// The Store for the few bodies and tasks that run without a signed-in session; each names why. A named hold
// may be called only from the files its list names: the call's badge, made where the call is written, does not
// compile anywhere else, so that no other body skips the session check by calling one
// (tests/unit/guards/one_way_in_test.cpp keeps the lists to files that still call them).

enum class NamedHold { WithoutSession, ForStatus, ForBackup, SignedInUser };

// The files (under the source root) that may call each named hold, and why.
inline constexpr std::string_view kHoldsWithoutSession[] = {
    "src/commands/local_users/local_users.cpp",  // the local sign-in and the first account, which open the session
    "src/commands/business/commands.cpp",        // a push registration; a change the platform confirmed, locally
    "src/commands/cloud/team.cpp",               // the team's offline copy, kept as the platform work it stands for
    "src/cloud/sync/cycle.cpp",                  // the later steps of a synchronisation the user started
    "src/cloud/sync/exchange.cpp",
    "src/cloud/sync/notices.cpp",
    "src/commands/collection/page_cache.cpp",    // the later steps of an OCR reading the user started
    "src/commands/collection/reading.cpp",
    "tests/unit/guards/scope_test.cpp",
};
inline constexpr std::string_view kHoldsForStatus[] = {
    "src/commands/local_users/local_users.cpp",  // the start-up status and the session lock
    "tests/unit/guards/scope_test.cpp",
};
inline constexpr std::string_view kHoldsForBackup[] = {
    "src/updates/backup/backup.cpp",
    "tests/unit/guards/scope_test.cpp",
};
inline constexpr std::string_view kHoldsOfTheSignedInUser[] = {
    "src/commands/cloud/account.cpp",  // the account service's connection check
    "src/cloud/account/account.cpp",   // the profile bound again after two 401s
};

constexpr std::span<const std::string_view> named_hold_places(NamedHold hold) {
  switch (hold) {
    case NamedHold::WithoutSession: return kHoldsWithoutSession;
    case NamedHold::ForStatus: return kHoldsForStatus;
    case NamedHold::ForBackup: return kHoldsForBackup;
    case NamedHold::SignedInUser: return kHoldsOfTheSignedInUser;
  }
  return {};
}

// Whether `file` (a path as the compiler was given it) is one of `places`: it ends with the place, whole names.
constexpr bool names_place(std::string_view file, std::span<const std::string_view> places) {
  for (std::string_view place : places)
    if (file.ends_with(place) && (file.size() == place.size() || file[file.size() - place.size() - 1] == '/'))
      return true;
  return false;
}

// Never defined: a badge made outside its hold's files calls it, which a constant evaluation refuses.
void named_hold_called_outside_its_files();

// The badge of one named hold, made where the call is written (the default argument of the hold).
template <NamedHold Hold>
class HoldBadge {
 public:
  consteval HoldBadge(std::source_location where = std::source_location::current()) {
    if (!names_place(where.file_name(), named_hold_places(Hold))) named_hold_called_outside_its_files();
  }
};

// Work that no local session stands for: the local sign-in and the first account (which open the session),
// the central work that the platform session authorises (a push registration, the local end of a change the
// platform confirmed), and the later steps of a background run the signed-in user started (a replication
// run, the page cache of an OCR reading), which go on when the page locks. The writes-paused and central
// checks, then the Store.
Result<StoreLock> hold_store_without_session(AppState& state, HoldBadge<NamedHold::WithoutSession> = {});

// The start-up status and the session lock, which must answer while an update backup holds the Store: the
// Store is only tried while writes are paused (held, the update pause answers at once); `unavailable` is the
// storage answer of an unusable Store.
Result<StoreLock> hold_store_for_status(AppState& state, std::string_view unavailable,
                                        HoldBadge<NamedHold::ForStatus> = {});

// The update backup, which runs while writes are paused and keeps the Store for the whole copy.
Result<StoreLock> hold_store_for_backup(AppState& state, HoldBadge<NamedHold::ForBackup> = {});

// Who is signed in locally, read without any check: for the account service's connection check, which answers
// while the central guard refuses (it is what binds the profile again). None when nobody is, or the Store is
// unusable.
std::optional<SessionUser> signed_in_user(AppState& state, HoldBadge<NamedHold::SignedInUser> = {});

}  // namespace qv::guards
