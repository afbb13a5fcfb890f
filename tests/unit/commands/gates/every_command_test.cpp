// Checks every command must make, held against every command through the router, as the fronts call
// them: a project the session may not reach is refused by every command that reads or changes one of
// its records, and nothing is written while writes are paused. A command added later without a row
// here fails the completeness check, so its gates get tested too.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "commands/fiches_anomalie/register_workbook.hpp"
#include "database/sql/connection.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "router/router.hpp"
#include "reference_protocol/procedure/session.hpp"
#include "support/fail_after_commit.hpp"
#include "support/ipc_in_process.hpp"
#include "support/procedure_documents.hpp"

namespace unit_commands_gates_every_command {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Serves in two forms: `SetUp` writes it to disk for the commands that take a path, and
// `project_calls` turns it into a byte array for those that take the content.
const std::string kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
const json kPng = json::array({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});
// One fixed time for the mission and the procedure session, used both inside their documents and
// in the `updated_at` given to the mission row, so document and row agree.
const std::string kAt = "2026-03-01T10:00:00+00:00";

// The fixture VT book without work recorded.
json vt_book() {
  // QV_FIXTURES_DIR is a macro set by the build, so the book is found whatever directory the test
  // runs from.
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream text;
  text << in.rdbuf();
  json b = json::parse(text.str());
  // What was recorded is emptied but the structure stays: the sheets, their installations and
  // their rows are kept, while reserves, records and cells become empty containers of the same
  // JSON type.
  b["reserves"] = json::array();
  for (auto& f : b["fiches"]) {
    f["records"] = json::object();
    // Indexing a missing key on a mutable json object inserts it as null, so the check keeps
    // sheets without installations from gaining that key.
    if (f.contains("installations"))
      for (auto& row : f["installations"]) row["cells"] = json::object();
  }
  // The trash and purge rows of `project_calls` confirm with "12-A", which is this number and this
  // index joined by a dash. Change one and the other has to follow.
  b["header"]["number"] = "12";
  b["header"]["indice"] = "A";
  return b;
}

// One record of each kind in a project, made through the commands (or, for missions, written as a
// synchronised row), and the ids the commands take.
struct ProjectRecords {
  std::string project;
  std::string poste;
  std::string book;
  // Taken from the answer to the save that adds the reserve, not assumed, and sent as the expected
  // revision by the rows that save, trash or restore the book.
  std::int64_t book_revision = 0;
  std::string photo;
  std::string fa;
  std::string maintenance;
  std::string cable;
  std::string battery;
  std::string safety;
  std::string event;
  std::string feature;
  std::string document;
  std::string version;
  // The hash of the document's first version; `management_file` and `management_download` ask for
  // the content by it, together with the project.
  std::string file_hash;
  // The document as the import answered it, so that `management_save` can send it back unchanged
  // and valid.
  json document_record;
  std::string mission;
  std::string ite;
  std::string procedure_session;
  // The session as JSON before any SQL quoting, sent back as it is by `procedure_session_save`.
  json procedure_session_record;
};

// Fixture shared by the sweeps below. Each starts with `make_project`, which creates real records,
// builds argument rows from their ids with `project_calls` and `other_calls`, then walks the
// router's own command table and looks up a row by name. GoogleTest builds a new fixture for each
// test, so a withdrawn project, a pause or a changed login does not reach the next one.
class EveryCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ipc.ready());
    ok("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
    // Read from the table because the id is generated; the mission and procedure session documents
    // name this user as assignee and creator.
    admin_id = sql_text("SELECT id FROM users WHERE username='admin'");
    files = ipc.home() / "files";
    fs::create_directories(files);
    pdf_path = files / "note.pdf";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command opens it. Binary mode keeps the line ends as they are on Windows too.
    std::ofstream(pdf_path, std::ios::binary) << kPdf;
    register_path = files / "suivi.xlsx";
    // Both rows have 27 cells and set only the first two. The program's own writer produces the
    // file, so `fa_import_excel` is given a workbook in the layout that writer makes.
    qv::commands::fiches_anomalie::RegisterRow header(27), row(27);
    header[0] = "N° FA";
    header[1] = "Statut";
    row[0] = "7";
    row[1] = "A envoyer";
    const auto workbook = qv::commands::fiches_anomalie::write_fa_register_xlsx({header, row});
    ASSERT_TRUE(workbook);
    std::ofstream(register_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(workbook->data()), static_cast<std::streamsize>(workbook->size()));
  }

  // Gives back the raw outcome without judging it, for the sweeps where a refusal is the expected
  // answer. `ok` is the one for calls that must succeed.
  qv::router::Outcome call(const std::string& name, const json& args) {
    return qv::router::call_blocking(ipc.app, name, args);
  }
  // A failure is recorded but does not stop the test here: the caller gets a null json, and an
  // `.at()` on it throws, so a setup step that failed is not followed by calls with empty ids.
  json ok(const std::string& name, const json& args) {
    auto r = call(name, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : qv::router::failure_json(r.error()));
    return r ? json::parse(*r) : json();
  }

  // The store's lock is held only while the connection is looked up, not while the caller uses it,
  // so use the reference between commands and never beside one.
  qv::database::Connection& conn() {
    auto lock = ipc.app.state->store.lock();
    EXPECT_TRUE(lock);
    return *(*lock)->connection;
  }
  // A fatal assertion returns from this function only; the calling function goes on after the
  // failure is recorded.
  void sql(const std::string& text) { ASSERT_TRUE(conn().execute_batch(text)) << text; }
  std::string sql_text(const std::string& text) {
    auto v = conn().query_row<std::string>(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : std::string();
  }

  // Fills one project with a record of each kind. Commands that take only a record's id can reach
  // the project through that record alone, so these records have to exist for their rows to mean
  // anything. The order matters: the poste comes before the sheet and the cable that name it, and
  // the book before its photo and the mission that targets it.
  ProjectRecords make_project(const std::string& name) {
    ProjectRecords p;
    p.project = ok("save_project", {{"input", {{"name", name}, {"number", "N-" + name}, {"status", "active"},
                                               {"details", json::object()}}}})
                    .get<std::string>();
    // The counter goes up here, once per project, and is read again below for the mission and
    // session ids. The first project's poste therefore ends in 1, as do its mission and session,
    // and the second project's in 2.
    p.poste = "44444444-4444-4444-8444-44444444444" + std::to_string(++projects_made);
    // Plain SQL gives the poste an id known in advance. The site's id is the same text with an "s"
    // in front, and the installation row points to it.
    sql("INSERT INTO sites VALUES('s" + p.poste + "','" + p.project + "','{}',1,'t','t');"
        "INSERT INTO installations VALUES('" + p.poste + "','" + p.project + "','s" + p.poste +
        "','{\"name\":\"PN 4\"}',1,'t','t')");
    const json book = ok("cahier_vt_create", {{"projectId", p.project}, {"cahier", vt_book()}});
    p.book = book.at("id");
    // Starts from the book as the command stored it rather than from `vt_book()`, so whatever the
    // creation filled in is kept by the save.
    json edited = book.at("cahier");
    // The photo added below hangs on a reserve, and `vt_book()` has none, so "res-1" must be saved
    // in the book first.
    edited["reserves"] = json::array({{{"id", "res-1"}, {"number", 1}, {"identification", "Câble abîmé"},
                                       {"observations", ""}, {"lift", nullptr}}});
    // A book just created stands at revision 1, hence the expected revision; the answer carries
    // the new one.
    p.book_revision = ok("cahier_vt_save", {{"id", p.book}, {"expectedRevision", 1}, {"cahier", edited}})
                          .at("revision")
                          .get<std::int64_t>();
    p.photo = ok("cahier_vt_photo_add", {{"cahierId", p.book}, {"reserveId", "res-1"}, {"name", "vue.png"},
                                         {"mime", "image/png"}, {"bytes", kPng}})
                  .at("id");
    // Expected revision 0 without an id asks for a creation. The records made this way then stand
    // at revision 1, which is what the editing rows of `project_calls` expect.
    p.fa = ok("fa_save", {{"projectId", p.project}, {"expectedRevision", 0}, {"fa", fa_doc()}}).at("id");
    p.maintenance = ok("maintenance_save", {{"projectId", p.project}, {"expectedRevision", 0}, {"sheet", sheet(p)}})
                        .at("id");
    p.cable = ok("cable_save", {{"projectId", p.project}, {"expectedRevision", 0}, {"cable", cable(p)}}).at("id");
    p.battery = ok("battery_test_save", {{"projectId", p.project}, {"expectedRevision", 0}, {"doc", battery_doc()}})
                    .at("id");
    p.safety = ok("safety_save", {{"projectId", p.project}, {"expectedRevision", 0}, {"doc", safety_doc()}}).at("id");
    p.event = ok("planning_save", {{"projectId", p.project}, {"expectedRevision", 0}, {"event", event()}}).at("id");
    p.feature = ok("map_feature_save", {{"projectId", p.project}, {"expectedRevision", 0}, {"event", zone()}}).at("id");
    // Imports the file from disk and keeps three things from the answer: the document's id, the
    // whole document, and the id and hash of its first version. The reading rows need the last
    // two, as they address a version or its content and not the document.
    const json doc = ok("management_import", {{"projectId", p.project}, {"sectionCode", "105.02"},
                                              {"path", pdf_path.string()}});
    p.document = doc.at("id");
    p.document_record = doc.at("document");
    p.version = doc.at("document").at("versions").at(0).at("id");
    p.file_hash = doc.at("document").at("versions").at(0).at("hash");
    p.mission = "7c9e6679-7425-40de-944b-e07fc1f90ae" + std::to_string(projects_made);
    // The document goes between the SQL quotes as it is, which holds only while `mission_doc`
    // contains no apostrophe; the session text below has its own doubled.
    sql("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('" + p.mission + "','" + p.project +
        "','" + mission_doc(p).dump() + "',NULL,'" + kAt + "')");
    // Saved with the snapshot flag on, whereas the save row of `project_calls` has it off. The row
    // for `delete_ite_version` names version 1 of this sheet.
    p.ite = ok("save_ite_sheet", {{"inputs", ite_inputs(p.project)}, {"snapshot", true}}).at("id");
    // A procedure session in progress, written as a synchronised row: starting one needs a cached catalogue.
    qv::reference_protocol::procedure::ProcedureSession session;
    // A complete document from the test support, with the remaining fields set by hand, then
    // serialised by the protocol's own function so that the stored text has the form the program
    // writes.
    session.document = procedure_docs::valid_document();
    session.state = "draft";
    session.equipment = "PN 4";
    session.location = "Voie 1";
    session.created_at = session.updated_at = kAt;
    session.creator = admin_id;
    std::string text = qv::reference_protocol::procedure::procedure_session_to_json(session);
    // Parsed before the apostrophes are doubled below. Done after, the record sent back by
    // `procedure_session_save` would carry the doubled ones as part of its text.
    p.procedure_session_record = json::parse(text);
    // Doubles each apostrophe for the SQL literal. After the insertion the pair fills `at` and `at
    // + 1`, so the search resumes at `at + 2`: "l'eau" has one at 1, becomes "l''eau", and the
    // search goes on from 3. Resuming any earlier would find the same quote again and never end.
    for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2))
      text.insert(at, 1, '\'');
    p.procedure_session = "0e000000-0000-4000-8000-00000000010" + std::to_string(projects_made);
    sql("INSERT INTO procedure_sessions VALUES('" + p.procedure_session + "','" + p.project + "',1,'" + text + "','" +
        kAt + "')");
    return p;
  }

  // The project's id is one of the inputs. `save_ite_sheet` receives no separate `projectId`, so
  // its access check has to take the project from in here.
  static json ite_inputs(const std::string& project) {
    return {{"projectId", project},       {"line", "Ligne 1"},          {"post", "Poste A"},
            {"zone", "CdV 12"},           {"electrification", "1,5KV"}, {"mounting", "Ligne"},
            {"technology", "Birail"},     {"frequency", "F2"},          {"termination", "CIT 1400CT1"},
            {"betType", "N.S1-BET-24-CC-4F"}, {"length", "40"},         {"resistanceEmission", "3"},
            {"resistanceReception", "10"}, {"measured_uvePlus", "60"},  {"shunt", "Fait"}};
  }
  // Used by the `work_sheet_save` row alone: `make_project` stores no work sheet, and the delete
  // row names an id that matches nothing.
  static json work_sheet_doc() {
    return {{"docType", "fiche"}, {"date", "2025-03-14"}, {"lignes", json::array({"a", "b"})}};
  }
  // Serves the creation in `make_project`, the editing row and the creation under the failing
  // disk. Number 0 is what a sheet not yet numbered is sent with here.
  static json fa_doc() {
    return {{"number", 0},         {"status", "a_envoyer"}, {"origin", "VT"},     {"poste", "PRS 12"},
            {"subject", "Relais"}, {"blocking", true},      {"createdBy", "x"}, {"createdAt", "y"}};
  }
  // The poste must be the one of the same project, so `p.poste` has to be set before this is
  // called.
  static json sheet(const ProjectRecords& p) {
    return {{"typeId", "bsp"}, {"posteId", p.poste}, {"repere", "P 12"}, {"items", json::array()}};
  }
  static json cable(const ProjectRecords& p) {
    return {{"name", "C 1"}, {"posteId", p.poste}, {"state", "neuf"}, {"lengthM", 500}};
  }
  // A point is an array of four numbers read by position, not an object with named fields.
  static json battery_doc() {
    return {{"date", "2025-03-14"},
            {"enregistrements", json::array({{{"points", json::array({json::array({0, 12.5, 3, 4})})}}})}};
  }
  static json safety_doc() {
    return {{"kind", "briefing"}, {"date", "2025-03-14"}, {"participants", json::array({"A", "B"})}};
  }
  static json event() {
    return {{"kind", "essai"}, {"title", "Essai"}, {"start", "2026-06-01"}, {"end", "2026-06-02"}, {"allDay", true},
            {"createdBy", "x"}, {"createdAt", "x"}, {"assignees", json::array()}};
  }
  // Three corners, the first not repeated at the end. `map_feature_save` takes it under the
  // argument name `event`, as `planning_save` does with its own document.
  static json zone() {
    return {{"kind", "zone"},
            {"title", "Zone"},
            {"coordinates", json::array({json::array({2.0, 48.0}), json::array({2.1, 48.0}), json::array({2.1, 48.1})})},
            {"createdBy", "x"},
            {"createdAt", "2000-01-01T00:00:00Z"}};
  }
  // Not static, unlike the other documents, because it names the administrator created in `SetUp`.
  // Its target is the sheet "f-unit" of the project's book, the same one that the
  // `mission_saisie_save` row fills in, so the two must change together.
  json mission_doc(const ProjectRecords& p) const {
    return {{"number", 1},
            {"assignee", admin_id},
            {"assigneeName", "Alice MARTIN"},
            {"targets", json::array({{{"cahierId", p.book}, {"fiche", "f-unit"}}})},
            {"state", "attribuee"},
            {"createdBy", admin_id},
            {"createdByName", "Alice MARTIN"},
            {"createdAt", kAt},
            {"updatedAt", kAt}};
  }

  // The arguments of every command that reaches a project's records, aimed at `p`.
  std::map<std::string, json> project_calls(const ProjectRecords& p) const {
    // The keys must be the router's command names, as the sweeps look rows up by them. Records
    // saved once are addressed at revision 1 and the book at the revision its save answered. Some
    // rows name a record that was never made, such as the one for `work_sheet_delete`; the same
    // refusal is expected of them, so access has to be decided before the record is found missing.
    const std::string& P = p.project;
    json pdf = json::array();
    // Bytes travel as JSON numbers from 0 to 255. Where `char` is signed, a byte of 128 or more
    // would come out negative without the cast; '%' becomes 37 either way.
    for (char c : kPdf) pdf.push_back(static_cast<unsigned char>(c));
    // A char literal is an integer to the json library, so 'P' is stored as the number 80 and the
    // array holds numbers throughout. The commands that save a workbook get this;
    // `fa_import_excel` gets the real file from `SetUp`.
    const json xlsx = json::array({'P', 'K', 3, 4, 0, 0});
    const json pdfs = json::array({{{"name", "a.pdf"}, {"bytes", pdf}}});
    const json workbooks = json::array({{{"name", "a.xlsx"}, {"bytes", xlsx}}});
    return {
        {"project_delete_summary", {{"id", P}}},
        {"map_feature_save", {{"projectId", P}, {"id", p.feature}, {"expectedRevision", 1}, {"event", zone()}}},
        {"map_features_list", {{"projectId", P}}},
        {"project_knowledge_records", {{"projectId", P}, {"action", "prepare"}}},
        {"save_project", {{"input", {{"id", P}, {"revision", 1}, {"name", "Renommé"}, {"number", "N-9"},
                                     {"status", "active"}, {"details", json::object()}}}}},
        {"save_project_record", {{"input", {{"projectId", P}, {"kind", "site"}, {"fields", {{"name", "Gare"}}}}}}},
        {"list_project_records", {{"projectId", P}}},
        {"maintenance_delete", {{"projectId", P}, {"id", p.maintenance}, {"expectedRevision", 1}}},
        {"maintenance_history", {{"projectId", P}, {"id", p.maintenance}}},
        {"maintenance_list", {{"projectId", P}}},
        {"maintenance_save", {{"projectId", P}, {"id", p.maintenance}, {"expectedRevision", 1}, {"sheet", sheet(p)}}},
        {"maintenance_settings_save", {{"projectId", P}, {"settings", json::object()}}},
        {"maintenance_export_pdfs", {{"projectId", P}, {"files", pdfs}}},
        {"maintenance_save_pdf", {{"projectId", P}, {"pdf", pdf}, {"fileName", "a.pdf"}}},
        {"maintenance_save_xlsx", {{"projectId", P}, {"files", workbooks}}},
        {"cahier_vt_act", {{"id", p.book}, {"action", {{"type", "withdraw"}, {"data", {{"statement", "0e000000-0000-4000-8000-000000000001"}, {"reason", "x"}}}}}}},
        {"cahier_vt_collaboration", {{"id", p.book}}},
        {"cahier_vt_create", {{"projectId", P}, {"cahier", vt_book()}}},
        {"cahier_vt_history", {{"id", p.book}}},
        {"cahier_vt_new_edition", {{"id", p.book}}},
        {"cahier_vt_photo", {{"id", p.photo}}},
        {"cahier_vt_photo_add", {{"cahierId", p.book}, {"reserveId", "res-1"}, {"name", "vue.png"},
                                 {"mime", "image/png"}, {"bytes", kPng}}},
        {"cahier_vt_purge_summary", {{"id", p.book}}},
        {"cahier_vt_restore", {{"id", p.book}, {"expectedRevision", p.book_revision}}},
        {"cahier_vt_save", {{"id", p.book}, {"expectedRevision", p.book_revision}, {"cahier", vt_book()}}},
        {"cahier_vt_trash", {{"id", p.book}, {"expectedRevision", p.book_revision}, {"confirmation", "12-A"}}},
        {"cahier_vt_list", {{"projectId", P}}},
        {"cahier_vt_ocr", {{"projectId", P}, {"kind", "label"}, {"image", {{"name", "a.png"}, {"mime", "image/png"}, {"bytes", kPng}}}}},
        {"cahier_vt_presence", {{"id", p.book}, {"reserve", false}}},
        {"cahier_vt_purge", {{"id", p.book}, {"confirmation", "12-A"}}},
        {"cahier_vt_save_excel", {{"cahierId", p.book}, {"bytes", xlsx}, {"fileName", "a.xlsx"}}},
        {"cahier_vt_save_pdf", {{"cahierId", p.book}, {"bytes", pdf}, {"fileName", "a.pdf"}}},
        {"fa_import_excel", {{"projectId", P}, {"path", register_path.string()}}},
        {"fa_mail_batch", {{"projectId", P}, {"files", pdfs}, {"subject", "s"}, {"body", "b"}}},
        {"fa_mail_draft", {{"id", p.fa}, {"pdf", pdf}, {"fileName", "a.pdf"}}},
        {"fa_save", {{"projectId", P}, {"id", p.fa}, {"expectedRevision", 1}, {"fa", fa_doc()}}},
        {"fa_settings_save", {{"projectId", P}, {"recipients", "a@b.fr"}, {"orderNumber", "1"}}},
        {"fa_export_excel", {{"projectId", P}}},
        {"fa_list", {{"projectId", P}}},
        {"fa_save_pdf", {{"id", p.fa}, {"pdf", pdf}, {"fileName", "a.pdf"}}},
        {"cable_delete", {{"projectId", P}, {"id", p.cable}, {"expectedRevision", 1}}},
        {"cable_history", {{"projectId", P}, {"id", p.cable}}},
        {"cable_list", {{"projectId", P}}},
        {"cable_save", {{"projectId", P}, {"id", p.cable}, {"expectedRevision", 1}, {"cable", cable(p)}}},
        {"cable_settings_save", {{"projectId", P}, {"settings", json::object()}}},
        {"cable_export_pdfs", {{"projectId", P}, {"files", pdfs}}},
        {"cable_save_pdf", {{"projectId", P}, {"pdf", pdf}, {"fileName", "a.pdf"}}},
        {"battery_test_delete", {{"projectId", P}, {"id", p.battery}, {"expectedRevision", 1}}},
        {"battery_test_list", {{"projectId", P}}},
        {"battery_test_save", {{"projectId", P}, {"id", p.battery}, {"expectedRevision", 1}, {"doc", battery_doc()}}},
        {"battery_test_save_file", {{"projectId", P}, {"bytes", pdf}, {"fileNameHint", "a"}}},
        {"safety_delete", {{"projectId", P}, {"id", p.safety}, {"expectedRevision", 1}}},
        {"safety_list", {{"projectId", P}}},
        {"safety_save", {{"projectId", P}, {"id", p.safety}, {"expectedRevision", 1}, {"doc", safety_doc()}}},
        {"safety_save_pdf", {{"projectId", P}, {"pdf", pdf}, {"fileName", "a.pdf"}}},
        {"mission_acknowledge", {{"projectId", P}, {"id", p.mission}}},
        {"mission_discard", {{"projectId", P}, {"id", p.mission}}},
        {"mission_list", {{"projectId", P}}},
        {"mission_saisie_save", {{"projectId", P}, {"missionId", p.mission}, {"cahierId", p.book},
                                 {"fiche", {{"id", "f-unit"}, {"kind", "vt"}}}, {"reserves", json::array()}}},
        {"mission_save", {{"projectId", P}, {"id", p.mission}, {"mission", mission_doc(p)}}},
        {"mission_transmit", {{"projectId", P}, {"id", p.mission}, {"motif", ""}}},
        {"planning_save", {{"projectId", P}, {"id", p.event}, {"expectedRevision", 1}, {"event", event()}}},
        {"planning_seen", {{"projectId", P}}},
        {"planning_list", {{"projectId", P}}},
        {"planning_save_file", {{"projectId", P}, {"bytes", pdf}, {"fileName", "a.pdf"}}},
        {"management_delete", {{"id", p.document}, {"expectedRevision", 1}}},
        {"management_file", {{"projectId", P}, {"hash", p.file_hash}}},
        {"management_import", {{"projectId", P}, {"sectionCode", "105.02"}, {"path", pdf_path.string()}}},
        {"management_save", {{"id", p.document}, {"expectedRevision", 1}, {"document", p.document_record}}},
        {"management_search", {{"projectId", P}, {"query", "note"}}},
        {"project_knowledge_documents", {{"projectId", P}, {"action", "inventory"}}},
        {"management_download", {{"projectId", P}, {"hash", p.file_hash}, {"fileName", "a.pdf"}}},
        {"management_list", {{"projectId", P}}},
        {"management_ocr", {{"id", p.document}, {"versionId", p.version}}},
        {"management_collection", {{"id", p.document}, {"versionId", p.version}}},
        {"geo_cache", {{"projectId", P}, {"key", "k"}}},
        {"geo_delete", {{"projectId", P}, {"id", p.document}, {"expectedRevision", 1}, {"expectedName", "x"},
                        {"operationId", "6f1c2d3e-4a5b-4c6d-8e7f-8091a2b3c4d5"}}},
        {"geo_document_ocr", {{"projectId", P}, {"documentId", p.document}, {"versionId", p.version}}},
        {"geo_export", {{"projectId", P}, {"path", (files / "plan.pdf").string()}, {"bytes", pdf}}},
        {"geo_import", {{"projectId", P}, {"path", pdf_path.string()}}},
        {"geo_import_document", {{"projectId", P}, {"documentId", p.document}, {"versionId", p.version}}},
        {"geo_index", {{"projectId", P}, {"id", p.document}}},
        {"geo_source", {{"projectId", P}, {"id", p.document}}},
        {"geo_xlsx", {{"projectId", P}, {"id", p.document}}},
        {"project_knowledge_geo", {{"projectId", P}, {"action", "search"}, {"query", "poste"}}},
        {"geo_list", {{"projectId", P}}},
        {"geo_local_ocr", {{"projectId", P}, {"id", p.document}, {"expectedSha", std::string(64, 'a')}, {"page", 1}}},
        {"geo_reference", {{"projectId", P}, {"id", p.document}}},
        {"geo_save", {{"plan", {{"schema", 1}, {"id", "p1"}, {"projectId", P}, {"name", "Situation nord"}, {"shared", false},
                                {"revision", 0}, {"objects", json::array()}, {"sources", json::array()},
                                {"centre", "libre"}}},
                      {"operationId", "6f1c2d3e-4a5b-4c6d-8e7f-8091a2b3c4d5"}}},
        {"attach_ite_sheet", {{"id", p.ite}, {"revision", 1}, {"projectId", P}}},
        {"delete_ite_sheet", {{"projectId", P}, {"id", p.ite}, {"revision", 1}}},
        {"delete_ite_version", {{"projectId", P}, {"id", p.ite}, {"version", 1}}},
        {"export_ite", {{"projectId", P}, {"scope", "project"}, {"format", "xlsx"}, {"inputs", ite_inputs(P)}}},
        {"get_ite_sheet", {{"id", p.ite}}},
        {"ite_versions", {{"id", p.ite}}},
        {"list_ite_documents", {{"projectId", P}}},
        {"list_ite_sheets", {{"projectId", P}}},
        {"reset_ite_project", {{"projectId", P}}},
        {"save_ite_sheet", {{"inputs", ite_inputs(P)}, {"snapshot", false}}},
        {"set_ite_completed", {{"id", p.ite}, {"revision", 1}, {"completed", false}}},
        {"work_sheet_delete",
         {{"projectId", P}, {"id", "0e000000-0000-4000-8000-000000000002"}, {"expectedRevision", 1}}},
        {"work_sheet_list", {{"projectId", P}}},
        {"work_sheet_save", {{"projectId", P}, {"expectedRevision", 0}, {"doc", work_sheet_doc()}}},
        {"work_sheet_save_file", {{"projectId", P}, {"bytes", pdf}, {"fileNameHint", "a"}}},
        {"work_sheet_scan_file", {{"projectId", P}, {"sourceId", "22222222-2222-4222-8222-222222222222"}}},
        {"work_sheet_scan_import", {{"projectId", P}, {"name", "a.pdf"}, {"bytes", pdf}}},
        {"procedure_sessions", {{"projectId", P}}},
        {"procedure_session_save", {{"id", p.procedure_session}, {"expectedRevision", 1},
                                    {"session", p.procedure_session_record}}},
        {"procedure_session_start",
         {{"projectId", P}, {"revisionId", "r-1"}, {"equipment", "PN 4"}, {"location", "Voie 1"}}},
        {"project_knowledge_access", {{"projectId", P}}},
        {"project_knowledge_prepare", {{"projectId", P}}},
        {"project_knowledge_search", {{"projectId", P}, {"query", "poste"}}},
        {"project_knowledge_remote", {{"projectId", P}, {"action", "search"}, {"query", "poste"}}},
        {"project_models", {{"projectId", P}, {"action", "status"}}},
        {"project_models_sync", {{"projectId", P}}},
        {"cloud_recovery_begin", {{"projectId", P}, {"kind", "geo"}}},
        {"cloud_recovery_delete", {{"projectId", P}, {"kind", "geo"}, {"ids", json::array()}}},
        {"cloud_recovery_list", {{"projectId", P}, {"kind", "geo"}}},
        {"project_team", {{"projectId", P}}},
        {"project_team_cancel", {{"projectId", P}, {"id", "0e000000-0000-4000-8000-000000000003"}}},
        {"project_team_candidates", {{"projectId", P}, {"query", "Mar"}}},
        {"project_team_request", {{"projectId", P}, {"email", "lea@exemple.fr"}}},
        {"delete_project", {{"id", P}, {"revision", 1}, {"confirmation", "N-9"}}},
        {"mission_purge", {{"id", p.mission}}},
    };
  }

  // The arguments of the commands that take the local state without naming a project.
  std::map<std::string, json> other_calls() const {
    // `cable_review` takes a cable as eleven values in a fixed order, where `cable_save` takes
    // named fields. The last one is the state, "neuf", as in `cable()`; the others are left empty
    // or null.
    const json cable_sheet = json::array({"", "", "", "", "", "", nullptr, nullptr, "", nullptr, "neuf"});
    return {
        {"audit_history", json::object()},
        {"bootstrap", json::object()},
        {"cable_review", {{"cable", cable_sheet}}},
        {"cable_type_delete", {{"id", "type-1"}}},
        {"cable_type_save", {{"cableType", {{"name", "L 4"}, {"kind", "paire"}, {"count", 4}}}}},
        {"change_password", {{"currentPassword", "un mot de passe solide"}, {"newPassword", "un autre mot de passe"}}},
        {"change_reference", {{"change", {{"action", "document"}, {"data", {{"number", "IN 1"}, {"title", "Notice"}}}}}}},
        {"company_logo", {{"hash", std::string(64, 'a')}}},
        {"create_admin", {{"input", json::array({"Bob", "Martin", "bob", "un mot de passe solide"})}}},
        {"create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}}},
        {"current_user", json::object()},
        {"delete_company", {{"id", "c-1"}, {"revision", 1}}},
        {"get_reference", {{"id", "r-1"}}},
        {"import_company_logo", {{"path", pdf_path.string()}}},
        {"list_companies", json::object()},
        {"list_projects", json::object()},
        {"list_references", {{"query", ""}}},
        {"list_users", json::object()},
        {"lock_session", json::object()},
        {"login", {{"username", "admin"}, {"password", "un mot de passe solide"}}},
        {"reference_library", json::object()},
        {"reference_search_blocks", {{"fileId", "f-1"}}},
        {"reference_search_text", {{"query", "signal"}}},
        {"save_company", {{"name", "Entreprise"}}},
        {"storage_clean", json::object()},
        {"storage_usage", json::object()},
        {"calculate_ite", {{"inputs", {{"line", "Ligne 1"}}}}},
        {"read_ite_document", {{"id", "0e000000-0000-4000-8000-000000000004"}}},
        {"procedure_catalog", json::object()},
        {"procedure_image", {{"revisionId", "r-1"}, {"sha256", std::string(64, 'a')}}},
        {"procedure_search", {{"query", "relais"}}},
        {"knowledge_graph", {{"query", "relais"}}},
        {"knowledge_history", json::object()},
        {"knowledge_impact", {{"modelId", "m-1"}, {"scenario", {{"id", "s-1"}, {"modelRevision", 1},
                                                                 {"configuration", "config-A"}, {"at", 1772359200},
                                                                 {"observations", json::array()},
                                                                 {"hypotheses", {{"f0", true}}}}}}},
        {"knowledge_status", json::object()},
        {"ns1_change", {{"action", "delete_export"}, {"data", {{"id", "0e000000-0000-4000-8000-000000000007"}}}}},
        {"ns1_read", {{"action", "overview"}, {"data", json::object()}}},
        {"business_sync_reconcile", json::object()},
        {"business_sync_run", json::object()},
        {"business_sync_status", json::object()},
        {"cloud_save_photo", {{"accountId", "0e000000-0000-4000-8000-000000000006"}}},
        {"push_register", {{"platform", "android"}, {"token", std::string(32, 't')}}},
        {"push_start", json::object()},
        {"business_sync_resolve", {{"operationId", "0e000000-0000-4000-8000-000000000005"}, {"choice", "local"},
                                   {"remoteRevision", 1}}},
    };
  }

  // Every row of the database, as text: equal before and after means nothing was written.
  std::string database_content() {
    // The lock stays held for the whole dump, so the tables are all read from one state of the
    // store.
    auto lock = ipc.app.state->store.lock();
    EXPECT_TRUE(lock);
    sqlite3* db = (*lock)->connection->handle();
    std::string out;
    // Prepares a statement, hands each row to the callback and finalises it. If the preparation
    // fails, the statement stays null: the failure is recorded, the step does not answer
    // SQLITE_ROW so the loop ends at once, and finalising null does nothing.
    auto each_row = [&](const std::string& sql, auto&& on_row) {
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
      while (sqlite3_step(st) == SQLITE_ROW) on_row(st);
      sqlite3_finalize(st);
    };
    std::vector<std::string> tables;
    // The tables are listed from the schema, so one added later is compared without a change here.
    // SQLite's own tables are left out. The names are collected first and the listing finished
    // before the tables themselves are read.
    each_row("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
             [&](sqlite3_stmt* st) { tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))); });
    for (const auto& table : tables) {
      out += "\n[" + table + "]";
      // Sorting by the first column gives both dumps a stable order. Rows that share a first value
      // may still swap places, which does no harm because `changed_rows` compares lines without
      // regard to order.
      each_row("SELECT * FROM \"" + table + "\" ORDER BY 1", [&](sqlite3_stmt* st) {
        out += '\n';
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          // SQLite converts a column of another type to text on request and gives a null pointer
          // for NULL, which is written as the word. A row holding 'a', NULL and 3 becomes
          // "a|NULL|3|".
          const auto* text = sqlite3_column_text(st, i);
          out.append(text ? reinterpret_cast<const char*>(text) : "NULL").append("|");
        }
      });
    }
    return out;
  }

  // The lines of `after` that `before` does not hold, and the reverse: empty when nothing changed.
  static std::string changed_rows(const std::string& before, const std::string& after) {
    // Splits a dump into a multiset of its lines, so their order plays no part. The cut at 160
    // bytes keeps a failure message readable when a row holds a whole document.
    auto lines = [](const std::string& text) {
      std::multiset<std::string> out;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) out.insert(line.substr(0, 160));
      return out;
    };
    const auto a = lines(before), b = lines(after);
    std::string out;
    // An updated row appears twice, once for each side: "s1|a|1|" turned into "s1|b|2|" gives "+
    // s1|b|2|" and "- s1|a|1|". An insertion gives only a plus line, a deletion only a minus line.
    for (const auto& l : b)
      if (!a.contains(l)) out += "+ " + l + "\n";
    for (const auto& l : a)
      if (!b.contains(l)) out += "- " + l + "\n";
    return out;
  }

  // The application under test, held in this process. Commands go in through `call`, while `conn`
  // and `database_content` look at the same store directly.
  qv::test::InProcessIpc ipc;
  std::string admin_id;
  fs::path files;
  fs::path pdf_path;
  fs::path register_path;
  // Counts within one test and is part of the ids written by plain SQL, so that several projects
  // can stand side by side without their rows colliding.
  int projects_made = 0;
};

// A success is cut to 200 bytes because it only serves to be read in a failure message. An error
// is returned whole, since the sweeps compare it in full; they also put "ok " before a success, so
// it cannot pass for the expected refusal.
std::string outcome_text(const qv::router::Outcome& r) {
  return r ? std::string(*r).substr(0, 200) : qv::router::failure_json(r.error());
}

// Whether a command's parameters name a project, or a record that belongs to one.
bool reaches_a_project(std::string_view params) {
  // Searches the parameter list as the router declares it, as plain text. A command that takes a
  // bare `id` is not recognised this way, so for `cahier_vt_history` and its like the row has to
  // be written without this reminder.
  for (std::string_view key : {"projectId:", "cahierId:"})
    if (params.find(key) != std::string_view::npos) return true;
  return false;
}

// Built commands whose rows are still to be written, named here so that the gap stays visible; a command
// leaves this list when it gets its rows.
const std::set<std::string> kNotYetCovered = {};

// Walks the router's table rather than the rows, so that a newly declared command is met here even
// when nobody thought of it.
TEST_F(EveryCommand, AProjectTheSessionMayNotReachIsRefusedByEveryCommand) {
  // Both projects are filled before either is withdrawn, because the commands that make the
  // records would be refused afterwards.
  const ProjectRecords refused = make_project("Refusé");
  const ProjectRecords reachable = make_project("Ouvert");
  // The platform withdrew the project: its records stay on the workstation, out of reach.
  sql("INSERT INTO project_tombstones(project_id) VALUES('" + refused.project + "')");

  const auto calls = project_calls(refused);
  // The whole error is compared as JSON text, so a refusal of another kind or with another wording
  // fails too. A command answering that the record is unknown, for instance, would not pass.
  const std::string refusal =
      qv::AppError::forbidden(std::string(qv::guards::kProjectAccessRefusedMessage)).to_json_text();
  std::set<std::string> covered;
  for (const auto& command : qv::router::command_table()) {
    const std::string name(command.name);
    const auto row = calls.find(name);
    if (row == calls.end()) {
      // A command that names a project needs its row.
      EXPECT_TRUE(!reaches_a_project(command.args) || kNotYetCovered.contains(name))
          << name << " names a project but has no row in this table";
      continue;
    }
    // Counted before the call, so only the name matters and not the outcome. At the end the count
    // must equal the number of rows: if one of three rows had a misspelt name, no command would
    // match it and 2 would be compared with 3.
    covered.insert(name);
    const auto r = call(name, row->second);
    // The common case; the two tests below replace it for the commands that meet another check
    // before the project's access.
    std::string expected = refusal;
    // The reference is made available from the library (a right of the session, not of the project) before
    // the project is opened: without a catalogue the library answers first.
    if (name == "geo_reference")
      expected = qv::AppError::validation("Mettez à jour le catalogue avant de télécharger ce PDF.").to_json_text();
    // The form drafts of a withdrawn project are refused by the withdrawal itself, before its access.
    if (name == "cloud_recovery_begin" || name == "cloud_recovery_list")
      expected = qv::AppError::session("Chantier définitivement supprimé.").to_json_text();
    EXPECT_EQ(r ? "ok " + outcome_text(r) : outcome_text(r), expected) << name;
  }
  EXPECT_EQ(covered.size(), calls.size()) << "a row names a command that no family declares";
  // The same records of the reachable project stay readable.
  for (const char* name : {"maintenance_history", "cahier_vt_history", "fa_list", "mission_list"}) {
    // The counterpart of the sweep: with the same kind of row, a project that was not withdrawn
    // must answer, which a gate refusing every project would fail.
    const auto r = call(name, project_calls(reachable).at(name));
    EXPECT_TRUE(r) << name << ": " << outcome_text(r);
  }
}

// While an installation runs, every command that reaches the local data answers that writes are paused
// and the database does not change by a byte. `bootstrap` and `lock_session` keep working, by design:
// the page must still start and a session must still end.
TEST_F(EveryCommand, NothingIsWrittenWhileWritesArePaused) {
  // Made before the pause, since creating the records is itself a series of writes.
  const ProjectRecords p = make_project("Poste 12");
  auto calls = project_calls(p);
  // `merge` moves over only the names that `calls` does not hold yet, so a project row would win
  // over a general one of the same name.
  calls.merge(other_calls());
  const std::string paused =
      qv::AppError::update_paused(std::string(qv::guards::kWritesPausedMessage)).to_json_text();
  // Taken after the setup and before the pause, so that the comparison covers the sweep and
  // nothing else.
  const std::string before = database_content();
  // Fatal on failure: without the pause the commands below would really run, deletions included.
  ASSERT_TRUE(ipc.app.state->process.pause_writes());
  for (const auto& command : qv::router::command_table()) {
    const std::string name(command.name);
    const auto row = calls.find(name);
    // A command that takes the whole program (most speak to the platform) is held here when it has a row.
    if (command.args.find("state") == std::string_view::npos) {
      // The parameter list decides. One that mentions `state` must have a row and reaches the
      // failure below without it; one that starts with `app` is tested if it has a row and passed
      // over if not; the rest are passed over.
      if (!command.args.starts_with("app") || row == calls.end()) continue;
    }
    if (row == calls.end()) {
      if (kNotYetCovered.contains(name)) continue;
      // Recorded without stopping, so that one run lists every command that still needs a row.
      ADD_FAILURE() << name << " takes the local state but has no row in this table";
      continue;
    }
    if (name == "lock_session") continue;  // ends the session, see above
    // Touch no local data: the account photo lives on the platform, and push_start only answers null.
    if (name == "cloud_save_photo" || name == "push_start") continue;
    const auto r = call(name, row->second);
    // Expected to succeed, but not free to write: it runs between the two dumps, so a change it
    // made would show in the final comparison.
    if (name == "bootstrap") {
      EXPECT_TRUE(r) << outcome_text(r);
      continue;
    }
    EXPECT_EQ(r ? "ok " + outcome_text(r) : outcome_text(r), paused) << name;
  }
  // Compared while the pause still holds, before the call below can touch the store.
  EXPECT_EQ(changed_rows(before, database_content()), "");
  ipc.app.state->process.resume_writes();
  // Once writes resume, a command refused during the sweep must answer again, which shows that the
  // pause was the reason and that it was lifted in full.
  EXPECT_TRUE(call("maintenance_list", {{"projectId", p.project}}));
}

// The commands that change local data, each refused to the reader account before it changes anything.
// `mission_discard` and `mission_acknowledge` are left to the reader on purpose (a refused creation and a
// refusal shown to the user), `planning_seen` keeps the reader's own marks, and `cahier_vt_purge` is decided by
// the role on the book's project alone.
const std::set<std::string> kChanges = {
    "battery_test_delete", "battery_test_save", "cable_delete", "cable_save", "cable_settings_save",
    "cable_type_delete", "cable_type_save", "cahier_vt_act", "cahier_vt_create", "cahier_vt_new_edition",
    "cahier_vt_ocr", "cahier_vt_photo_add", "cahier_vt_restore", "cahier_vt_save",
    "cahier_vt_trash", "delete_company", "fa_import_excel", "fa_save", "fa_settings_save", "geo_cache",
    "geo_delete", "geo_import", "geo_import_document", "geo_save", "import_company_logo", "maintenance_delete",
    "maintenance_save", "maintenance_settings_save", "management_collection", "management_delete",
    "management_import", "management_ocr", "management_save", "map_feature_save", "mission_saisie_save",
    "mission_save", "mission_transmit", "planning_save", "safety_delete", "safety_save", "save_company",
    "save_project", "save_project_record", "attach_ite_sheet", "delete_ite_sheet",
    "delete_ite_version", "reset_ite_project", "save_ite_sheet", "set_ite_completed", "work_sheet_delete",
    "work_sheet_save", "work_sheet_scan_import", "procedure_session_start", "procedure_session_save", "ns1_change",
    "business_sync_resolve", "delete_project",
};

// The changes whose refusal to the reader says what the reader was trying to change.
const std::map<std::string, std::string_view> kOwnReaderRefusals = {
    {"save_ite_sheet", "Le compte lecteur ne peut pas modifier les fiches."},
    {"ns1_change", "Lecture seule"},
};

// A name that says it changes something: it must be in kChanges, unless it only writes a file the user
// chooses (an export, open to the reader).
bool names_a_change(std::string_view name) {
  // A plain search within the name, wide on purpose. "_save" finds `cable_save` but also
  // `cable_save_pdf`, which `open_to_the_reader` then lets through; "save_" finds `save_company`.
  // A change named otherwise, such as `mission_transmit`, is not noticed here and depends on its
  // entry in `kChanges`.
  for (std::string_view word : {"_save", "_delete", "_create", "_import", "save_", "delete_", "import_"})
    if (name.find(word) != std::string_view::npos) return true;
  return false;
}
bool open_to_the_reader(std::string_view name) {
  // The summary shown before a deletion reads; the reference catalogue is the library's, under its own right.
  if (name == "project_delete_summary" || name == "import_reference_catalog") return true;
  // The account's own photo lives on the platform; recovery drafts are the page's unsaved inputs, not records.
  if (name == "cloud_save_photo" || name == "cloud_recovery_delete") return true;
  // These endings mark the commands that write a file out, such as `planning_save_file`.
  // `fa_import_excel` ends the same way yet changes records; it is listed in `kChanges`, which the
  // sweep consults first, so it never gets here.
  return name.ends_with("_pdf") || name.ends_with("_pdfs") || name.ends_with("_xlsx") || name.ends_with("_excel") ||
         name.ends_with("_file");
}

// Sorts the router's commands in two: those in `kChanges` are called and must be refused, the
// others are not called and only have their name checked.
TEST_F(EveryCommand, TheReaderChangesNothing) {
  const ProjectRecords p = make_project("Poste 12");
  auto calls = project_calls(p);
  calls.merge(other_calls());
  calls["geo_cache"]["value"] = {{"surface", 12}};  // a write of the cache, not its reading
  // The order is fixed: the administrator fills the project and creates the account, and only then
  // does the login hand the session to the reader, who could do neither.
  ok("create_user", {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}});
  ok("login", {{"username", "proux"}, {"password", "mot de passe de Paul"}});
  const std::string refusal = qv::AppError::forbidden(std::string(qv::guards::kReaderMessage)).to_json_text();
  // Taken once the reader is signed in, so that what the login itself may record is not counted as
  // a change.
  const std::string before = database_content();
  for (const auto& command : qv::router::command_table()) {
    const std::string name(command.name);
    if (!kChanges.contains(name)) {
      if (kNotYetCovered.contains(name)) continue;
      // Makes whoever adds a command decide: a name that sounds like a change must go into
      // `kChanges` or be accepted by `open_to_the_reader`.
      EXPECT_TRUE(!names_a_change(name) || open_to_the_reader(name)) << name << " looks like a change: classify it";
      continue;
    }
    // `at` throws when a name of `kChanges` has no row, so a change cannot be passed over in
    // silence.
    const auto r = call(name, calls.at(name));
    const auto own = kOwnReaderRefusals.find(name);
    // Most changes answer the common reader message. For the names in `kOwnReaderRefusals` the
    // text differs but the kind of error stays the same: `ns1_change` must answer a forbidden
    // error saying "Lecture seule".
    const std::string expected = own == kOwnReaderRefusals.end()
                                     ? refusal
                                     : qv::AppError::forbidden(std::string(own->second)).to_json_text();
    EXPECT_EQ(r ? "ok " + outcome_text(r) : outcome_text(r), expected) << name;
  }
  // The answers alone would not reveal a command that wrote first and refused afterwards; the
  // comparison does.
  EXPECT_EQ(changed_rows(before, database_content()), "");
}

// Every change, run while the disk fails from its first commit on: a command whose change was committed answers
// it as done, never as a failure that a retry would then meet as a change made elsewhere. Each runs on a project
// of its own, as made, so that what it changes is there at the revision its row names. Besides the changes the
// reader may not make, the ones open to every session; the password's change last, as it ends the others' login.
TEST_F(EveryCommand, AChangeOnceCommittedIsAnsweredAsDone) {
  // The set gives its names in alphabetical order and the extra ones follow in the order written,
  // which is what keeps `change_password` at the end.
  std::vector<std::string> names(kChanges.begin(), kChanges.end());
  for (const char* more : {"change_reference", "create_user", "mission_acknowledge", "mission_discard", "planning_seen",
                           "cahier_vt_purge", "login", "change_password"})
    names.emplace_back(more);
  // Counts the commands that reached a commit. The check inside the loop applies to those alone,
  // so without this count the test could pass while testing nothing.
  int committed = 0;
  for (const std::string& name : names) {
    // Adds the command's name to each failure of this round, including one that arises while its
    // project is being made.
    SCOPED_TRACE(name);
    // A new project for each command keeps the rows true. On a shared one, `maintenance_delete`
    // would run before `maintenance_save` and take away the sheet that the second expects at
    // revision 1.
    const ProjectRecords p = make_project("Poste " + name);
    auto calls = project_calls(p);
    calls.merge(other_calls());
    // With a value the row writes to the cache; without one it would only read it and have nothing
    // to commit.
    calls["geo_cache"]["value"] = {{"surface", 12}};
    // The rows that edit a record the gates refuse are taken here as creations, which go through.
    calls["cable_save"] = {{"projectId", p.project}, {"expectedRevision", 0}, {"cable", cable(p)}};
    // Without an id and with expected revision 0, as in `make_project`, this adds a second record
    // beside the one already there.
    calls["fa_save"] = {{"projectId", p.project}, {"expectedRevision", 0}, {"fa", fa_doc()}};
    calls["planning_save"] = {{"projectId", p.project}, {"expectedRevision", 0}, {"event", event()}};
    calls["map_feature_save"] = {{"projectId", p.project}, {"expectedRevision", 0}, {"event", zone()}};
    // Set up after the project is made, so that the setup's own commits go through, and limited to
    // one round, so that the next project can be made normally.
    qv::test::FailAfterCommit fault(conn().handle());
    const auto r = call(name, calls.at(name));
    // Nothing was committed, so a failure is an honest answer and there is nothing to check; such
    // a command does not count towards the total.
    if (!fault.committed()) continue;
    ++committed;
    // The message gives the statement that was stopped, which points to the work done after the
    // commit whose failure the command let through to its answer.
    EXPECT_TRUE(r) << "committed, then answered " << outcome_text(r) << " (stopped: " << fault.stopped_sql() << ")";
  }
  // Printed on success too, so a falling count can be seen before it crosses the limit. The half
  // is an integer division: with 65 names it is 32, so at least 33 commands must commit.
  std::cout << committed << " of " << names.size() << " changes committed under the failing disk\n";
  // The rows reach the commits: most changes do commit with their row's arguments.
  EXPECT_GT(committed, static_cast<int>(names.size()) / 2);
}

}  // namespace

}  // namespace unit_commands_gates_every_command
