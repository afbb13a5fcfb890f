/*
 * Checks how store_project_access writes a page of access decisions to the state row and the grant
 * rows, and when it refuses one. The fixture binds an account and organisation and stores an
 * earlier page of revision 1 with two grants. The page helper builds an answer that passes against
 * those rows, and tests alter parts of it. snapshot() turns both tables into one text, which shows
 * whether a refused page changed anything.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guards/project_access.hpp"
#include "support/schema_db.hpp"

namespace qv::database {
namespace unit_guards_store_access {

namespace {
using namespace qv::guards;

using testing::schema_db;

constexpr std::int64_t kNow = 1'780'000'000;
constexpr std::string_view kAccount = "5e1d7a52-3f0c-4d8e-b1a6-9c2b7e4f0a13";
constexpr std::string_view kOrganization = "a3c4e5f6-0718-4293-a4b5-c6d7e8f90a1b";
constexpr std::string_view kP1 = "0b9f4c3e-6d0a-4c1b-9a51-2f3e4d5c6b7a";
constexpr std::string_view kP2 = "1c8e5d4f-7e1b-4d2c-8b62-3f4e5d6c7b8a";
constexpr std::string_view kP3 = "2d7f6e5a-8f2c-4e3d-9c73-4a5f6e7d8c9b";

protocol::Uuid uuid(std::string_view s) { return *protocol::Uuid::parse(s); }

// The defaults pass against the rows of SetUp: revision 2 follows the stored 1, and the issue time
// is a minute later. The decisions answer the same two projects as the fixture's requested list.
protocol::ProjectAccessPage page(std::int64_t revision = 2, std::int64_t issued = kNow,
                                 std::int64_t expires = kNow + 3600) {
  protocol::ProjectAccessPage p;
  p.organization_id = uuid(kOrganization);
  p.account_id = uuid(kAccount);
  p.authorization_revision = revision;
  p.issued_at = issued;
  p.expires_at = expires;
  p.can_create_projects = true;
  p.decisions = {{uuid(kP1), true, "agent"}, {uuid(kP2), false, std::nullopt}};
  return p;
}

struct StoreAccess : ::testing::Test {
  ManualClock clock{kNow};
  Connection conn = schema_db();
  std::vector<protocol::Uuid> requested{uuid(kP1), uuid(kP2)};

  void SetUp() override {
    ASSERT_TRUE(conn.execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,'dev')", kAccount,
                             kOrganization));
    // A page stored earlier: revision 1, issued a minute ago, a grant for a project the new page does not name.
    ASSERT_TRUE(conn.execute("INSERT INTO project_access_state VALUES(1,1,?1,?2,0)", kNow - 60, kNow + 3600));
    ASSERT_TRUE(conn.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", kP3, kNow - 60,
                             kNow + 3600));
    // kP1 starts as refused without a role, so an accepted page has to overwrite a row, while kP2
    // has none yet and has to be inserted.
    ASSERT_TRUE(conn.execute("INSERT INTO project_access_grants VALUES(?1,0,1,?2,?3,NULL)", kP1, kNow - 60,
                             kNow + 3600));
  }
  std::string snapshot() {
    auto state = conn.query_row<std::string>(
        "SELECT authorization_revision||','||issued_at||','||expires_at||','||can_create FROM project_access_state");
    // The rows are sorted so that equal tables give equal text. A refused grant has a NULL role,
    // and NULL joined to text is NULL, which group_concat skips: without coalesce that row would
    // vanish from the snapshot.
    auto grants = conn.query_row<std::string>(
        "SELECT group_concat(project_id||':'||allowed||':'||authorization_revision||':'||coalesce(role,'-'),';') "
        "FROM (SELECT * FROM project_access_grants ORDER BY project_id)");
    EXPECT_TRUE(state && grants);
    return (state ? *state : "") + "|" + (grants ? *grants : "");
  }
};

TEST_F(StoreAccess, AcceptedPageReplacesStateAndNamedGrants) {
  auto stored = store_project_access(conn, page(), requested, clock);
  ASSERT_TRUE(stored) << stored.error().diagnostic();
  EXPECT_EQ(snapshot(), "2," + std::to_string(kNow) + "," + std::to_string(kNow + 3600) + ",1|" + std::string(kP1) +
                            ":1:2:agent;" + std::string(kP2) + ":0:2:-;" + std::string(kP3) + ":1:1:responsable");
  // The same page again is accepted.
  EXPECT_TRUE(store_project_access(conn, page(), requested, clock));
}

// The decisions must match the request in number, so both are empty here. The two grants counted
// are those of SetUp.
TEST_F(StoreAccess, EmptyRequestStoresOnlyTheState) {
  auto p = page();
  p.decisions.clear();
  ASSERT_TRUE(store_project_access(conn, p, {}, clock));
  EXPECT_EQ(*conn.query_row<std::int64_t>("SELECT authorization_revision FROM project_access_state"), 2);
  EXPECT_EQ(*conn.query_row<std::int64_t>("SELECT count(*) FROM project_access_grants"), 2);
}

// 2,592,000 is 30 × 86,400 seconds, and the limit itself passes. The second page has revision 3,
// above the one just stored, so the extra second is what refuses it.
TEST_F(StoreAccess, LongestValidityIsThirtyDays) {
  EXPECT_TRUE(store_project_access(conn, page(2, kNow, kNow + 2'592'000), requested, clock));
  EXPECT_FALSE(store_project_access(conn, page(3, kNow, kNow + 2'592'001), requested, clock));
}

TEST_F(StoreAccess, RefusedPagesWriteNothing) {
  struct Case {
    const char* name;
    protocol::ProjectAccessPage page;
    std::vector<protocol::Uuid> requested;
  };
  auto with = [](auto change) {
    auto p = page();
    change(p);
    return p;
  };
  const std::vector<protocol::Uuid> both{uuid(kP1), uuid(kP2)};
  // The stored page was issued at kNow - 60, so one issued at kNow - 61 is refused even with
  // revision 5: a higher revision does not make up for an older issue time. The bad role in the
  // last decision follows a valid first one, so a grant written before the whole page is checked
  // would show in the snapshot.
  const Case cases[] = {
      {"another account", with([](auto& p) { p.account_id = uuid(kP3); }), both},
      {"another organisation", with([](auto& p) { p.organization_id = uuid(kP3); }), both},
      {"issued 61 s ahead", page(2, kNow + 61, kNow + 3600), both},
      {"expired", page(2, kNow - 100, kNow - 1), both},
      {"older than the stored page", page(5, kNow - 61, kNow + 3600), both},
      {"lower revision", page(0, kNow, kNow + 3600), both},
      {"project not requested", with([](auto& p) { p.decisions[1].project_id = uuid(kP3); }), both},
      {"project answered twice", with([](auto& p) { p.decisions[1].project_id = uuid(kP1); }), both},
      {"fewer decisions than requested", page(), {uuid(kP1), uuid(kP2), uuid(kP3)}},
      {"bad role in the last decision", with([](auto& p) { p.decisions[1].role = "admin"; }), both},
      {"bad role in the first decision", with([](auto& p) { p.decisions[0].role = "Agent"; }), both},
  };
  const std::string before = snapshot();
  for (const Case& c : cases) {
    auto r = store_project_access(conn, c.page, c.requested, clock);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), AppError::forbidden(std::string(kProjectAccessRefusedMessage))) << c.name;
    EXPECT_EQ(snapshot(), before) << c.name;
  }
}

TEST_F(StoreAccess, UnboundProfileIsAStorageFailure) {
  ASSERT_TRUE(conn.execute("DELETE FROM cloud_profile_binding"));
  auto r = store_project_access(conn, page(), requested, clock);
  ASSERT_FALSE(r);
  // The kind sets this apart from the refusals above, which are forbidden: here there is no bound
  // account to compare the page with.
  EXPECT_EQ(r.error().kind(), ErrorKind::Storage);
}

TEST_F(StoreAccess, MalformedPageTextLeavesTheStoredAccessUnchanged) {
  const std::string before = snapshot();
  // A decision with an unknown key: the page does not read, so nothing reaches the store.
  auto read = protocol::project_access_page_from_json(
      R"({"organizationId":")" + std::string(kOrganization) + R"(","accountId":")" + std::string(kAccount) +
      R"(","authorizationRevision":3,"issuedAt":)" + std::to_string(kNow) + R"(,"expiresAt":)" +
      std::to_string(kNow + 60) + R"(,"canCreateProjects":true,"decisions":[{"projectId":")" + std::string(kP1) +
      R"(","allowed":true,"extra":1}]})");
  EXPECT_FALSE(read);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace unit_guards_store_access
}  // namespace qv::database
