// Each of the 21 replicated kinds through the engine, on a bound in-memory profile, one table row per kind:
// its payload check (a valid record is queued, a broken one refused with nothing queued), a pulled state
// written by its row, the same state of a tombstoned project skipped, a local change still open keeping the
// business row while the base follows the server, and an accepted receipt settling the operation. Then, over
// every kind the platform deletes, the pulled deletion; and over every receipt follow-up, its codes and cases.

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/engine.hpp"
#include "cloud/sync/pull.hpp"
#include "database/schema/database.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/clock.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "reference_protocol/procedure/session.hpp"
#include "support/procedure_documents.hpp"
#include "support/test_paths.hpp"

namespace qv::cloud::sync {
namespace unit_cloud_sync_kind_rows {

namespace {

using database::Connection;
using nlohmann::json;
using protocol::EntityKind;
using protocol::Payload;
namespace protocol = qv::protocol;
namespace pcv = qv::protocol::cahier_vt;
namespace proc = qv::reference_protocol::procedure;

// The project SetUp inserts, binds to the account and grants access to. It is the default project
// of queue() and state(), so a row of the table that uses it needs no project setup of its own.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
// Left out of SetUp on purpose of the project kind's row: its business row count starts without
// this id, so a count of 1 after a pull can only come from the pulled state.
const std::string kOtherProject = "12111111-1111-4111-8111-111111111111";
// The account of the profile binding and of each cursor. Both must name the same account and
// organization, since the pages built here stand for what this bound profile would receive.
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
// The author of every state built here, distinct from the bound account, so a pulled state reads
// as someone else's work.
const std::string kAuthor = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
// The entity id of most rows of the table. Each row runs on a fresh database, so sharing one id
// between kinds makes no collision.
const std::string kEntity = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
// The id under which store_book() saves the book, and the one that photo(), act(), mission() and
// saisie() point to. Changing it in one place only would leave a photo or an act without its book.
const std::string kBook = "0e000000-0000-4000-8000-000000000001";
// Shared by the source chunk, the stored file, the plan's source list and the document version.
// The plan's row depends on it: the id in its document has to be the one store_file() inserts.
const std::string kSource = "71111111-1111-4111-8111-111111111111";
// The exact message queue() hands back when a payload check refuses a record. The tests compare it
// whole, so a rewording in the outbox has to be repeated here.
const std::string kInvalid = "Données de synchronisation invalides ; saisie conservée.";

Payload of(auto record) { return Payload{std::move(record)}; }

// Builds a payload from its JSON form. The record must be readable even when it is meant to be
// broken: a read that fails is itself a test failure here. A broken JSON record therefore has to
// keep a sound shape and carry one bad value, left for the payload check to refuse. After a failed
// read an empty Payload lets the test run on to its other checks.
Payload read(EntityKind kind, json data) {
  auto payload = protocol::read_payload_data(kind, std::move(data));
  EXPECT_TRUE(payload) << protocol::entity_kind_name(kind);
  return payload ? *payload : Payload{};
}

// ---- A valid record of each kind, and a change that breaks it ----

protocol::Project project(const std::string& status = "active") {
  // Only the status varies: "active" passes and the table's "ouvert" is refused. The one site
  // record gives the project nested content to carry through the check and the write.
  protocol::Project p;
  p.name = "Poste 12";
  p.number = "N-12";
  p.status = status;
  protocol::ProjectRecord site;
  site.id = *protocol::Uuid::parse("13111111-1111-4111-8111-111111111111");
  site.kind = "site";
  site.fields = {{"name", "Gare"}};
  p.records = {site};
  return p;
}

// A title of a single space is the broken case, so the check must look past mere emptiness.
protocol::Sheet sheet(const std::string& title = "Calcul") {
  protocol::Sheet s;
  s.title = title;
  s.inputs = {{"a", "1"}};
  s.result = json::object();
  return s;
}

// The one set of bytes behind the file's hash, its size (10) and its encoded data. Deriving all
// three from here keeps them in agreement when the bytes are changed.
const std::vector<std::uint8_t> kFile = {'%', 'P', 'D', 'F', '-', '1', '.', '7', 0x0a, 'x'};

// A whole file in one chunk, hence index 0 and a size equal to the data carried. The broken
// variant changes only the name, to one with a slash in it ("a/b.pdf"); hash, size and data still
// agree, so the refusal can only be about the name.
json chunk(const std::string& name = "plan.pdf") {
  return {{"sourceId", kSource},
          {"name", name},
          {"hash", sha256_hex(std::span<const std::uint8_t>(kFile))},
          {"kind", "pdf"},
          {"size", kFile.size()},
          {"index", 0},
          {"data", base64_encode(std::span<const std::uint8_t>(kFile))}};
}

// A chunk's entity id is computed from its source id and its index instead of being chosen freely.
// The geo source row thus uses this id as its entity while its business row is counted under
// kSource.
std::string chunk_entity() {
  return protocol::geo::geo_source_chunk_entity_id(*protocol::Uuid::parse(kSource), 0);
}

// The document repeats the ids of its envelope: its id is kEntity and its projectId is kProject,
// as in the table's row. Its single source matches the row store_file() inserts by id, name, kind
// and hash, and the object's evidence cites that same source. The revision 7 inside the document
// is apart from the state's revision, which is the one base_revision() reads. An empty name is the
// broken case.
json plan(const std::string& name = "Situation") {
  json object = {{"id", "o1"},    {"kind", "signal"}, {"decision", "accepted"}, {"label", "C 12"},
                 {"warnings", json::array()},        {"axis", "V1"},          {"pk", "PK 12+345"},
                 {"hidden", false}, {"x", 1.0},      {"y", 2.0},              {"x2", 1.0},
                 {"y2", 2.0},       {"dx", 0.0},     {"dy", 0.0},
                 {"evidence", json::array({json{{"sourceId", kSource}}})}};
  return {{"document",
           {{"schema", 1},
            {"id", kEntity},
            {"projectId", kProject},
            {"name", name},
            {"shared", true},
            {"archived", false},
            {"centre", "Gare"},
            {"revision", 7},
            {"layers", json::array()},
            {"locked", json::array()},
            {"warnings", json::array()},
            {"coverage", json::array()},
            {"objects", json::array({object})},
            {"sources", json::array({json{{"id", kSource},
                                          {"name", "plan.pdf"},
                                          {"kind", "pdf"},
                                          {"size", kFile.size()},
                                          {"hash", sha256_hex(std::span<const std::uint8_t>(kFile))}}})}}}};
}

// Filled as a typed session, turned into its JSON value and read back as a payload, so the record
// takes the same reading path as one that arrives as JSON. An unknown state gets through that
// reading and is refused only by the payload check.
Payload session(const std::string& state = "draft") {
  proc::ProcedureSession s;
  s.document = procedure_docs::valid_document("proc-1", "rev-1");
  s.state = state;
  s.equipment = "CdV 12";
  s.location = "Voie 2";
  s.created_at = "2025-03-01T10:00:00+00:00";
  s.updated_at = "2025-03-01T10:00:00+00:00";
  s.creator = kAccount;
  return read(EntityKind::kProcedureSession, proc::procedure_session_to_value(s));
}

// Reads the book from the fixtures directory. A fixture that does not parse is reported at once,
// and a default book is returned so that the caller, often a table lambda, still has a value to
// work with.
pcv::CahierVt book() {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = pcv::cahier_vt_from_json(text.str());
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : pcv::CahierVt{};
}

// The photo's hash and encoded data are both computed from these bytes, so they can be changed
// here without touching photo().
const std::vector<std::uint8_t> kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};

// Refers to the book by kBook, which is why the table stores the book before any row of this kind
// is used. The broken variant changes the declared type alone and keeps the bytes and their hash.
json photo(const std::string& mime = "image/png") {
  return {{"cahierId", kBook},
          {"reserveId", "r1"},
          {"name", "fissure.png"},
          {"mime", mime},
          {"sha256", sha256_hex(std::span<const std::uint8_t>(kPng))},
          {"data", base64_encode(std::span<const std::uint8_t>(kPng))}};
}

// The event's own id is kEntity, the same as the entity id of the table's row, and its book is
// kBook, which store_book() must have saved first. Only the actor's name varies, and an empty one
// is refused.
pcv::Received act(const std::string& actor_name = "Paul Roux") {
  pcv::Received a;
  a.event.id = *qv::json::Uuid::parse(kEntity);
  a.event.cahier_id = *qv::json::Uuid::parse(kBook);
  a.event.actor = "00000000-0000-4000-8000-0000000000b2";
  a.event.actor_name = actor_name;
  a.event.at = "2026-01-01T00:00:00+00:00";
  a.event.action = {pcv::ReserveChange{{"r9", 9, "Joint à reprendre", "", std::nullopt, std::nullopt, {}}, {}, false, ""}};
  return a;
}

// The version's hash is 64 repeated characters: it has the length of a SHA-256 in hexadecimal but
// belongs to no content, and no file is stored for this kind. Section "101" is accepted and "999"
// refused.
protocol::ProjectDocument document(const std::string& section = "101") {
  protocol::DocumentVersion v;
  v.id = "v1";
  v.source_id = *qv::json::Uuid::parse(kSource);
  v.hash = std::string(64, 'a');
  v.name = "plan.pdf";
  v.kind = "pdf";
  v.size = 10;
  v.indice = "A";
  v.uploaded_by = "u1";
  v.uploaded_by_name = "Ana";
  v.uploaded_at = "2025-01-01T00:00:00+00:00";
  protocol::ProjectDocument d;
  d.section = section;
  d.title = "Offre";
  d.created_by = "u1";
  d.created_at = "2025-01-01T00:00:00+00:00";
  d.versions = {v};
  return d;
}

// Valid as "a_envoyer"; the broken variant gives a status the check does not know and leaves the
// rest as it is.
protocol::FicheAnomalie anomaly(const std::string& status = "a_envoyer") {
  protocol::FicheAnomalie s;
  s.number = 3;
  s.status = status;
  s.origin = "VT";
  s.poste = "PRS 12";
  s.subject = "Relais défaillant";
  s.created_by = "acc-1";
  s.created_at = "2024-03-01T10:00:00+00:00";
  return s;
}

// The start is fixed at 2024-03-01T08:00. The default end falls four hours later; the broken one,
// 2024-02-01T12:00, is a well-formed time that comes a month before the start, so what is refused
// is the order of the two.
protocol::PlanningEvent event(const std::string& end = "2024-03-01T12:00") {
  protocol::PlanningEvent e;
  e.kind = "intervention";
  e.title = "Visite PN 4";
  e.start = "2024-03-01T08:00";
  e.end = end;
  e.created_by = "u1";
  e.created_at = "2024-02-01T10:00:00+00:00";
  return e;
}

// Three points, enough for an area, so that the default "zone" is valid. The record's own stamps
// are of 2024 and differ from the acceptance dates state() gives, which lets the dating test tell
// the two apart.
protocol::MapFeature feature(const std::string& kind = "zone") {
  protocol::MapFeature f;
  f.kind = kind;
  f.title = "Zone de travaux";
  f.coordinates = {{2.0, 48.0}, {2.1, 48.0}, {2.1, 48.1}};
  f.created_by = "acteur";
  f.created_at = "2024-05-01T10:00:00Z";
  f.updated_by = "acteur";
  f.updated_at = "2024-05-01T10:00:00Z";
  return f;
}

// The broken date, 2025-02-30, has the right shape but no place in the calendar: the check has to
// validate the day, not just the pattern.
json battery_doc(const std::string& date = "2025-03-14") {
  return {{"date", date},          {"createdBy", "Léa PETIT"}, {"createdAt", "2025-03-14T09:00:00+00:00"},
          {"updatedBy", "Léa PETIT"}, {"updatedAt", "2025-03-14T09:00:00+00:00"}, {"enregistrements", json::array()}};
}

// The type must not be empty. The same document also feeds maintenance_sheet_tombstone(), which
// builds the local deletion of a sheet from it.
json maintenance_sheet(const std::string& type = "bsp") {
  return {{"typeId", type}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "2025-01-01T00:00:00Z"},
          {"repere", "P 1"}};
}

// Also the base of the deletions of this kind: a deleted cable sheet here is this full record with
// its deleted flag set, unlike the battery test and the work sheet, whose deletions carry no
// document.
protocol::FicheVieCable cable_sheet(const std::string& state = "neuf") {
  protocol::FicheVieCable s;
  s.name = "C12";
  s.state = state;
  s.created_by = "agent-1";
  s.created_at = "2024-01-01T00:00:00+00:00";
  return s;
}

// The type's own id is "t1", and its business row is counted under that id, not under the entity
// id. With deleted set, the same record is the platform's deletion or the local one.
protocol::CableType cable_type(const std::string& kind = "paire", bool deleted = false) {
  return protocol::CableType{"t1", "Câble d’essai 4 paires", kind, 4, 0.9, "", deleted};
}

// The type is case-sensitive: "fiche" is accepted and "Fiche" refused. The four author and date
// fields are filled alike in the loop, as the tests read nothing from them.
json work_sheet(const std::string& type = "fiche") {
  json doc = {{"docType", type}, {"date", "2026-05-28"}, {"lignes", json::array({"a"})}};
  for (const char* k : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) doc[k] = "x";
  return doc;
}

// Numbers start at 1, so 0 is the broken value. The target names a book and one of its sheets, yet
// the table stores no book for this kind: the check and the write do not need it.
protocol::Mission mission(std::uint32_t number = 1) {
  protocol::mission::Target target{*qv::json::Uuid::parse(kBook), "F1", std::nullopt, std::nullopt, std::nullopt};
  protocol::Mission m;
  m.number = number;
  m.assignee = "22222222-2222-4222-8222-222222222222";
  m.assignee_name = "Agent";
  m.targets = {target};
  m.state = protocol::mission::kStateAttribuee;
  m.created_by = kAccount;
  m.created_by_name = "Resp";
  m.created_at = "2026-03-01T10:00:00+00:00";
  m.updated_at = "2026-03-01T10:00:00+00:00";
  return m;
}

// The author is the account to which mission() assigns its work; an empty author is the broken
// case. Neither the mission nor the book it names is stored before this kind's rows are used.
protocol::MissionSaisie saisie(const std::string& author = "22222222-2222-4222-8222-222222222222") {
  protocol::MissionSaisie s;
  s.mission_id = *qv::json::Uuid::parse("21111111-1111-4111-8111-111111111111");
  s.cahier_id = *qv::json::Uuid::parse(kBook);
  s.author = author;
  s.author_name = "Agent";
  s.fiche.id = "F1";
  s.updated_at = "2026-03-01T10:00:00+00:00";
  return s;
}

// A bound profile with the helpers to pull a state, queue a change and settle it. The members are
// public because the lambdas of the tables receive the fixture by reference and call them.
class KindRows : public ::testing::Test {
 public:
  // Run by the framework before each test, and called again by the tests themselves at each step
  // that needs a clean profile. Replacing the connection drops the previous in-memory database
  // with everything in it, so nothing leaks from one kind to the next.
  void SetUp() override {
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    // A new database has received no page yet, so the page sequence starts over with it.
    sequence = 0;
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES('" + kAccount +
         "','Jean','Dupont','jdupont','x','technician','t')");
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste','N','active','{}','" + kAccount + "','t','t')");
    // Binds the profile to the account and organization that cursor() also names, and to the
    // device that state() writes into its states.
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount + "','" + kOrganization +
         "','77777777-7777-4777-8777-777777777777')");
    // The grant opens at 0 and ends at 4102444800, which brackets the test clock's 1741608000, and
    // its authorization revision 1 is the one the cursors carry. It covers kProject only.
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'responsable')");
  }
  // An assertion ends this helper alone, not the test that called it: the failure is recorded with
  // its SQL and the caller goes on.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // Runs any single-value query as a scalar subquery and answers text, whatever the column's type:
  // a count of 1 is "1". A null and a missing row both come back as "", and an SQL error as its
  // message between angle brackets, so a wrong query shows up in the comparison that fails.
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::string>("SELECT coalesce(CAST((" + sql + ") AS TEXT),'')");
    return r ? *r : "<" + r.error().text() + ">";
  }
  // The photo and act kinds need this row. The book's JSON is placed straight into the statement
  // between single quotes, so the fixture must hold no apostrophe, which would end the literal
  // early.
  void store_book() {
    exec("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + kBook + "','" + kProject +
         "',1,'" + pcv::cahier_vt_to_json(book()) + "','t')");
  }
  // The source a plan cites. The values are bound instead of concatenated because the file's bytes
  // go in as a blob.
  void store_file() {
    auto r = db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
                         kSource, kProject, sha256_hex(std::span<const std::uint8_t>(kFile)),
                         database::Blob(kFile.begin(), kFile.end()));
    ASSERT_TRUE(r) << r.error().text();
  }
  // A state as the platform would send it. The revision also picks the operation id's last digit
  // and the acceptance day: revision 1 gives an id ending in 1 and 2025-03-02, revision 5 an id
  // ending in 5 and 2025-03-06. The revisions 1 to 5 used here therefore all have distinct ids and
  // dates; the day repeats after nine revisions and the id after ten.
  protocol::State state(const std::string& entity, std::int64_t revision, Payload payload,
                        const std::string& project = kProject) {
    protocol::State s;
    s.entity_id = *protocol::Uuid::parse(entity);
    s.project_id = *protocol::Uuid::parse(project);
    s.revision = revision;
    s.payload = std::move(payload);
    s.author_id = *protocol::Uuid::parse(kAuthor);
    s.author_name = "Anne ROUX";
    s.device_id = *protocol::Uuid::parse("77777777-7777-4777-8777-777777777777");
    s.operation_id = *protocol::Uuid::parse("dddddddd-dddd-4ddd-8ddd-00000000000" + std::to_string(revision % 10));
    s.accepted_at = "2025-03-0" + std::to_string(revision % 9 + 1) + "T10:00:00+00:00";
    return s;
  }
  // Each call moves the sequence forward by one, so successive pulls in a test read as successive
  // pages and never as the same page again. Account, organization and authorization revision must
  // stay those SetUp stored.
  protocol::Cursor cursor() {
    protocol::Cursor c;
    c.prefix_digest = "p";
    c.epoch = *protocol::Uuid::parse("88888888-8888-4888-8888-888888888888");
    c.sequence = ++sequence;
    c.authorization_revision = 1;
    c.organization_id = *protocol::Uuid::parse(kOrganization);
    c.account_id = *protocol::Uuid::parse(kAccount);
    return c;
  }
  // Applies a page of exactly one state inside a transaction opened here. TRY returns the first
  // error before the commit is reached, and the tests assert on the returned status.
  Status pull(protocol::State s) {
    TRY(db->execute_batch("BEGIN IMMEDIATE"));
    database::Transaction tx(*db);
    TRY(apply_pull_page(*db, protocol::Page{cursor(), {std::move(s)}, false, std::nullopt}, clock));
    TRY(tx.commit());
    return {};
  }
  // Applies one receipt in its own transaction. The receipt takes its code before its state, the
  // reverse of this helper's order, because here the state is given more often than the code. A
  // rejection usually passes no state and a code; a conflict passes the server's state.
  Status settle(const std::string& operation, std::string status, std::optional<protocol::State> with = std::nullopt,
                std::optional<std::string> code = std::nullopt) {
    TRY(db->execute_batch("BEGIN IMMEDIATE"));
    database::Transaction tx(*db);
    TRY(apply_sync_receipt(
        *db, protocol::Receipt{*protocol::Uuid::parse(operation), std::move(status), std::move(code), std::move(with)},
        clock));
    TRY(tx.commit());
    return {};
  }
  // Queues a change as the kind's save does (through the outbox and its checks); answers the operation id or
  // the error's message.
  std::string queue(const std::string& entity, Payload payload, const std::string& project = kProject) {
    // Only the outbox is written: unlike a real save, nothing here touches the business tables.
    // That is why the tests can use the row counts to tell what the engine itself wrote or
    // removed.
    auto r = database::enqueue_entity_operation(*db, project, entity, std::move(payload), std::nullopt, std::nullopt,
                                                clock);
    // The message takes the place of the id. Looked up as an operation it matches nothing, so
    // status_of() answers "" and the "pending" assertion fails while printing the message.
    if (!r) return r.error().message();
    // The highest sequence is the operation just queued, since the outbox numbers them in order
    // and the tests queue one at a time.
    return text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1");
  }
  // The revision of the server state the entity is now based on, as text; "" means that no base is
  // stored, which is how the tests see a purge or a skipped state.
  std::string base_revision(const std::string& entity) {
    return text("SELECT json_extract(state_json,'$.revision') FROM sync_bases WHERE entity_id='" + entity + "'");
  }
  std::string status_of(const std::string& operation) {
    return text("SELECT status FROM sync_outbox WHERE operation_id='" + operation + "'");
  }

  // Passed to the queue, the pulls and the receipts alike. Nothing in these tests moves it, and
  // SetUp leaves it as it is.
  ManualClock clock{1'741'608'000};
  std::optional<Connection> db;
  // The sequence of the last page handed out by cursor(); 0 when none has been.
  std::int64_t sequence = 0;
};

// One row of the table the tests run over. The payloads are functions and not values, so each use
// builds a fresh record and a test can move it into a state or the outbox without spoiling the
// next use.
struct Kind {
  EntityKind kind;
  std::string entity;
  std::string project;  // the state's project (a project's own id for a project)
  // Called after SetUp and before anything is queued or pulled. Only the plan, which needs its
  // file, and the photo and the act, which need their book, do something here.
  std::function<void(KindRows&)> before;  // what its rows need here first
  std::function<Payload()> valid;
  std::function<Payload()> broken;  // refused by the kind's payload check
  // A query for text(), keyed by whatever the kind's table uses, which is not always the entity
  // id: the source chunk counts under its source, the settings under their project and the cable
  // type under its own id.
  std::string rows;                 // the entity's business rows, counted
};

// Builds the whole table anew at each call. A new kind needs one entry here and one in the stamps
// of the dating test; both sizes are asserted, so leaving one out fails instead of going untested.
std::vector<Kind> kinds() {
  auto none = [](KindRows&) {};
  // Builds the counting query of a row. The column is "id" unless told otherwise; the two settings
  // kinds pass "project_id", as they are counted per project.
  auto rows = [](const char* table, const std::string& id, const char* column = "id") {
    return "SELECT count(*) FROM " + std::string(table) + " WHERE " + column + "='" + id + "'";
  };
  return {
      {EntityKind::kProject, kOtherProject, kOtherProject, none, [] { return of(project()); },
       [] { return of(project("ouvert")); }, rows("projects", kOtherProject)},
      {EntityKind::kSheet, kEntity, kProject, none, [] { return of(sheet()); }, [] { return of(sheet(" ")); },
       rows("ite_sheets", kEntity)},
      {EntityKind::kGeoPlan, kEntity, kProject, [](KindRows& t) { t.store_file(); },
       [] { return read(EntityKind::kGeoPlan, plan()); }, [] { return read(EntityKind::kGeoPlan, plan("")); },
       rows("geo_plans", kEntity)},
      {EntityKind::kGeoSource, chunk_entity(), kProject, none, [] { return read(EntityKind::kGeoSource, chunk()); },
       [] { return read(EntityKind::kGeoSource, chunk("a/b.pdf")); }, rows("geo_sources", kSource)},
      {EntityKind::kProcedureSession, kEntity, kProject, none, [] { return session(); },
       [] { return session("inconnu"); }, rows("procedure_sessions", kEntity)},
      {EntityKind::kCahierVt, kBook, kProject, none, [] { return of(book()); },
       [] {
         // The whole book from the fixture with its state alone made unknown, so nothing else in
         // it can explain the refusal.
         pcv::CahierVt b = book();
         b.state = "inconnu";
         return of(b);
       },
       rows("cahiers_vt", kBook)},
      {EntityKind::kCahierVtPhoto, kEntity, kProject, [](KindRows& t) { t.store_book(); },
       [] { return read(EntityKind::kCahierVtPhoto, photo()); },
       [] { return read(EntityKind::kCahierVtPhoto, photo("text/plain")); }, rows("cahier_vt_photos", kEntity)},
      {EntityKind::kCahierVtAct, kEntity, kProject, [](KindRows& t) { t.store_book(); }, [] { return of(act()); },
       [] { return of(act("")); }, rows("cahier_vt_acts", kEntity)},
      {EntityKind::kProjectDocument, kEntity, kProject, none, [] { return of(document()); },
       [] { return of(document("999")); }, rows("project_documents", kEntity)},
      {EntityKind::kFicheAnomalie, kEntity, kProject, none, [] { return of(anomaly()); },
       [] { return of(anomaly("inconnue")); }, rows("fiches_anomalie", kEntity)},
      {EntityKind::kPlanningEvent, kEntity, kProject, none, [] { return of(event()); },
       [] { return of(event("2024-02-01T12:00")); }, rows("planning_events", kEntity)},
      {EntityKind::kMapFeature, kEntity, kProject, none, [] { return of(feature()); },
       [] { return of(feature("inconnu")); }, rows("map_features", kEntity)},
      {EntityKind::kBatteryTest, kEntity, kProject, none, [] { return of(protocol::BatteryTest{battery_doc(), false}); },
       [] { return of(protocol::BatteryTest{battery_doc("2025-02-30"), false}); }, rows("battery_tests", kEntity)},
      {EntityKind::kFicheMaintenance, kEntity, kProject, none,
       [] { return of(protocol::FicheMaintenance{maintenance_sheet(), false}); },
       [] { return of(protocol::FicheMaintenance{maintenance_sheet(""), false}); }, rows("maintenance_sheets", kEntity)},
      {EntityKind::kMaintenanceSettings, kEntity, kProject, none,
       [] { return of(protocol::MaintenanceSettings{std::nullopt, {{"bsp", "Bas"}}}); },
       [] { return of(protocol::MaintenanceSettings{std::nullopt, {{"", "Bas"}}}); },
       rows("maintenance_settings", kProject, "project_id")},
      {EntityKind::kFicheVieCable, kEntity, kProject, none, [] { return of(cable_sheet()); },
       [] { return of(cable_sheet("inconnu")); }, rows("cable_lives", kEntity)},
      {EntityKind::kCableSettings, kEntity, kProject, none, [] { return of(protocol::CableSettings{}); },
       [] {
         // Default settings are valid, so the broken case has to come from a limit: a station name
         // of 10,000 characters goes over the length the check allows.
         protocol::CableSettings s;
         s.station = std::string(10'000, 'x');
         return of(s);
       },
       rows("cable_settings", kProject, "project_id")},
      {EntityKind::kCableType, kEntity, kProject, none, [] { return of(cable_type()); },
       [] { return of(cable_type("inconnu")); }, rows("cable_types", "t1")},
      {EntityKind::kFicheTravail, kEntity, kProject, none, [] { return of(protocol::FicheTravail{work_sheet(), false}); },
       [] { return of(protocol::FicheTravail{work_sheet("Fiche"), false}); }, rows("fiches_travail", kEntity)},
      {EntityKind::kMission, kEntity, kProject, none, [] { return of(mission()); }, [] { return of(mission(0)); },
       rows("missions", kEntity)},
      {EntityKind::kMissionSaisie, kEntity, kProject, none, [] { return of(saisie()); }, [] { return of(saisie("")); },
       rows("mission_saisies", kEntity)},
  };
}

// Runs each kind through five situations, each on its own fresh profile so that none depends on
// what the one before left behind. The act has a sixth, its conflict.
TEST_F(KindRows, EveryKindIsCheckedWrittenSkippedKeptAndSettledThroughItsRow) {
  const std::vector<Kind> table = kinds();
  // Ties the table to the protocol's own count: a kind added there without a row here stops the
  // test at once.
  ASSERT_EQ(table.size(), protocol::kEntityKindCount);
  for (const Kind& k : table) {
    SCOPED_TRACE(std::string(protocol::entity_kind_name(k.kind)));
    // Guards the table itself: a row whose builder gives a record of another kind would test the
    // wrong check.
    ASSERT_EQ(k.valid().kind(), k.kind);

    // The payload check: the valid record is queued, the broken one refused and nothing of it stays.
    SetUp();
    k.before(*this);
    // The broken record goes first, while the outbox is still empty, so the count of 0 below
    // proves that the refusal left nothing behind.
    EXPECT_EQ(queue(k.entity, k.broken(), k.project), kInvalid);
    EXPECT_EQ(text("SELECT count(*) FROM sync_outbox"), "0");
    // The count before any operation, taken instead of assumed, so that the receipt's effect is
    // measured against the profile as it was prepared.
    const std::string empty = text(k.rows);
    const std::string operation = queue(k.entity, k.valid(), k.project);
    ASSERT_EQ(status_of(operation), "pending") << operation;

    // Its accepted receipt settles it and stores the state as the base; an accepted act alone joins its
    // book's log at once.
    ASSERT_TRUE(settle(operation, "accepted", state(k.entity, 1, k.valid(), k.project)));
    EXPECT_EQ(status_of(operation), "accepted");
    EXPECT_EQ(base_revision(k.entity), "1");
    // An accepted receipt settles the operation and its base but writes no business row, since a
    // save has written it already; queue() skipped that write, so the count stays where it was.
    // The act is the exception: its row appears on acceptance.
    EXPECT_EQ(text(k.rows), k.kind == EntityKind::kCahierVtAct ? "1" : empty);
    if (k.kind == EntityKind::kCahierVtAct) {
      // Not before it is accepted.
      SetUp();
      k.before(*this);
      // The same act, answered by a conflict this time. The server's state comes with the receipt,
      // yet the act must not enter the book's log.
      const std::string refused = queue(k.entity, k.valid(), k.project);
      ASSERT_TRUE(settle(refused, "conflict", state(k.entity, 1, k.valid(), k.project)));
      EXPECT_EQ(text(k.rows), empty);
    }

    // A pulled state is written by the kind's row, once.
    SetUp();
    k.before(*this);
    // Also the reference for the two situations below: they prepare their profile in the same way,
    // so their count must still be this one if the pull wrote nothing.
    const std::string none = text(k.rows);
    ASSERT_TRUE(pull(state(k.entity, 1, k.valid(), k.project)));
    EXPECT_EQ(text(k.rows), "1");
    // Business row and base are written by the same pull; one without the other would leave later
    // local changes built on the wrong revision.
    EXPECT_EQ(base_revision(k.entity), "1");

    // A local change still open keeps the business row; the base follows the server.
    SetUp();
    k.before(*this);
    ASSERT_NE(queue(k.entity, k.valid(), k.project), kInvalid);
    // Revision 5 could not be taken for a leftover of another step, all of which use 1: finding it
    // as the base shows that this pull moved it, though the row was left alone.
    ASSERT_TRUE(pull(state(k.entity, 5, k.valid(), k.project)));
    EXPECT_EQ(text(k.rows), none);
    EXPECT_EQ(base_revision(k.entity), "5");

    // A tombstoned project: no row, no base.
    SetUp();
    k.before(*this);
    // For the project kind this marks the project itself as gone, since its entity and its project
    // are the same id; for the others it marks the project that holds them.
    exec("INSERT INTO project_tombstones(project_id) VALUES('" + k.project + "')");
    // The pull must still succeed: a state of a gone project is passed over, not an error that
    // would hold up the page.
    ASSERT_TRUE(pull(state(k.entity, 1, k.valid(), k.project)));
    EXPECT_EQ(text(k.rows), none);
    // Counted over the whole table, so a base stored under any entity would be seen.
    EXPECT_EQ(text("SELECT count(*) FROM sync_bases"), "0");
  }
}

// Each row's check is its own kind's: it takes its kind's valid record and refuses every other kind's.
TEST_F(KindRows, EachRowsCheckTakesItsOwnKindAlone) {
  // With 21 kinds this makes 441 pairs, of which the 21 where owner and record are of the same
  // kind must pass.
  const std::vector<Kind> table = kinds();
  for (const Kind& owner : table) {
    const database::ReplicatedKind* row = database::replicated_kind(owner.kind);
    // Stops before the call below if the kind has no row or its row no check, and names the kind.
    ASSERT_TRUE(row && row->payload_valid) << protocol::entity_kind_name(owner.kind);
    for (const Kind& k : table) {
      EXPECT_EQ(row->payload_valid(k.valid()), k.kind == owner.kind)
          << protocol::entity_kind_name(owner.kind) << " / " << protocol::entity_kind_name(k.kind);
    }
  }
}

// The rows a pulled state writes are dated by the platform's acceptance, neither by the record's own stamp nor
// by this workstation's clock: over every kind, the stamp columns of its rows (none for the kinds whose rows
// carry none).
TEST_F(KindRows, EveryKindDatesItsRowsByThePlatformsAcceptance) {
  // Joins the stamps of every matching row with '/', as a history table may hold several for one
  // entity. Two columns of the same row are joined with a space. These two separators are the only
  // characters the check further down tolerates.
  auto of_entity = [](const char* table, const char* column, const std::string& id, const char* key = "id") {
    return "SELECT group_concat(" + std::string(column) + ",'/') FROM " + table + " WHERE " + key + "='" + id + "'";
  };
  // The queries that read each kind's stamps, its history or event table included where it has
  // one. An empty list says that the kind's rows carry no stamp: so it is for the source chunk,
  // the act and the cable type.
  const std::map<EntityKind, std::vector<std::string>> stamps = {
      {EntityKind::kProject, {of_entity("projects", "created_at||' '||updated_at", kOtherProject)}},
      {EntityKind::kSheet, {of_entity("ite_sheets", "created_at||' '||updated_at", kEntity)}},
      {EntityKind::kGeoPlan,
       {of_entity("geo_plans", "updated_at", kEntity), of_entity("geo_plan_history", "created_at", kEntity, "plan_id")}},
      {EntityKind::kGeoSource, {}},
      {EntityKind::kProcedureSession,
       {of_entity("procedure_sessions", "updated_at", kEntity),
        of_entity("procedure_session_events", "created_at", kEntity, "session_id")}},
      {EntityKind::kCahierVt,
       {of_entity("cahiers_vt", "updated_at", kBook), of_entity("cahier_vt_events", "created_at", kBook, "cahier_id")}},
      {EntityKind::kCahierVtPhoto, {of_entity("cahier_vt_photos", "created_at", kEntity)}},
      {EntityKind::kCahierVtAct, {}},
      {EntityKind::kProjectDocument, {of_entity("project_documents", "updated_at", kEntity)}},
      {EntityKind::kFicheAnomalie, {of_entity("fiches_anomalie", "updated_at", kEntity)}},
      {EntityKind::kPlanningEvent, {of_entity("planning_events", "updated_at", kEntity)}},
      {EntityKind::kMapFeature, {of_entity("map_features", "updated_at", kEntity)}},
      {EntityKind::kBatteryTest, {of_entity("battery_tests", "updated_at", kEntity)}},
      {EntityKind::kFicheMaintenance,
       {of_entity("maintenance_sheets", "updated_at", kEntity),
        of_entity("maintenance_sheet_history", "saved_at", kEntity, "sheet_id")}},
      {EntityKind::kMaintenanceSettings, {of_entity("maintenance_settings", "updated_at", kProject, "project_id")}},
      {EntityKind::kFicheVieCable,
       {of_entity("cable_lives", "updated_at", kEntity), of_entity("cable_life_history", "saved_at", kEntity, "cable_id")}},
      {EntityKind::kCableSettings, {of_entity("cable_settings", "updated_at", kProject, "project_id")}},
      {EntityKind::kCableType, {}},
      {EntityKind::kFicheTravail, {of_entity("fiches_travail", "updated_at", kEntity)}},
      {EntityKind::kMission, {of_entity("missions", "updated_at", kEntity)}},
      {EntityKind::kMissionSaisie, {of_entity("mission_saisies", "updated_at", kEntity)}},
  };
  const std::vector<Kind> table = kinds();
  // The lookup below throws for a kind that is absent from the map; this catches a forgotten entry
  // first, with a clearer failure.
  ASSERT_EQ(stamps.size(), table.size());
  for (const Kind& k : table) {
    SCOPED_TRACE(std::string(protocol::entity_kind_name(k.kind)));
    SetUp();
    k.before(*this);
    // Kept in a variable because its acceptance date is compared after the pull. At revision 1 it
    // is 2025-03-02T10:00:00+00:00.
    const protocol::State first = state(k.entity, 1, k.valid(), k.project);
    ASSERT_TRUE(pull(first));
    for (const std::string& sql : stamps.at(k.kind)) {
      const std::string stamp = text(sql);
      // An empty answer means no row or a null stamp. Without this line it would leave nothing to
      // compare, and the failure would be harder to read.
      ASSERT_FALSE(stamp.empty()) << sql;
      // Every stamp of the rows, creation ones included, is the acceptance: nothing but separators remains
      // once it is taken out.
      std::string rest = stamp;
      // Takes out each occurrence of the acceptance date. A pair "D D", where D is the
      // 25-character date, goes from 51 characters to the single space. Each pass shortens the
      // text, so the loop ends.
      for (auto at = rest.find(first.accepted_at); at != std::string::npos; at = rest.find(first.accepted_at))
        rest.erase(at, first.accepted_at.size());
      // At least one occurrence must have been removed; otherwise a stamp made of separators alone
      // would satisfy the next check.
      EXPECT_NE(rest, stamp) << sql;
      EXPECT_EQ(rest.find_first_not_of(" /"), std::string::npos) << sql << ": " << stamp;
    }
  }
}

// The first change of a record waits for its project's queued work only for the kinds whose records live in the
// project's own tables on the platform; the others leave at once.
TEST_F(KindRows, TheFirstChangeWaitsForItsProjectsQueuedWorkOnlyForTheKindsThatFollowIt) {
  // The nine kinds expected to carry a dependency on the project's operation. Apart from the
  // project itself, the eleven others of the table are expected to carry none.
  const std::set<EntityKind> following = {
      EntityKind::kSheet,           EntityKind::kBatteryTest,   EntityKind::kFicheMaintenance,
      EntityKind::kMaintenanceSettings, EntityKind::kFicheVieCable, EntityKind::kCableSettings,
      EntityKind::kCableType,       EntityKind::kFicheTravail,  EntityKind::kMapFeature,
  };
  for (const Kind& k : kinds()) {
    // A project cannot wait for itself: its second change would follow the first as the next
    // change of the same entity, which is another rule.
    if (k.kind == EntityKind::kProject) continue;
    SCOPED_TRACE(std::string(protocol::entity_kind_name(k.kind)));
    SetUp();
    k.before(*this);
    // The project's change has to be queued first and still be pending, or there would be nothing
    // for the record's change to wait for.
    const std::string project_operation = queue(k.project, of(project()), k.project);
    ASSERT_EQ(status_of(project_operation), "pending") << project_operation;
    const std::string operation = queue(k.entity, k.valid(), k.project);
    ASSERT_EQ(status_of(operation), "pending") << operation;
    // The dependency holds the id of the operation to wait for. An operation without one reads
    // 'none', while a missing operation reads "", so the two cannot be confused.
    EXPECT_EQ(text("SELECT coalesce(json_extract(request_json,'$.dependency'),'none') FROM sync_outbox WHERE "
                   "operation_id='" + operation + "'"),
              following.contains(k.kind) ? project_operation : "none");
  }
}

// A photo confirmed gone is purged with its settled operations and what hangs on them: a conflict of its
// refused change goes too, and nothing of it is left.
TEST_F(KindRows, APurgedPhotoTakesItsSettledOperationsAndTheirConflictsWithIt) {
  const std::vector<Kind> table = kinds();
  // The table is a local value, so the row is copied out of it. The search always finds one: the
  // first test asserts that the table covers every kind.
  const Kind k = *std::find_if(table.begin(), table.end(), [](const Kind& c) { return c.kind == EntityKind::kCahierVtPhoto; });
  // No SetUp call here: the test uses a single profile, the one the framework has just prepared.
  k.before(*this);
  ASSERT_TRUE(pull(state(k.entity, 1, k.valid())));
  const std::string operation = queue(k.entity, k.valid());
  ASSERT_EQ(status_of(operation), "pending") << operation;
  // A conflict is a settled state for the purge, and it leaves a row in sync_conflicts that refers
  // to the operation. That is the link the purge has to follow.
  ASSERT_TRUE(settle(operation, "conflict", state(k.entity, 2, k.valid())));
  // Makes sure the conflict is really there, or the count of 0 after the purge would prove
  // nothing.
  ASSERT_EQ(text("SELECT count(*) FROM sync_conflicts WHERE operation_id='" + operation + "'"), "1");

  const database::ReplicatedKind* row = database::replicated_kind(EntityKind::kCahierVtPhoto);
  ASSERT_TRUE(row && row->purge_entity);
  // The kind's purge is called directly, so the test opens and commits the transaction around it.
  ASSERT_TRUE(db->execute_batch("BEGIN IMMEDIATE"));
  auto purged = row->purge_entity(*db, "", k.entity, clock);
  ASSERT_TRUE(purged) << purged.error().diagnostic();
  ASSERT_TRUE(db->execute_batch("COMMIT"));
  EXPECT_EQ(text(k.rows), "0");
  // No condition on the operation: it is gone by now, and a conflict left without it should be
  // found as well.
  EXPECT_EQ(text("SELECT count(*) FROM sync_conflicts"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM sync_outbox WHERE entity_id='" + k.entity + "'"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM sync_bases WHERE entity_id='" + k.entity + "'"), "0");
}

// The kinds whose deletion the platform sends: the pulled deletion removes the local record (a purge leaves
// no base; a deletion keeps the deleted state as the base).
TEST_F(KindRows, APulledDeletionRemovesTheRecordOfEveryKindThatHasOne) {
  // The payload of the deletion differs by kind: a null document with the flag set, or the full
  // record with the flag set for the cable sheet and the cable type.
  struct Deletion {
    EntityKind kind;
    Payload deleted;
    // "" is expected where the deletion purges the record and its base, and "2", the revision of
    // the pulled deletion, where the deleted state stays as the base.
    const char* base;  // the base revision afterwards
  };
  const Deletion deletions[] = {
      {EntityKind::kBatteryTest, of(protocol::BatteryTest{nullptr, true}), ""},
      {EntityKind::kFicheMaintenance, of(protocol::FicheMaintenance{nullptr, true}), ""},
      {EntityKind::kFicheVieCable,
       [] {
         // Called on the spot by the parentheses that follow the lambda, so that the field holds
         // the finished payload.
         protocol::FicheVieCable s = cable_sheet();
         s.deleted = true;
         return of(s);
       }(),
       "2"},
      {EntityKind::kCableType, of(cable_type("paire", true)), "2"},
      {EntityKind::kFicheTravail, of(protocol::FicheTravail{nullptr, true}), "2"},
  };
  for (const Deletion& d : deletions) {
    SCOPED_TRACE(std::string(protocol::entity_kind_name(d.kind)));
    const std::vector<Kind> table = kinds();
    const Kind k = *std::find_if(table.begin(), table.end(), [&](const Kind& c) { return c.kind == d.kind; });
    SetUp();
    k.before(*this);
    // The record has to exist first. Pulling it as revision 1 and its deletion as revision 2 makes
    // the removal the work of the second pull alone.
    ASSERT_TRUE(pull(state(k.entity, 1, k.valid())));
    ASSERT_EQ(text(k.rows), "1");
    ASSERT_TRUE(pull(state(k.entity, 2, d.deleted)));
    EXPECT_EQ(text(k.rows), "0");
    EXPECT_EQ(base_revision(k.entity), d.base);
  }
}

// A pulled deletion supersedes the local changes still on its way; after it, the states pulled later follow the
// kind's rule: a purged test or sheet passes every state over (no base), a cable sheet passes over every state,
// deletions included, a work sheet passes over its changes but applies a deletion (its base written), and a
// cable type's later change brings it back.
TEST_F(KindRows, TheStatesPulledAfterAKnownDeletionFollowTheKindsRule) {
  // The expected results pack two facts in one text, the row count and the base revision around a
  // bar: "0|2" is no row with base 2, and "0|" no row and no base.
  struct Rule {
    EntityKind kind;
    Payload deleted;
    const char* after_change;    // rows|base revision after a later change
    const char* after_deletion;  // rows|base revision after a later deletion
  };
  // Read with the four pulls below: revision 1 the record, 2 its deletion, 3 a change, 4 a second
  // deletion. A cable type goes to "1|3" and then "0|4", as it applies both. A work sheet stays at
  // "0|2" for the change and moves to "0|4" for the deletion. A cable sheet stays at "0|2"
  // throughout.
  const Rule rules[] = {
      {EntityKind::kBatteryTest, of(protocol::BatteryTest{nullptr, true}), "0|", "0|"},
      {EntityKind::kFicheMaintenance, of(protocol::FicheMaintenance{nullptr, true}), "0|", "0|"},
      {EntityKind::kFicheVieCable,
       [] {
         protocol::FicheVieCable s = cable_sheet();
         s.deleted = true;
         return of(s);
       }(),
       "0|2", "0|2"},
      {EntityKind::kCableType, of(cable_type("paire", true)), "1|3", "0|4"},
      {EntityKind::kFicheTravail, of(protocol::FicheTravail{nullptr, true}), "0|2", "0|4"},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(std::string(protocol::entity_kind_name(r.kind)));
    const std::vector<Kind> table = kinds();
    const Kind k = *std::find_if(table.begin(), table.end(), [&](const Kind& c) { return c.kind == r.kind; });
    SetUp();
    k.before(*this);
    ASSERT_TRUE(pull(state(k.entity, 1, k.valid())));
    // A local change still on its way is superseded by the pulled deletion.
    ASSERT_FALSE(queue(k.entity, k.valid()).empty());
    ASSERT_TRUE(pull(state(k.entity, 2, r.deleted)));
    // Open means neither accepted nor superseded. The count is also 0 when a purge has removed the
    // operations altogether, so the check holds for both kinds of deletion.
    EXPECT_EQ(text("SELECT count(*) FROM sync_outbox WHERE entity_id='" + k.entity +
                   "' AND status NOT IN('accepted','superseded')"),
              "0");
    // A valid record that is newer than the deletion: this is the pull that tells the kinds that
    // bring a record back from those that do not.
    ASSERT_TRUE(pull(state(k.entity, 3, k.valid())));
    EXPECT_EQ(text(k.rows) + "|" + base_revision(k.entity), r.after_change);
    ASSERT_TRUE(pull(state(k.entity, 4, r.deleted)));
    EXPECT_EQ(text(k.rows) + "|" + base_revision(k.entity), r.after_deletion);
  }
}

// Every receipt follow-up, each code and case it acts on.
TEST_F(KindRows, EachReceiptFollowUpActsOnItsCodesAndCases) {
  // Returns a copy, as the table it searches ends with the call.
  const auto find = [](EntityKind kind) {
    const std::vector<Kind> table = kinds();
    return *std::find_if(table.begin(), table.end(), [&](const Kind& c) { return c.kind == kind; });
  };
  // Serves both sides: as the local change queued in some cases and as the server's state in
  // another.
  const auto deleted_cable = [] {
    protocol::FicheVieCable s = cable_sheet();
    s.deleted = true;
    return of(s);
  };
  // One receipt and what must be left after it. The steps run in a fixed order: the record is
  // pulled at revision 1, the local change queued, after_queue run, the receipt applied, and the
  // expectations read.
  struct Case {
    const char* name;
    EntityKind kind;
    std::function<Payload()> local;             // the local change queued
    std::string status;
    // A function of the fixture, since building the state needs its helpers; it is called only
    // when the receipt is applied.
    std::function<std::optional<protocol::State>(KindRows&, const Kind&)> remote;  // the receipt's state
    std::optional<std::string> code;
    std::string rows;     // the entity's business rows afterwards
    // Comma-separated and in queue order: "conflict,pending" is a conflict followed by a change
    // that still waits. Accepted and superseded operations are left out, so "" means that nothing
    // is open.
    std::string outbox;   // the entity's open operations afterwards, as statuses
    // An optional further check; when it is empty, extra_is is not looked at.
    std::string extra;    // a query
    std::string extra_is;
    // What happens here once the change is queued, before the receipt (a second change, the row removed).
    std::function<void(KindRows&, const Kind&)> after_queue = nullptr;
  };
  // Makes the remote function of a case. The revision and the payload builder are captured by
  // value, because the returned function is called long after this one has ended.
  const auto server = [](std::int64_t revision, std::function<Payload()> payload) {
    return [revision, payload](KindRows& t, const Kind& k) -> std::optional<protocol::State> {
      return t.state(k.entity, revision, payload());
    };
  };
  // For receipts that carry a code but no state.
  const auto nothing = [](KindRows&, const Kind&) -> std::optional<protocol::State> { return std::nullopt; };
  // The server's states mostly come at revision 3 while the record was pulled at 1. A deletion
  // queued again must therefore show 3 as its baseRevision; a 1 would mean that it was still built
  // on the version the platform has already left behind.
  const std::vector<Case> cases = {
      // Deletions answered by the platform: the record goes, nothing stays open, no conflict is listed.
      {"work sheet, conflict with the platform's deletion", EntityKind::kFicheTravail,
       [] { return of(protocol::FicheTravail{work_sheet(), false}); }, "conflict",
       server(3, [] { return of(protocol::FicheTravail{nullptr, true}); }), std::nullopt, "0", "", "", ""},
      {"work sheet, code fiche_travail_deleted", EntityKind::kFicheTravail,
       [] { return of(protocol::FicheTravail{work_sheet(), false}); }, "rejected", nothing,
       "fiche_travail_deleted", "0", "", "", ""},
      {"cable sheet, conflict with the platform's deletion", EntityKind::kFicheVieCable, [] { return of(cable_sheet()); },
       "conflict", server(3, deleted_cable), std::nullopt, "0", "", "", ""},
      {"cable sheet, code cable_deleted", EntityKind::kFicheVieCable, [] { return of(cable_sheet()); }, "rejected",
       nothing, "cable_deleted", "0", "", "", ""},
      {"cable type, code cable_type_deleted", EntityKind::kCableType, [] { return of(cable_type()); }, "rejected",
       nothing, "cable_type_deleted", "0", "", "", ""},
      {"cable type, conflict with the platform's deletion", EntityKind::kCableType, [] { return of(cable_type()); },
       "conflict", server(3, [] { return of(cable_type("paire", true)); }), std::nullopt, "0", "", "", ""},
      {"battery test, conflict with the platform's deletion", EntityKind::kBatteryTest,
       [] { return of(protocol::BatteryTest{battery_doc(), false}); }, "conflict",
       server(3, [] { return of(protocol::BatteryTest{nullptr, true}); }), std::nullopt, "0", "", "", ""},
      {"maintenance sheet, conflict with the platform's deletion", EntityKind::kFicheMaintenance,
       [] { return of(protocol::FicheMaintenance{maintenance_sheet(), false}); }, "conflict",
       server(3, [] { return of(protocol::FicheMaintenance{nullptr, true}); }), std::nullopt, "0", "", "", ""},
      // A local deletion that met a newer version is queued again on it.
      {"work sheet, local deletion in conflict", EntityKind::kFicheTravail,
       [] { return of(protocol::FicheTravail{nullptr, true}); }, "conflict",
       server(3, [] { return of(protocol::FicheTravail{work_sheet(), false}); }), std::nullopt, "1", "pending",
       "SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox WHERE status='pending'", "3"},
      {"cable sheet, local deletion in conflict", EntityKind::kFicheVieCable, deleted_cable, "conflict",
       server(3, [] { return of(cable_sheet()); }), std::nullopt, "1", "pending",
       "SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox WHERE status='pending'", "3"},
      {"cable type, local deletion in conflict", EntityKind::kCableType, [] { return of(cable_type("paire", true)); },
       "conflict", server(3, [] { return of(cable_type()); }), std::nullopt, "1", "pending",
       "SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox WHERE status='pending'", "3"},
      {"battery test, local deletion in conflict", EntityKind::kBatteryTest,
       [] { return of(protocol::BatteryTest{nullptr, true}); }, "conflict",
       server(3, [] { return of(protocol::BatteryTest{battery_doc(), false}); }), std::nullopt, "1", "pending",
       "SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox WHERE status='pending'", "3"},
      {"maintenance sheet, local deletion in conflict", EntityKind::kFicheMaintenance,
       [] { return of(protocol::maintenance_sheet_tombstone(maintenance_sheet())); }, "conflict",
       server(3, [] { return of(protocol::FicheMaintenance{maintenance_sheet(), false}); }), std::nullopt, "1",
       "pending", "SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox WHERE status='pending'", "3"},
      // Mission errors are shown on the record, then cleared.
      {"mission refused", EntityKind::kMission, [] { return of(mission()); }, "rejected", nothing, "mission_refusee",
       "1", "", "SELECT sync_error FROM missions WHERE id='" + kEntity + "'", "mission_refusee"},
      {"mission accepted", EntityKind::kMission, [] { return of(mission()); }, "accepted",
       server(2, [] { return of(mission()); }), std::nullopt, "1", "",
       "SELECT coalesce(sync_error,'effacé') FROM missions WHERE id='" + kEntity + "'", "effacé"},
      {"mission entry in conflict", EntityKind::kMissionSaisie, [] { return of(saisie()); }, "conflict",
       server(3, [] { return of(saisie()); }), std::nullopt, "1", "",
       "SELECT sync_error FROM mission_saisies WHERE id='" + kEntity + "'", "conflict"},
      // The platform's deletion also settles the changes queued behind the one that met it.
      {"battery test, conflict with the platform's deletion, an edit waiting behind", EntityKind::kBatteryTest,
       [] { return of(protocol::BatteryTest{battery_doc(), false}); }, "conflict",
       server(3, [] { return of(protocol::BatteryTest{nullptr, true}); }), std::nullopt, "0", "", "", "",
       [](KindRows& t, const Kind& k) { t.queue(k.entity, k.valid()); }},
      {"maintenance sheet, conflict with the platform's deletion, an edit waiting behind",
       EntityKind::kFicheMaintenance, [] { return of(protocol::FicheMaintenance{maintenance_sheet(), false}); },
       "conflict", server(3, [] { return of(protocol::FicheMaintenance{nullptr, true}); }), std::nullopt, "0", "", "",
       "", [](KindRows& t, const Kind& k) { t.queue(k.entity, k.valid()); }},
      // An edit that meets a newer version once the sheet is deleted here leaves no conflict for a sheet that is
      // gone, though the deletion queued behind it still builds on it.
      {"maintenance sheet, edit in conflict after the sheet was deleted here", EntityKind::kFicheMaintenance,
       [] { return of(protocol::FicheMaintenance{maintenance_sheet(), false}); }, "conflict",
       server(3, [] { return of(protocol::FicheMaintenance{maintenance_sheet(), false}); }), std::nullopt, "0",
       "conflict,pending", "SELECT count(*) FROM sync_conflicts", "0",
       [](KindRows& t, const Kind& k) {
         // The deletion is queued behind the edit, which is still waiting for its receipt, so that
         // the edit's conflict finds a follower in the outbox.
         t.queue(k.entity, of(protocol::maintenance_sheet_tombstone(maintenance_sheet())));
         // Removes the sheet here as a local deletion does, before the edit's receipt arrives. The
         // row is thus already gone when the conflict is applied.
         const Status purged =
             database::purge_replicated_entity(*t.db, EntityKind::kFicheMaintenance, kProject, k.entity, t.clock);
         ASSERT_TRUE(purged) << purged.error().message();
         // The purge must have left its mark, as the case is about a sheet known to be deleted
         // here and not one that is merely absent.
         ASSERT_EQ(t.text("SELECT count(*) FROM maintenance_sheet_purges"), "1");
       }},
      // A refused cable-sheet deletion brings the sheet back as the platform holds it; a refused edit stays.
      {"cable sheet, local deletion refused, the row gone here", EntityKind::kFicheVieCable, deleted_cable,
       "rejected", nothing, "refus", "1", "", "", "",
       [](KindRows& t, const Kind&) { t.exec("DELETE FROM cable_lives WHERE id='" + kEntity + "'"); }},
      {"cable sheet edit refused", EntityKind::kFicheVieCable, [] { return of(cable_sheet()); }, "rejected", nothing,
       "refus", "1", "rejected", "", ""},
      {"cable type, local deletion refused", EntityKind::kCableType, [] { return of(cable_type("paire", true)); },
       "rejected", nothing, "refus", "1", "rejected", "", ""},
      // A refused local deletion without the platform's code stays refused; an edit in conflict stays for the
      // user.
      {"work sheet, local deletion refused", EntityKind::kFicheTravail,
       [] { return of(protocol::FicheTravail{nullptr, true}); }, "rejected", nothing, "refus", "1", "rejected", "",
       ""},
      {"work sheet edit in conflict", EntityKind::kFicheTravail,
       [] { return of(protocol::FicheTravail{work_sheet(), false}); }, "conflict",
       server(3, [] { return of(protocol::FicheTravail{work_sheet(), false}); }), std::nullopt, "1", "conflict",
       "SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL", "1"},
      {"cable sheet edit in conflict", EntityKind::kFicheVieCable, [] { return of(cable_sheet()); }, "conflict",
       server(3, [] { return of(cable_sheet()); }), std::nullopt, "1", "conflict",
       "SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL", "1"},
      {"battery test edit in conflict", EntityKind::kBatteryTest,
       [] { return of(protocol::BatteryTest{battery_doc(), false}); }, "conflict",
       server(3, [] { return of(protocol::BatteryTest{battery_doc(), false}); }), std::nullopt, "1", "conflict",
       "SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL", "1"},
      // Other conflicts stay for the user.
      {"anomaly sheet in conflict", EntityKind::kFicheAnomalie, [] { return of(anomaly()); }, "conflict",
       server(3, [] { return of(anomaly()); }), std::nullopt, "1", "conflict",
       "SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Kind k = find(c.kind);
    SetUp();
    k.before(*this);
    // The record as the platform accepted it once, here too; then the local change.
    ASSERT_TRUE(pull(state(k.entity, 1, k.valid())));
    // The starting point of the expectations: since queue() writes no business row, a later "0" is
    // the work of the receipt or of after_queue, and a "1" means that the record was kept or
    // brought back.
    ASSERT_EQ(text(k.rows), "1");
    // Plants an earlier error, so that its replacement or its removal can be seen: an accepted
    // mission must end with a null, read as 'effacé', which an untouched new row could show too.
    // No condition is needed, as the profile holds a single record of the kind.
    if (c.kind == EntityKind::kMission || c.kind == EntityKind::kMissionSaisie)
      exec("UPDATE " + std::string(c.kind == EntityKind::kMission ? "missions" : "mission_saisies") +
           " SET sync_error='avant'");
    const std::string operation = queue(k.entity, c.local());
    ASSERT_EQ(status_of(operation), "pending") << operation;
    // Must come before the receipt: these cases are about what the follow-up does with work
    // queued, or rows removed, while the operation was on its way.
    if (c.after_queue) c.after_queue(*this, k);
    ASSERT_TRUE(settle(operation, c.status, c.remote(*this, k), c.code));
    EXPECT_EQ(text(k.rows), c.rows);
    // The inner query sorts by sequence before the statuses are joined, which is what gives the
    // list its queue order.
    EXPECT_EQ(text("SELECT coalesce(group_concat(status,','),'') FROM (SELECT status FROM sync_outbox WHERE "
                   "status NOT IN('accepted','superseded') ORDER BY sequence)"),
              c.outbox);
    if (!c.extra.empty()) {
      EXPECT_EQ(text(c.extra), c.extra_is);
    }
    // Where no operation stays open, no conflict may be left for the user to resolve either. Cases
    // that expect open operations check their conflicts through extra when it matters.
    if (c.outbox.empty()) {
      EXPECT_EQ(text("SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL"), "0");
    }
  }
}

// A refused operation's chain is issued again on the current base, except for the mission kinds.
TEST_F(KindRows, ARefusedChainIsIssuedAgainExceptForTheMissionKinds) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(std::string(protocol::entity_kind_name(k.kind)));
    SetUp();
    k.before(*this);
    // Two changes of one entity in a row, with no receipt between them: the second is the chain
    // that hangs on the first.
    const std::string first = queue(k.entity, k.valid(), k.project);
    const std::string second = queue(k.entity, k.valid(), k.project);
    ASSERT_EQ(status_of(second), "pending") << second;
    // A plain refusal with a code that belongs to no kind's special cases and no state, so only
    // the general rule for chains is at work.
    ASSERT_TRUE(settle(first, "rejected", std::nullopt, "refus"));
    const database::ReplicatedKind* row = database::replicated_kind(k.kind);
    ASSERT_NE(row, nullptr);
    // The expected value is written here by kind and compared with the flag of the engine's table,
    // so a kind that changes sides has to be changed in both places.
    const bool keeps = k.kind == EntityKind::kMission || k.kind == EntityKind::kMissionSaisie;
    EXPECT_EQ(row->keeps_refused_chain, keeps);
    // The mission kinds' follow-up supersedes the entity's work instead.
    EXPECT_EQ(status_of(second), "superseded");
    if (!keeps) {
      // The second operation has been replaced by a new one. 'none' proves two things at once: a
      // pending operation exists, as its absence would read "", and it no longer waits for the
      // refused one, which could never let it go.
      EXPECT_EQ(text("SELECT coalesce(json_extract(request_json,'$.dependency'),'none') FROM sync_outbox WHERE "
                     "status='pending'"),
                "none");
    }
  }
}

}  // namespace
}  // namespace unit_cloud_sync_kind_rows
}  // namespace qv::cloud::sync
