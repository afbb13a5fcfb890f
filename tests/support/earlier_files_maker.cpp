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
// file digests of what was written (tests/support/earlier_files.hpp names the rest), and "madeAt", the Unix time
// the maker started, the clock from which the loopback platform issued the profile's access pages and permit.
// Commands the oldest fixture's build lacks are called through Program::ok_if_known.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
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
#include "fakes/procedure_server.hpp"
#include "fakes/sync_platform.hpp"
#include "platform/vault/vault.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/io.hpp"
#include "protocol/payload.hpp"
#include "startup/config.hpp"
#include "support/blank_records.hpp"
#include "support/browser_double.hpp"
#include "support/earlier_files.hpp"
#include "support/procedure_documents.hpp"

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
  // The reply of a command the build may lack (one a later build added): none when the build answers that it
  // has no such command. The maker asks the build, not its commit.
  std::optional<json> ok_if_known(const std::string& command, const json& args = json::object()) {
    json r = call(command, args);
    if (r.value("error", json()) == json("Command " + command + " not found")) return std::nullopt;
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

// A photo of one pixel.
constexpr const char* kOnePixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

// An ITE sheet measured in full, its technical visa given: it may be published.
json verified_ite_inputs(const std::string& project) {
  json inputs = qv::test::ite_sheet_inputs(project);
  const json measured = {{"measured_uveMinus", "10"}, {"measured_uvrPlus", "90"}, {"measured_uvrMinus", "12"},
                         {"measured_u1", "8"},         {"measured_u2", "57"},      {"measured_cadence", "189"},
                         {"technicalVisa", "Validé par agent qualifié"},           {"visaAgent", "L. Petit"},
                         {"visaDate", "2026-03-07"}};
  inputs.update(measured);
  return inputs;
}

// The resume key of the NS1 import.
constexpr const char* kNs1ImportToken = "9b2f6c1e-0d3a-4b5c-8d7e-6f5a4b3c2d1e";

// Bytes as the ipc front takes them: an array of numbers.
json byte_array(const std::string& bytes) {
  json out = json::array();
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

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
// every kind with their settings, an ITE sheet with a version, a map feature, a VT book with fiches, a lifted
// reserve, a reopened one and one raised with a photo, a plan with its source, a mission with an entry and a
// planning event (the profile a procedure session too, make_central's step). `files` is where the files it
// imports are written. Answers made.json's content.
// Each table a command of the earlier build fills gets a row here or in make_local's steps: the fixture test
// names a table left empty.
json write_every_family(Program& p, const fs::path& files, bool central) {
  json made = json::object();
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
  // Saved with its first version kept.
  made["ite"] = p.ok("save_ite_sheet", {{"inputs", qv::test::ite_sheet_inputs(project)}, {"snapshot", true}})["id"];
  made["workSheet"] = p.ok("work_sheet_save", {{"projectId", project},
                                               {"expectedRevision", 0},
                                               {"doc",
                                                {{"docType", "fiche"},
                                                 {"date", "2026-03-02"},
                                                 {"lignes", json::array({"Dépose du relais", "Essais"})}}}})["id"];
  made["safety"] = p.ok("safety_save", {{"projectId", project},
                                        {"expectedRevision", 0},
                                        {"doc",
                                         {{"kind", "briefing"},
                                          {"date", "2026-03-02"},
                                          {"participants", json::array({"Alice Martin", "Léa Petit"})}}}})["id"];
  made["mapFeature"] = p.ok("map_feature_save",
                            {{"projectId", project},
                             {"expectedRevision", 0},
                             {"event",
                              {{"kind", "zone"},
                               {"title", earlier::kMapFeatureTitle},
                               {"coordinates", json::array({json::array({4.80, 45.77}), json::array({4.81, 45.77}),
                                                            json::array({4.81, 45.78})})},
                               {"createdBy", "x"},
                               {"createdAt", "2026-01-01T00:00:00+00:00"}}}})["id"];
  p.ok("maintenance_settings_save", {{"projectId", project}, {"settings", {{"footers", {{"bsp", "Bas de page"}}}}}});
  p.ok("cable_settings_save", {{"projectId", project}, {"settings", json::object()}});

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
  // res-1 lifted as well, to be reopened by the next save.
  for (auto& r : worked["reserves"])
    if (r["id"] == "res-1") {
      for (const auto& lifted : full["reserves"])
        if (lifted["id"] == earlier::kLiftedReserve) r["lift"] = lifted["lift"];
    }
  signed_by(worked, me, user["firstName"].get<std::string>() + " " + user["lastName"].get<std::string>());
  json saved = p.ok("cahier_vt_save", {{"id", book}, {"expectedRevision", created["revision"]}, {"cahier", worked}});
  // Reopened (its lift taken back), and a reserve raised, then given a photo.
  worked = saved["cahier"];
  for (auto& r : worked["reserves"])
    if (r["id"] == "res-1") r["lift"] = nullptr;
  worked["reserves"].push_back({{"id", earlier::kRaisedReserve},
                                {"number", 3},
                                {"identification", "Borne descellée"},
                                {"observations", ""},
                                {"lift", nullptr}});
  saved = p.ok("cahier_vt_save", {{"id", book}, {"expectedRevision", saved["revision"]}, {"cahier", worked}});
  const auto png_bytes = qv::base64_decode(kOnePixelPng);
  if (!png_bytes) stop("the photo's bytes");
  const std::string png(png_bytes->begin(), png_bytes->end());
  const json photo = p.ok("cahier_vt_photo_add", {{"cahierId", book},
                                                  {"reserveId", earlier::kRaisedReserve},
                                                  {"name", "borne.png"},
                                                  {"mime", "image/png"},
                                                  {"bytes", byte_array(png)}});
  worked = saved["cahier"];
  for (auto& r : worked["reserves"])
    if (r["id"] == earlier::kRaisedReserve)
      r["photos"] = json::array({{{"id", photo["id"]}, {"name", photo.value("name", "borne.png")}}});
  saved = p.ok("cahier_vt_save", {{"id", book}, {"expectedRevision", saved["revision"]}, {"cahier", worked}});
  made["book"] = book;
  made["photo"] = photo["id"];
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
    // The mission's entry on its fiche, as the book holds it.
    json mission_fiche;
    for (const auto& f : saved["cahier"]["fiches"])
      if (f["id"] == "f-unit") mission_fiche = f;
    p.ok("mission_saisie_save", {{"projectId", project},
                                 {"missionId", mission["id"]},
                                 {"cahierId", book},
                                 {"fiche", mission_fiche},
                                 {"reserves", json::array()}});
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

// The NS1 catalogue of the library's reference (its edition and PDF), imported, reviewed and published by the
// administrator, who is first given the right to validate.
void write_ns1_catalogue(Program& p, json& made) {
  const json admin = p.ok("current_user");
  p.ok("change_reference", {{"change",
                             {{"action", "grantValidation"},
                              {"id", nullptr},
                              {"revision", nullptr},
                              {"data", {{"userId", admin["id"]}, {"enabled", true}}}}}});
  // The edition holding the reference's PDF, wherever the library's snapshot places it.
  const json library = p.ok("reference_library");
  json edition, file, document;
  std::function<void(const json&)> look = [&](const json& v) {
    if (v.is_object()) {
      if (v.contains("files") && v["files"].is_array() && v.contains("id"))
        for (const auto& f : v["files"])
          if (f.is_object() && f.value("sha256", "") == made["referencePdf"]) {
            edition = v["id"];
            file = f["id"];
          }
      if (v.contains("editions") && v["editions"].is_array() && v.contains("id"))
        for (const auto& e : v["editions"])
          for (const auto& f : e.value("files", json::array()))
            if (f.is_object() && f.value("sha256", "") == made["referencePdf"]) document = v;
      for (const auto& [k, item] : v.items()) look(item);
    } else if (v.is_array()) {
      for (const auto& item : v) look(item);
    }
  };
  look(library);
  if (edition.is_null()) stop("the library's reference has no edition with its PDF: " + library.dump().substr(0, 600));

  const auto row = [](const char* key, const char* marker) {
    const json cells = json::array({"Éclisse isolée", std::string("NS1-") + marker, marker, "",
                                    std::string("C-") + key, "2", "0", "", "", "", "", "", ""});
    return json{{"key", key},
                {"page", 2},
                {"board", 2},
                {"box", nullptr},
                {"cells", cells},
                {"states", json::array({"value", "value", "value", "empty", "value", "value", "zero", "empty",
                                        "empty", "empty", "empty", "empty", "empty"})},
                {"raw", cells},
                {"marks", json::array()},
                {"anomalies", json::array()},
                {"kind", "material"},
                {"qualified", false},
                {"review_note", ""},
                {"family", "Éclissage"},
                {"identity", nullptr}};
  };
  json extraction = {{"rows", json::array({row("k1", "A1"), row("k2", "A2")})},
                     {"boards", json::array({json::array({1, 1, 0, 0, 0, 0, json::array()}),
                                             json::array({2, 2, 13, 2, 2, 0, json::array()})})},
                     {"expected", 2},
                     {"notes", "Couverture vérifiée"},
                     {"errors", json::array()},
                     {"extractor", "layout-3"}};
  const json policy = {{"organization", "SNCF Réseau"},
                       {"expires", ""},
                       {"external_forbidden", true},
                       {"provenance", "Achat"}};
  if (document.is_null()) stop("the library's reference has no document: " + library.dump().substr(0, 600));

  // Classified under a category of its own; cited by the ITE sheet and by a rule.
  const auto change = [&p](const char* action, const json& id, const json& revision, const json& data) {
    return p.ok("change_reference",
                {{"change", {{"action", action}, {"id", id}, {"revision", revision}, {"data", data}}}});
  };
  const json category = change("category", nullptr, nullptr, {{"name", "Voie"}, {"kind", "domain"}});
  change("classify", document["id"], document.value("revision", json(1)),
         {{"categories", json::array({category["id"]})}});
  change("usage", nullptr, nullptr,
         {{"editionId", edition}, {"sheetId", made["ite"]}, {"paragraph", "§ 4.2"}, {"purpose", "Réglage"}});
  change("ruleUsage", nullptr, nullptr,
         {{"editionId", edition}, {"ruleKey", "ite.longueur"}, {"engineVersion", "1"}, {"paragraph", "§ 4.3"}});
  // The sheet's next version, measured and approved, and its published document keep those citations.
  const json sheet = p.ok("get_ite_sheet", {{"id", made["ite"]}});
  const json next = p.ok("save_ite_sheet", {{"id", made["ite"]},
                                            {"revision", sheet["revision"]},
                                            {"inputs", verified_ite_inputs(made["project"])},
                                            {"snapshot", true}});
  made["iteDocument"] =
      p.ok("publish_ite_document", {{"sheetId", made["ite"]}, {"revision", next.value("revision", json())}});

  const std::string version = p.ok("ns1_change", {{"action", "import"},
                                                  {"data",
                                                   {{"token", kNs1ImportToken},
                                                    {"edition", edition},
                                                    {"file", file},
                                                    {"sha", made["referencePdf"]},
                                                    {"extraction", extraction},
                                                    {"policy", policy}}}})["id"];
  for (auto& r : extraction["rows"]) r["qualified"] = true;
  const json reviewed =
      p.ok("ns1_change",
           {{"action", "review"}, {"data", {{"id", version}, {"revision", 1}, {"extraction", extraction}}}});
  p.ok("ns1_change", {{"action", "publish"}, {"data", {{"id", version}, {"revision", reviewed.value("revision", 2)}}}});
  made["ns1Version"] = version;
}

// Sheets made and deleted: the marks their deletion leaves.
void write_deletions(Program& p, const json& made) {
  const std::string project = made["project"];
  const json battery = p.ok("battery_test_save",
                            {{"projectId", project},
                             {"expectedRevision", 0},
                             {"doc",
                              {{"date", "2026-03-04"},
                               {"enregistrements",
                                json::array({{{"points", json::array({json::array({0, 12.1, 3, 4})})}}})},
                               {"zNotes", "Batterie déposée"},
                               {"createdBy", "x"},
                               {"createdAt", "y"}}}});
  p.ok("battery_test_delete",
       {{"projectId", project}, {"id", battery["id"]}, {"expectedRevision", battery["revision"]}});
  const json sheet = p.ok("maintenance_save", {{"projectId", project},
                                               {"expectedRevision", 0},
                                               {"sheet",
                                                {{"typeId", "bsp"},
                                                 {"posteId", made["installation"]},
                                                 {"repere", "P 13"},
                                                 {"items", json::array()}}}});
  p.ok("maintenance_delete", {{"projectId", project}, {"id", sheet["id"]}, {"expectedRevision", sheet["revision"]}});

  // A book with a reserve and its photo, erased for good.
  const json created =
      p.ok("cahier_vt_create", {{"projectId", project}, {"cahier", qv::test::blank_vt_book("13", "A")}});
  json book = created["cahier"];
  book["reserves"] = json::array({{{"id", "res-9"},
                                   {"number", 1},
                                   {"identification", "Repère effacé"},
                                   {"observations", ""},
                                   {"lift", nullptr}}});
  p.ok("cahier_vt_save", {{"id", created["id"]}, {"expectedRevision", created["revision"]}, {"cahier", book}});
  const auto png = qv::base64_decode(kOnePixelPng);
  p.ok("cahier_vt_photo_add", {{"cahierId", created["id"]},
                               {"reserveId", "res-9"},
                               {"name", "repere.png"},
                               {"mime", "image/png"},
                               {"bytes", byte_array(std::string(png->begin(), png->end()))}});
  p.ok("cahier_vt_purge", {{"id", created["id"]}, {"confirmation", "13-A"}});

  // A project deleted, confirmed by its number.
  const std::string gone = p.ok("save_project", {{"input",
                                                  {{"name", "Poste 15"},
                                                   {"number", "N-15"},
                                                   {"status", "active"},
                                                   {"details", json::object()}}}});
  json revision = 1;
  for (const auto& listed : p.ok("list_projects"))
    if (listed["id"] == gone) revision = listed.value("revision", json(1));
  p.ok("delete_project", {{"id", gone}, {"revision", revision}, {"confirmation", "N-15"}});
}

// What the technician's account writes in the administrator's project.
void write_second_account_work(Program& p, json& made) {
  const std::string project = made["project"];
  const json rows = p.ok("ns1_read", {{"action", "search"}, {"data", {{"query", "Éclisse"}}}});
  if (!rows.is_array() || rows.empty()) stop("the published catalogue has no row: " + rows.dump().substr(0, 300));
  const json line = {{"row_id", rows[0]["id"]},        {"installation_id", nullptr}, {"quantity", 3},
                     {"destination", "Poste 12"},      {"note", ""},                 {"supply_reference", ""},
                     {"supply_source", ""}};
  const auto request = [&](const char* reference) {
    return json{{"id", ""},
                {"revision", 0},
                {"reference", reference},
                {"project_id", nullptr},
                {"company_id", nullptr},
                {"project", earlier::kProjectName},
                {"company", earlier::kCompanyName},
                {"author", "Léa Petit"},
                {"post", "PRS Nord"},
                {"recipient", "Magasin"},
                {"delivery", "Quai 3"},
                {"comment", ""},
                {"organization", "SNCF Réseau"},
                {"usage_context", ""},
                {"lines", json::array({line})},
                {"columns", json::array({0, 1, 2, 3, 4, 5, 6})},
                {"landscape", false}};
  };
  made["ns1Request"] = p.ok("ns1_change", {{"action", "save_request"}, {"data", request("DM-2026-01")}})["id"];
  // A second request, withdrawn; the first exported (the export is kept before the save dialog, which no
  // desktop of the maker answers).
  const std::string withdrawn = p.ok("ns1_change", {{"action", "save_request"}, {"data", request("DM-2026-02")}})["id"];
  p.ok("ns1_change", {{"action", "delete_request"}, {"data", {{"id", withdrawn}}}});
  const json exported = p.call("ns1_export", {{"id", made["ns1Request"]}, {"draft", false}, {"archive", nullptr}});
  if (!exported.contains("ok") && !exported.contains("error")) stop("ns1_export: " + exported.dump());
  made["secondAccountSheet"] = p.ok("work_sheet_save", {{"projectId", project},
                                                        {"expectedRevision", 0},
                                                        {"doc",
                                                         {{"docType", "fiche"},
                                                          {"date", "2026-03-03"},
                                                          {"lignes", json::array({"Contrôle du PN 4"})}}}})["id"];
  p.ok("planning_seen", {{"projectId", project}});
}

// The documentary server's settings the maker gives the program (its loopback address and test key): not
// part of the files the build wrote.
constexpr std::string_view kPeerSettingsFile = "peer-settings.json";

// Now, as the documentary server writes its catalogue's time.
std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// A procedure of the library pinned, its source PDF read, and a session of it on the project, its first step done.
void write_procedure_session(Program& p, json& made) {
  p.ok("procedure_sync");
  p.ok("procedure_pin", {{"revisionId", "rev-1"}, {"pinned", true}});
  p.ok("procedure_source", {{"revisionId", "rev-1"}});
  const json started = p.ok("procedure_session_start", {{"projectId", made["project"]},
                                                        {"revisionId", "rev-1"},
                                                        {"equipment", "CdV 12"},
                                                        {"location", "Voie 2"}});
  json session = started["session"];
  session["results"]["b-step"] = {{"status", "done"}, {"value", nullptr}, {"unit", nullptr}, {"observation", ""},
                                  {"branch", nullptr}};
  p.ok("procedure_session_save", {{"id", started["id"]}, {"expectedRevision", started.value("revision", 1)},
                                  {"session", session}});
  made["procedureSession"] = started["id"];
}

// The data folder as the program left it, without its log.
void keep_data_folder(const fs::path& data, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out.parent_path());
  fs::copy(data, out, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(out / "logs");
}

void make_local(const std::string& program, const fs::path& work, const fs::path& out, std::int64_t made_at) {
  const fs::path home = work / "local";
  Program p(program, home, {"ipc", "--legacy-migration"});
  p.ok("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
  p.ok("create_user",
       {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}});
  json made = write_every_family(p, work / "files", false);
  made.erase("bookSaved");
  write_ns1_catalogue(p, made);
  write_deletions(p, made);
  if (const int rc = p.finish(); rc != 0) stop("the local session ended with " + std::to_string(rc));
  {
    // The second account's work: a material request on the catalogue, a sheet and the plan's marks read.
    Program lea(program, home, {"ipc", "--legacy-migration"});
    lea.ok("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}});
    write_second_account_work(lea, made);
    if (const int rc = lea.finish(); rc != 0) stop("the second account's session ended with " + std::to_string(rc));
  }
  const fs::path data = home / "data" / std::string(qv::startup::kIdentifier);
  keep_data_folder(data, out / "local");
  made["madeAt"] = made_at;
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

void make_central(const std::string& program, const fs::path& work, const fs::path& out, std::int64_t made_at) {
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
  // A procedure's source PDF is kept under the references' right.
  identity.library_rights["references"] = true;

  // The documentary server's procedure library: one published procedure, its catalogue checked now.
  qv::fakes::ProcedureServer procedures;
  auto document = procedure_docs::valid_document("proc-1", "rev-1");
  const std::string source_pdf = earlier::small_pdf(12);
  document.source->sha256 = qv::sha256_hex(source_pdf);
  procedures.add_source(source_pdf);
  const json procedure = procedures.publish(document);
  procedures.set_manifest(qv::fakes::ProcedureServer::manifest(utc_now_text(), json::array({procedure})));

  const fs::path home = work / "central";
  const fs::path data = home / "data" / std::string(qv::startup::kIdentifier);
  write_file(data / "central-settings.json", identity.settings().dump());
  write_file(data / std::string(kPeerSettingsFile), json{{"documentaryBase", procedures.url()},
                                                         {"allowLoopbackHttp", true},
                                                         {"catalogKey", procedures.key().public_pem()}}
                                                        .dump());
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
    write_procedure_session(p, made);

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
  fs::remove(out / "central" / std::string(kPeerSettingsFile));
  write_file(out / "central" / "vault.json", json{{"service", service}, {"entries", entries}}.dump(2) + "\n");
  made["madeAt"] = made_at;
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
  // The clock the earlier build ran on: the loopback platform's access pages and permits are issued from it,
  // and the tests open the files on a clock set from it.
  const std::int64_t made_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  try {
    make_local(program, work, out, made_at);
    make_central(program, work, out, made_at);
  } catch (const std::exception& e) {
    std::cerr << "qv_earlier_files_maker: " << e.what() << "\n";
    return 1;
  }
  fs::remove_all(work);
  return 0;
}
