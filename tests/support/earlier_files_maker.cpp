// The fixtures of the files an earlier build wrote: that build's program, driven through its own ipc front,
// writes a small local database and a small encrypted profile holding every family's rows, against this tree's
// loopback identity server and platform. Run on a private session bus with an unlocked keyring (the profile's
// key and the account's tokens live in the Secret Service), as scripts/earlier-build-fixtures.sh does:
//
//   tests/scripts/with_keyring.sh build/qv_earlier_files_maker <program> <output folder>
//
// <output folder>/local is the data folder of a local-mode workstation, <output folder>/central that of a
// workstation signed in to the platform, with vault.json (the Secret Service entries the program left, the key
// of its profile among them: a loopback account's, for the tests alone). Each holds made.json, the ids and
// file digests of what was written (tests/support/earlier_files.hpp names the rest).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cloud/vault/credential_store.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "fakes/identity_server.hpp"
#include "fakes/sync_platform.hpp"
#include "platform/vault/vault.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/io.hpp"
#include "protocol/payload.hpp"
#include "startup/config.hpp"
#include "support/blank_records.hpp"
#include "support/browser_double.hpp"
#include "support/earlier_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace earlier = qv::test::earlier;
using nlohmann::json;

[[noreturn]] void stop(const std::string& why) { throw std::runtime_error(why); }

json req(const std::string& command, json args = json::object()) { return {{"command", command}, {"args", args}}; }

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) stop("cannot write " + p.string());
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run of the program's ipc front on a home folder of its own (data, cache and configuration below it), the
// rest of the environment inherited (the session bus of the keyring among it).
class Program {
 public:
  Program(const std::string& binary, const fs::path& home, std::vector<std::string> args) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) stop("pipe");
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string()};
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("XDG_DATA_HOME=") && !v.starts_with("XDG_CACHE_HOME=") && !v.starts_with("XDG_CONFIG_HOME="))
        env_text.emplace_back(v);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::execve(binary.c_str(), argv.data(), env.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in_ = to[1];
    out_ = from[0];
  }
  ~Program() { finish(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The reply to one request, the events written before it left out.
  json call(const std::string& command, const json& args = json::object()) {
    const std::string line = req(command, args).dump() + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) stop(command + ": not sent");
    for (;;) {
      const std::string reply = read_line();
      json v = json::parse(reply, nullptr, false);
      if (v.is_discarded()) stop(command + ": unreadable reply «" + reply + "»");
      if (!v.contains("event")) return v;
    }
  }
  json ok(const std::string& command, const json& args = json::object()) {
    json r = call(command, args);
    if (!r.contains("ok")) stop(command + " " + args.dump().substr(0, 300) + ": " + r.dump());
    return r["ok"];
  }
  // Ends the input and waits for the program: its exit status.
  int finish() {
    if (pid_ <= 0) return -1;
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string read_line() {
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 180'000) <= 0) stop("no reply from the program within 3 minutes");
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) stop("the program ended before it answered");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

json fixture_book() {
  return json::parse(read_file(fs::path(QV_FIXTURES_DIR) / "cahier_vt" / "book.json"));
}

// Every pointage, installation row and lift of a book signed by `account`, every sheet created by it.
void signed_by(json& book, const std::string& account, const std::string& name) {
  for (auto& f : book["fiches"]) {
    f["createdBy"] = account;
    if (f.contains("records"))
      for (auto& [id, record] : f["records"].items()) record["signedBy"] = account;
    if (f.contains("installations"))
      for (auto& row : f["installations"]) row["signedBy"] = account;
  }
  for (auto& r : book["reserves"])
    if (r.contains("lift") && r["lift"].is_object()) {
      r["lift"]["signedBy"] = account;
      r["lift"]["signedName"] = name;
    }
}

// What both workstations hold: a project with its records, company, documents and library reference, sheets of
// several kinds, a VT book with fiches and a lifted reserve, a plan with its source, a mission and a planning
// event. `files` is where the files it imports are written. Answers made.json's content.
json write_every_family(Program& p, const fs::path& files, bool central) {
  json made = json::object();
  // The clock the program and the loopback servers run on while they write: the tests open the files on a
  // clock set from it, as the access pages and permits issued now expect.
  made["madeAt"] = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string project = p.ok("save_project", {{"input",
                                                      {{"name", earlier::kProjectName},
                                                       {"number", "N-12"},
                                                       {"status", "active"},
                                                       {"details", {{"ligne", "830000"}}}}}});
  made["project"] = project;
  const std::string site = p.ok("save_project_record", {{"input",
                                                         {{"projectId", project},
                                                          {"kind", "site"},
                                                          {"fields", {{"name", earlier::kSiteName}}}}}});
  const std::string installation = p.ok("save_project_record", {{"input",
                                                                 {{"projectId", project},
                                                                  {"kind", "installation"},
                                                                  {"parentId", site},
                                                                  {"fields", {{"name", earlier::kInstallationName}}}}}});
  made["site"] = site;
  made["installation"] = installation;
  made["company"] = p.ok("save_company", {{"name", earlier::kCompanyName}})["id"];

  // The plan source and the project document, both files of geo_sources; the library's PDF, a reference object.
  const std::string plan_pdf = earlier::small_pdf(1);
  const std::string document_pdf = earlier::small_pdf(2);
  const std::string reference_pdf = earlier::small_pdf(3);
  write_file(files / "Plan.pdf", plan_pdf);
  write_file(files / "Plan de situation-B.pdf", document_pdf);
  write_file(files / "Joints isolants.pdf", reference_pdf);
  made["planPdf"] = qv::sha256_hex(plan_pdf);
  made["documentPdf"] = qv::sha256_hex(document_pdf);
  made["referencePdf"] = qv::sha256_hex(reference_pdf);

  const json source = p.ok("geo_import", {{"projectId", project}, {"path", (files / "Plan.pdf").string()}});
  made["source"] = source["id"];
  const json document = p.ok("management_import", {{"projectId", project},
                                                   {"sectionCode", "105.02"},
                                                   {"path", (files / "Plan de situation-B.pdf").string()},
                                                   {"date", "2026-03-04"},
                                                   {"title", earlier::kDocumentTitle}});
  made["document"] = document["id"];

  const auto object = [](const char* id, const char* kind, const char* decision) {
    return json{{"id", id}, {"kind", kind}, {"decision", decision}, {"label", ""}, {"x", 0}, {"y", 1.5},
                {"x2", 10},  {"y2", 20},    {"dx", 0},             {"dy", 0},     {"evidence", json::array()}};
  };
  json track = object("t", "track", "accepted");
  track["pk"] = "PK 12+345";
  track["pkMetres"] = 12345;
  track["evidence"] = json::array({{{"sourceId", source["id"]}, {"page", 1}}});
  json signal = object("s", "signal", "pending");
  signal["trackId"] = "t";
  const std::string plan = qv::new_id();
  p.ok("geo_save", {{"plan",
                     {{"schema", 1},
                      {"id", plan},
                      {"projectId", project},
                      {"name", earlier::kPlanName},
                      {"shared", false},
                      {"revision", 0},
                      {"objects", json::array({track, signal})},
                      {"sources", json::array({{{"id", source["id"]}, {"hash", source["hash"]}}})},
                      {"centre", "libre"}}},
                    {"operationId", qv::new_id()}});
  made["plan"] = plan;

  // Sheets of several kinds.
  made["maintenance"] = p.ok("maintenance_save", {{"projectId", project},
                                                  {"expectedRevision", 0},
                                                  {"sheet",
                                                   {{"typeId", "bsp"},
                                                    {"posteId", installation},
                                                    {"repere", earlier::kMaintenanceMark},
                                                    {"items", json::array()}}}})["id"];
  made["anomaly"] = p.ok("fa_save", {{"projectId", project},
                                     {"expectedRevision", 0},
                                     {"fa",
                                      {{"number", 0},
                                       {"status", "a_envoyer"},
                                       {"origin", "VT"},
                                       {"poste", earlier::kInstallationName},
                                       {"subject", earlier::kAnomalySubject},
                                       {"blocking", true},
                                       {"createdBy", "x"},
                                       {"createdAt", "y"}}}})["id"];
  made["cable"] = p.ok("cable_save", {{"projectId", project},
                                      {"expectedRevision", 0},
                                      {"cable",
                                       {{"name", earlier::kCableName},
                                        {"posteId", installation},
                                        {"state", "neuf"},
                                        {"lengthM", 500}}}})["id"];
  made["battery"] = p.ok("battery_test_save",
                         {{"projectId", project},
                          {"expectedRevision", 0},
                          {"doc",
                           {{"date", "2026-03-02"},
                            {"enregistrements", json::array({{{"points", json::array({json::array({0, 12.5, 3, 4})})}}})},
                            {"zNotes", earlier::kBatteryNotes},
                            {"createdBy", "x"},
                            {"createdAt", "y"}}}})["id"];
  made["ite"] = p.ok("save_ite_sheet", {{"inputs", qv::test::ite_sheet_inputs(project)}, {"snapshot", false}})["id"];

  // The VT book: made blank, then given the fixture's fiches, records and reserves (one lifted).
  json blank = qv::test::blank_vt_book(earlier::kBookNumber, earlier::kBookIndice);
  const json full = fixture_book();
  const json user = p.ok("current_user");
  const std::string me = user["id"];
  signed_by(blank, me, user["firstName"].get<std::string>() + " " + user["lastName"].get<std::string>());
  const json created = p.ok("cahier_vt_create", {{"projectId", project}, {"cahier", blank}});
  const std::string book = created["id"];
  json worked = created["cahier"];
  worked["fiches"] = full["fiches"];
  worked["reserves"] = full["reserves"];
  // Pointed and lifted by the account signed in.
  signed_by(worked, me, user["firstName"].get<std::string>() + " " + user["lastName"].get<std::string>());
  const json saved = p.ok("cahier_vt_save", {{"id", book}, {"expectedRevision", created["revision"]}, {"cahier", worked}});
  made["book"] = book;
  made["bookSaved"] = saved["cahier"];

  // A mission needs a workstation bound to the platform.
  if (central) {
    const json mission = p.ok("mission_save", {{"projectId", project},
                                            {"mission",
                                             {{"number", 1},
                                              {"assignee", me},
                                              {"assigneeName", "Léa Petit"},
                                              {"targets", json::array({{{"cahierId", book}, {"fiche", "f-unit"}}})},
                                              {"state", "attribuee"},
                                              {"createdBy", me},
                                              {"createdByName", "Léa Petit"},
                                              {"createdAt", "2026-03-01T10:00:00+00:00"},
                                              {"updatedAt", "2026-03-01T10:00:00+00:00"}}}});
    made["mission"] = mission["id"];
  }
  made["planning"] = p.ok("planning_save", {{"projectId", project},
                                            {"expectedRevision", 0},
                                            {"event",
                                             {{"kind", "intervention"},
                                              {"title", earlier::kPlanningTitle},
                                              {"start", "2026-03-02T08:00"},
                                              {"end", "2026-03-02T12:00"},
                                              {"createdBy", "x"},
                                              {"createdAt", "2026-01-01T00:00:00+00:00"},
                                              {"updatedBy", "x"},
                                              {"updatedAt", "2026-01-01T00:00:00+00:00"}}}})["id"];

  // A reference of the library with its PDF (an administrator's work in local mode).
  if (!central) {
    p.ok("change_reference", {{"change",
                               {{"action", "importPdf"},
                                {"id", nullptr},
                                {"revision", nullptr},
                                {"data",
                                 {{"number", earlier::kReferenceNumber},
                                  {"title", "Joints isolants"},
                                  {"label", "A"},
                                  {"path", (files / "Joints isolants.pdf").string()}}}}}});
  }
  return made;
}

// The data folder as the program left it, without its log.
void keep_data_folder(const fs::path& data, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out.parent_path());
  fs::copy(data, out, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(out / "logs");
}

void make_local(const std::string& program, const fs::path& work, const fs::path& out) {
  const fs::path home = work / "local";
  Program p(program, home, {"ipc", "--legacy-migration"});
  p.ok("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
  p.ok("create_user",
       {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}});
  json made = write_every_family(p, work / "files", false);
  made.erase("bookSaved");
  if (const int rc = p.finish(); rc != 0) stop("the local session ended with " + std::to_string(rc));
  const fs::path data = home / "data" / std::string(qv::startup::kIdentifier);
  keep_data_folder(data, out / "local");
  write_file(out / "local" / "made.json", made.dump(2) + "\n");
}

// The sign-in's browser: the program hands the address to the desktop, whose handler for web links (below)
// writes it to `opened`; the browser double goes where the identity server sends it.
void play_browser(const fs::path& opened) {
  for (int i = 0; i < 600 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string url = read_file(opened);
  while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
  (void)qv::test::BrowserDouble::follow_sign_in(url);
}

void make_central(const std::string& program, const fs::path& work, const fs::path& out) {
  // The servers listen on a loopback address of this fixture's own (127.x.y.1, drawn from a new id) with keys
  // from the fixtures' seed, so that the tests can stand in for them again at the address the settings name
  // without meeting another test's port.
  const std::string id = qv::new_id();
  const std::string host = "127." + std::to_string(1 + std::stoi(id.substr(0, 2), nullptr, 16) % 254) + "." +
                           std::to_string(1 + std::stoi(id.substr(2, 2), nullptr, 16) % 254) + ".1";
  qv::fakes::IdentityServer identity({host, 0, earlier::kPeersKeySeed});
  qv::fakes::SyncPlatform platform{identity.organization};
  identity.platform_routes = [&platform](const httplib::Request& req, httplib::Response& res,
                                         const qv::fakes::IdentityServer::Caller& caller) {
    platform.serve_as(req, res, {caller.account_id, "Léa PETIT", caller.device_id});
  };
  // The tests open the profile offline with the permit in hand, years after it was made.
  identity.permit_lifetime = 20LL * 365 * 86'400;

  const fs::path home = work / "central";
  const fs::path data = home / "data" / std::string(qv::startup::kIdentifier);
  write_file(data / "central-settings.json", identity.settings().dump());
  // The desktop's handler for web links: it writes the address it was given.
  const fs::path opened = home / "opened.txt";
  const fs::path handler = home / "browser.sh";
  write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened.string() + "'\n");
  fs::permissions(handler, fs::perms::owner_all);
  write_file(home / "data" / "applications" / "qv-fixture-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Navigateur des fixtures\nExec=" + handler.string() +
                 " %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  write_file(home / "config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/http=qv-fixture-browser.desktop\n"
             "x-scheme-handler/https=qv-fixture-browser.desktop\n");

  json made;
  {
    Program p(program, home, {"ipc"});
    std::thread browser([&] { play_browser(opened); });
    json login = p.call("cloud_login");
    browser.join();
    if (!login.contains("ok")) stop("cloud_login: " + login.dump());
    p.ok("cloud_select_organization", {{"organization", identity.organization}});
    // The project access, creation rights included, comes with the first synchronisation.
    p.ok("business_sync_run");
    made = write_every_family(p, work / "files", true);
    const std::string project = made["project"];
    const std::string book = made["book"];

    // Accepted: everything so far, with its receipts.
    p.ok("business_sync_run");
    // The book shared from the platform: its start act comes back, and an act of this workstation adds a reserve.
    namespace pcv = qv::protocol::cahier_vt;
    pcv::Received start;
    start.event.id = *qv::json::Uuid::parse(qv::new_id());
    start.event.cahier_id = *qv::json::Uuid::parse(book);
    start.event.actor = "33333333-3333-4333-8333-333333333333";
    start.event.actor_name = "Paul Roux";
    start.event.at = "2026-03-01T09:00:00+00:00";
    const json snapshot = made["bookSaved"];
    made.erase("bookSaved");
    start.event.action = {pcv::Start{*pcv::cahier_vt_from_json(snapshot.dump())}};
    start.received_at = start.event.at;
    platform.add_state({{"entityId", start.event.id.to_string()},
                        {"projectId", project},
                        {"payload", qv::protocol::payload_to_value(qv::protocol::Payload{start})},
                        {"authorId", start.event.actor},
                        {"authorName", start.event.actor_name},
                        {"deviceId", "77777777-7777-4777-8777-777777777770"},
                        {"operationId", qv::new_id()},
                        {"acceptedAt", start.event.at}});
    p.ok("business_sync_run");
    const pcv::Action change{pcv::ReserveChange{{earlier::kActReserve, 9, "Boîtier fendu", "", std::nullopt,
                                                 std::nullopt, {}},
                                                {},
                                                false,
                                                ""}};
    p.ok("cahier_vt_act", {{"id", book}, {"action", json::parse(pcv::vt_action_to_json(change))}});
    p.ok("business_sync_run");

    // Refused, then blocked: a second project the platform refuses, and a sheet of it that waits for it.
    const std::string other = p.ok("save_project", {{"input",
                                                     {{"name", earlier::kOtherProjectName},
                                                      {"number", "N-13"},
                                                      {"status", "active"},
                                                      {"details", json::object()}}}});
    p.ok("battery_test_save",
         {{"projectId", other},
          {"expectedRevision", 0},
          {"doc",
           {{"date", "2026-03-03"},
            {"enregistrements", json::array({{{"points", json::array({json::array({0, 12.4, 3, 4})})}}})},
            {"zNotes", "Batterie du quai"},
            {"createdBy", "x"},
            {"createdAt", "y"}}}});
    platform.reject_next(other, "validation_failed");
    p.ok("business_sync_run");
    made["otherProject"] = other;
    // Pending: a change made since.
    p.ok("planning_save", {{"projectId", project},
                           {"expectedRevision", 0},
                           {"event",
                            {{"kind", "intervention"},
                             {"title", "Contrôle du PN 4"},
                             {"start", "2026-03-09T08:00"},
                             {"end", "2026-03-09T12:00"},
                             {"createdBy", "x"},
                             {"createdAt", "2026-01-01T00:00:00+00:00"},
                             {"updatedBy", "x"},
                             {"updatedAt", "2026-01-01T00:00:00+00:00"}}}});
    made["outbox"] = p.ok("business_sync_status");
    if (const int rc = p.finish(); rc != 0) stop("the central session ended with " + std::to_string(rc));
  }

  // The Secret Service entries the program left (this session's keyring ends with it).
  qv::platform::Vault& vault = qv::platform::native_vault();
  const std::string service = qv::cloud::credential_service_name(qv::startup::kIdentifier);
  auto items = vault.list(service);
  if (!items) stop("the keyring cannot be listed");
  json entries = json::array();
  for (const auto& item : *items) {
    auto secret = vault.read(service, item.account);
    if (!secret || !*secret) stop("the keyring entry " + item.account + " cannot be read");
    entries.push_back({{"account", item.account},
                       {"secret", qv::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>((*secret)->data()),
                                                              (*secret)->size()))}});
  }
  // The outbox as that build left it, read on a copy (read only: nothing of this build writes the fixture).
  for (const auto& profile : fs::directory_iterator(data / "cloud-profiles")) {
    if (!profile.is_directory()) continue;
    const std::string identifier = profile.path().filename().string();
    std::string key;
    for (const auto& e : entries)
      if (e["account"] == "profile-key:" + identifier) {
        auto bytes = qv::base64_decode(e["secret"].get<std::string>());
        if (bytes) key.assign(bytes->begin(), bytes->end());
      }
    if (key.size() != qv::database::ProfileKey::kKeySize) stop("no profile key for " + identifier);
    const fs::path peek = work / "peek" / identifier;
    fs::create_directories(peek);
    fs::copy_file(profile.path() / "quentrovia.sqlite", peek / "quentrovia.sqlite");
    if (!qv::database::register_profile_key(peek, earlier::profile_key(key, identifier)))
      stop("the profile key cannot be registered");
    auto conn = qv::database::open_connection(peek / "quentrovia.sqlite");
    if (!conn) stop("the profile does not open: " + conn.error().message());
    auto rows = conn->query_all<std::string, std::string, std::int64_t>(
        "SELECT kind,status,count(*) FROM sync_outbox GROUP BY kind,status ORDER BY kind,status");
    if (!rows) stop("the outbox does not read");
    json outbox = json::array();
    for (const auto& [kind, status, n] : *rows) outbox.push_back({{"kind", kind}, {"status", status}, {"count", n}});
    made["outboxRows"] = outbox;
    made["receipts"] = *conn->query_row<std::int64_t>("SELECT count(*) FROM sync_receipt_history");
  }
  keep_data_folder(data, out / "central");
  write_file(out / "central" / "vault.json", json{{"service", service}, {"entries", entries}}.dump(2) + "\n");
  write_file(out / "central" / "made.json", made.dump(2) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qv_earlier_files_maker <program> <output folder>\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string program = fs::absolute(argv[1]).string();
  const fs::path out = fs::absolute(argv[2]);
  const fs::path work = out / ".work";
  fs::remove_all(work);
  try {
    make_local(program, work, out);
    make_central(program, work, out);
  } catch (const std::exception& e) {
    std::cerr << "qv_earlier_files_maker: " << e.what() << "\n";
    return 1;
  }
  fs::remove_all(work);
  return 0;
}
