// ITE documents and exports through the ipc front run in this process (local mode), with a scripted save
// dialog and an opener double: publication and its reuse, listing, reading, preview and its cache, the draft
// export, the project exports, the Excel copy of the maintenance screen and the render and merge commands.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/documents/documents.hpp"
#include "domain/encoding.hpp"
#include "platform/opener.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/save_dialog_double.hpp"
#include "unit/commands/documents/technician.hpp"

namespace unit_commands_documents_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

// Stands in for the system's opener: nothing is launched, and the URI is recorded before the
// result is returned, so failed attempts count as well.
class RecordingOpener final : public qv::platform::Opener {
 public:
  bool open_uri(std::string_view uri) override {
    uris.emplace_back(uri);
    return works;
  }
  std::vector<std::string> uris;
  // Set to false to play a system that cannot open the file.
  bool works = true;
};

// A complete set of inputs that reaches "VÉRIFIÉ". Measures are sent as strings, like the other
// fields, and the visa test spoils one key at a time, so every value here has to stay acceptable.
json verified(const std::string& project) {
  return {{"projectId", project},       {"line", "Ligne 1"},        {"post", "Poste A"},
          {"zone", "Voie 1"},           {"electrification", "1,5KV"}, {"mounting", "Ligne"},
          {"technology", "Birail"},     {"frequency", "F2"},          {"termination", "CIT 1400CT1"},
          {"betType", "N.S1-BET-24-CC-4F"}, {"length", "40"},          {"resistanceEmission", "3"},
          {"resistanceReception", "10"}, {"measured_uvePlus", "60"},  {"measured_uveMinus", "10"},
          {"measured_uvrPlus", "90"},   {"measured_uvrMinus", "12"},  {"measured_u1", "8"},
          {"measured_u2", "57"},        {"measured_cadence", "189"},  {"shunt", "Fait"},
          {"technicalVisa", "Validé par agent qualifié"}, {"visaAgent", "L. Petit"}, {"visaDate", "2026-03-07"}};
}

// Undecodable base64 gives an empty string, which then fails the caller's check on the file's
// first characters instead of dereferencing an empty result.
std::string decoded(const json& reply) {
  auto bytes = qv::base64_decode(reply.at("bytes").get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Turns an array of numbers back into raw bytes: 37 becomes '%', and values above 127 keep their
// bit pattern through the cast to char.
std::string bytes_of(const json& array) {
  std::string out;
  for (const auto& b : array) out += static_cast<char>(b.get<int>());
  return out;
}

class DocumentsIpc : public ::testing::Test {
 protected:
  // The doubles are plugged in before the first command runs, so no export can reach a real dialog
  // or opener. A failed ASSERT here skips the test body.
  void SetUp() override {
    ASSERT_TRUE(ipc.ready());
    ipc.app.save_dialog = &dialog;
    ipc.app.opener = &opener;
    // The typographic apostrophe in the name is deliberate input for the file name proposed by the
    // project export.
    project = unit_commands_documents::technician_with_projects(ipc, {"Gare de l’Est"}).at(0);
  }
  // Uses EXPECT because ASSERT needs a function returning void. A refusal is reported with its
  // full text and yields a null JSON, on which a later at() throws and ends the test.
  json ok(const json& reply) {
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.value("ok", json());
  }
  std::string sql(const std::string& text) {
    return qv::test::sql_text(qv::test::find_database(ipc.home() / "data"), text);
  }

  qv::test::InProcessIpc ipc;
  qv::testing::ScriptedSaveDialog dialog;
  RecordingOpener opener;
  std::string project;
};

TEST_F(DocumentsIpc, PublishListReadPreviewAndExport) {
  auto r = ipc.run({req("save_ite_sheet", {{"inputs", verified(project)}, {"snapshot", false}})});
  const json sheet = ok(r[0]);
  const std::string id = sheet.at("id");
  ASSERT_EQ(sheet.at("result").at("status"), "VÉRIFIÉ");

  // In this front r[0] answers the first request. The requests run in order: the second
  // publication finds the artifact of the first, and revision 7 does not match the sheet's
  // revision 1.
  r = ipc.run({
      req("publish_ite_document", {{"sheetId", id}, {"revision", 1}}),        // 0
      req("publish_ite_document", {{"sheetId", id}, {"revision", 1}}),        // 1: reused
      req("publish_ite_document", {{"sheetId", id}, {"revision", 7}}),        // 2: stale
      req("list_ite_documents", {{"projectId", project}}),                   // 3
      req("preview_ite_document", {{"sheetId", id}}),                        // 4
      req("preview_ite_document", {{"sheetId", id}}),                        // 5: from the cache
  });
  const json published = ok(r[0]);
  EXPECT_EQ(published.at("revision"), 1);
  EXPECT_EQ(published.at("sourceRevision"), 1);
  // The number is "ITE-", the first four characters of updatedAt, a dash, then the sheet's id
  // without its dashes: a date starting with 2026 and an id starting with "ab12-cd" give
  // "ITE-2026-ab12cd...".
  std::string number = "ITE-" + sheet.at("updatedAt").get<std::string>().substr(0, 4) + "-";
  for (char c : id)
    if (c != '-') number += c;
  EXPECT_EQ(published.at("documentNumber"), number);
  // Compares the whole object, so reuse has to return the same id, number and digest, not merely
  // an equivalent document.
  EXPECT_EQ(ok(r[1]), published);
  EXPECT_EQ(r[2].at("error").at("message"), "La fiche a changé. Actualisez avant publication.");
  const json list = ok(r[3]);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], published);
  const json first = ok(r[4]);
  const json second = ok(r[5]);
  EXPECT_FALSE(first.at("cached").get<bool>());
  EXPECT_TRUE(second.at("cached").get<bool>());
  EXPECT_EQ(first.at("key"), second.at("key"));
  EXPECT_EQ(first.at("bytes"), second.at("bytes"));
  // Two accepted publications leave one row and one event; the stale request and the previews add
  // neither.
  EXPECT_EQ(sql("SELECT count(*) FROM document_artifacts"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='ite_document_published'"), "1");

  r = ipc.run({req("read_ite_document", {{"id", published.at("id")}})});
  const std::string pdf = bytes_of(ok(r[0]));
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  // The digest is recomputed from the bytes read back, which ties the stored content to what the
  // publication announced.
  EXPECT_EQ(qv::sha256_hex(pdf), published.at("sha256"));

  // The draft of the next revision, then the published document.
  const qv::test::TempDir out("ite-exports");
  // The upper-case extension is accepted and the chosen path is answered unchanged.
  dialog.answer(qv::platform::SaveDialogChoice::chosen(out.path() / "Brouillon.PDF"));
  r = ipc.run({req("export_ite_document", {{"sheetId", id}, {"openAfter", true}}),
               req("export_ite_document", {{"artifactId", published.at("id")}, {"openAfter", false}})});
  EXPECT_EQ(ok(r[0]), (out.path() / "Brouillon.PDF").string());
  const auto requests = dialog.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Revision 1 is already published, so exporting by sheetId proposes R02 marked as a draft, while
  // exporting by artifactId proposes R01.
  EXPECT_EQ(requests[0].proposed_name, "Fiche_" + number + "_R02_BROUILLON.pdf");
  EXPECT_EQ(requests[1].proposed_name, "Fiche_" + number + "_R01.pdf");
  // Two exports but one URI: the opener is called for the request with openAfter true and not for
  // the other.
  EXPECT_EQ(opener.uris.size(), 1u);
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='document_exported'"), "2");
  // The last extension decides: "Fiche.pdf.txt" contains ".pdf" but ends in ".txt", so it is
  // refused. The second request names neither a sheet nor an artifact.
  dialog.answer(qv::platform::SaveDialogChoice::chosen(out.path() / "Fiche.pdf.txt"));
  r = ipc.run({req("export_ite_document", {{"artifactId", published.at("id")}, {"openAfter", false}}),
               req("export_ite_document", {{"openAfter", false}})});
  EXPECT_EQ(r[0].at("error").at("message"), "Choisissez un fichier .pdf.");
  EXPECT_EQ(r[1].at("error").at("message"), "Enregistrez la fiche avant export.");

  // The project exports, as a PDF and as a workbook.
  dialog.answer(qv::platform::SaveDialogChoice::chosen(out.path() / "Projet.pdf"));
  r = ipc.run({req("export_ite", {{"projectId", project}, {"scope", "project"}, {"format", "pdf"},
                                   {"inputs", json::object()}})});
  EXPECT_EQ(ok(r[0]), json({{"path", (out.path() / "Projet.pdf").string()}, {"zoneCount", 1}}));
  // The apostrophe of "l’Est" becomes a hyphen in the proposed name, while the spaces are kept.
  EXPECT_EQ(dialog.requests().back().proposed_name, "Fiches-ITE-Gare de l-Est.pdf");
  dialog.answer(qv::platform::SaveDialogChoice::chosen(out.path() / "Projet.xlsx"));
  r = ipc.run({req("export_ite", {{"projectId", project}, {"scope", "project"}, {"format", "xlsx"},
                                   {"inputs", json::object()}}),
               req("export_ite", {{"projectId", project}, {"scope", "all"}, {"format", "xlsx"},
                                   {"inputs", json::object()}})});
  EXPECT_EQ(ok(r[0]).at("zoneCount"), 1);
  // An unknown scope is rejected as a malformed argument, so the error is a plain string here and
  // not an object with a message.
  EXPECT_TRUE(r[1].at("error").get<std::string>().starts_with("invalid args `scope` for command `export_ite`"));
  // One event for the PDF and one for the workbook; the rejected scope adds none.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='ite_file_exported'"), "2");
  std::ifstream xlsx(out.path() / "Projet.xlsx", std::ios::binary);
  // Filled with two NULs, so a missing or empty file fails the comparison. A workbook is a ZIP
  // archive, which starts with "PK".
  std::string head(2, '\0');
  xlsx.read(head.data(), 2);
  EXPECT_EQ(head, "PK");

  // Published rows never change.
  auto db = qv::test::find_database(ipc.home() / "data");
  // A direct connection bypasses the commands, so the refusal below has to come from the database
  // itself.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* message = nullptr;
  // The artifact published above gives the UPDATE a row to touch; on an empty table there would be
  // nothing to refuse.
  EXPECT_NE(sqlite3_exec(h, "UPDATE document_artifacts SET revision=9", nullptr, nullptr, &message), SQLITE_OK);
  // The message stays null when the statement succeeds, and a std::string cannot be built from
  // null.
  EXPECT_NE(std::string(message ? message : ""), "");
  // SQLite allocated the message, so its own free function must release it; a null pointer is
  // accepted.
  sqlite3_free(message);
  sqlite3_close(h);
}

// Locking the session empties the preview cache: the same account, signed in again, has its preview rendered
// anew, and only then served from the cache.
TEST_F(DocumentsIpc, ALockedSessionLeavesNoPreviewInTheCache) {
  auto r = ipc.run({req("save_ite_sheet", {{"inputs", verified(project)}, {"snapshot", false}})});
  // The same request is sent four times, so a miss after the lock cannot come from different
  // arguments.
  const json preview = req("preview_ite_document", {{"sheetId", ok(r[0]).at("id")}});
  r = ipc.run({
      preview,                                                                     // 0
      preview,                                                                     // 1: from the cache
      req("lock_session"),                                                         // 2
      req("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}),  // 3
      preview,                                                                     // 4: rendered again
      preview,                                                                     // 5: from the cache
  });
  EXPECT_FALSE(ok(r[0]).at("cached").get<bool>());
  EXPECT_TRUE(ok(r[1]).at("cached").get<bool>());
  // Called for the check inside ok(): a lock or login that failed would make the later previews
  // meaningless.
  ok(r[2]);
  ok(r[3]);
  EXPECT_FALSE(ok(r[4]).at("cached").get<bool>());
  EXPECT_TRUE(ok(r[5]).at("cached").get<bool>());
  EXPECT_EQ(ok(r[4]).at("key"), ok(r[0]).at("key"));  // the same entry, looked up again
}

// "VÉRIFIÉ" needs every part of the visa and of the measures: a sheet missing any one of them stays "À VÉRIFIER"
// and cannot be published.
TEST_F(DocumentsIpc, OnlyAFullVisaMakesASheetVerifiedAndPublishable) {
  // Each row overwrites one input. Blanks must count as empty, and "Refusé" shows that a filled
  // visa is not enough: it has to be the approving value.
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"technicalVisa", ""},  {"technicalVisa", "Refusé"}, {"visaAgent", ""},        {"visaAgent", "   "},
      {"visaDate", ""},       {"visaDate", " "},           {"measured_cadence", ""}, {"measured_u1", ""},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so exactly one input is wrong at a time.
    json in = verified(project);
    in[c.key] = c.value;
    // An incomplete sheet is still saved. The status is asked of both commands, which must agree.
    auto r = ipc.run({req("save_ite_sheet", {{"inputs", in}, {"snapshot", false}}),
                      req("calculate_ite", {{"inputs", in}})});
    const json sheet = ok(r[0]);
    EXPECT_EQ(sheet.at("result").at("status"), "À VÉRIFIER") << c.key << "=" << c.value;
    EXPECT_EQ(ok(r[1]).at("status"), "À VÉRIFIER") << c.key << "=" << c.value;
    // Revision 1 is the current one, so the refusal comes from the status and not from a stale
    // revision.
    r = ipc.run({req("publish_ite_document", {{"sheetId", sheet.at("id")}, {"revision", 1}})});
    EXPECT_EQ(r[0].at("error").at("message"),
              "Complétez les mesures conformes et confirmez le visa technique avant publication.")
        << c.key << "=" << c.value;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM document_artifacts"), "0");
  // The whole visa: verified, from both commands.
  auto r = ipc.run({req("calculate_ite", {{"inputs", verified(project)}})});
  EXPECT_EQ(ok(r[0]).at("status"), "VÉRIFIÉ");
}

TEST_F(DocumentsIpc, MaintenanceScreenCommands) {
  json identification = verified(project);
  // Two readings, each giving one measure; the focus "rk:2:uem" further down needs the second.
  json releves = json::array({{{"measured_u1", "9"}}, {{"measured_u1", "10"}}});
  auto r = ipc.run({
      req("maintenance_ite_render", {{"identification", identification}, {"releves", releves}, {"format", "pdf"}}),
      req("maintenance_ite_render", {{"identification", identification}, {"releves", releves}, {"format", "xlsx"}}),
      req("maintenance_ite_render", {{"identification", identification}, {"releves", releves}, {"format", "PDF"}}),
      req("maintenance_ite_focus", {{"identification", identification}, {"releves", releves}, {"focus", "h:voie"}}),
      req("maintenance_ite_focus", {{"identification", identification}, {"releves", releves}, {"focus", "rk:2:uem"}}),
      req("open_ite_maintenance", {{"inputs", identification}}),
      req("open_ite_maintenance", {{"inputs", identification}, {"version", 3}}),
  });
  const std::string pdf = decoded(ok(r[0]));
  EXPECT_TRUE(pdf.starts_with("%PDF-1.3"));
  const std::string xlsx = decoded(ok(r[1]));
  EXPECT_TRUE(xlsx.starts_with("PK"));
  // The format is matched exactly: "pdf" renders, "PDF" does not, unlike the extension chosen in
  // the save dialog.
  EXPECT_EQ(r[2].at("error").at("message"), "Format d’export inconnu.");
  const json voie = ok(r[3]);
  ASSERT_EQ(voie.size(), 1u);
  EXPECT_EQ(voie[0][0], 0);
  // Positions are fractions of an A4 page of 595 by 842 points, independent of the display size:
  // 133.5 / 595 is about 0.224 across and 94 / 842 about 0.112 down. Entries 1 and 3 are
  // horizontal, 2 and 4 vertical.
  EXPECT_NEAR(voie[0][1].get<double>(), 133.5 / 595, 1e-12);
  EXPECT_NEAR(voie[0][2].get<double>(), 94.0 / 842, 1e-12);
  EXPECT_NEAR(voie[0][3].get<double>(), 81.5 / 595, 1e-12);
  EXPECT_NEAR(voie[0][4].get<double>(), 39.0 / 842, 1e-12);
  const json uem = ok(r[4]);
  ASSERT_EQ(uem.size(), 1u);
  // The left edge is 199 / 595, about 0.334.
  EXPECT_NEAR(uem[0][1].get<double>(), (174.0 + 27 - 2) / 595, 1e-12);
  const json copy = ok(r[5]);
  // The copy goes to exports/ite without asking for a path, and its name is only checked by its
  // prefix.
  const fs::path written = copy.at("path").get<std::string>();
  EXPECT_EQ(written.parent_path().filename(), "ite");
  EXPECT_EQ(written.parent_path().parent_path().filename(), "exports");
  EXPECT_TRUE(written.filename().string().starts_with("Fiche-ITE-"));
  EXPECT_TRUE(fs::exists(written));
  EXPECT_TRUE(copy.at("opened").get<bool>());
  // No sheet is saved in this test, so there is no version 3 to find.
  EXPECT_EQ(r[6].at("error").at("message"), "Version introuvable.");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE action='ite_maintenance_exported' AND entity_id='" + project +
                "'"),
            "1");
  // The opener fails: the copy is written and audited, and said not opened.
  opener.works = false;
  // Failing to open is not an error of the command: the answer is still "ok", with opened false.
  r = ipc.run({req("open_ite_maintenance", {{"inputs", identification}})});
  EXPECT_FALSE(ok(r[0]).at("opened").get<bool>());

  // Merging: two rendered sheets give one document of their pages.
  json parts = json::array();
  for (int i = 0; i < 2; ++i) {
    json arr = json::array();
    // Read as unsigned char so that bytes above 127 stay positive: 0xE2 is sent as 226, where a
    // signed char would give -30.
    for (unsigned char c : pdf) arr.push_back(static_cast<int>(c));
    parts.push_back(std::move(arr));
  }
  // The second request's three bytes are no PDF, and the answer is a fixed sentence for the user.
  r = ipc.run({req("maintenance_merge_pdfs", {{"parts", parts}}),
               req("maintenance_merge_pdfs", {{"parts", json::array({json::array({1, 2, 3})})}})});
  const std::string merged = decoded(ok(r[0]));
  // The parts are version 1.3 and the result 1.5, so the merge wrote a new document and did not
  // hand back its first part.
  EXPECT_TRUE(merged.starts_with("%PDF-1.5"));
  EXPECT_EQ(r[1].at("error").at("message"), "Impossible de préparer le PDF de maintenance.");
}

}  // namespace

}  // namespace unit_commands_documents_ipc
