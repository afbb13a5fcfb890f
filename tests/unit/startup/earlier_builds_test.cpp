// The files earlier builds really wrote (tests/fixtures/earlier_builds, made by those builds themselves through
// their ipc front, tests/support/earlier_files_maker.cpp), opened by this build as an update opens them: the
// local database by the program's start, the encrypted profile by the account service with the permit in hand.
// The start succeeds and the file reaches this build's version; every row the earlier build wrote is still
// there and every family reads through its command, files included; the schema is a new file's, derived
// objects included; the file is sound; a second open changes nothing.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "database/schema/migrations.hpp"
#include "database/sql/connection.hpp"
#include "domain/clock.hpp"
#include "domain/encoding.hpp"
#include "fakes/identity_server.hpp"
#include "fakes/sync_platform.hpp"
#include "guards/project_access.hpp"
#include "startup/config.hpp"
#include "support/earlier_files.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/memory_vault.hpp"
#include "support/temp_dir.hpp"

namespace unit_startup_earlier_builds {
namespace {

namespace fs = std::filesystem;
namespace earlier = qv::test::earlier;
using nlohmann::json;
using qv::database::Connection;
using qv::test::req;

fs::path fixtures() { return fs::path(QV_FIXTURES_DIR) / "earlier_builds"; }

std::int64_t version_of(const std::string& name) { return std::stoll(name.substr(1, name.find('-') - 1)); }

// Every fixture folder, named "v<schema version>-<commit>", the oldest first.
std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fixtures(), ec))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::pair(version_of(a), a) < std::pair(version_of(b), b);
  });
  return names;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string digest_of_base64(const json& text) {
  auto bytes = qv::base64_decode(text.get<std::string>());
  return bytes ? qv::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) : "";
}

std::int64_t number(Connection& c, const std::string& sql) {
  auto n = c.query_row<std::int64_t>(sql);
  EXPECT_TRUE(n) << sql << ": " << n.error().text();
  return n ? *n : -1;
}

// Every row of every table, on the columns it names: table → (columns, rows as the quoted values of those
// columns).
struct Table {
  std::vector<std::string> columns;
  std::multiset<std::string> rows;
};
using Rows = std::map<std::string, Table>;

std::multiset<std::string> rows_on(Connection& c, const std::string& table, const std::vector<std::string>& columns) {
  std::string values;
  for (const auto& column : columns) values += (values.empty() ? "" : "||'|'||") + ("quote(\"" + column + "\")");
  std::multiset<std::string> out;
  auto rows = c.query_all<std::string>("SELECT " + values + " FROM \"" + table + "\"");
  EXPECT_TRUE(rows) << table << ": " << rows.error().text();
  if (rows) out.insert(rows->begin(), rows->end());
  return out;
}

Rows every_row(Connection& c) {
  Rows out;
  auto tables = c.query_all<std::string>(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND sql NOT LIKE "
      "'CREATE VIRTUAL TABLE%' ORDER BY name");
  EXPECT_TRUE(tables);
  for (const auto& table : tables ? *tables : std::vector<std::string>{}) {
    auto columns = c.query_all<std::string>("SELECT name FROM pragma_table_info(?1) ORDER BY cid", table);
    EXPECT_TRUE(columns);
    out[table].columns = *columns;
    out[table].rows = rows_on(c, table, *columns);
  }
  return out;
}

// The tables the numbered scripts make, which hold the users' rows: the derived tables beside them (counters,
// search indexes, lookups) are the open's to work out again, and are read back through the commands.
std::set<std::string> scripted_tables() {
  auto conn = qv::database::open_connection(":memory:");
  EXPECT_TRUE(conn);
  EXPECT_TRUE(qv::database::ensure_schema_migrations(*conn));
  EXPECT_TRUE(conn->execute_batch("PRAGMA foreign_keys=OFF;"));
  EXPECT_TRUE(qv::database::apply_migrations(*conn, 0, qv::database::kSchemaVersion));
  auto names = conn->query_all<std::string>("SELECT name FROM sqlite_master WHERE type='table'");
  EXPECT_TRUE(names);
  std::set<std::string> out(names->begin(), names->end());
  // The lightening's markers, which the open drops when their row changes.
  out.erase("sync_light");
  return out;
}

// Every row of `before` is still in `after`, every column with it (a table may gain columns).
void expect_every_row_kept(const Rows& before, Connection& after) {
  static const std::set<std::string> users_rows = scripted_tables();
  for (const auto& [table, old] : before) {
    if (!users_rows.contains(table)) continue;
    auto columns = after.query_all<std::string>("SELECT name FROM pragma_table_info(?1) ORDER BY cid", table);
    ASSERT_TRUE(columns);
    for (const auto& column : old.columns)
      ASSERT_NE(std::find(columns->begin(), columns->end(), column), columns->end()) << table << "." << column << " is gone";
    const auto now = rows_on(after, table, old.columns);
    std::vector<std::string> missing;
    std::set_difference(old.rows.begin(), old.rows.end(), now.begin(), now.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << table << ": " << missing.size() << " rows lost, the first: "
                                 << (missing.empty() ? "" : missing[0]);
  }
}

// The schema as sqlite_master holds it: a new file opened by this build has the very same objects.
// (The text of a trigger the lightening lays again differs from its script's by its spaces alone.)
std::vector<std::string> schema_of(Connection& c) {
  auto rows = c.query_all<std::string>(
      "SELECT type||' '||name||' '||tbl_name||' '||coalesce(sql,'') FROM sqlite_master ORDER BY type,name");
  EXPECT_TRUE(rows);
  std::vector<std::string> out;
  for (const auto& row : rows ? *rows : std::vector<std::string>{}) {
    std::string text;
    for (char ch : row)
      if (ch != ' ' && ch != '\n' && ch != '\t') text += ch;
    out.push_back(std::move(text));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> new_file_schema() {
  qv::test::TempDir dir("earlier-new");
  auto conn = qv::database::open_database(dir.path() / "quentrovia.sqlite");
  EXPECT_TRUE(conn) << conn.error().diagnostic();
  return conn ? schema_of(*conn) : std::vector<std::string>{};
}

void expect_sound(Connection& c) {
  EXPECT_EQ(number(c, "SELECT max(version) FROM schema_migrations"), qv::database::kSchemaVersion);
  auto integrity = c.query_row<std::string>("PRAGMA integrity_check");
  ASSERT_TRUE(integrity);
  EXPECT_EQ(*integrity, "ok");
  EXPECT_EQ(number(c, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
  const auto schema = schema_of(c);
  const auto fresh = new_file_schema();
  std::vector<std::string> extra, lacking;
  std::set_difference(schema.begin(), schema.end(), fresh.begin(), fresh.end(), std::back_inserter(extra));
  std::set_difference(fresh.begin(), fresh.end(), schema.begin(), schema.end(), std::back_inserter(lacking));
  EXPECT_TRUE(extra.empty()) << "not in a new file: " << ::testing::PrintToString(extra);
  EXPECT_TRUE(lacking.empty()) << "missing: " << ::testing::PrintToString(lacking);
}

// Every file the earlier build left beside its database is still there, byte for byte.
void expect_files_kept(const fs::path& fixture, const fs::path& data) {
  for (const auto& e : fs::recursive_directory_iterator(fixture)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), fixture);
    const std::string name = rel.filename().string();
    if (name == "made.json" || name == "vault.json" || name == "quentrovia.sqlite") continue;
    EXPECT_EQ(read_file(data / rel), read_file(e.path())) << rel;
  }
}

// The migration's backup, beside the database, when the file was at an older version.
void expect_backup(const fs::path& database_folder, std::int64_t version) {
  std::vector<std::string> backups;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(database_folder / "migration-backups", ec))
    if (e.path().extension() == ".sqlite") backups.push_back(e.path().filename().string());
  if (version == qv::database::kSchemaVersion) {
    EXPECT_TRUE(backups.empty());
    return;
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].starts_with("before-v" + std::to_string(version) + "-")) << backups[0];
}

// The replies `made` says every family must read: the project's, its records and company, the plan with its
// source's bytes, the document's file, the sheets of each kind, the VT book with its lifted reserve, the
// planning event.
std::vector<json> reads(const json& made) {
  const std::string p = made["project"];
  return {req("list_projects"),
          req("list_project_records", {{"projectId", p}}),
          req("list_companies"),
          req("geo_list", {{"projectId", p}}),
          req("geo_source", {{"projectId", p}, {"id", made["source"]}}),
          req("management_list", {{"projectId", p}}),
          req("management_file", {{"projectId", p}, {"hash", made["documentPdf"]}}),
          req("maintenance_list", {{"projectId", p}}),
          req("fa_list", {{"projectId", p}}),
          req("cable_list", {{"projectId", p}}),
          req("battery_test_list", {{"projectId", p}}),
          req("list_ite_sheets", {{"projectId", p}}),
          req("cahier_vt_list", {{"projectId", p}}),
          req("planning_list", {{"projectId", p}})};
}

bool holds_id(const json& list, const json& id) {
  for (const auto& item : list)
    if (item.value("id", json()) == id) return true;
  return false;
}

void expect_reads(const std::vector<json>& r, const json& made) {
  ASSERT_EQ(r.size(), 14u);
  for (const auto& reply : r) ASSERT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 400);
  ASSERT_TRUE(holds_id(r[0]["ok"], made["project"])) << r[0];
  for (const auto& project : r[0]["ok"])
    if (project["id"] == made["project"]) {
      EXPECT_EQ(project["name"], earlier::kProjectName);
      EXPECT_EQ(project["reserveLifted"], 1);
      EXPECT_EQ(project["refusal"], nullptr);
    }
  EXPECT_TRUE(holds_id(r[1]["ok"], made["site"]) && holds_id(r[1]["ok"], made["installation"])) << r[1];
  EXPECT_TRUE(holds_id(r[2]["ok"], made["company"])) << r[2];
  ASSERT_TRUE(holds_id(r[3]["ok"]["items"], made["plan"])) << r[3];
  EXPECT_EQ(r[3]["ok"]["items"][0]["name"], earlier::kPlanName);
  EXPECT_EQ(digest_of_base64(r[4]["ok"]["bytes"]), made["planPdf"]);
  EXPECT_TRUE(holds_id(r[5]["ok"]["items"], made["document"])) << r[5];
  EXPECT_EQ(digest_of_base64(r[6]["ok"]["data"]), made["documentPdf"]);
  EXPECT_TRUE(holds_id(r[7]["ok"]["items"], made["maintenance"])) << r[7];
  EXPECT_TRUE(holds_id(r[8]["ok"]["items"], made["anomaly"])) << r[8];
  EXPECT_TRUE(holds_id(r[9]["ok"]["items"], made["cable"])) << r[9];
  EXPECT_TRUE(holds_id(r[10]["ok"]["items"], made["battery"])) << r[10];
  EXPECT_TRUE(holds_id(r[11]["ok"], made["ite"])) << r[11];
  ASSERT_TRUE(holds_id(r[12]["ok"]["items"], made["book"])) << r[12].dump().substr(0, 400);
  for (const auto& book : r[12]["ok"]["items"]) {
    if (book["id"] != made["book"]) continue;
    bool lifted = false;
    for (const auto& reserve : book["cahier"]["reserves"])
      lifted = lifted || (reserve["id"] == earlier::kLiftedReserve && reserve["lift"].is_object());
    EXPECT_TRUE(lifted) << book["cahier"]["reserves"];
    EXPECT_EQ(book["cahier"]["fiches"].size(), 4u);
  }
  EXPECT_TRUE(holds_id(r[13]["ok"]["items"], made["planning"])) << r[13].dump().substr(0, 400);
  // Every stored row the earlier build wrote reads: no listing names one it could not.
  for (std::size_t i : {3u, 5u, 7u, 8u, 9u, 10u, 12u, 13u}) EXPECT_EQ(r[i]["ok"]["unreadable"], json::array()) << i;
  for (const auto& record : r[1]["ok"]) EXPECT_EQ(record["refusal"], nullptr) << record;
}

class EarlierBuild : public ::testing::TestWithParam<std::string> {
 protected:
  fs::path fixture(const char* side) const { return fixtures() / GetParam() / side; }
  std::int64_t version() const { return version_of(GetParam()); }
  json made(const char* side) const { return json::parse(read_file(fixture(side) / "made.json")); }
  // A copy of the fixture's data folder as the program finds it.
  fs::path install(const char* side) {
    const fs::path data = home.path() / "data" / std::string(qv::startup::kIdentifier);
    fs::create_directories(data.parent_path());
    fs::copy(fixture(side), data, fs::copy_options::recursive);
    fs::remove(data / "made.json");
    fs::remove(data / "vault.json");
    return data;
  }

  // The profile's folder, below the installed data folder.
  static fs::path profile_folder(const fs::path& data) {
    fs::path profile;
    for (const auto& e : fs::directory_iterator(data / "cloud-profiles"))
      if (e.is_directory()) profile = e.path();
    EXPECT_FALSE(profile.empty());
    return profile;
  }
  // Every row of the fixture's profile, read on a copy of its file with the profile's key (none when it cannot
  // be opened).
  Rows profile_rows(const fs::path& profile, const std::string& key) const {
    qv::test::TempDir copy("earlier-profile");
    fs::copy_file(fixture("central") / "cloud-profiles" / profile.filename() / "quentrovia.sqlite",
                  copy.path() / "quentrovia.sqlite");
    EXPECT_TRUE(qv::database::register_profile_key(copy.path(),
                                                    earlier::profile_key(key, profile.filename().string())));
    auto conn = qv::database::open_connection(copy.path() / "quentrovia.sqlite");
    EXPECT_TRUE(conn) << conn.error().diagnostic();
    return conn ? every_row(*conn) : Rows{};
  }
  // The account's record as the Secret Service kept it: its tokens, device and permit.
  json account_record() const {
    const json file = json::parse(read_file(fixture("central") / "vault.json"));
    for (const auto& e : file["entries"]) {
      auto secret = qv::base64_decode(e["secret"].get<std::string>());
      if (!secret) continue;
      const json record = json::parse(std::string(secret->begin(), secret->end()), nullptr, false);
      if (record.is_object() && record.contains("tokens")) return record;
    }
    ADD_FAILURE() << "no account record in the fixture's vault";
    return json::object();
  }
  // The account's entries in `vault`, as the Secret Service kept them: answers the profile's key.
  std::string keep_vault_entries(const fs::path& profile) {
    const json file = json::parse(read_file(fixture("central") / "vault.json"));
    std::string key;
    for (const auto& e : file["entries"]) {
      auto secret = qv::base64_decode(e["secret"].get<std::string>());
      EXPECT_TRUE(secret);
      const std::string bytes(secret->begin(), secret->end());
      vault.put(file["service"].get<std::string>(), e["account"].get<std::string>(), bytes);
      if (e["account"] == "profile-key:" + profile.filename().string()) key = bytes;
    }
    EXPECT_EQ(key.size(), qv::database::ProfileKey::kKeySize);
    return key;
  }

  // The account service and the guards read the workstation's time from `clock` (the profile's access pages
  // and permit were issued on the clock the earlier build ran on, `madeAt` of made.json).
  void use_clock(qv::test::InProcessIpc& ipc) {
    ipc.app.cloud->clock = &clock;
    qv::process_state().use_clock(clock);
  }
  void TearDown() override { qv::process_state().use_clock(qv::system_clock()); }

  qv::test::TempDir home{"earlier-build"};
  qv::test::MemoryVault vault;
  qv::ManualClock clock;
};

TEST_P(EarlierBuild, TheLocalDatabaseStartsWithEveryRowKept) {
  const fs::path data = install("local");
  const fs::path db = data / "quentrovia.sqlite";
  const json m = made("local");
  Rows before;
  {
    auto conn = Connection::open(fixture("local") / "quentrovia.sqlite");
    ASSERT_TRUE(conn);
    before = every_row(*conn);
  }

  // The program's own start, then every family read through its command.
  std::vector<json> requests = {req("login", earlier::kAdminLogin)};
  for (auto& r : reads(m)) requests.push_back(std::move(r));
  requests.push_back(req("list_references", {{"query", ""}}));
  auto run = qv::test::run_ipc(home.path(), requests);
  ASSERT_TRUE(run.replies[0].contains("ok")) << run.lines[0];
  expect_reads(std::vector<json>(run.replies.begin() + 1, run.replies.end() - 1), m);
  const json& library = run.replies.back();
  ASSERT_TRUE(library.contains("ok")) << library;
  ASSERT_EQ(library["ok"].size(), 1u) << library;
  EXPECT_EQ(library["ok"][0]["number"], earlier::kReferenceNumber);
  EXPECT_EQ(library["ok"][0]["sha256"], m["referencePdf"]);
  auto pdf = qv::test::run_ipc(home.path(), {req("login", earlier::kAdminLogin),
                                             req("read_reference_pdf", {{"id", library["ok"][0]["id"]}})});
  ASSERT_TRUE(pdf.replies[1].contains("ok")) << pdf.lines[1].substr(0, 300);

  {
    auto conn = Connection::open(db);
    ASSERT_TRUE(conn);
    expect_sound(*conn);
    expect_every_row_kept(before, *conn);
  }
  expect_files_kept(fixture("local"), data);
  expect_backup(data, version());

  // A second start finds nothing to do and writes nothing.
  const std::string migrated = read_file(db);
  qv::test::run_ipc(home.path(), {});
  EXPECT_TRUE(read_file(db) == migrated);
}

TEST_P(EarlierBuild, TheEncryptedProfileOpensWithEveryRowKept) {
  const fs::path data = install("central");
  const json m = made("central");
  const fs::path profile = profile_folder(data);
  const fs::path db = profile / "quentrovia.sqlite";
  const std::string key = keep_vault_entries(profile);

  // The rows the earlier build wrote, read on a copy of its file with the profile's key.
  const Rows before = profile_rows(profile, key);
  ASSERT_FALSE(before.empty());

  std::string migrated;
  {
    // The account service opens the profile offline, with the permit in hand (the platform it was made
    // against is gone), an hour after the earlier build wrote it: its access page still holds.
    clock.set_wall_seconds(m["madeAt"].get<std::int64_t>() + 3'600);
    qv::test::InProcessIpc ipc(false, &vault, home.path());
    ASSERT_TRUE(ipc.ready());
    use_clock(ipc);
    const json restored = ipc.run_one(req("cloud_restore"));
    ASSERT_TRUE(restored.contains("ok")) << restored;
    auto replies = ipc.run(reads(m));
    expect_reads(replies, m);
    const json missions = ipc.run_one(req("mission_list", {{"projectId", m["project"]}}));
    ASSERT_TRUE(missions.contains("ok")) << missions;
    EXPECT_TRUE(holds_id(missions["ok"]["missions"], m["mission"])) << missions;
    const json collaboration = ipc.run_one(req("cahier_vt_collaboration", {{"id", m["book"]}}));
    ASSERT_TRUE(collaboration.contains("ok")) << collaboration;

    auto store = ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    Connection& conn = *(*store)->connection;
    expect_sound(conn);
    expect_every_row_kept(before, conn);
    // The outbox as the earlier build left it: accepted operations with their receipts, pending, blocked and
    // rejected ones; the VT book's acts, the one received from the platform and this workstation's.
    for (const auto& row : m["outboxRows"]) {
      EXPECT_EQ(number(conn, "SELECT count(*) FROM sync_outbox WHERE kind='" + row["kind"].get<std::string>() +
                                 "' AND status='" + row["status"].get<std::string>() + "'"),
                row["count"].get<std::int64_t>())
          << row;
    }
    EXPECT_EQ(number(conn, "SELECT count(*) FROM sync_receipt_history"), m["receipts"].get<std::int64_t>());
    EXPECT_EQ(number(conn, "SELECT count(*) FROM cahier_vt_acts WHERE cahier_id='" + m["book"].get<std::string>() +
                               "'"),
              2);
    (*store)->connection.reset();
  }
  expect_files_kept(fixture("central"), data);
  expect_backup(profile, version());

  // A second open finds nothing to do and writes nothing.
  migrated = read_file(db);
  {
    auto again = qv::database::open_database(db);
    ASSERT_TRUE(again) << again.error().diagnostic();
  }
  EXPECT_TRUE(read_file(db) == migrated);
}

// The same profile opened long after it was made, its access page ended (the permit still holds): the open and
// the migration succeed and every row is kept, and each project command answers the gate's refusal, which
// asks for a synchronisation; the data stays.
TEST_P(EarlierBuild, TheEncryptedProfileOpenedAfterItsAccessPageEndedKeepsEveryRowAndRefusesItsProjects) {
  const fs::path data = install("central");
  const json m = made("central");
  const fs::path profile = profile_folder(data);
  const std::string key = keep_vault_entries(profile);
  const Rows before = profile_rows(profile, key);
  ASSERT_FALSE(before.empty());

  clock.set_wall_seconds(m["madeAt"].get<std::int64_t>() + 3 * 86'400);
  qv::test::InProcessIpc ipc(false, &vault, home.path());
  ASSERT_TRUE(ipc.ready());
  use_clock(ipc);
  const json restored = ipc.run_one(req("cloud_restore"));
  ASSERT_TRUE(restored.contains("ok")) << restored;

  // Every read of the project, its records and families included, is refused the same way.
  const std::string p = m["project"];
  std::vector<json> project_reads;
  for (auto& r : reads(m))
    if (r["args"].contains("projectId")) project_reads.push_back(std::move(r));
  project_reads.push_back(req("mission_list", {{"projectId", p}}));
  project_reads.push_back(req("cahier_vt_collaboration", {{"id", m["book"]}}));
  ASSERT_GE(project_reads.size(), 13u);
  const json refusal = {{"error",
                         {{"code", "Forbidden"}, {"message", std::string(qv::guards::kProjectAccessRefusedMessage)}}}};
  const auto replies = ipc.run(project_reads);
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i], refusal) << project_reads[i];
  // The listing keeps the project with its figures, held back in the same words.
  const json listed = ipc.run_one(req("list_projects"));
  ASSERT_TRUE(holds_id(listed["ok"], m["project"])) << listed;
  for (const auto& project : listed["ok"])
    if (project["id"] == m["project"]) {
      EXPECT_EQ(project["reserveLifted"], 1);
      EXPECT_EQ(project["refusal"], refusal["error"]["message"]);
    }

  {
    auto store = ipc.app.state->store.lock();
    ASSERT_TRUE(store);
    Connection& conn = *(*store)->connection;
    expect_sound(conn);
    expect_every_row_kept(before, conn);
  }

  // One synchronisation with the platform the profile was made against brings the access back: its servers
  // stand in again where the settings say they are, with the keys the permit was signed with, and know the
  // session the workstation kept in its vault.
  const json settings = json::parse(read_file(data / "central-settings.json"));
  const std::string base = settings["apiBase"];
  const std::string address = base.substr(base.find("//") + 2);
  const std::size_t colon = address.rfind(':');
  qv::fakes::IdentityServer identity({address.substr(0, colon), std::stoi(address.substr(colon + 1)),
                                      earlier::kPeersKeySeed});
  ASSERT_EQ(identity.url(), base) << "the servers of the fixture cannot stand in again at its address";
  ASSERT_EQ(identity.permit_key(), settings["permitKey"]);
  qv::fakes::SyncPlatform platform{identity.organization};
  identity.platform_routes = [&platform](const httplib::Request& r, httplib::Response& res,
                                         const qv::fakes::IdentityServer::Caller& caller) {
    platform.serve_as(r, res, {caller.account_id, "Léa PETIT", caller.device_id});
  };
  identity.clock = &clock;
  identity.date_clock = &clock;
  platform.now = clock.unix_seconds();
  const json account = account_record();
  identity.know_session(account["tokens"]["refresh_token"], account["device"], account["device_proof"]);
  const json synced = ipc.run_one(req("business_sync_run"));
  ASSERT_TRUE(synced.contains("ok")) << synced;
  EXPECT_EQ(identity.refresh_grants.load(), 1);
  EXPECT_GE(identity.count("/v1/sync/project-access"), 1u);
  expect_reads(ipc.run(reads(m)), m);
  auto store = ipc.app.state->store.lock();
  ASSERT_TRUE(store);
  (*store)->connection.reset();
}

// A migration that cannot be applied to the profile (here a table in the way of migration 63): the account
// service says so, naming the backup it wrote before the attempt, and the file is kept as it was.
// On the oldest fixture, which migration 63 has to reach.
class OldestEarlierBuild : public EarlierBuild {};

TEST_P(OldestEarlierBuild, AProfileWhoseMigrationFailsSaysSoNamingItsBackupAndIsKept) {
  ASSERT_LT(version(), 63);
  const fs::path data = install("central");
  const fs::path profile = profile_folder(data);
  const fs::path db = profile / "quentrovia.sqlite";
  const std::string key = keep_vault_entries(profile);
  {
    ASSERT_TRUE(qv::database::register_profile_key(profile, earlier::profile_key(key, profile.filename().string())));
    auto conn = qv::database::open_connection(db);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE cahier_vt_acts_received (id TEXT);"));
  }
  const std::string before = read_file(db);
  qv::test::InProcessIpc ipc(false, &vault, home.path());
  ASSERT_TRUE(ipc.ready());
  const json refused = ipc.run_one(req("cloud_restore"));
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(profile / "migration-backups"))
    if (e.path().extension() == ".sqlite") backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(refused, json::parse(qv::test::error_line(
                         "Storage", "Mise à jour des données impossible : la base n’a pas pu être convertie pour cette "
                                    "version de Quentrovia Studio. Elle est conservée telle qu’elle était, et une "
                                    "sauvegarde en a été faite avant la tentative : « " + backups[0].string() +
                                    " ». Réinstallez la version précédente de Quentrovia Studio, puis transmettez le "
                                    "journal de l’application à l’assistance.")));
  EXPECT_TRUE(read_file(db) == before);
}

// The tables of the users' rows a fixture may leave empty, by why no command of the earlier build fills them
// on the maker's workstations. A table not named here must hold a row in the fixture's local database or its
// profile: a table a new build adds without the maker's step shows in the next fixture.
const std::map<std::string, std::string>& tables_no_fixture_fills() {
  static const std::map<std::string, std::string> reasons = [] {
    std::map<std::string, std::string> out;
    const auto add = [&out](const char* reason, std::initializer_list<const char*> tables) {
      for (const char* t : tables) out[t] = reason;
    };
    add("written by the synchronisation alone (pulls, the platform's confirmations, remote catalogues)",
        {"sync_conflicts", "sync_reconciliation", "project_team_cache", "geo_source_chunks", "cahier_vt_photo_purges",
         "fiche_anomalie_purges", "reference_remote_entities", "reference_remote_purges",
         "reference_remote_withdrawals", "reference_object_pins", "reference_search_active", "reference_search_blobs",
         "reference_search_generation", "reference_publication_drafts", "reference_sync_journal_packed",
         "knowledge_releases", "knowledge_scenario_history", "project_model_history", "project_model_releases",
         "project_model_state"});
    add("derived: caches and indexes the program works out again",
        {"geo_analysis_cache", "document_ocr_pages", "cahier_vt_lifted_reserves", "project_document_index_queue",
         "project_document_passages", "project_document_text_names", "project_knowledge_archive_count",
         "project_knowledge_archives", "project_knowledge_indexed_count", "project_knowledge_passages",
         "project_knowledge_sources", "project_record_passages", "project_record_sources",
         "sync_outbox_dependencies"});
    add("a relation needs a second reference, and the local case reads a library of one",
        {"reference_relations"});
    add("no command writes it", {"equipment", "interventions", "ns1_annotations", "ns1_source_links",
                                 "schema_ledger_mark"});
    return out;
  }();
  return reasons;
}

// The tables holding at least one row, and every table, of a database.
struct Filled {
  std::set<std::string> tables, with_rows;
};
void read_filled(Connection& c, Filled& out) {
  auto tables = c.query_all<std::string>(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  ASSERT_TRUE(tables) << tables.error().text();
  for (const auto& t : *tables) {
    out.tables.insert(t);
    if (number(c, "SELECT EXISTS(SELECT 1 FROM \"" + t + "\")") == 1) out.with_rows.insert(t);
  }
}

// Every table of the users' rows the earlier build had holds a row in its fixture (in the local database or in
// the profile), so that a migration that loses a family's rows is seen by the cases above.
TEST_P(EarlierBuild, EveryTableOfTheUsersRowsHoldsARow) {
  Filled filled;
  {
    auto local = Connection::open(fixture("local") / "quentrovia.sqlite");
    ASSERT_TRUE(local);
    read_filled(*local, filled);
  }
  {
    const fs::path data = install("central");
    const fs::path profile = profile_folder(data);
    const std::string key = keep_vault_entries(profile);
    ASSERT_TRUE(qv::database::register_profile_key(profile, earlier::profile_key(key, profile.filename().string())));
    auto central = qv::database::open_connection(profile / "quentrovia.sqlite");
    ASSERT_TRUE(central) << central.error().diagnostic();
    read_filled(*central, filled);
  }
  // The search indexes (virtual tables and their shadow tables) are derived from the rows.
  std::set<std::string> virtual_tables;
  {
    auto conn = Connection::open(fixture("local") / "quentrovia.sqlite");
    ASSERT_TRUE(conn);
    auto names = conn->query_all<std::string>(
        "SELECT name FROM sqlite_master WHERE type='table' AND sql LIKE 'CREATE VIRTUAL TABLE%'");
    ASSERT_TRUE(names);
    virtual_tables.insert(names->begin(), names->end());
  }
  const auto derived_index = [&](const std::string& table) {
    for (const auto& v : virtual_tables)
      if (table == v || table.starts_with(v + "_")) return true;
    return false;
  };
  static const std::set<std::string> users_rows = scripted_tables();
  std::vector<std::string> empty;
  for (const auto& table : users_rows) {
    if (!filled.tables.contains(table) || filled.with_rows.contains(table)) continue;
    if (derived_index(table) || tables_no_fixture_fills().contains(table)) continue;
    empty.push_back(table);
  }
  EXPECT_TRUE(empty.empty()) << GetParam() << " leaves empty: " << ::testing::PrintToString(empty)
                             << " (the maker, tests/support/earlier_files_maker.cpp, writes a row in every table a "
                                "command fills)";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EarlierBuild, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
INSTANTIATE_TEST_SUITE_P(Fixtures, OldestEarlierBuild, ::testing::Values(fixture_names().front()));

}  // namespace
}  // namespace unit_startup_earlier_builds
