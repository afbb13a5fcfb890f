// Pulled pages on a bound in-memory profile: a page of another account changes nothing, a reset is recorded
// before the states, a state is applied once (the same page twice leaves every table as it was), a local
// operation keeps the business row, and a failing state leaves nothing of its page once rolled back.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/engine.hpp"
#include "cloud/sync/pull.hpp"
#include "commands/local_users/password.hpp"
#include "database/schema/database.hpp"
#include "database/sync/outbox.hpp"
#include "domain/clock.hpp"
#include "protocol/envelope.hpp"
#include "reference_protocol/procedure/session.hpp"
#include "support/procedure_documents.hpp"

namespace qv::cloud::sync {
namespace unit_cloud_sync_pull {

namespace {

using database::Connection;
using nlohmann::json;
namespace protocol = qv::protocol;

// These ids tie the fixture together: SetUp writes them into the users, projects and binding rows,
// and the builders below use them as defaults, so a page built with no extra argument matches the
// bound profile.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
// The refusal tests compare whole errors built from this text, so it must match the message of the
// code under test character for character, accents and spacing included.
const std::string kInvalid = "Données de synchronisation invalides ; saisie conservée.";

// Only repere varies between two calls, so equal arguments give equal payloads, and a different
// repere makes an unwanted write visible in the stored payload.
protocol::Payload maintenance(const std::string& repere) {
  return protocol::Payload{protocol::FicheMaintenance{
      {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "2025-01-01T00:00:00Z"},
       {"repere", repere}},
      false}};
}

class Pull : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture and its own in-memory database. A fatal failure here keeps
  // GoogleTest from running the test body, so the tests use db without checking that it is set.
  void SetUp() override {
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES('" + kAccount +
         "','Jean','Dupont','jdupont','x','technician','t')");
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste','N','active','{}','" + kAccount + "','t','t')");
    // The account and organisation in this row are the ones a page's cursor is checked against.
    // Cursors built with the defaults carry the same two ids and pass.
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount + "','" + kOrganization +
         "','77777777-7777-4777-8777-777777777777')");
  }
  // The assertion returns from this helper only. A failed statement marks the test as failed, but
  // the calling test goes on to its next line.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // The one value of a query, as text.
  std::string text(const std::string& sql) {
    // The query runs as a scalar subquery, so it must select one column, and SQLite takes its
    // first row. The cast lets counts and revisions be compared as strings. An error comes back
    // between angle brackets, so the comparison fails and shows the database's message.
    auto r = db->query_row<std::string>("SELECT CAST((" + sql + ") AS TEXT)");
    return r ? *r : "<" + r.error().text() + ">";
  }
  // A fingerprint of bases, cursor, reconciliations and maintenance sheets, compared before and
  // after a page. The coalesce calls matter: group_concat over no rows is NULL, and one NULL would
  // turn the whole concatenation into NULL. With four empty tables the result is "###". Other
  // tables, such as users or sync_outbox, are not covered and need their own query.
  std::string dump() {
    return text(
        "SELECT coalesce((SELECT group_concat(kind||entity_id||state_json,'|') FROM sync_bases),'')||'#'||"
        "coalesce((SELECT group_concat(cursor_json) FROM sync_cursor),'')||'#'||"
        "coalesce((SELECT group_concat(reason||coalesce(old_cursor,'-')||new_cursor,'|') FROM sync_reconciliation),'')"
        "||'#'||coalesce((SELECT group_concat(id||revision||payload,'|') FROM maintenance_sheets),'')");
  }
  // Only the sequence and the two identity halves vary; the digest, epoch and authorization
  // revision stay the same from page to page. The parsed ids are dereferenced unchecked, so both
  // arguments must be valid UUID texts.
  protocol::Cursor cursor(std::int64_t sequence, const std::string& account = kAccount,
                          const std::string& organization = kOrganization) {
    protocol::Cursor c;
    c.prefix_digest = "p";
    c.epoch = *protocol::Uuid::parse("88888888-8888-4888-8888-888888888888");
    c.sequence = sequence;
    c.authorization_revision = 1;
    c.organization_id = *protocol::Uuid::parse(organization);
    c.account_id = *protocol::Uuid::parse(account);
    return c;
  }
  // Equal arguments give equal states, which lets a test rebuild a state and compare its JSON with
  // the stored base. All states share one operation id, and their author is not among the users
  // SetUp inserts.
  protocol::State state(const std::string& entity, std::int64_t revision, protocol::Payload payload,
                        const std::string& project = kProject) {
    protocol::State s;
    s.entity_id = *protocol::Uuid::parse(entity);
    s.project_id = *protocol::Uuid::parse(project);
    s.revision = revision;
    s.payload = std::move(payload);
    s.author_id = *protocol::Uuid::parse("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
    s.author_name = "Anne ROUX";
    s.device_id = *protocol::Uuid::parse("77777777-7777-4777-8777-777777777777");
    s.operation_id = *protocol::Uuid::parse("dddddddd-dddd-4ddd-8ddd-dddddddddddd");
    s.accepted_at = "2025-03-01T10:00:00+00:00";
    return s;
  }
  // One page in its own transaction, as the pull applies it.
  Status apply(const protocol::Page& page) {
    // The transaction is opened by hand and then handed to tx. When applying fails, TRY returns
    // before the commit and the page is undone as tx goes out of scope. Tests that apply again
    // after a refusal depend on this, because SQLite refuses a BEGIN inside an open transaction.
    TRY(db->execute_batch("BEGIN IMMEDIATE"));
    database::Transaction tx(*db);
    TRY(apply_pull_page(*db, page, clock));
    TRY(tx.commit());
    return {};
  }
  // Pads n to the twelve digits of a UUID's last group: 1 gives ten zeros then "01", 10 gives ten
  // zeros then "10". It holds for 0 to 99; 100 would make thirteen digits, which is no UUID, and
  // the builders dereference the parse result.
  std::string sheet_id(int n) { return "aaaaaaaa-aaaa-4aaa-8aaa-" + std::string(10, '0') + (n < 10 ? "0" : "") + std::to_string(n); }

  ManualClock clock{1'741'608'000};
  // Optional because opening the database can fail and happens in SetUp, after the fixture is
  // constructed.
  std::optional<Connection> db;
};

// Both halves of the page's identity are checked: the bound organisation and the bound account.
TEST_F(Pull, APageOfAnotherOrganisationOrAccountIsRefusedAndChangesNothing) {
  // Each case changes one half of the identity and keeps the other as bound, so a check that
  // covered only the account or only the organisation would let one of them through.
  const std::string other = "99999999-9999-4999-8999-999999999999";
  struct Case {
    const char* name;
    protocol::Cursor cursor;
  } cases[] = {
      {"another account", cursor(3, other)},
      {"another organisation", cursor(3, kAccount, other)},
  };
  const std::string before = dump();
  for (const Case& c : cases) {
    // The page carries both a state and a reset reason, so a partial application would show in the
    // dump as a base, a sheet, a cursor or a reconciliation row.
    protocol::Page page{c.cursor, {state(sheet_id(1), 1, maintenance("A"))}, false, "server_restored"};
    auto r = apply(page);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), AppError::validation(kInvalid)) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
  // The bound identity itself passes.
  ASSERT_TRUE(apply(protocol::Page{cursor(3), {state(sheet_id(1), 1, maintenance("A"))}, false, std::nullopt}));
  EXPECT_NE(dump(), before);
}

TEST_F(Pull, AResetIsRecordedWithTheCursorsAndThePageAppliesOnce) {
  // With no states in the page, the reconciliation row and the cursor can only come from the page
  // itself.
  protocol::Page page{cursor(1), {}, false, "server_restored"};
  ASSERT_TRUE(apply(page));
  // No cursor was stored before this page, so old_cursor is NULL and reads as "none". The coalesce
  // sits inside the row's query: with no reconciliation row at all, the result would not be
  // "none".
  EXPECT_EQ(text("SELECT coalesce(old_cursor,'none') FROM sync_reconciliation"), "none");
  EXPECT_EQ(text("SELECT json_extract(cursor_json,'$.sequence') FROM sync_cursor"), "1");

  // The same state comes twice within one page. The second copy meets the base the first has just
  // left at revision 1, and an equal revision counts as already applied.
  protocol::Page states{cursor(2), {state(sheet_id(1), 1, maintenance("A")), state(sheet_id(1), 1, maintenance("A"))},
                        false, std::nullopt};
  ASSERT_TRUE(apply(states));
  EXPECT_EQ(text("SELECT revision FROM maintenance_sheets WHERE id='" + sheet_id(1) + "'"), "1");
  const std::string after = dump();
  ASSERT_TRUE(apply(states));
  EXPECT_EQ(dump(), after);
  // An older state than the stored base is skipped; the base keeps its revision.
  protocol::Page older{cursor(2), {state(sheet_id(1), 0, maintenance("B"))}, false, std::nullopt};
  ASSERT_TRUE(apply(older));
  EXPECT_EQ(dump(), after);
}

TEST_F(Pull, ALocalOperationKeepsTheBusinessRowAndATombstonedProjectIsSkipped) {
  // Queuing the operation does not write the sheet row, so the count of 0 after the pull covers
  // both steps: neither the queue nor the server's state has written it.
  ASSERT_TRUE(database::enqueue_entity_operation(*db, kProject, sheet_id(2), maintenance("local")));
  ASSERT_TRUE(apply({cursor(1), {state(sheet_id(2), 5, maintenance("serveur"))}, false, std::nullopt}));
  EXPECT_EQ(text("SELECT count(*) FROM maintenance_sheets"), "0");
  // The base still moves to the server's revision 5 although the business row is left alone, so
  // the server's state is recorded while the local operation waits.
  EXPECT_EQ(text("SELECT json_extract(state_json,'$.revision') FROM sync_bases WHERE entity_id='" + sheet_id(2) + "'"),
            "5");

  // The project row still exists, so the tombstone alone decides here. The page succeeds and the
  // state leaves no base: a tombstoned project is passed over, not treated as an error.
  exec("INSERT INTO project_tombstones(project_id) VALUES('" + kProject + "')");
  ASSERT_TRUE(apply({cursor(2), {state(sheet_id(3), 1, maintenance("X"))}, false, std::nullopt}));
  EXPECT_EQ(text("SELECT count(*) FROM sync_bases WHERE entity_id='" + sheet_id(3) + "'"), "0");
}

TEST_F(Pull, TheTenthStateFailingLeavesNothingOfThePage) {
  const std::string before = dump();
  std::vector<protocol::State> events;
  // Nine valid states come first, so there are written rows to undo when the tenth fails.
  for (int i = 1; i <= 9; ++i) events.push_back(state(sheet_id(i), 1, maintenance("S" + std::to_string(i))));
  // A state that cannot be written (a plan without its document) fails the page.
  protocol::Payload plan;
  plan.data = protocol::GeoPlan{};
  events.push_back(state(sheet_id(10), 1, plan));
  // The reset reason adds a reconciliation row, recorded before the states, to what must
  // disappear. The comparison below covers it together with the bases, the sheets and the cursor.
  auto r = apply({cursor(9), events, false, "server_restored"});
  ASSERT_FALSE(r);
  EXPECT_EQ(dump(), before);
}

// The stored base a pulled state meets is read for its revision alone, by the rules of the state's reader: a
// newer state is applied, an older or equal one skipped, and a base whose text does not read (its revision
// missing or not an integer, its payload's kind unknown, the text broken) refuses the page and changes nothing.
// A local change queued on the entity builds on the same revision, or is refused alike.
TEST_F(Pull, AStoredBaseIsReadForItsRevisionAloneAndAnUnreadableOneRefusesThePage) {
  // The pulled state will carry revision 6, so these two bases lie on either side of it: 5 is
  // older and gets replaced, 7 is newer and stays.
  const std::string whole5 = protocol::state_to_json(state(sheet_id(1), 5, maintenance("base")));
  const std::string whole7 = protocol::state_to_json(state(sheet_id(1), 7, maintenance("base")));
  // Replaces the first occurrence only. A missing needle fails the test, so a change in the JSON
  // writer's format cannot leave a case silently testing the unmodified text. EXPECT is used
  // because ASSERT returns void and cannot stand in a function that returns a value.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::string payload = protocol::payload_to_json(maintenance("base"));
  // Cuts out the value of "data", which must be the payload's last key. The key and its colon take
  // 7 characters, and the length also drops the closing brace. In {"kind":"k","data":{}} the key
  // starts at 12 and the size is 22, so the slice starts at 19 and is 22 - 12 - 8 = 2 long: {}.
  const std::string data = payload.substr(payload.find(R"("data":)") + 7, payload.size() - payload.find(R"("data":)") - 8);
  enum Outcome { kApplied, kSkipped, kRefused };
  struct Case {
    std::string name;
    std::string base;
    Outcome outcome;
    std::int64_t revision = 0;  // the stored revision, when it reads
  };
  // All bases meet a pulled revision 6. Key order, unknown keys, the positional array form and
  // data with foreign fields do not stop the revision from being read. The rest are refused: 5.0
  // is no integer even though its value is whole, a repeated revision is refused even when both
  // values agree, and data must be a well-formed object although its fields are not checked
  // against the record.
  const std::vector<Case> cases = {
      {"older", whole5, kApplied, 5},
      {"equal", replaced(whole5, R"("revision":5)", R"("revision":6)"), kSkipped, 6},
      {"newer", whole7, kSkipped, 7},
      {"data before kind", replaced(whole7, payload, R"({"data":)" + data + R"(,"kind":"fiche_maintenance"})"),
       kSkipped, 7},
      {"an unknown key", replaced(whole5, R"("revision":5,)", R"("revision":5,"later":[1,{"a":null}],)"), kApplied, 5},
      {"data its record would refuse", replaced(whole5, payload, R"({"kind":"fiche_maintenance","data":{"autre":1}})"),
       kApplied, 5},
      {"array form",
       "[" + json(sheet_id(1)).dump() + "," + json(kProject).dump() + ",7," + payload +
           R"(,"cccccccc-cccc-4ccc-8ccc-cccccccccccc","Anne","77777777-7777-4777-8777-777777777777",)"
           R"("dddddddd-dddd-4ddd-8ddd-dddddddddddd","t"])",
       kSkipped, 7},
      {"revision missing", replaced(whole5, R"("revision":5,)", ""), kRefused},
      {"revision a float", replaced(whole5, R"("revision":5)", R"("revision":5.0)"), kRefused},
      {"revision a text", replaced(whole5, R"("revision":5)", R"("revision":"5")"), kRefused},
      {"revision twice", replaced(whole5, R"("revision":5)", R"("revision":5,"revision":5)"), kRefused},
      {"kind unknown", replaced(whole5, R"("kind":"fiche_maintenance")", R"("kind":"fiche")"), kRefused},
      {"payload missing", replaced(whole5, R"("payload":)" + payload + ",", ""), kRefused},
      {"data a number", replaced(whole5, payload, R"({"kind":"fiche_maintenance","data":5})"), kRefused},
      {"data cut short", replaced(whole5, payload, R"({"kind":"fiche_maintenance","data":{"a":[}})"), kRefused},
      {"broken", "{pas du json", kRefused},
  };
  // Raised before each use, so every case sends a cursor later than the one before, whether or not
  // the previous page was accepted.
  std::int64_t sequence = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case on an entity of its own: the outbox keeps every operation queued.
    const Case& c = cases[i];
    // Ids start at 10, so they never equal sheet_id(1), the id written in the templates, and the
    // sixteen cases stay within the two digits sheet_id can pad.
    const std::string entity = sheet_id(static_cast<int>(i) + 10);
    std::string stored = c.base;
    // Puts the case's own id into the template. The loop ends because the new id never contains
    // the old one, and entity.size() is the right length to replace because both ids are equally
    // long. The broken text holds no id and passes unchanged.
    for (auto at = stored.find(sheet_id(1)); at != std::string::npos; at = stored.find(sheet_id(1)))
      stored.replace(at, entity.size(), entity);
    // The base is inserted directly because several of these texts could not come from a pull.
    // Bound parameters keep their quotes out of the SQL.
    ASSERT_TRUE(db->execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('fiche_maintenance',?1,?2)",
                            entity, stored));
    // Taken after the insert, so for a refused page an equal dump also means that the unreadable
    // base is still there as it was.
    const std::string before = dump();
    auto pulled = apply({cursor(++sequence), {state(entity, 6, maintenance("serveur"))}, false, std::nullopt});
    const std::string base = text("SELECT state_json FROM sync_bases WHERE entity_id='" + entity + "'");
    const std::string sheets = "SELECT count(*) FROM maintenance_sheets WHERE id='" + entity + "'";
    switch (c.outcome) {
      case kApplied:
        ASSERT_TRUE(pulled) << c.name << ": " << pulled.error().diagnostic();
        // An applied state replaces the base as a whole, so the unknown key or foreign data of the
        // old text does not survive.
        EXPECT_EQ(base, protocol::state_to_json(state(entity, 6, maintenance("serveur")))) << c.name;
        EXPECT_EQ(text(sheets), "1") << c.name;
        break;
      case kSkipped:
        ASSERT_TRUE(pulled) << c.name << ": " << pulled.error().diagnostic();
        // A skipped state leaves the base's text exactly as stored, without rewriting it in the
        // usual form, as the array case shows. No sheet exists either, because the base was
        // inserted without one.
        EXPECT_EQ(base, stored) << c.name;
        EXPECT_EQ(text(sheets), "0") << c.name;
        break;
      case kRefused:
        ASSERT_FALSE(pulled) << c.name;
        EXPECT_EQ(pulled.error(), AppError::validation(kInvalid)) << c.name;
        EXPECT_EQ(dump(), before) << c.name;
        break;
    }
    // A local change builds on the base as it stands after the pull.
    const std::string stored_revision = c.outcome == kApplied ? "6" : std::to_string(c.revision);
    // Queued after the pull on purpose: an operation already waiting on the entity would keep the
    // business row from being written, and the applied cases would count 0 sheets.
    auto queued = database::enqueue_entity_operation(*db, kProject, entity, maintenance("local"));
    if (c.outcome == kRefused) {
      ASSERT_FALSE(queued) << c.name;
      EXPECT_EQ(queued.error(), AppError::validation(kInvalid)) << c.name;
      EXPECT_EQ(text("SELECT count(*) FROM sync_outbox WHERE entity_id='" + entity + "'"), "0") << c.name;
    } else {
      ASSERT_TRUE(queued) << c.name << ": " << queued.error().diagnostic();
      // The highest sequence is the operation just queued, so earlier cases' operations in the
      // same outbox do not interfere.
      EXPECT_EQ(text("SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox ORDER BY sequence DESC LIMIT 1"),
                stored_revision)
          << c.name;
    }
  }
}

// Kinds written by their rows: a session applied twice keeps one history entry per server operation and
// counts its local revisions; a map feature replaces its payload.
// A start act pulled for a book makes the local start the platform refused for it obsolete: its operation is
// superseded and the received act joins the book's log as received.
TEST_F(Pull, AReceivedStartSupersedesTheRefusedLocalStartOfItsBook) {
  const std::string book = "21111111-1111-4111-8111-111111111111";
  // Sets only the action, the act's id and its book. The local and the received act thus differ by
  // id alone and share the book.
  auto start_act = [&](const std::string& act_id) {
    protocol::Received act;
    act.event.action.value = protocol::cahier_vt::Start{};
    act.event.id = *protocol::Uuid::parse(act_id);
    act.event.cahier_id = *protocol::Uuid::parse(book);
    return act;
  };
  const std::string local = "a1111111-1111-4111-8111-111111111111";
  const std::string local_act = "b1111111-1111-4111-8111-111111111111";
  protocol::Operation refused;
  refused.operation_id = *protocol::Uuid::parse(local);
  refused.organization_id = *protocol::Uuid::parse(kOrganization);
  refused.project_id = *protocol::Uuid::parse(kProject);
  // The operation's entity is the act, not the book. In the outbox row the book's id appears only
  // inside the request's payload, so that is where a received act of the same book can be linked
  // to it.
  refused.entity_id = *protocol::Uuid::parse(local_act);
  refused.payload = protocol::Payload{start_act(local_act)};
  // Written straight into the outbox to start from an operation already rejected, with the receipt
  // code of a start refused because one exists.
  ASSERT_TRUE(db->execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
      "VALUES(?1,?2,?3,'cahier_vt_act',?4,'rejected','{\"code\":\"vt_already_started\"}','t')",
      local, local_act, kProject, protocol::operation_to_json(refused)));
  // The book must already be there as a local row, since the received act is one entry of its log
  // and does not carry the book itself.
  exec("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + book + "','" + kProject +
       "',1,'{}','t')");
  const std::string received = "b2222222-2222-4222-8222-222222222222";
  auto applied = apply({cursor(1), {state(received, 1, protocol::Payload{start_act(received)})}, false, std::nullopt});
  ASSERT_TRUE(applied) << applied.error().diagnostic();
  // The local operation stays in the outbox with a new status, so it is marked and not deleted.
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + local + "'"), "superseded");
  EXPECT_EQ(text("SELECT received FROM cahier_vt_acts WHERE id='" + received + "'"), "1");
}

TEST_F(Pull, ReceivedSessionsAndMapFeaturesAreWrittenByTheirRows) {
  reference_protocol::procedure::ProcedureSession draft;
  draft.document = procedure_docs::valid_document();
  draft.state = "draft";
  draft.created_at = draft.updated_at = "2026-05-28T10:00:00+00:00";
  draft.creator = "u-1";
  // The draft goes through its JSON text and the payload reader, so the state holds what a
  // received session would hold after reading.
  const std::string draft_text = reference_protocol::procedure::procedure_session_to_json(draft);
  auto session = protocol::read_payload_data(protocol::EntityKind::kProcedureSession, std::string_view(draft_text));
  ASSERT_TRUE(session);
  const auto received = state(sheet_id(5), 3, *session);
  // Calls the row writer directly. Through apply_pull_page the second call would be skipped as an
  // equal revision and would never reach the rows.
  ASSERT_TRUE(apply_remote_entities(*db, received, clock));
  ASSERT_TRUE(apply_remote_entities(*db, received, clock));
  // The state carries revision 3 but the row reads 2 after two calls: the row counts local writes.
  // The history keeps the server's revision 3, and has one entry because both calls carry the same
  // operation id.
  EXPECT_EQ(text("SELECT revision FROM procedure_sessions WHERE id='" + sheet_id(5) + "'"), "2");
  EXPECT_EQ(text("SELECT count(*)||'|'||max(revision) FROM procedure_session_events WHERE session_id='" + sheet_id(5) +
                 "'"),
            "1|3");

  protocol::Payload feature;
  feature.data = protocol::MapFeature{};
  // Two rising revisions of one entity in a single page are both applied in order, the second
  // against the base left by the first.
  ASSERT_TRUE(apply({cursor(1), {state(sheet_id(6), 1, feature), state(sheet_id(6), 2, feature)}, false, std::nullopt}));
  EXPECT_EQ(text("SELECT revision FROM map_features WHERE id='" + sheet_id(6) + "'"), "2");
}

// A received project keeps a company already known under its stored name, writes its sites and
// installations, and refuses a record of another project.
TEST_F(Pull, AReceivedProjectWritesItsRowAndItsRecords) {
  const std::string company = "22222222-2222-4222-8222-222222222222";
  exec("INSERT INTO companies(id,name,name_key,created_at,updated_at) VALUES('" + company + "','Nom local','k','t','t')");
  protocol::Project project;
  project.name = "Poste 12";
  project.number = "N-12";
  project.status = "active";
  // Same id as the local company but another name, which shows that the company is matched by id
  // and that the server's name does not overwrite the local one.
  project.company = protocol::Company{*protocol::Uuid::parse(company), "Nom serveur"};
  protocol::ProjectRecord site;
  site.id = *protocol::Uuid::parse("31111111-1111-4111-8111-111111111111");
  site.kind = "site";
  site.fields = {{"name", "Gare"}};
  protocol::ProjectRecord installation;
  installation.id = *protocol::Uuid::parse("41111111-1111-4111-8111-111111111111");
  installation.kind = "installation";
  // The parent link is what becomes the installation's site_id, checked below.
  installation.parent_id = site.id;
  installation.fields = {{"name", "PN 4"}};
  project.records = {site, installation};
  // A project is its own entity, so the entity id and the project id are the same here.
  auto received = state(kProject, 1, protocol::Payload{project});
  ASSERT_TRUE(apply_remote_entities(*db, received, clock));
  // The state carries revision 1 and the row reads 2, so this revision is also counted locally and
  // not copied from the server. The query needs no filter because the second project is inserted
  // only later.
  EXPECT_EQ(text("SELECT name||'|'||revision||'|'||company_id FROM projects"), "Poste 12|2|" + company);
  EXPECT_EQ(text("SELECT name FROM companies"), "Nom local");
  EXPECT_EQ(text("SELECT site_id FROM installations"), "31111111-1111-4111-8111-111111111111");

  const std::string other = "12222222-2222-4222-8222-222222222222";
  exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" + other +
       "','Autre','N','active','{}','" + kAccount + "','t','t')");
  // The site and installation ids now belong to the first project. Sending them under a project
  // that exists itself leaves the ownership of the records as the reason for the refusal.
  auto moved = state(other, 1, protocol::Payload{project}, other);
  auto refused = apply_remote_entities(*db, moved, clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::validation(kInvalid));
}

// The author of a pulled state gets a placeholder row whose stored hash is no PHC text: no password, not even
// that text itself, signs it in.
TEST_F(Pull, ARemoteAuthorsPlaceholderCannotSignIn) {
  ASSERT_TRUE(apply({cursor(1), {state(sheet_id(4), 1, maintenance("A"))}, false, std::nullopt}));
  // SetUp created no user with this id, so the row comes from the pull of the sheet above.
  const std::string stored = text("SELECT password_hash FROM users WHERE id='cccccccc-cccc-4ccc-8ccc-cccccccccccc'");
  EXPECT_EQ(stored, "cloud-login-disabled");
  // Tries the stored text itself, which a plain comparison would accept, then an empty password
  // and the author's displayed name.
  for (const char* password : {"cloud-login-disabled", "", "Anne ROUX"})
    EXPECT_FALSE(qv::commands::local_users::verify_password(password, stored)) << password;
}

TEST_F(Pull, TheRowsCursorResetRunsOnce) {
  exec("INSERT INTO sync_cursor VALUES(1,'{}')");
  ASSERT_TRUE(reset_cursor_for_new_kinds(*db));
  EXPECT_EQ(text("SELECT count(*) FROM sync_cursor"), "0");
  // Stands for a cursor saved after the reset. The second call must leave it in place; a reset
  // that ran on every call would discard the pull position each time.
  exec("INSERT INTO sync_cursor VALUES(1,'{}')");
  ASSERT_TRUE(reset_cursor_for_new_kinds(*db));
  EXPECT_EQ(text("SELECT count(*) FROM sync_cursor"), "1");
}

}  // namespace
}  // namespace unit_cloud_sync_pull
}  // namespace qv::cloud::sync
