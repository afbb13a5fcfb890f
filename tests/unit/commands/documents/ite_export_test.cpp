// export_ite through the ipc front run in this process (local mode), with a scripted save dialog: which
// sheets go in and with which inputs, the proposed file name, the extension of the chosen file, and what a
// cancelled dialog leaves.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/zip_package.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/save_dialog_double.hpp"
#include "unit/commands/documents/technician.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_documents_ite_export {
namespace {

using nlohmann::json;
using qv::platform::SaveDialogChoice;
using qv::test::req;

json inputs(const std::string& project, const std::string& zone) {
  json in = {{"projectId", project},       {"line", "Ligne 1"},        {"post", "Poste A"},
             {"electrification", "1,5KV"}, {"mounting", "Ligne"},      {"technology", "Birail"},
             {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
             {"length", "40"},             {"resistanceEmission", "3"}, {"resistanceReception", "10"},
             {"measured_uvePlus", "60"},   {"shunt", "Fait"}};
  in["zone"] = zone;
  return in;
}

json zone_export(const std::string& project, const json& in, const std::string& format = "pdf",
                 json sheet = nullptr, json version = nullptr) {
  json args = {{"projectId", project}, {"scope", "zone"}, {"format", format}, {"inputs", in}};
  if (!sheet.is_null()) args["sheetId"] = std::move(sheet);
  if (!version.is_null()) args["version"] = std::move(version);
  return req("export_ite", args);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class IteExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ipc.ready());
    ipc.app.save_dialog = &dialog;
    const auto ids = unit_commands_documents::technician_with_projects(ipc, {"Gare de l’Est", "Autre poste"});
    project = ids.at(0);
    other = ids.at(1);
  }
  json ok(const json& reply) {
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.value("ok", json());
  }
  std::string message(const json& reply) {
    EXPECT_TRUE(reply.contains("error")) << reply.dump();
    return reply.contains("error") && reply.at("error").is_object() ? reply.at("error").value("message", "") : "";
  }
  std::string sql(const std::string& text) {
    return qv::test::sql_text(qv::test::find_database(ipc.home() / "data"), text);
  }
  std::string audits() { return sql("SELECT count(*) FROM audit_events WHERE action='ite_file_exported'"); }
  // A new saved sheet of the project, frozen as its version 1.
  std::string saved_sheet(const std::string& zone) {
    auto r = ipc.run({req("save_ite_sheet", {{"inputs", inputs(project, zone)}, {"snapshot", true}})});
    return ok(r[0]).at("id").get<std::string>();
  }

  qv::test::InProcessIpc ipc;
  qv::testing::ScriptedSaveDialog dialog;
  std::string project;
  std::string other;
};

// The zone part of the proposed name: letters and digits of any script, space, "-" and "_" kept, every other
// character a "-", at most 70 characters, trimmed, "Zone" when nothing is left or no zone was typed.
TEST_F(IteExport, ProposedZoneNamesAndACancelledDialog) {
  json no_zone = inputs(project, "");
  no_zone.erase("zone");
  const std::string eighty = "Voie " + std::string(65, 'x') + std::string(10, 'y');
  const std::string cut_at_spaces = std::string(67, 'x') + "   zz";
  const auto accented = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "é";
    return out;
  };
  struct Case {
    json in;
    std::string format;
    std::string proposed;
  } cases[] = {
      {inputs(project, "Zone A/B"), "pdf", "Fiche-ITE-Zone A-B.pdf"},
      {inputs(project, "  Quai n°2 é_ü  "), "xlsx", "Fiche-ITE-Quai n-2 é_ü.xlsx"},
      {inputs(project, "///"), "pdf", "Fiche-ITE----.pdf"},
      {inputs(project, "    "), "pdf", "Fiche-ITE-Zone.pdf"},
      {no_zone, "pdf", "Fiche-ITE-Zone.pdf"},
      // Cut to its first 70 characters (the y's never come), then trimmed (the spaces the cut leaves last go).
      {inputs(project, eighty), "pdf", "Fiche-ITE-Voie " + std::string(65, 'x') + ".pdf"},
      {inputs(project, cut_at_spaces), "pdf", "Fiche-ITE-" + std::string(67, 'x') + ".pdf"},
      // Characters are counted, not bytes.
      {inputs(project, accented(75)), "pdf", "Fiche-ITE-" + accented(70) + ".pdf"},
      {inputs(project, "Voie 1"), "xlsx", "Fiche-ITE-Voie 1.xlsx"},
  };
  dialog.answer(SaveDialogChoice::cancelled());
  for (const auto& c : cases) {
    auto r = ipc.run({zone_export(project, c.in, c.format)});
    EXPECT_EQ(r[0], json({{"ok", nullptr}})) << c.proposed;
    const auto request = dialog.requests().back();
    EXPECT_EQ(request.proposed_name, c.proposed);
    EXPECT_EQ(request.title, "Exporter les fiches de maintenance");
    EXPECT_EQ(request.filter_name, c.format == "pdf" ? "Document PDF" : "Classeur Excel");
    EXPECT_EQ(request.extensions, std::vector<std::string>{c.format});
  }
  EXPECT_EQ(audits(), "0");
}

// The zone scope exports the inputs being edited of its own project; a frozen version takes their place.
TEST_F(IteExport, ZoneScopeInputsSheetAndVersion) {
  const std::string sheet = saved_sheet("Voie 1");  // version 1
  json edited = inputs(project, "Voie 1 bis");
  auto r = ipc.run({req("save_ite_sheet", {{"id", sheet}, {"revision", 1}, {"inputs", inputs(project, "Voie 2")},
                                           {"snapshot", true}})});  // version 2
  ok(r[0]);
  json foreign = inputs(other, "Voie 9");
  json without = inputs(project, "Voie 9");
  without.erase("projectId");
  const std::string other_sheet = [&] {
    auto s = ipc.run({req("save_ite_sheet", {{"inputs", inputs(other, "Ailleurs")}, {"snapshot", true}})});
    return ok(s[0]).at("id").get<std::string>();
  }();

  dialog.answer(SaveDialogChoice::cancelled());
  r = ipc.run({
      zone_export(project, edited, "pdf", sheet, 1),          // 0: the version's inputs, its number
      zone_export(project, edited, "pdf", sheet),             // 1: the inputs being edited
      zone_export(project, edited, "pdf", nullptr, 1),        // 2: a version needs its sheet
      zone_export(project, edited, "pdf", sheet, 9),          // 3: no such version
      zone_export(project, foreign),                          // 4: inputs of another project
      zone_export(project, without),                          // 5: inputs of no project
      zone_export(project, edited, "pdf", other_sheet),       // 6: a sheet of another project
      zone_export(project, edited, "pdf", other_sheet, 1),    // 7: even with its version
      zone_export("0f0f0f0f-0000-4000-8000-000000000000", edited),  // 8: no such project
  });
  const auto requests = dialog.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(r[0], json({{"ok", nullptr}}));
  EXPECT_EQ(requests[0].proposed_name, "Fiche-ITE-Voie 1-v1.pdf");
  EXPECT_EQ(requests[1].proposed_name, "Fiche-ITE-Voie 1 bis.pdf");
  EXPECT_EQ(message(r[2]), "Version introuvable.");
  EXPECT_EQ(message(r[3]), "Version introuvable.");
  EXPECT_EQ(message(r[4]), "Sélectionnez la zone de ce chantier.");
  EXPECT_EQ(message(r[5]), "Sélectionnez la zone de ce chantier.");
  EXPECT_EQ(message(r[6]), "Cette zone appartient à un autre chantier.");
  EXPECT_EQ(message(r[7]), "Cette zone appartient à un autre chantier.");
  EXPECT_EQ(message(r[8]), "Chantier introuvable.");

  // The workbook of version 1 holds its stored zone, not the edited inputs: one zone, the single sheet.
  const qv::test::TempDir out("ite-zone-export");
  dialog.answer(SaveDialogChoice::chosen(out.path() / "Zone.XLSX"));
  r = ipc.run({zone_export(project, edited, "xlsx", sheet, 1)});
  EXPECT_EQ(ok(r[0]), json({{"path", (out.path() / "Zone.XLSX").string()}, {"zoneCount", 1}}));
  auto entries = qv::platform::read_zip_entries(file_text(out.path() / "Zone.XLSX"));
  ASSERT_TRUE(entries);
  std::string all;
  for (const auto& e : *entries) all += e.bytes;
  EXPECT_NE(all.find("<sheet name=\"Fiche ITE\""), std::string::npos);
  EXPECT_NE(all.find("Voie 1"), std::string::npos);
  EXPECT_EQ(all.find("Voie 1 bis"), std::string::npos);
  EXPECT_EQ(all.find("Voie 2"), std::string::npos);
  EXPECT_EQ(audits(), "1");

}

// The chosen file must carry the format's extension, in any letter case; anything else writes nothing.
TEST_F(IteExport, ChosenExtensionAndReplacedFile) {
  const qv::test::TempDir out("ite-export-names");
  std::ofstream(out.path() / "Zone.pdf") << "ancien contenu";
  struct Case {
    std::string format;
    std::string name;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"pdf", "Zone.pdf", ""},
      {"pdf", "Export.PDF", ""},
      {"pdf", "Export.pDf", ""},
      {"xlsx", "Export.XLSX", ""},
      {"pdf", "Export.pdf.txt", "Le nom du fichier doit se terminer par .pdf."},
      {"pdf", "Export", "Le nom du fichier doit se terminer par .pdf."},
      {"pdf", "Export.xlsx", "Le nom du fichier doit se terminer par .pdf."},
      {"xlsx", "Export.xls", "Le nom du fichier doit se terminer par .xlsx."},
      {"xlsx", "Export.pdf", "Le nom du fichier doit se terminer par .xlsx."},
  };
  int written = 0;
  for (const auto& c : cases) {
    const auto path = out.path() / c.name;
    dialog.answer(SaveDialogChoice::chosen(path));
    auto r = ipc.run({zone_export(project, inputs(project, "Voie 1"), c.format)});
    if (c.refusal.empty()) {
      EXPECT_EQ(ok(r[0]).at("path"), path.string()) << c.name;
      const std::string head = file_text(path).substr(0, 4);
      EXPECT_EQ(head, c.format == "pdf" ? "%PDF" : std::string("PK\x03\x04", 4)) << c.name;
      ++written;
    } else {
      EXPECT_EQ(message(r[0]), c.refusal) << c.name;
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
  }
  // A dialog answer that is no file path writes nothing and says where to look.
  for (const auto& answer : {SaveDialogChoice::not_local(), SaveDialogChoice::chosen(std::filesystem::path())}) {
    dialog.answer(answer);
    auto r = ipc.run({zone_export(project, inputs(project, "Voie 1"))});
    EXPECT_EQ(message(r[0]),
              "Impossible d’enregistrer l’export. Vérifiez le dossier choisi et l’espace disponible.");
  }
  EXPECT_EQ(audits(), std::to_string(written));
  for (const auto& entry : std::filesystem::directory_iterator(out.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

// The project scope writes every live sheet, by title without regard to case, then by id, with the stored
// inputs; the arguments of the zone scope play no part, and the proposed name is the project's.
TEST_F(IteExport, ProjectScopeOrderAndItsRefusals) {
  dialog.answer(SaveDialogChoice::cancelled());
  auto r = ipc.run({req("export_ite", {{"projectId", project}, {"scope", "project"}, {"format", "xlsx"},
                                        {"inputs", json::object()}})});
  EXPECT_EQ(message(r[0]), "Ce chantier ne contient aucune zone à exporter.");
  EXPECT_TRUE(dialog.requests().empty());

  const std::string b = saved_sheet("b");
  const std::string upper = saved_sheet("A");
  const std::string lower = saved_sheet("a");
  const std::string gone = saved_sheet("0 supprimée");
  r = ipc.run({req("delete_ite_sheet", {{"projectId", project}, {"id", gone}, {"revision", 1}})});
  ok(r[0]);
  const bool upper_first = upper < lower;

  const qv::test::TempDir out("ite-project-export");
  dialog.answer(SaveDialogChoice::chosen(out.path() / "Projet.xlsx"));
  r = ipc.run({req("export_ite", {{"projectId", project}, {"scope", "project"}, {"format", "xlsx"},
                                   {"inputs", json::object()}, {"sheetId", b}, {"version", 7}})});
  EXPECT_EQ(ok(r[0]).at("zoneCount"), 3);
  EXPECT_EQ(dialog.requests().back().proposed_name, "Fiches-ITE-Gare de l-Est.xlsx");
  auto entries = qv::platform::read_zip_entries(file_text(out.path() / "Projet.xlsx"));
  ASSERT_TRUE(entries);
  std::string workbook;
  for (const auto& e : *entries)
    if (e.name == "xl/workbook.xml") workbook = e.bytes;
  // The declaration, then the root element at once: a reader of the bytes finds no line feed between them.
  EXPECT_TRUE(workbook.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><workbook "
                                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\""))
      << workbook.substr(0, 120);
  const std::string first = upper_first ? "A" : "a";
  const std::string second = upper_first ? "a" : "A";
  const auto p1 = workbook.find("\"001 - " + first + "\"");
  const auto p2 = workbook.find("\"002 - " + second + "\"");
  const auto p3 = workbook.find("\"003 - b\"");
  EXPECT_NE(p1, std::string::npos) << workbook;
  EXPECT_NE(p2, std::string::npos) << workbook;
  EXPECT_NE(p3, std::string::npos) << workbook;
  EXPECT_EQ(workbook.find("supprimée"), std::string::npos);

  // A project this workstation may no longer reach is exported in neither scope, and no dialog opens.
  const std::size_t dialogs = dialog.requests().size();
  sql("INSERT INTO project_tombstones VALUES('" + project + "')");
  r = ipc.run({req("export_ite", {{"projectId", project}, {"scope", "project"}, {"format", "xlsx"},
                                   {"inputs", json::object()}}),
               zone_export(project, inputs(project, "Voie 1"))});
  const std::string refused =
      "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
      "conservées.";
  EXPECT_EQ(message(r[0]), refused);
  EXPECT_EQ(message(r[1]), refused);
  EXPECT_EQ(dialog.requests().size(), dialogs);
}

}  // namespace
}  // namespace unit_commands_documents_ite_export
