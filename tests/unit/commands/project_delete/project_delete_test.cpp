/*
 * Checks the two halves of deleting a project: the summary that counts what would be lost, and the
 * purge that removes it. The fixture opens an in-memory database, starts a technician session and
 * shares one connection between direct SQL and the routed command. Tests fill a project with
 * linked rows, record their ids, then scan the stored tables for those ids before and after a
 * purge. The purge runs inside a transaction owned by the caller and leaves a tombstone, which
 * makes later access refused and a repeated purge a no-op. Further tests cover rollback, history
 * triggers, access grants and a missing session.
 */
#include "database/schema/project_purge.hpp"
#include "commands//project_delete/project_delete.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "database/schema/database.hpp"
#include "guards/project_access.hpp"
#include "domain/helpers.hpp"
#include "app/app.hpp"
#include "router/router.hpp"

namespace qv::commands::project_delete {
namespace unit_commands_project_delete_project_delete {

namespace {

using database::Connection;
using nlohmann::json;

constexpr const char* kT = "2026-03-01T08:00:00+00:00";
// Compared as text with the router's failure JSON, so key order and wording both count.
constexpr const char* kRefused =
    R"({"code":"Forbidden","message":"Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont conservées."})";

// The rows of one project: every id written for it, so that a scan of the whole database can find leftovers.
struct ProjectRows {
  // The initializer runs for each ProjectRows, so two projects made in one test share no id.
  std::string project = new_id();
  // Starts empty: make_project adds the project id, and id() adds the others as they are created.
  std::set<std::string> ids;
};

struct ProjectDeleteTest : ::testing::Test {
  // Shared with the application state, because a ":memory:" database exists only for its own
  // connection. Rows written by the tests would be invisible to the command through a second one.
  std::shared_ptr<Connection> conn;
  // Declared before state, which is built from it, so it is destroyed after state.
  ProcessState process;
  std::unique_ptr<AppState> state;
  // Holds a plain pointer to the object owned by state; being declared later, it is destroyed
  // first.
  App app;
  std::string user = new_id();
  std::string edition = new_id();

  // The order matters: the connection exists before the state, the state before the session, and
  // the user row before the project rows that name it as creator.
  void SetUp() override {
    auto opened = database::open_database(":memory:");
    ASSERT_TRUE(opened) << opened.error().diagnostic();
    conn = std::make_shared<Connection>(std::move(*opened));
    state = std::make_unique<AppState>(conn, process);
    app.state = state.get();
    {
      // The inner block releases the store lock as soon as the session has started.
      auto store = state->store.lock();
      (*store)->start_session(SessionUser{user, "Anne", "Martin", "anne", Role::Technician, std::nullopt});
    }
    exec(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES(?1,'Anne','Martin','anne','x','technician',?2)",
        user, kT);
    // The document and its edition are shared by all projects of a test. Their ids stay out of
    // ProjectRows, so the scan for leftovers doesn't expect them to vanish.
    std::string document = new_id();
    exec("INSERT INTO reference_documents(id,number,title,created_at,updated_at) VALUES(?1,'IN 1','Règle',?2,?2)",
         document, kT);
    exec("INSERT INTO reference_editions(id,document_id,label,created_at,updated_at) VALUES(?1,?2,'v1',?3,?3)", edition,
         document, kT);
  }

  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    // ASSERT_TRUE leaves only this helper, not the calling test, which carries on after a failed
    // statement with the failure recorded.
    auto r = conn->execute(sql, args...);
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
  }

  // Creating and recording an id in one step keeps the scan complete: an id taken from new_id()
  // directly would escape it.
  std::string id(ProjectRows& rows) {
    auto v = new_id();
    rows.ids.insert(v);
    return v;
  }

  // A project with ITE sheets, versions and usages, a published document with its usage, VT books,
  // an outbox operation with a receipt, a plan with history, a plan source, an intervention and an audit row.
  ProjectRows make_project() {
    ProjectRows p;
    p.ids.insert(p.project);
    exec(
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,'Poste Nord','P-1','active','{}',?2,?3,?3)",
        p.project, user, kT);
    // These ids are named because later rows refer to them; ids used once are created inside their
    // own statement.
    const std::string sheet = id(p), version = id(p), artifact = id(p), operation = id(p), plan = id(p);
    exec(
        "INSERT INTO "
        "ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,project_id) "
        "VALUES(?1,'ITE','{}','{}',?2,?2,?3,?3,?4)",
        sheet, user, kT, p.project);
    exec(
        "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
        "VALUES(?1,?2,1,'{}','{}',?3,?4)",
        version, sheet, user, kT);
    // The inserts without a column list depend on the column order of the table, so a schema
    // change there must be followed here.
    exec("INSERT INTO reference_version_usages VALUES(?1,?2,?3,'{}')", version, id(p), edition);
    exec(
        "INSERT INTO reference_usages(id,edition_id,sheet_id,paragraph,purpose,snapshot_json,created_by,created_at) "
        "VALUES(?1,?2,?3,'§1','contrôle','{}',?4,?5)",
        id(p), edition, sheet, user, kT);
    exec("INSERT INTO document_artifacts VALUES(?1,?2,?3,1,1,'D-1','tpl','1','h','fr','{}',?4,?4,?5,'s',x'25')",
         artifact, sheet, p.project, user, kT);
    exec("INSERT INTO reference_published_usages VALUES(?1,?2,?3,'{}')", artifact, id(p), edition);
    // Three books, of which the closed and the archived one count as closed: the summary expects
    // cahiers 3 and cahiersClosed 2.
    for (const char* book_state : {"closed", "archived", "open"}) {
      exec("INSERT INTO cahiers_vt VALUES(?1,?2,1,json_object('state',?3),?4)", id(p), p.project, book_state, kT);
    }
    // ?2 fills both entity_id and project_id, so the project id sits in two columns of this row.
    exec(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?2,'project','{}','accepted',?3)",
        operation, p.project, kT);
    // The receipt is written with the operation id and not the project id, so it is tied to the
    // project through the outbox row.
    exec("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,'{\"ok\":true}',?2)",
         operation, kT);
    exec("INSERT INTO geo_plans VALUES(?1,?2,1,'{}',?3)", plan, p.project, kT);
    // Written through geo_plan_history, but the purge test looks for the plan id in
    // geo_plan_history_packed.
    exec(
        "INSERT INTO geo_plan_history(operation_id,plan_id,revision,actor,document_json,created_at) "
        "VALUES(?1,?2,1,?3,'{\"v\":1}',?4)",
        id(p), plan, user, kT);
    exec("INSERT INTO geo_sources VALUES(?1,?2,'plan.pdf','abc','pdf',x'00')", id(p), p.project);
    exec("INSERT INTO interventions(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,'{}',?3,?3)", id(p),
         p.project, kT);
    // The audit row's own id comes from new_id() and isn't recorded. Only its entity_id can then
    // match after a purge, which gives the expected count of 1.
    exec(
        "INSERT INTO audit_events(id,user_id,action,entity_type,entity_id,created_at) "
        "VALUES(?1,?2,'create','project',?3,?4)",
        new_id(), user, p.project, kT);
    return p;
  }

  // For every stored table and column: how many cells hold one of the ids, by "table.column".
  std::map<std::string, std::int64_t> cells_holding(const std::set<std::string>& ids) {
    // Matches whole cells: an id buried in a longer JSON text isn't counted. Cells without a match
    // add no key, so comparing two maps also reveals a table that gained or lost its rows.
    std::map<std::string, std::int64_t> found;
    // Reads the table list from the database, so a table added to the schema is scanned without a
    // change here. SQLite's own tables and virtual tables are left out.
    auto tables = conn->query_all<std::string>(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE "
        "'CREATE VIRTUAL%'");
    EXPECT_TRUE(tables);
    for (const auto& table : *tables) {
      auto columns = conn->query_all<std::string>("SELECT name FROM pragma_table_info(?1)", table);
      EXPECT_TRUE(columns);
      for (const auto& column : *columns) {
        for (const auto& v : ids) {
          // Table and column names can't be bound as parameters, so they are quoted into the text.
          // The cast lets cells of other storage types be compared with the id.
          auto n = conn->query_row<std::int64_t>(
              "SELECT count(*) FROM \"" + table + "\" WHERE CAST(\"" + column + "\" AS TEXT)=?1", v);
          EXPECT_TRUE(n) << table;
          if (n && *n > 0) found[table + "." + column] += *n;
        }
      }
    }
    return found;
  }

  // TRY returns on the first error, before commit, and the transaction then goes out of scope
  // uncommitted. That is the rollback the failure test relies on.
  Status purge_in_transaction(const std::string& project) {
    auto tx = TRY(conn->transaction());
    TRY(database::purge_project_locally(*tx, project));
    TRY(tx.commit());
    return {};
  }

  // Goes through the router and not straight to the command, so the session and access checks run
  // as well.
  router::Outcome summary(const std::string& project) {
    return router::call_blocking(app, "project_delete_summary", json{{"id", project}});
  }
};

// Expected counts follow make_project: one sheet, one document, one plan, one source and three
// books. The sheet's version and the plan's history aren't counted apart.
TEST_F(ProjectDeleteTest, SummaryCountsTheRowsThatWouldBeLost) {
  auto p = make_project();
  auto out = summary(p.project);
  ASSERT_TRUE(out) << router::failure_json(out.error());
  EXPECT_EQ(
      json::parse(*out),
      (json{{"sheets", 1}, {"documents", 1}, {"plans", 1}, {"sources", 1}, {"cahiers", 3}, {"cahiersClosed", 2}}));
  auto empty = summary(new_id());  // reachable on a local profile, no rows
  ASSERT_TRUE(empty);
  EXPECT_EQ(
      json::parse(*empty),
      (json{{"sheets", 0}, {"documents", 0}, {"plans", 0}, {"sources", 0}, {"cahiers", 0}, {"cahiersClosed", 0}}));
}

// Two projects of the same shape are built, so a delete that forgot its project condition would
// change the second one's map.
TEST_F(ProjectDeleteTest, PurgeLeavesOnlyTheTombstoneAndTheAuditRowsAndSparesOtherProjects) {
  auto doomed = make_project();
  auto kept = make_project();
  const auto kept_before = cells_holding(kept.ids);
  const auto doomed_before = cells_holding(doomed.ids);
  // These cells must hold ids beforehand, otherwise finding them empty after the purge would prove
  // nothing. Several are reached through a parent row and not through a project id.
  for (const char* cell : {"sync_receipt_history.operation_id", "reference_version_usages.version_id",
                           "reference_published_usages.artifact_id", "geo_plan_history_packed.plan_id",
                           "cahiers_vt.project_id", "interventions.project_id"}) {
    EXPECT_TRUE(doomed_before.contains(cell)) << cell;
  }

  ASSERT_TRUE(purge_in_transaction(doomed.project));

  // The whole map is compared, so a leftover in another table would appear as an extra key and
  // fail the test.
  EXPECT_EQ(cells_holding(doomed.ids),
            (std::map<std::string, std::int64_t>{{"audit_events.entity_id", 1}, {"project_tombstones.project_id", 1}}));
  EXPECT_EQ(cells_holding(kept.ids), kept_before);
  EXPECT_EQ(guards::is_project_accessible(*conn, doomed.project).value(), false);

  // A purged project is refused, whereas an id that was never stored gets zero counts on a local
  // profile.
  auto again = summary(doomed.project);
  ASSERT_FALSE(again);
  EXPECT_EQ(router::failure_json(again.error()), kRefused);

  // A second purge finds the tombstone and changes nothing.
  const auto total = [&] { return conn->query_row<std::int64_t>("SELECT total_changes()").value(); };
  ASSERT_TRUE(purge_in_transaction(doomed.project));
  EXPECT_EQ(cells_holding(kept.ids), kept_before);
  // total_changes() counts the rows written since the connection opened. Reading it after the
  // second purge and again after the third shows that a repeated purge writes no row.
  const auto after_second = total();
  ASSERT_TRUE(purge_in_transaction(doomed.project));
  EXPECT_EQ(total(), after_second);
}

// Runs single statements of the purge list without the tombstone, to show that the history tables
// refuse deletion by themselves and that the purge depends on the tombstone being there first.
TEST_F(ProjectDeleteTest, WithoutTheTombstoneTheHistoryTriggersRefuse) {
  auto p = make_project();
  const auto statements = database::project_purge_statements();
  // The statement of the list that deletes from `table`.
  auto of = [&](std::string_view table) {
    // The trailing space ends the table name, so a longer name with the same beginning doesn't
    // match.
    const std::string prefix = "DELETE FROM " + std::string(table) + " ";
    for (const auto& statement : statements)
      if (statement.text().starts_with(prefix)) return statement.text();
    // Records the failure and still returns a view, because a lambda without a declared return
    // type needs the same type on each path.
    ADD_FAILURE() << table;
    return std::string_view();
  };
  for (std::string_view table : {"sync_receipt_history", "sync_outbox", "reference_published_usages",
                                 "document_artifacts", "reference_version_usages", "ite_versions"}) {
    // Each table gets its own transaction, dropped uncommitted at the end of the pass, so one
    // attempt can't affect the next.
    auto tx = conn->transaction();
    ASSERT_TRUE(tx);
    auto r = (*tx)->execute(of(table), p.project);
    ASSERT_FALSE(r) << table;
    EXPECT_EQ(r.error().text(), "Retained history") << table;
  }
}

// Makes one delete in the purge fail and checks that rows, tombstone and access are as they were
// before.
TEST_F(ProjectDeleteTest, AFailingStatementIsUndoneWholeByTheCallersRollback) {
  auto p = make_project();
  const auto before = cells_holding(p.ids);
  // RAISE(ABORT) undoes the failing statement alone. What earlier statements of the purge did
  // stays in the transaction until the caller rolls it back, which is why the caller must not
  // commit after an error.
  exec(
      "CREATE TEMP TRIGGER fail_interventions BEFORE DELETE ON main.interventions BEGIN SELECT RAISE(ABORT,'panne'); "
      "END");
  auto r = purge_in_transaction(p.project);
  ASSERT_FALSE(r);
  // The caller receives the general storage message, not the trigger's own text.
  EXPECT_EQ(r.error(), AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(cells_holding(p.ids), before);
  // The tombstone belongs to the same transaction; had it survived, the project would be refused
  // although its rows remain.
  EXPECT_EQ(conn->query_row<std::int64_t>("SELECT count(*) FROM project_tombstones").value(), 0);
  EXPECT_TRUE(guards::is_project_accessible(*conn, p.project).value());
}

// The tombstone doesn't depend on a projects row being present, so an id unknown to this database
// is blocked too.
TEST_F(ProjectDeleteTest, APurgedProjectWithNoRowsStillGetsItsTombstone) {
  const std::string never_stored = new_id();
  ASSERT_TRUE(purge_in_transaction(never_stored));
  EXPECT_EQ(conn->query_row<std::int64_t>("SELECT count(*) FROM project_tombstones WHERE project_id=?1", never_stored)
                .value(),
            1);
}

TEST_F(ProjectDeleteTest, SummaryOnABoundProfileFollowsTheGrants) {
  auto p = make_project();
  // Once this row exists, the project that was reachable without a grant needs one.
  exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,?3)", new_id(), new_id(), new_id());
  ASSERT_FALSE(summary(p.project));  // no grant, no pending creation
  // Taken from the process clock, so the grant's window runs from now to one hour later.
  const std::int64_t now = process.clock().unix_seconds();
  exec("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,NULL)", p.project, now, now + 3600);
  EXPECT_TRUE(summary(p.project));
  // Issued ahead of this clock past the tolerance: the clock is named.
  exec("UPDATE project_access_grants SET issued_at=?1 WHERE project_id=?2", now + 61, p.project);
  // issued_at lies 61 seconds ahead, which the message gives as 1 min 1 s.
  EXPECT_EQ(router::failure_json(summary(p.project).error()),
            R"({"code":"Forbidden","message":"L’horloge de ce poste retarde de 1 min 1 s sur l’heure déjà constatée. )"
            R"(Remettez-la à l’heure : l’accès aux chantiers reprend aussitôt. Données conservées."})");
  // issued_at is still ahead here, yet the general refusal is returned: a grant that isn't allowed
  // takes precedence over the clock message.
  exec("UPDATE project_access_grants SET allowed=0 WHERE project_id=?1", p.project);
  EXPECT_EQ(router::failure_json(summary(p.project).error()), kRefused);
}

TEST_F(ProjectDeleteTest, SummaryNeedsASession) {
  {
    // The block ends before summary() is called, which releases the store lock.
    auto store = state->store.lock();
    (*store)->session.reset();
  }
  // With a session, an unknown id gets zero counts on this local profile, so the missing session
  // is the one reason for the refusal.
  EXPECT_EQ(router::failure_json(summary(new_id()).error()),
            R"({"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."})");
}

}  // namespace
}  // namespace unit_commands_project_delete_project_delete
}  // namespace qv::commands::project_delete
