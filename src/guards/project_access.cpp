#include "guards/project_access.hpp"

#include "guards/editable_project.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "database/sync/outbox.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sql/sqlite_error.hpp"
#include "guards/clock_messages.hpp"
#include "guards/guards.hpp"
#include "guards/store_lock.hpp"

namespace qv::guards {
namespace {

AppError access_refused() { return AppError::forbidden(kProjectAccessRefusedMessage); }

// issued_at may lie up to the tolerance ahead of now; expires_at may equal now.
bool valid_at(std::int64_t issued_at, std::int64_t expires_at, std::int64_t now) {
  std::int64_t latest_issue = 0;
  if (__builtin_add_overflow(now, kAccessIssueToleranceSeconds, &latest_issue)) return false;
  return issued_at <= latest_issue && expires_at >= now;
}

std::int64_t gap_between(std::int64_t later, std::int64_t earlier) {
  std::int64_t gap = 0;
  return __builtin_sub_overflow(later, earlier, &gap) ? std::numeric_limits<std::int64_t>::max() : gap;
}

// The times of a stored authorisation: a project's grant, or the profile-wide state of the page.
struct Window {
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
};

// The clock's refusal of what a stored authorisation (`window`; none: no page was ever stored) does not let
// through at `now`, when the clock is why: the authorisation lies in this clock's future, or it ended by this
// clock only, which runs ahead of the platform's time; or no page could be stored, this clock being behind the
// platform's. None when the clock is not why. The platform's time is the one the central guard holds.
std::optional<AppError> time_refusal(std::optional<Window> window, std::int64_t now, ProcessState& process) {
  const std::optional<std::int64_t> platform = platform_time_now(process);
  const bool clock_behind = platform && gap_between(*platform, now) > kClockToleranceSeconds;
  if (!window) {
    if (!clock_behind) return std::nullopt;
    return AppError::forbidden(clock_behind_access_message(gap_between(*platform, now), ClockPeer::Platform, false));
  }
  if (gap_between(window->issued_at, now) > kAccessIssueToleranceSeconds) {
    const std::int64_t lead = gap_between(window->issued_at, now);
    if (clock_behind) {
      return AppError::forbidden(clock_behind_access_message(gap_between(*platform, now), ClockPeer::Platform, true));
    }
    // The clock agrees with the platform's: the authorisation came with its own lead, which time uses up.
    if (platform) return AppError::forbidden(access_issued_ahead_message(lead, lead - kAccessIssueToleranceSeconds));
    // Offline since the start: the authorisation's time is the latest this workstation has seen.
    return AppError::forbidden(clock_behind_access_message(lead, ClockPeer::Seen, true));
  }
  if (window->expires_at < now && platform && gap_between(now, *platform) > kClockToleranceSeconds &&
      window->expires_at >= *platform) {
    return AppError::forbidden(clock_ahead_message(gap_between(now, *platform), ClockPeer::Platform, false));
  }
  return std::nullopt;
}

Result<std::optional<Window>> stored_state_window(Connection& conn) {
  auto row = TRY((conn.query_optional<std::int64_t, std::int64_t>(
      "SELECT issued_at,expires_at FROM project_access_state WHERE id=1")));
  if (!row) return std::optional<Window>();
  return std::optional<Window>(Window{std::get<0>(*row), std::get<1>(*row)});
}

// Why a project the gate found unreachable is refused: the access text, or the clock's when the clock is why
// (its grant held in this clock's future or ended by it alone, or, without a grant, the creation right of a
// project created here, or no page at all).
Result<AppError> access_refusal(Connection& conn, std::string_view project_id, std::int64_t now,
                                ProcessState& process) {
  if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project_id))) {
    return access_refused();
  }
  auto grant = TRY((conn.query_optional<bool, std::int64_t, std::int64_t>(
      "SELECT allowed,issued_at,expires_at FROM project_access_grants WHERE project_id=?1", project_id)));
  if (grant) {
    auto [allowed, issued_at, expires_at] = *grant;
    if (!allowed) return access_refused();
    return time_refusal(Window{issued_at, expires_at}, now, process).value_or(access_refused());
  }
  const std::optional<Window> state = TRY(stored_state_window(conn));
  // A project that is neither granted nor created here is not the clock's doing once a page is stored.
  if (state && !TRY(database::project_creation_unaccepted(conn, project_id))) return access_refused();
  return time_refusal(state, now, process).value_or(access_refused());
}

Result<bool> accessible_at(Connection& conn, std::string_view project_id, std::int64_t now) {
  if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project_id))) {
    return false;
  }
  if (!TRY(database::profile_is_bound(conn))) return true;
  auto grant = TRY((conn.query_optional<bool, std::int64_t, std::int64_t>(
      "SELECT allowed,issued_at,expires_at FROM project_access_grants WHERE project_id=?1", project_id)));
  if (grant) {
    // A stale or not-yet-valid grant refuses; it never falls through to the pending-creation rule.
    auto [allowed, issued_at, expires_at] = *grant;
    return allowed && valid_at(issued_at, expires_at, now);
  }
  return is_pending_local_project(conn, project_id, now);
}

}  // namespace

Result<bool> is_pending_local_project(Connection& conn, std::string_view project_id, std::int64_t now) {
  if (!TRY(database::project_creation_unaccepted(conn, project_id))) return false;
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM project_access_state WHERE id=1 AND can_create=1 AND issued_at<=?1+60 AND "
      "expires_at>=?1)",
      now));
}

Result<bool> is_project_accessible(Connection& conn, std::string_view project_id, const Clock& clock) {
  return accessible_at(conn, project_id, clock.unix_seconds());
}

Result<std::optional<AppError>> project_refusal(Connection& conn, std::string_view project_id, ProcessState& process) {
  const std::int64_t now = process.clock().unix_seconds();
  if (TRY(accessible_at(conn, project_id, now))) return std::optional<AppError>();
  return std::optional<AppError>(TRY(access_refusal(conn, project_id, now, process)));
}

Status require_project_access(Connection& conn, std::string_view project_id, const Clock& clock) {
  if (!TRY(is_project_accessible(conn, project_id, clock))) {
    return fail(TRY(access_refusal(conn, project_id, clock.unix_seconds(), process_state())));
  }
  return {};
}

Result<bool> stored_access_valid(Connection& conn, std::int64_t now) {
  const std::optional<Window> state = TRY(stored_state_window(conn));
  return state && valid_at(state->issued_at, state->expires_at, now);
}

Result<std::optional<AppError>> access_clock_refusal(AppState& state) {
  auto store = TRY(lock_store_for_write(state));
  if (!store->connection) return std::optional<AppError>();
  Connection& conn = *store->connection;
  ProcessState& process = state.process;
  const std::int64_t now = process.clock().unix_seconds();
  if (!TRY(database::profile_is_bound(conn))) return std::optional<AppError>();
  const std::optional<Window> page = TRY(stored_state_window(conn));
  if (page && valid_at(page->issued_at, page->expires_at, now)) return std::optional<AppError>();
  return time_refusal(page, now, process);
}

Result<bool> stored_access_ended(AppState& state) {
  auto store = TRY(lock_store_for_write(state));
  if (!store->connection) return false;
  Connection& conn = *store->connection;
  if (!TRY(database::profile_is_bound(conn))) return false;
  const std::optional<Window> page = TRY(stored_state_window(conn));
  return page && !valid_at(page->issued_at, page->expires_at, state.process.clock().unix_seconds());
}

namespace {

// The role on a project the gate has found reachable.
Result<ProjectRole> role_on_reachable(Connection& conn, std::string_view project_id, const SessionUser& session,
                                      ProcessState& process) {
  // A failed rights check only withholds the organisation-manager role; it never refuses the command.
  const bool organization_manager =
      session.role == Role::Admin && guards::require_right("organizations.manage", process).has_value();
  auto role = TRY((conn.query_optional<std::optional<std::string>>(
      "SELECT role FROM project_access_grants WHERE project_id=?1 AND allowed=1", project_id)));
  if (organization_manager) return ProjectRole::OrganizationManager;
  // No grant (a local profile), a NULL role or "responsable" all mean the VT manager.
  if (role && *role && protocol::grant_role(**role) == protocol::GrantRole::kAgent) return ProjectRole::Agent;
  return ProjectRole::VtManager;
}

}  // namespace

Status require_open_project(Connection& conn, std::string_view project_id) {
  auto status = conn.query_row<std::string>("SELECT status FROM projects WHERE id=?1", project_id);
  if (!status) {
    if (status.error().is_no_rows()) return fail(AppError::validation(kUnknownProjectMessage));
    return fail(status.error().to_app_error());
  }
  if (protocol::is_open_project_status(*status)) return {};
  return fail(AppError::validation(kClosedProjectMessage));
}

Result<ProjectRole> project_role(Connection& conn, std::string_view project_id, const SessionUser& session,
                                 ProcessState& process) {
  if (auto refusal = TRY(project_refusal(conn, project_id, process))) return fail(std::move(*refusal));
  return role_on_reachable(conn, project_id, session, process);
}

Result<ProjectRole> project_gate(Connection& conn, std::string_view project_id, const SessionUser& session,
                                 ProcessState& process, bool editable) {
  if (auto refusal = TRY(project_refusal(conn, project_id, process))) return fail(std::move(*refusal));
  if (editable) TRY(require_open_project(conn, project_id));
  return role_on_reachable(conn, project_id, session, process);
}

Result<ProjectAccessSnapshot> ProjectAccessSnapshot::read(Connection& conn, const SessionUser& session,
                                                           ProcessState& process) {
  ProjectAccessSnapshot out;
  out.now_ = process.clock().unix_seconds();
  out.bound_ = TRY(database::profile_is_bound(conn));
  out.organization_manager_ =
      session.role == Role::Admin && guards::require_right("organizations.manage", process).has_value();
  TRY(conn.query("SELECT project_id FROM project_tombstones",
                 [&](database::Row& row) -> Status {
                   out.tombstoned_.insert(TRY(row.get<std::string>(0)));
                   return {};
                 }));
  TRY(conn.query("SELECT project_id,allowed,issued_at,expires_at,role FROM project_access_grants",
                 [&](database::Row& row) -> Status {
                   Grant g;
                   g.allowed = TRY(row.get<bool>(1));
                   g.issued_at = TRY(row.get<std::int64_t>(2));
                   g.expires_at = TRY(row.get<std::int64_t>(3));
                   const auto role = TRY(row.get<std::optional<std::string>>(4));
                   g.agent = role && protocol::grant_role(*role) == protocol::GrantRole::kAgent;
                   out.grants_.emplace(TRY(row.get<std::string>(0)), g);
                   return {};
                 }));
  if (out.bound_) {
    // is_pending_local_project, for every project at once. A creation right that no longer holds now (this clock,
    // ended until a synchronisation, or withdrawn by the page in force) holds the projects made here back rather
    // than losing them from the listing.
    auto state = TRY((conn.query_optional<bool, std::int64_t, std::int64_t>(
        "SELECT can_create,issued_at,expires_at FROM project_access_state WHERE id=1")));
    const bool may_create = state && std::get<0>(*state) && valid_at(std::get<1>(*state), std::get<2>(*state), out.now_);
    if (state)
      for (std::string& id : TRY(database::unaccepted_project_creations(conn)))
        (may_create ? out.pending_ : out.pending_held_).insert(std::move(id));
  }
  return out;
}

ProjectRole ProjectAccessSnapshot::role_given(const Grant* grant) const {
  if (organization_manager_) return ProjectRole::OrganizationManager;
  if (grant && grant->allowed && grant->agent) return ProjectRole::Agent;
  return ProjectRole::VtManager;
}

std::optional<ProjectRole> ProjectAccessSnapshot::role_of(const std::string& project_id) const {
  if (tombstoned_.contains(project_id)) return std::nullopt;
  const auto found = grants_.find(project_id);
  const Grant* grant = found == grants_.end() ? nullptr : &found->second;
  if (bound_) {
    if (grant) {
      if (!grant->allowed || !valid_at(grant->issued_at, grant->expires_at, now_)) return std::nullopt;
    } else if (!pending_.contains(project_id)) {
      return std::nullopt;
    }
  }
  return role_given(grant);
}

std::optional<ProjectRole> ProjectAccessSnapshot::held_back_role(const std::string& project_id) const {
  if (!bound_ || tombstoned_.contains(project_id)) return std::nullopt;
  const auto found = grants_.find(project_id);
  if (found == grants_.end()) {
    if (!pending_held_.contains(project_id)) return std::nullopt;
    return role_given(nullptr);
  }
  if (!found->second.allowed) return std::nullopt;
  if (valid_at(found->second.issued_at, found->second.expires_at, now_)) return std::nullopt;
  return role_given(&found->second);
}

Result<ProjectRole> require_vt_manager(Connection& conn, std::string_view project_id, const SessionUser& session,
                                       ProcessState& process) {
  ProjectRole role = TRY(project_role(conn, project_id, session, process));
  if (role < ProjectRole::VtManager) return fail(AppError::forbidden(kVtManagerOnlyMessage));
  return role;
}

Result<BoundVtManager> require_bound_vt_manager(AppState& state, std::string_view project_id, bool manage) {
  auto store = TRY(guards::lock_store_for_write(state));
  SessionUser user = TRY(guards::require_session(*store));
  if (!store->connection) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  Connection& conn = *store->connection;

  BoundVtManager out;
  if (manage) {
    if (user.role == Role::Reader) return fail(AppError::forbidden(kReaderMessage));
    out.role = TRY(require_vt_manager(conn, project_id, user, state.process));
  } else {
    out.role = TRY(project_role(conn, project_id, user, state.process));
  }
  if (auto binding = TRY(database::profile_binding(conn))) out.organization_id = std::move(binding->organization_id);
  return out;  // the Store lock is released here
}

Status can_create_project(Connection& conn, const Clock& clock) {
  if (!TRY(database::profile_is_bound(conn))) return {};
  auto state = TRY((conn.query_optional<bool, std::int64_t, std::int64_t>(
      "SELECT can_create,issued_at,expires_at FROM project_access_state WHERE id=1")));
  // Validity is judged before the right itself: a stale refusal asks for a synchronisation, or names the clock
  // when the clock is why.
  const std::int64_t now = clock.unix_seconds();
  if (!state || !valid_at(std::get<1>(*state), std::get<2>(*state), now)) {
    std::optional<Window> window;
    if (state) window = Window{std::get<1>(*state), std::get<2>(*state)};
    return fail(time_refusal(window, now, process_state()).value_or(AppError::forbidden(kCreationRightsStaleMessage)));
  }
  if (!std::get<0>(*state)) return fail(AppError::forbidden(kCreationNotAllowedMessage));
  return {};
}

Result<SessionUser> require_library_right(Store& store, std::string_view right) {
  SessionUser user = TRY(guards::require_session(store));
  DocumentaryRights rights;
  if (user.library_rights) {
    rights = *user.library_rights;
  } else {
    // A profile without central documentary rights.
    const bool admin = user.role == Role::Admin;
    rights = DocumentaryRights{.procedures = true, .ns1 = true, .references = admin, .knowledge = admin};
  }

  bool granted = false;
  std::string_view label = "Accès aux référentiels non autorisé";
  if (right == "ns1") {
    granted = rights.ns1;
    label = "Catalogue NS1 non autorisé";
  } else if (right == "knowledge") {
    granted = rights.knowledge;
    label = "Accès à O.S.T.R.E.L non autorisé";
  } else if (right == "procedures") {
    granted = rights.procedures;
    label = "Accès aux modes opératoires non autorisé";
  } else if (right == "references") {
    granted = rights.references;
  }
  if (!granted) return fail(AppError::forbidden(std::string(label) + " : demandez-le à votre administrateur"));
  return user;
}

namespace {

// Every check of the page, before anything is written.
Status check_access_page(Connection& conn, const protocol::ProjectAccessPage& page,
                         std::span<const protocol::Uuid> requested, std::int64_t now) {
  const auto binding = TRY(database::profile_binding(conn));
  if (!binding) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  const auto& [account_id, organization_id, device_id] = *binding;
  // (stored, revision, issued_at): whether a page is stored already, and its values.
  auto [stored, stored_revision, stored_issued_at] = TRY((conn.query_row<bool, std::int64_t, std::int64_t>(
      "SELECT count(*)>0,coalesce(max(authorization_revision),0),coalesce(max(issued_at),0) "
      "FROM project_access_state WHERE id=1")));
  if (page.account_id.to_string() != account_id || page.organization_id.to_string() != organization_id) {
    return fail(access_refused());
  }
  std::int64_t validity = 0;
  if (!valid_at(page.issued_at, page.expires_at, now) ||
      __builtin_sub_overflow(page.expires_at, page.issued_at, &validity) || validity > kAccessLongestValiditySeconds) {
    return fail(access_refused());
  }
  // An equal page is accepted again; an older one never, whatever its revision.
  if (stored && (page.issued_at < stored_issued_at || page.authorization_revision < stored_revision)) {
    return fail(access_refused());
  }
  if (page.decisions.size() != requested.size()) return fail(access_refused());
  std::vector<protocol::Uuid> seen;
  seen.reserve(page.decisions.size());
  for (const auto& decision : page.decisions) {
    if (std::find(requested.begin(), requested.end(), decision.project_id) == requested.end() ||
        std::find(seen.begin(), seen.end(), decision.project_id) != seen.end()) {
      return fail(access_refused());
    }
    seen.push_back(decision.project_id);
    if (decision.role && !protocol::grant_role(*decision.role)) return fail(access_refused());
  }
  return {};
}

Status write_access_page(Connection& conn, const protocol::ProjectAccessPage& page) {
  TRY(conn.execute(
      "INSERT INTO project_access_state VALUES(1,?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET "
      "authorization_revision=excluded.authorization_revision,issued_at=excluded.issued_at,"
      "expires_at=excluded.expires_at,can_create=excluded.can_create",
      page.authorization_revision, page.issued_at, page.expires_at, page.can_create_projects));
  for (const auto& decision : page.decisions) {
    TRY(conn.execute(
        "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
        "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(project_id) DO UPDATE SET allowed=excluded.allowed,"
        "authorization_revision=excluded.authorization_revision,issued_at=excluded.issued_at,"
        "expires_at=excluded.expires_at,role=excluded.role",
        decision.project_id.to_string(), decision.allowed, page.authorization_revision, page.issued_at,
        page.expires_at, decision.role));
  }
  return {};
}

}  // namespace

Status store_project_access(Connection& conn, const protocol::ProjectAccessPage& page,
                            std::span<const protocol::Uuid> requested, const Clock& clock) {
  TRY(check_access_page(conn, page, requested, clock.unix_seconds()));
  // A savepoint keeps the page whole even when the caller runs no transaction of its own.
  TRY(conn.execute_batch("SAVEPOINT store_project_access;"));
  if (auto written = write_access_page(conn, page); !written) {
    (void)conn.execute_batch("ROLLBACK TO store_project_access; RELEASE store_project_access;");
    return written;
  }
  TRY(conn.execute_batch("RELEASE store_project_access;"));
  return {};
}

Status require_editable_project(Connection& conn, std::string_view project_id, const Clock& clock) {
  TRY(require_project_access(conn, project_id, clock));
  return require_open_project(conn, project_id);
}

Status require_existing_project(Connection& conn, std::string_view project_id) {
  const auto found = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM projects WHERE id=?1", project_id));
  if (found == 0) return fail(AppError::validation(kUnknownProjectMessage));
  return {};
}

}  // namespace qv::guards
