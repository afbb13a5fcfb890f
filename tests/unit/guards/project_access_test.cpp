/*
 * Checks who may reach a project, with which role, who may create one and who may open the
 * document libraries. Each test writes rows into a fresh schema through the fixture, at offsets
 * from one fixed time, then asks the guards and compares both the answer and the exact refusal
 * text. The parameterised suites walk each rule across its limits, one second at a time where time
 * matters. Where several entry points answer the same question, the tests require them to agree.
 * The last tests go through AppState or a Store, where the session is checked too.
 */
#include "guards/project_access.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace qv::database {
namespace unit_guards_project_access {

namespace {
using namespace qv::guards;

using testing::schema_db;

// The clock starts here and the tests do not advance it, so a limit such as "60 s ahead" is hit
// exactly and does not depend on how long a test runs.
constexpr std::int64_t kNow = 1'780'000'000;
constexpr std::string_view kProject = "0b9f4c3e-6d0a-4c1b-9a51-2f3e4d5c6b7a";
constexpr std::string_view kAccount = "5e1d7a52-3f0c-4d8e-b1a6-9c2b7e4f0a13";
constexpr std::string_view kOrganization = "a3c4e5f6-0718-4293-a4b5-c6d7e8f90a1b";

AppError forbidden(std::string_view m) { return AppError::forbidden(std::string(m)); }

// The defaults make a valid grant: allowed, issued now, ending in an hour. A case therefore names
// only the fields it bends, and the reason for its result shows in its own line.
struct Grant {
  bool allowed = true;
  std::int64_t issued = 0;   // offset from now
  std::int64_t expires = 3600;
  // Unset is stored as NULL, which for a technician gives the VtManager role and not a refusal
  // (case "null_role").
  std::optional<std::string> role;
};

// The stored page that carries the right to create projects, with its own validity window. It
// decides both whether a new project may be created and whether one created here, not yet
// accepted, can be reached.
struct AccessState {
  bool can_create = true;
  std::int64_t issued = 0;
  std::int64_t expires = 3600;
};

// A project creation waiting in the outbox. The defaults describe one that opens the project: base
// revision 0 and not yet accepted.
struct Creation {
  std::int64_t base_revision = 0;
  std::string status = "pending";
};

// process is built on clock, so clock must stay declared before it. The helpers assert inside void
// methods: a failed insert ends the helper and marks the test failed, but the test body goes on.
struct Fixture : ::testing::Test {
  ManualClock clock{kNow};
  ProcessState process{clock};
  Connection conn = schema_db();

  // Turns the local profile into one bound to an organization. Without this row the grants and the
  // creation page are not consulted, and an id without a tombstone is reachable.
  void bind() {
    ASSERT_TRUE(conn.execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,'dev')", kAccount,
                             kOrganization));
  }
  void tombstone(std::string_view id = kProject) {
    ASSERT_TRUE(conn.execute("INSERT INTO project_tombstones VALUES(?1)", id));
  }
  void grant(const Grant& g, std::string_view id = kProject) {
    // Offsets become absolute times here: issued = 61 is stored as kNow + 61, a grant from this
    // clock's future.
    ASSERT_TRUE(conn.execute("INSERT INTO project_access_grants VALUES(?1,?2,1,?3,?4,?5)", id, g.allowed,
                             kNow + g.issued, kNow + g.expires, g.role));
  }
  void state(const AccessState& s) {
    ASSERT_TRUE(conn.execute("INSERT INTO project_access_state VALUES(1,1,?1,?2,?3)", kNow + s.issued,
                             kNow + s.expires, s.can_create));
  }
  void creation(const Creation& c, std::string_view id = kProject) {
    std::string request = R"({"schema":1,"baseRevision":)" + std::to_string(c.base_revision) + "}";
    // ?2 fills both entity_id and project_id, since the entity being created is the project
    // itself. The base revision travels inside the request JSON, so the rule that reads it has to
    // parse that text.
    ASSERT_TRUE(conn.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?2,'project',?3,?4,'2026-01-01T00:00:00+00:00')",
        new_id(), id, request, c.status));
  }
  void accepted_base(std::string_view id = kProject) {
    // Records that the project was accepted once. A pending row in the outbox is then a later
    // change and no longer opens the project as a creation.
    ASSERT_TRUE(conn.execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", id));
  }
  bool reachable(std::string_view id = kProject) {
    auto r = is_project_accessible(conn, id, clock);
    // A storage error fails the test here and then counts as unreachable, so it cannot pass
    // unnoticed as an expected refusal.
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r && *r;
  }
};

// An unset optional means that the row is not inserted at all, which differs from a row that
// refuses: a missing grant lets the creation rule decide, a refused one does not.
struct ReachCase {
  const char* name;
  bool bound;
  bool tombstoned;
  std::optional<Grant> grant;
  std::optional<AccessState> state;
  std::optional<Creation> creation;
  bool accepted_base;
  bool reachable;
  // The refusal when it is the clock's (none: the access text).
  const char* refusal = nullptr;
};

// A grant or creation right issued 61 s ahead of this clock, without the platform's time (no guard): the clock
// is behind the latest time seen, the authorisation's.
constexpr const char* kBehind61 =
    "L’horloge de ce poste retarde de 1 min 1 s sur l’heure déjà constatée. Remettez-la à l’heure : l’accès aux "
    "chantiers reprend aussitôt. Données conservées.";

class Reachability : public Fixture, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(Reachability, FollowsTheRulesInOrder) {
  // The rows are independent of each other, so the order of these inserts does not matter; the
  // precedence under test is that of the guard.
  const ReachCase& c = GetParam();
  if (c.bound) bind();
  if (c.tombstoned) tombstone();
  if (c.grant) grant(*c.grant);
  if (c.state) state(*c.state);
  if (c.creation) creation(*c.creation);
  if (c.accepted_base) accepted_base();
  EXPECT_EQ(reachable(), c.reachable);
  // The listing reads every project at once with its own query: it must agree.
  SessionUser technician;
  technician.id = "u1";
  technician.role = Role::Technician;
  auto snapshot = ProjectAccessSnapshot::read(conn, technician, process);
  ASSERT_TRUE(snapshot) << snapshot.error().diagnostic();
  // A project the snapshot does not let through has no role, so having a role must match being
  // reachable, case by case.
  EXPECT_EQ(snapshot->role_of(std::string(kProject)).has_value(), c.reachable);
  auto required = require_project_access(conn, kProject, clock);
  if (c.reachable) {
    EXPECT_TRUE(required);
  } else {
    ASSERT_FALSE(required);
    // c.refusal is set only for the cases where the clock is to blame; the other refusals carry
    // the general access text.
    EXPECT_EQ(required.error(), forbidden(c.refusal ? std::string_view(c.refusal) : kProjectAccessRefusedMessage));
  }
}

// The rules in order: a tombstone refuses even with a valid grant; a local profile then passes; a
// stored grant decides alone; without one, a pending or blocked creation on base revision 0 passes
// while the creation right is valid. Both time limits are inclusive. Issued at kNow + 60 passes
// and at kNow + 61 does not; expiring at kNow passes and at kNow - 1 does not.
INSTANTIATE_TEST_SUITE_P(
    Gate, Reachability,
    ::testing::Values(
        ReachCase{"local_any_id", false, false, {}, {}, {}, false, true},
        ReachCase{"local_tombstoned", false, true, {}, {}, {}, false, false},
        ReachCase{"tombstone_beats_valid_grant", true, true, Grant{}, {}, {}, false, false},
        ReachCase{"valid_grant", true, false, Grant{}, {}, {}, false, true},
        ReachCase{"issued_60s_ahead", true, false, Grant{.issued = 60}, {}, {}, false, true},
        ReachCase{"issued_61s_ahead", true, false, Grant{.issued = 61}, {}, {}, false, false, kBehind61},
        ReachCase{"expires_now", true, false, Grant{.expires = 0}, {}, {}, false, true},
        ReachCase{"expired_a_second_ago", true, false, Grant{.expires = -1}, {}, {}, false, false},
        ReachCase{"refused_grant_beats_pending_creation", true, false, Grant{.allowed = false}, AccessState{},
                  Creation{}, false, false},
        ReachCase{"stale_grant_does_not_fall_through", true, false, Grant{.expires = -1}, AccessState{}, Creation{},
                  false, false},
        ReachCase{"bound_without_anything", true, false, {}, {}, {}, false, false},
        ReachCase{"pending_creation", true, false, {}, AccessState{}, Creation{}, false, true},
        ReachCase{"blocked_creation", true, false, {}, AccessState{}, Creation{.status = "blocked"}, false, true},
        ReachCase{"accepted_creation", true, false, {}, AccessState{}, Creation{.status = "accepted"}, false, false},
        ReachCase{"creation_on_base_revision_1", true, false, {}, AccessState{}, Creation{.base_revision = 1}, false,
                  false},
        ReachCase{"creation_already_accepted_once", true, false, {}, AccessState{}, Creation{}, true, false},
        ReachCase{"creation_right_expired", true, false, {}, AccessState{.expires = -1}, Creation{}, false, false},
        ReachCase{"creation_right_withheld", true, false, {}, AccessState{.can_create = false}, Creation{}, false,
                  false},
        ReachCase{"creation_right_issued_60s_ahead", true, false, {}, AccessState{.issued = 60}, Creation{}, false,
                  true},
        ReachCase{"creation_right_issued_61s_ahead", true, false, {}, AccessState{.issued = 61}, Creation{}, false,
                  false, kBehind61}),
    [](const auto& info) { return std::string(info.param.name); });

// bind() is not called, so the unknown id passes without any row that mentions it.
TEST_F(Fixture, LocalProfileReachesAnUnknownIdButNeverATombstone) {
  tombstone();
  EXPECT_FALSE(reachable());
  EXPECT_TRUE(reachable("no-such-project"));
}

// Dropping the table makes the tombstone query fail. The caller must receive an error of kind
// Storage and not the answer "not accessible", or a database fault would read as a lost right.
TEST_F(Fixture, StorageFailureIsNotARefusal) {
  ASSERT_TRUE(conn.execute_batch("DROP TABLE project_tombstones;"));
  auto r = is_project_accessible(conn, kProject, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Storage);
}

// library_rights stays unset, which leaves the library checks to the defaults of the role.
SessionUser user(Role role) {
  SessionUser u;
  u.id = "u1";
  u.username = "tech";
  u.role = role;
  return u;
}

// The refusal of an unreachable project names the clock when the clock is why, by the platform's time the
// central guard holds (its last "Date", `platform` seconds from now; none: no date), each limit tried on both sides.
struct ClockCase {
  const char* name;
  std::optional<Grant> grant;
  std::optional<AccessState> state;
  bool created_here;
  // Positive puts the platform ahead, so this clock is behind; negative means this clock runs
  // ahead. With 61 the text says it is 1 min 1 s behind.
  std::optional<std::int64_t> platform;
  std::string refusal;  // empty: the access text
};

// These endings follow a measured gap, hence the leading full stop. The first promises access at
// once, for a grant still to come by this clock; the second waits for the next connection check,
// for a grant this clock has already ended.
const std::string kOnceRight = ". Remettez-la à l’heure : l’accès aux chantiers reprend aussitôt. Données conservées.";
const std::string kAfterCheck =
    ". Remettez-la à l’heure : l’accès reprend à la prochaine vérification de la connexion. Données conservées.";
// lead is how far the issue time lies ahead of this clock, and wait is what remains once the 60 s
// tolerance is taken off: issued 90 s ahead gives "1 min 30 s" and "30 s".
std::string issued_ahead(const std::string& lead, const std::string& wait) {
  return "L’horloge de ce poste retarde de " + lead +
         " sur l’heure de l’autorisation des chantiers, émise en avance : l’accès reprend de lui-même dans " + wait +
         ". Données conservées.";
}

class ClockRefusals : public Fixture, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockRefusals, NameTheClockOnlyWhenItIsWhy) {
  const ClockCase& c = GetParam();
  qv::Guard g = qv::Guard::initial(true);
  g.profile_dir = "/tmp/profil";
  g.offline_expiry = kNow + 86'400;
  if (c.platform) {
    g.platform_time = kNow + *c.platform;
    // The platform time is stored with the boot reading taken at the same moment. As the clock is
    // not advanced, no time passes between the two and the gap stays exactly *c.platform seconds.
    g.reference_instant = clock.boot();
  }
  ASSERT_TRUE(process.create_guard(g));
  bind();
  if (c.grant) grant(*c.grant);
  if (c.state) state(*c.state);
  if (c.created_here) creation(Creation{});
  auto role = project_role(conn, kProject, user(Role::Technician), process);
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), forbidden(c.refusal.empty() ? std::string(kProjectAccessRefusedMessage) : c.refusal));
  auto gate = project_gate(conn, kProject, user(Role::Technician), process, true);
  ASSERT_FALSE(gate);
  // The gate must pass on the very refusal of the role lookup, so that the user reads the same
  // explanation whichever way the command came in.
  EXPECT_EQ(gate.error(), role.error());
}

// The clock is blamed only if the right time would change the answer. With the platform 61 s back,
// a grant that ended at kNow - 61 is still valid at the platform's time, its last second, so the
// text names the clock. One that ended at kNow - 62 is over by both times and gets the access
// text. A refused grant also keeps the access text, however far the clock is off.
INSTANTIATE_TEST_SUITE_P(
    Gate, ClockRefusals,
    ::testing::Values(
        // A grant in this clock's future: behind the platform past the tolerance, the clock put right frees it.
        ClockCase{"behind_the_platform_61s", Grant{.issued = 61}, {}, false, 61,
                  "L’horloge de ce poste retarde de 1 min 1 s sur l’heure de la plateforme" + kOnceRight},
        // Within it the clock agrees with the platform: the grant's own lead, which time uses up.
        ClockCase{"behind_the_platform_60s", Grant{.issued = 90}, {}, false, 60, issued_ahead("1 min 30 s", "30 s")},
        ClockCase{"right_clock_grant_61s_ahead", Grant{.issued = 61}, {}, false, 0, issued_ahead("1 min 1 s", "1 s")},
        ClockCase{"no_platform_time", Grant{.issued = 3600}, {}, false, {},
                  "L’horloge de ce poste retarde de 1 h sur l’heure déjà constatée" + kOnceRight},
        ClockCase{"refused_grant_ahead", Grant{.allowed = false, .issued = 3600}, {}, false, 3600, ""},
        // A grant ended by this clock alone, which runs ahead of the platform past the tolerance.
        ClockCase{"ahead_61s", Grant{.expires = -1}, {}, false, -61,
                  "L’horloge de ce poste avance de 1 min 1 s sur l’heure de la plateforme" + kAfterCheck},
        ClockCase{"ahead_60s", Grant{.expires = -1}, {}, false, -60, ""},
        ClockCase{"ended_at_the_platforms_time", Grant{.expires = -61}, {}, false, -61,
                  "L’horloge de ce poste avance de 1 min 1 s sur l’heure de la plateforme" + kAfterCheck},
        ClockCase{"ended_by_the_platforms_time_too", Grant{.expires = -62}, {}, false, -61, ""},
        ClockCase{"ahead_without_platform_time", Grant{.expires = -1}, {}, false, {}, ""},
        // No page stored: behind the platform, a synchronisation once the clock is right brings one.
        ClockCase{"no_page_61s_behind", {}, {}, false, 61,
                  "L’horloge de ce poste retarde de 1 min 1 s sur l’heure de la plateforme. Remettez-la à l’heure, "
                  "puis synchronisez pour recevoir l’autorisation des chantiers. Données conservées."},
        ClockCase{"no_page_60s_behind", {}, {}, false, 60, ""},
        // A project created here waits on the creation right of the stored page.
        ClockCase{"created_here_right_ahead", {}, AccessState{.issued = 61}, true, 0, issued_ahead("1 min 1 s", "1 s")},
        // A creation right withheld, valid at its limits: the refusal is the access text, whatever the clock.
        ClockCase{"created_here_withheld_60s_ahead", {}, AccessState{.can_create = false, .issued = 60}, true, 0, ""},
        ClockCase{"created_here_withheld_ending_now", {}, AccessState{.can_create = false, .expires = 0}, true, -61, ""},
        ClockCase{"created_here_withheld_clock_ahead", {}, AccessState{.can_create = false, .issued = -10}, true, -61,
                  ""},
        // Neither granted nor created here, a page stored: not the clock's doing.
        ClockCase{"not_granted_page_ahead", {}, AccessState{.issued = 61}, false, 61, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoleCase {
  const char* name;
  bool bound;
  std::optional<Grant> grant;
  Role session_role;
  bool central_with_manage_right;  // armed central guard; whether "organizations.manage" is held
  // When false, no guard is created and central_with_manage_right is not read.
  bool central;
  std::optional<ProjectRole> role;  // none: refused with the access text
  bool vt_manager_allowed;
};

class Roles : public Fixture, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(Roles, FromGrantAndSession) {
  const RoleCase& c = GetParam();
  if (c.central) {
    qv::Guard g = qv::Guard::initial(true);
    g.profile_dir = "/tmp/profil";
    g.offline_expiry = kNow + 3600;
    ASSERT_TRUE(process.create_guard(g));
    // w ends with this block, so the write lock on the rights is free again before the role
    // lookups below.
    auto w = process.rights.write();
    ASSERT_TRUE(w);
    if (c.central_with_manage_right) (*w)->push_back("organizations.manage");
  }
  if (c.bound) bind();
  if (c.grant) grant(*c.grant);

  auto role = project_role(conn, kProject, user(c.session_role), process);
  auto manager = require_vt_manager(conn, kProject, user(c.session_role), process);
  // Both calls must refuse an unreachable project with the access text, before any question of
  // role. The early return also keeps *c.role below from being read while it is empty.
  if (!c.role) {
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error(), forbidden(kProjectAccessRefusedMessage));
    ASSERT_FALSE(manager);
    EXPECT_EQ(manager.error(), forbidden(kProjectAccessRefusedMessage));
    return;
  }
  ASSERT_TRUE(role) << role.error().diagnostic();
  EXPECT_EQ(*role, *c.role);
  if (c.vt_manager_allowed) {
    ASSERT_TRUE(manager);
    EXPECT_EQ(*manager, *c.role);
  } else {
    // An agent reaches the project but does not manage it, so this refusal has its own text and
    // does not claim that the project is out of reach.
    ASSERT_FALSE(manager);
    EXPECT_EQ(manager.error(), forbidden(kVtManagerOnlyMessage));
  }
}

// Under a central guard, OrganizationManager takes both the Admin session role and the
// "organizations.manage" right. With only one of them, the role of the grant stands, here Agent. A
// refused grant stops even an administrator who holds that right.
INSTANTIATE_TEST_SUITE_P(
    Gate, Roles,
    ::testing::Values(
        RoleCase{"local_technician", false, {}, Role::Technician, false, false, ProjectRole::VtManager, true},
        RoleCase{"local_admin", false, {}, Role::Admin, false, false, ProjectRole::OrganizationManager, true},
        RoleCase{"null_role", true, Grant{}, Role::Technician, false, false, ProjectRole::VtManager, true},
        RoleCase{"responsable", true, Grant{.role = "responsable"}, Role::Technician, false, false,
                 ProjectRole::VtManager, true},
        RoleCase{"agent", true, Grant{.role = "agent"}, Role::Technician, false, false, ProjectRole::Agent, false},
        RoleCase{"admin_with_manage_right_over_agent", true, Grant{.role = "agent"}, Role::Admin, true, true,
                 ProjectRole::OrganizationManager, true},
        RoleCase{"admin_without_manage_right", true, Grant{.role = "agent"}, Role::Admin, false, true,
                 ProjectRole::Agent, false},
        RoleCase{"technician_with_manage_right", true, Grant{.role = "agent"}, Role::Technician, true, true,
                 ProjectRole::Agent, false},
        RoleCase{"unreachable", true, Grant{.allowed = false}, Role::Admin, true, true, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fixture, BoundVtManagerForTheTeamCommands) {
  bind();
  grant(Grant{.role = "agent"});
  // conn is moved away here, so bind() and grant() had to run first: the fixture's helpers must
  // not be used after this line.
  auto shared = std::make_shared<Connection>(std::move(conn));
  AppState app(shared, process);

  // Without a session the session check refuses first.
  auto none = require_bound_vt_manager(app, kProject, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::Session);

  {
    // The lock lives only in this block. require_bound_vt_manager takes the Store itself, so
    // holding it across the call would block.
    auto store = app.store.lock();
    ASSERT_TRUE(store);
    (*store)->start_session(user(Role::Technician));
  }
  // With false, the caller only needs to reach the project: the agent passes and gets back its
  // role and the bound organization. The same agent is refused below, where true asks for a
  // manager.
  auto listing = require_bound_vt_manager(app, kProject, false);
  ASSERT_TRUE(listing) << listing.error().diagnostic();
  EXPECT_EQ(listing->role, ProjectRole::Agent);
  EXPECT_EQ(listing->organization_id, std::optional<std::string>(kOrganization));

  auto manage = require_bound_vt_manager(app, kProject, true);
  ASSERT_FALSE(manage);
  EXPECT_EQ(manage.error(), forbidden(kVtManagerOnlyMessage));

  {
    auto store = app.store.lock();
    ASSERT_TRUE(store);
    (*store)->start_session(user(Role::Reader));
  }
  auto reader = require_bound_vt_manager(app, kProject, true);
  ASSERT_FALSE(reader);
  // The stored grant is still the agent's, yet the answer is the reader's text: the session role
  // is judged before the project role.
  EXPECT_EQ(reader.error(), forbidden(kReaderMessage));
  // The store lock was released by every call.
  EXPECT_TRUE(app.store.lock());
}

TEST_F(Fixture, LocalProfileTeamCommandsHaveNoOrganization) {
  auto shared = std::make_shared<Connection>(std::move(conn));
  AppState app(shared, process);
  {
    auto store = app.store.lock();
    ASSERT_TRUE(store);
    (*store)->start_session(user(Role::Technician));
  }
  // Even when a manager is asked for, a technician on a local profile passes as VtManager. The
  // organization comes back empty, and a caller must be ready for that.
  auto r = require_bound_vt_manager(app, kProject, true);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->role, ProjectRole::VtManager);
  EXPECT_FALSE(r->organization_id);
}

struct CreateCase {
  const char* name;
  bool bound;
  std::optional<AccessState> state;
  // Unset means that creation is allowed; otherwise this is the exact text expected.
  std::optional<std::string_view> refusal;
};

class Creating : public Fixture, public ::testing::WithParamInterface<CreateCase> {};

// A stale page cannot tell whether the right is still withheld, so its age is judged first.
TEST_P(Creating, ValidityBeforeTheRight) {
  const CreateCase& c = GetParam();
  if (c.bound) bind();
  if (c.state) state(*c.state);
  auto r = can_create_project(conn, clock);
  if (!c.refusal) {
    EXPECT_TRUE(r) << r.error().diagnostic();
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), forbidden(*c.refusal));
  }
}

// "stale_and_withheld_asks_to_sync" fixes the order: the page is both expired and refusing, and
// the answer must be the stale text and not the one for a withheld right. A page from 61 s ahead
// names the clock instead. A local profile ignores the page, even one that withholds the right.
INSTANTIATE_TEST_SUITE_P(
    Gate, Creating,
    ::testing::Values(CreateCase{"local", false, {}, {}},
                      CreateCase{"local_ignores_a_withheld_right", false, AccessState{.can_create = false}, {}},
                      CreateCase{"bound_without_state", true, {}, kCreationRightsStaleMessage},
                      CreateCase{"valid_and_allowed", true, AccessState{}, {}},
                      CreateCase{"expires_now", true, AccessState{.expires = 0}, {}},
                      CreateCase{"valid_and_withheld", true, AccessState{.can_create = false},
                                 kCreationNotAllowedMessage},
                      CreateCase{"stale_and_withheld_asks_to_sync", true,
                                 AccessState{.can_create = false, .expires = -1}, kCreationRightsStaleMessage},
                      CreateCase{"issued_60s_ahead", true, AccessState{.issued = 60}, {}},
                      CreateCase{"issued_61s_ahead", true, AccessState{.issued = 61}, kBehind61}),
    [](const auto& info) { return std::string(info.param.name); });

struct LibraryCase {
  const char* name;
  Role role;
  // Unset falls back to the defaults of the role; a set value replaces them entirely, even when
  // every right in it is false.
  std::optional<DocumentaryRights> rights;
  std::string_view right;
  std::optional<std::string_view> refusal;
};

class Library : public Fixture, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(Library, RightsOrDefaults) {
  const LibraryCase& c = GetParam();
  Store store;
  // The Store gets only a clock and a session here. It keeps a pointer to the fixture's clock,
  // which outlives this local Store.
  store.clock = &clock;
  SessionUser u = user(c.role);
  u.library_rights = c.rights;
  store.start_session(u);
  auto r = require_library_right(store, c.right);
  if (!c.refusal) {
    ASSERT_TRUE(r) << r.error().diagnostic();
    // Success hands back the whole session user, so the caller need not look the session up again.
    EXPECT_EQ(*r, u);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), forbidden(*c.refusal));
  }
}

// Also the answer for a right name that is not recognised, so an unknown name is refused with this
// text.
constexpr std::string_view kNoReferences = "Accès aux référentiels non autorisé : demandez-le à votre administrateur";
constexpr std::string_view kNoKnowledge = "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur";
constexpr std::string_view kNoNs1 = "Catalogue NS1 non autorisé : demandez-le à votre administrateur";
constexpr std::string_view kNoProcedures =
    "Accès aux modes opératoires non autorisé : demandez-le à votre administrateur";
constexpr DocumentaryRights kNoRights{};
constexpr DocumentaryRights kAllRights{.procedures = true, .ns1 = true, .references = true, .knowledge = true};

// By default a technician has ns1 and procedures but neither references nor knowledge, while an
// administrator has those two as well. Explicit rights override the role both ways: an
// administrator with none is refused, a reader with all is let in. Names are matched exactly, so
// "NS1" and the empty name are refused even with all rights held.
INSTANTIATE_TEST_SUITE_P(
    Gate, Library,
    ::testing::Values(LibraryCase{"technician_default_ns1", Role::Technician, {}, "ns1", {}},
                      LibraryCase{"technician_default_procedures", Role::Technician, {}, "procedures", {}},
                      LibraryCase{"technician_default_references", Role::Technician, {}, "references", kNoReferences},
                      LibraryCase{"technician_default_knowledge", Role::Technician, {}, "knowledge", kNoKnowledge},
                      LibraryCase{"admin_default_references", Role::Admin, {}, "references", {}},
                      LibraryCase{"admin_default_knowledge", Role::Admin, {}, "knowledge", {}},
                      LibraryCase{"central_none_ns1", Role::Admin, kNoRights, "ns1", kNoNs1},
                      LibraryCase{"central_none_procedures", Role::Admin, kNoRights, "procedures", kNoProcedures},
                      LibraryCase{"central_all_knowledge", Role::Reader, kAllRights, "knowledge", {}},
                      LibraryCase{"central_only_references", Role::Reader, DocumentaryRights{.references = true},
                                  "references", {}},
                      LibraryCase{"unknown_name", Role::Admin, kAllRights, "maps", kNoReferences},
                      LibraryCase{"empty_name", Role::Admin, kAllRights, "", kNoReferences},
                      LibraryCase{"case_matters", Role::Admin, kAllRights, "NS1", kNoReferences}),
    [](const auto& info) { return std::string(info.param.name); });

// No session is started, so the kind must be Session and not a refusal of the right, although
// "ns1" is among a technician's defaults.
TEST_F(Fixture, LibraryRightNeedsASession) {
  Store store;
  store.clock = &clock;
  auto r = require_library_right(store, "ns1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Session);
}

}  // namespace
}  // namespace unit_guards_project_access
}  // namespace qv::database
