#pragma once
// The project access gate: from the profile database alone, whether the signed-in profile may reach a
// project, which role it holds there, whether it may create projects and which documentary libraries
// are open to the session; and the storing of the authorisation page that the central platform sends.
//
// Usual call, after the session check, with the Store lock held:
//   TRY(guards::require_project_access(conn, project_id));
//   auto role = TRY(guards::require_vt_manager(conn, project_id, user));
//
// Every refusal is Forbidden with a text that says local data stays; every SQLite failure is Storage.
// Nothing is cached: each check reads the latest stored page and tombstones.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "protocol/envelope.hpp"

namespace qv::guards {
using database::Connection;

inline constexpr std::string_view kProjectAccessRefusedMessage =
    "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
    "conservées.";
inline constexpr std::string_view kVtManagerOnlyMessage =
    "Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, remplissez vos "
    "fiches et gérez les réserves.";
inline constexpr std::string_view kReaderMessage = "Le compte lecteur est en consultation seule.";
inline constexpr std::string_view kCreationRightsStaleMessage =
    "Vos droits de création de chantiers doivent être synchronisés. Cliquez sur Synchronisation dans "
    "l’application, puis réessayez. Vos données et modifications en attente sont conservées.";
inline constexpr std::string_view kCreationNotAllowedMessage =
    "Votre compte n’est pas autorisé à créer des chantiers. Demandez à l’administrateur de l’autoriser (Accès aux "
    "chantiers → Création des chantiers). Si cette autorisation vient d’être accordée, cliquez sur Synchronisation "
    "dans l’application, puis réessayez. Vos données et modifications en attente sont conservées.";

// An authorisation issued up to this far in the future is accepted (clock drift between workstation and platform).
inline constexpr std::int64_t kAccessIssueToleranceSeconds = 60;
// The longest validity of a stored authorisation page (30 days).
inline constexpr std::int64_t kAccessLongestValiditySeconds = 2'592'000;

// The account's role on a project, in increasing order of rights.
enum class ProjectRole : std::uint8_t {
  Agent = 0,                // may read the VT book, fill in its own sheets and handle reserves
  VtManager = 1,            // the platform's "responsable" of the project's VT books
  OrganizationManager = 2,  // an admin session holding "organizations.manage"
};

// The role's name in answers: "agent", "responsable" or "admin".
constexpr std::string_view project_role_name(ProjectRole role) {
  switch (role) {
    case ProjectRole::Agent:
      return "agent";
    case ProjectRole::VtManager:
      return "responsable";
    case ProjectRole::OrganizationManager:
      return "admin";
  }
  return "agent";
}

// Whether the profile may reach the project: never when tombstoned; always on a local (unbound)
// profile; otherwise by its grant, or, without a grant, while its local creation waits for the first
// synchronisation and the creation right is valid.
Result<bool> is_project_accessible(Connection& conn, std::string_view project_id,
                                   const Clock& clock = system_clock());

// Forbidden with kProjectAccessRefusedMessage when the project is not reachable, or with the clock's message
// when the clock is why (guards/clock_messages.hpp: the stored authorisation lies in this clock's future, ended
// by this clock alone, or none could be stored), the platform's time read from the process's central guard.
// project_role, project_gate and can_create_project word their refusals the same way.
Status require_project_access(Connection& conn, std::string_view project_id,
                              const Clock& clock = system_clock());

// The gate's refusal of the project at the process's time, worded as require_project_access words it; none when
// the project is reachable.
Result<std::optional<AppError>> project_refusal(Connection& conn, std::string_view project_id,
                                                ProcessState& process = process_state());

// Whether the stored authorisation page (its profile-wide state) holds at `now`: false without one.
Result<bool> stored_access_valid(Connection& conn, std::int64_t now);

// The clock's refusal of every project at once, for a bound profile: the stored page (its profile-wide state)
// does not hold now because of the clock, or none could be stored because of it; none otherwise. Takes the Store
// lock itself (no session needed) and releases it before returning.
Result<std::optional<AppError>> access_clock_refusal(AppState& state);
// Whether a bound profile's stored page (its profile-wide state) does not hold now, whatever the cause: its
// projects wait for a synchronisation. Takes the Store lock itself and releases it before returning.
Result<bool> stored_access_ended(AppState& state);

// A project created on this workstation whose creation still waits in the outbox, never accepted by the
// platform, while the profile's creation right is valid at `now` (Unix seconds).
Result<bool> is_pending_local_project(Connection& conn, std::string_view project_id, std::int64_t now);

// The role of the session on a reachable project (Forbidden with kProjectAccessRefusedMessage otherwise).
// `process` supplies the clock and the central rights ("organizations.manage").
Result<ProjectRole> project_role(Connection& conn, std::string_view project_id, const SessionUser& session,
                                 ProcessState& process = process_state());

// The gate of every project at once, for a listing: the same rules as is_project_accessible and
// project_role, read with a few set-based queries whatever the number of projects. Read it inside the
// listing's transaction.
class ProjectAccessSnapshot {
 public:
  static Result<ProjectAccessSnapshot> read(Connection& conn, const SessionUser& session,
                                            ProcessState& process = process_state());
  // The session's role on the project; none when it is not reachable.
  std::optional<ProjectRole> role_of(const std::string& project_id) const;
  // The role its grant would give a project held back on this workstation: granted (allowed), not tombstoned, on a
  // bound profile, and refused only because its stored authorisation does not hold now (this clock, or the page
  // ended until a synchronisation); so is a project made here and not yet accepted whose creation right no longer
  // holds now (out of time, or withdrawn by the page in force). None for a reachable project, and for one not
  // granted, revoked or tombstoned.
  std::optional<ProjectRole> held_back_role(const std::string& project_id) const;

 private:
  struct Grant {
    bool allowed = false;
    std::int64_t issued_at = 0;
    std::int64_t expires_at = 0;
    bool agent = false;
  };
  // The session's role on a project it reaches, or would reach but for the time, by its grant (none: no grant).
  ProjectRole role_given(const Grant* grant) const;
  bool bound_ = false;
  bool organization_manager_ = false;
  std::int64_t now_ = 0;
  std::unordered_set<std::string> tombstoned_;
  std::unordered_map<std::string, Grant> grants_;
  std::unordered_set<std::string> pending_;
  std::unordered_set<std::string> pending_held_;  // made here, not yet accepted, their creation right not holding now
};

// The open status alone ("preparation" or "active"), for a project the gate found reachable; Validation
// kUnknownProjectMessage for a project that does not exist.
Status require_open_project(Connection& conn, std::string_view project_id);

// The gate of a body, run once: the project reachable, then (when `editable`) existing and open, then the
// session's role there; the refusals of require_editable_project and project_role.
Result<ProjectRole> project_gate(Connection& conn, std::string_view project_id, const SessionUser& session,
                                 ProcessState& process, bool editable);

// The role when it is at least VtManager; Forbidden with kVtManagerOnlyMessage for an agent.
Result<ProjectRole> require_vt_manager(Connection& conn, std::string_view project_id, const SessionUser& session,
                                       ProcessState& process = process_state());

struct BoundVtManager {
  std::optional<std::string> organization_id;  // of the binding; none on a local profile
  ProjectRole role = ProjectRole::Agent;
};

// For the team commands: takes the Store lock and the session itself and releases them before returning.
// `manage` refuses a reader and an agent; the listing (`manage` false) lets every role through.
Result<BoundVtManager> require_bound_vt_manager(AppState& state, std::string_view project_id, bool manage);

// Nothing, or Forbidden: stale or missing creation right (kCreationRightsStaleMessage) before a
// refused one (kCreationNotAllowedMessage). Always allowed on a local profile.
Status can_create_project(Connection& conn, const Clock& clock = system_clock());

// The session (after the session check) when the documentary right is granted: "ns1", "knowledge",
// "procedures" or "references". A session without central rights has "ns1" and "procedures", and the
// other two only as admin. Any other name is refused.
Result<SessionUser> require_library_right(Store& store, std::string_view right);

// Stores the platform's authorisation page for the projects `requested` (the ids the request named).
// The whole page is checked first: binding, clock window, longest validity, no older page, one decision
// per requested project, each role none, "agent" or "responsable". Any failed check is Forbidden with
// kProjectAccessRefusedMessage and writes nothing; the writes themselves are all-or-nothing too.
// Grants of projects the page does not name stay as they were.
Status store_project_access(Connection& conn, const protocol::ProjectAccessPage& page,
                            std::span<const protocol::Uuid> requested,
                            const Clock& clock = system_clock());

}  // namespace qv::guards
