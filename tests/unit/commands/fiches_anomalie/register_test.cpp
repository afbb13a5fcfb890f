#include "commands/fiches_anomalie/register.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "commands/fiches_anomalie/register_mapping.hpp"
#include "commands/fiches_anomalie/register_workbook.hpp"
#include "guards/project_access.hpp"
#include "support.hpp"
#include "support/save_dialog_double.hpp"
#include "support/temp_dir.hpp"
#include "workbook_builder.hpp"

namespace qv::fiches_anomalie_test {
namespace unit_commands_fiches_anomalie_register {

namespace {

namespace pfa = qv::protocol::fiche_anomalie;

class FaRegister : public FaStore {
 protected:
  void SetUp() override {
    FaStore::SetUp();
    app.state = state.get();
    app.save_dialog = &dialog;
  }
  std::vector<std::uint8_t> read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  App app;
  qv::testing::ScriptedSaveDialog dialog;
  qv::test::TempDir dir;
};

TEST_F(FaRegister, ExportedRegisterImportsBackIntoAnotherProject) {
  auto s1 = sheet("VT", 0);
  ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, s1));
  auto s2 = sheet("VT", 0);
  s2.subject = "Deuxième";
  ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, s2));
  ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, sheet("Contrôles", 0)));

  // Cancelled: null and nothing written.
  auto cancelled = fa::fa_export_excel(app, kProject, std::nullopt);
  ASSERT_TRUE(cancelled) << cancelled.error().message();
  EXPECT_TRUE(cancelled->is_null());
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_EQ(dialog.requests()[0].title, "Exporter le suivi des FA");
  EXPECT_EQ(dialog.requests()[0].proposed_name, "Suivi FA VT N-1.xlsx");

  const auto target = dir.path() / "suivi.xlsx";
  write(target, {'o', 'l', 'd'});
  dialog.answer(platform::SaveDialogChoice::chosen(target));
  auto exported = fa::fa_export_excel(app, kProject, std::string("VT"));  // not "controles": the VT register
  ASSERT_TRUE(exported) << exported.error().message();
  EXPECT_EQ(*exported, target.string());
  const auto bytes = read(target);
  const auto rows = fa::read_register_workbook(bytes);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);  // header and the two VT sheets, in number order
  EXPECT_EQ((*rows)[0][9], "Reprise entreprise");
  EXPECT_EQ((*rows)[1][0], "1");
  EXPECT_EQ((*rows)[2][11], "Deuxième");

  // Into the other project: both new; a second run skips both.
  auto first = fa::fa_import_excel(*state, kOtherProject, target.string());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->dump(), R"({"imported":2,"invalid":0,"skipped":0})");
  auto again = fa::fa_import_excel(*state, kOtherProject, target.string());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->dump(), R"({"imported":0,"invalid":0,"skipped":2})");
  EXPECT_EQ(text("SELECT count(*)||'' FROM fiches_anomalie WHERE project_id='" + std::string(kOtherProject) + "'"),
            "2");
}

// A lifted reserve whose sheet the save refuses (its subject too long) is still listed, in its own book's register
// only; nothing of it is stored.
TEST_F(FaRegister, ARaisedSheetTheSaveRefusesGoesInItsOwnRegisterOnly) {
  auto raise = [&](const std::string& id, const std::string& kind, char letter) {
    qv::protocol::cahier_vt::Reserve r;
    r.id = "r-" + kind;
    r.number = 1;
    r.identification = std::string(5000, letter);
    r.lift = qv::protocol::cahier_vt::Lift{"2024-03-01", "Jean MARTIN", "Chef de chantier", "JMA", ""};
    qv::protocol::cahier_vt::CahierVt b;
    b.kind = kind;
    b.header.title = "Poste PRS-12";
    b.reserves = {r};
    add_book(id, b);
  };
  raise("33333333-3333-4333-8333-333333333333", "vt", 'v');
  raise("44444444-4444-4444-8444-444444444444", "controles", 'c');
  for (const std::string wanted : {"vt", "controles"}) {
    const auto target = dir.path() / ("suivi-" + wanted + ".xlsx");
    dialog.answer(platform::SaveDialogChoice::chosen(target));
    auto exported = fa::fa_export_excel(app, kProject, wanted);
    ASSERT_TRUE(exported) << exported.error().message();
    const auto rows = fa::read_register_workbook(read(target));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u) << wanted;
    EXPECT_EQ((*rows)[1][11], std::string(5000, wanted == "vt" ? 'v' : 'c')) << wanted;
  }
  EXPECT_EQ(text("SELECT count(*)||'' FROM fiches_anomalie"), "0");
}

// A stored sheet that does not read may be of either register: neither is exported without it unsaid, each
// answers its refusal and writes no file; an import never takes its number again.
TEST_F(FaRegister, ASheetThatDoesNotReadIsNeverLeftOutOfARegisterUnsaid) {
  auto s1 = sheet("VT", 0);
  ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, s1));
  auto s2 = sheet("VT", 0);
  s2.subject = "Deuxième";
  ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, s2));
  const auto workbook = dir.path() / "suivi.xlsx";
  dialog.answer(platform::SaveDialogChoice::chosen(workbook));
  ASSERT_TRUE(fa::fa_export_excel(app, kProject, std::string("VT")));
  const std::string stored = text("SELECT payload FROM fiches_anomalie WHERE number=1");
  for (const char* damage : {"substr(payload,1,length(payload)/2)", "''", "'[1,2,3]'", "'42'", "x'7b7d'"}) {
    SCOPED_TRACE(damage);
    ASSERT_TRUE(db->execute("UPDATE fiches_anomalie SET payload=" + std::string(damage) + " WHERE number=1"));
    for (const std::string wanted : {"vt", "controles"}) {
      const auto target = dir.path() / ("refusé-" + wanted + ".xlsx");
      dialog.answer(platform::SaveDialogChoice::chosen(target));
      auto exported = fa::fa_export_excel(app, kProject, wanted);
      EXPECT_EQ(message_of(exported), "FA locale illisible.") << wanted;
      EXPECT_FALSE(std::filesystem::exists(target)) << wanted;
    }
    // Both numbers are taken: the readable sheet's and the one that does not read.
    auto imported = fa::fa_import_excel(*state, kProject, workbook.string());
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(imported->dump(), R"({"imported":0,"invalid":0,"skipped":2})");
    ASSERT_TRUE(db->execute("UPDATE fiches_anomalie SET payload=?1 WHERE number=1", stored));
  }
}

// The output of a shell command, and whether it ended well.
std::pair<bool, std::string> run(const std::string& command) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {false, "popen failed"};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  return {::pclose(p) == 0, out};
}

FicheAnomalie full_sheet(const std::string& origin, std::uint32_t number, const std::string& status) {
  FicheAnomalie f = sheet(origin, number);
  f.status = status;
  f.poste = "PRS 12";
  f.centre = "Centre d’Évry";
  f.installation = "Relais ≥ 100 MΩ";
  f.installation_name = "Poste « Čapek » & Œuvre <A>";
  f.reference_docs = "V23.33.226 E02";
  f.indice = "B";
  f.subject = "Isolement ≥ 100 MΩ – Čapek";
  f.description = "Première ligne\n\tretrait par tabulation\nfin & \"guillemets\"";
  f.proposals = "Remplacer le câble\npuis recontrôler";
  f.blocking = number % 2 == 1;
  f.reprise = number % 2 == 0;
  if (status != "a_envoyer") f.sent = pfa::Signature{"Alice Durand", "Chef de chantier", "2024-03-05", ""};
  if (status == "ar_moe" || status == "cloturee") f.acknowledged = pfa::Signature{"Bob", "MOE", "2024-03-06", ""};
  f.decision = pfa::Decision{number % 2 == 1 ? std::optional<bool>(true) : std::nullopt, "2024-03-07", "Carl",
                            "Observations\nsur deux lignes", "Accord"};
  if (status == "cloturee") f.closure = pfa::Closure{"Reprise faite", pfa::Signature{"Dan", "RT", "2024-04-01", ""}};
  return f;
}

// What the register carries of a sheet: every field but the creation stamp, the order number (the
// project's), the reserve link and photos (the book's), which an import sets itself.
FicheAnomalie register_view(FicheAnomalie f) {
  f.created_by.clear();
  f.created_at.clear();
  f.order_number.clear();
  f.reserve.reset();
  f.photos.clear();
  return f;
}

// Sheets of every origin, exported, edited in openpyxl, saved again by LibreOffice and imported into another
// project, come back with every field the register carries.
TEST_F(FaRegister, RegisterEditedInOpenpyxlAndLibreOfficeImportsBackWithEveryFieldOfEveryOrigin) {
  const std::vector<FicheAnomalie> sheets = {full_sheet("VT", 1, "cloturee"), full_sheet("Essais", 2, "envoyee"),
                                             full_sheet("VT", 3, "ar_moe"), full_sheet("Contrôles", 1, "a_envoyer"),
                                             full_sheet("Contrôles", 2, "envoyee")};
  for (const auto& f : sheets) {
    auto saved = fa::fa_save(*state, kProject, std::nullopt, 0, f);
    ASSERT_TRUE(saved) << saved.error().message();
  }
  // The sheets as stored (the save fills in its own stamp).
  std::map<std::pair<std::string, std::uint32_t>, FicheAnomalie> stored;
  const auto stored_payloads = db->query_all<std::string>("SELECT payload FROM fiches_anomalie WHERE project_id=?1",
                                                          std::string(kProject));
  ASSERT_TRUE(stored_payloads);
  for (const auto& payload : *stored_payloads) {
    auto f = fa::parse_fa_payload(payload);
    ASSERT_TRUE(f);
    stored[{f->origin, f->number}] = register_view(*f);
  }
  ASSERT_EQ(stored.size(), 5u);

  const auto vt = dir.path() / "vt.xlsx";
  const auto checks = dir.path() / "controles.xlsx";
  dialog.answer(platform::SaveDialogChoice::chosen(vt));
  ASSERT_TRUE(fa::fa_export_excel(app, kProject, std::nullopt));
  dialog.answer(platform::SaveDialogChoice::chosen(checks));
  ASSERT_TRUE(fa::fa_export_excel(app, kProject, std::string("controles")));

  // openpyxl reads the print setup and row heights, and a user edits one cell and saves.
  const auto script = dir.path() / "edit.py";
  std::ofstream(script) << R"(import sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
ws = wb['Suivi FA']
assert ws.page_setup.orientation == 'landscape', ws.page_setup.orientation
assert ws.print_title_rows in ('1:1', '$1:$1'), ws.print_title_rows
assert ws.freeze_panes == 'A2', ws.freeze_panes
assert ws.row_dimensions[2].height > 30, ws.row_dimensions[2].height
assert ws.cell(row=1, column=28).value == 'Origine'
ws.cell(row=2, column=12).value = ws.cell(row=2, column=12).value + ' (vu)'
wb.save(sys.argv[2])
print('ok')
)";
  for (const auto& file : {vt, checks}) {
    const auto edited = dir.path() / ("edited-" + file.filename().string());
    auto [ok, out] = run("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' '" + edited.string() + "'");
    ASSERT_TRUE(ok) << out;
    // LibreOffice opens the edited register and saves it again as a workbook.
    const auto office = dir.path() / "office";
    const auto home = dir.path() / "lo-home";
    std::tie(ok, out) = run("HOME='" + home.string() + "' libreoffice --headless --norestore --convert-to xlsx --outdir '" +
                            office.string() + "' '" + edited.string() + "'");
    ASSERT_TRUE(ok) << out;
    const auto resaved = office / edited.filename();
    ASSERT_TRUE(std::filesystem::exists(resaved)) << out;
    auto imported = fa::fa_import_excel(*state, kOtherProject, resaved.string());
    ASSERT_TRUE(imported) << imported.error().message();
  }

  std::map<std::pair<std::string, std::uint32_t>, FicheAnomalie> back;
  const auto imported_payloads = db->query_all<std::string>("SELECT payload FROM fiches_anomalie WHERE project_id=?1",
                                                            std::string(kOtherProject));
  ASSERT_TRUE(imported_payloads);
  for (const auto& payload : *imported_payloads) {
    auto f = fa::parse_fa_payload(payload);
    ASSERT_TRUE(f);
    back[{f->origin, f->number}] = register_view(*f);
  }
  // The first row of each register was edited.
  stored[{"VT", 1}].subject += " (vu)";
  stored[{"Contrôles", 1}].subject += " (vu)";
  ASSERT_EQ(back.size(), stored.size());
  for (const auto& [key, expected] : stored) {
    ASSERT_TRUE(back.contains(key)) << key.first << " " << key.second;
    EXPECT_EQ(pfa::fiche_anomalie_to_json(back[key]), pfa::fiche_anomalie_to_json(expected)) << key.first << " " << key.second;
  }
}

// The register's headers and status labels are written exactly as the register has them, line feeds and
// trailing spaces included, whatever the screens call the same things.
TEST_F(FaRegister, ExportWritesTheRegistersOwnHeadersAndStatusLabels) {
  for (const auto& f : {full_sheet("VT", 1, "a_envoyer"), full_sheet("VT", 2, "envoyee"), full_sheet("VT", 3, "ar_moe"),
                        full_sheet("VT", 4, "cloturee")}) {
    auto saved = fa::fa_save(*state, kProject, std::nullopt, 0, f);
    ASSERT_TRUE(saved) << saved.error().message();
  }
  const auto target = dir.path() / "suivi.xlsx";
  dialog.answer(platform::SaveDialogChoice::chosen(target));
  ASSERT_TRUE(fa::fa_export_excel(app, kProject, std::nullopt));
  const auto rows = fa::read_register_workbook(read(target));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 5u);
  const std::vector<std::string> headers = {"N° FA",
                                            "Statut",
                                            "Poste\nCentre",
                                            "Centre",
                                            "Installation concernée",
                                            "Nom de l'installation",
                                            "Doc Ref",
                                            "Ind",
                                            "FA bloquante pour avancement des VT",
                                            "Reprise entreprise",
                                            "Description de l'anomalie",
                                            "Objet",
                                            "Adressée par ",
                                            "Fonction",
                                            "Date de transmission à la Moetx",
                                            "AR MOE\nNom",
                                            "AR MOE\nFonction",
                                            "AR MOE\nDate",
                                            "\nAccord étude nécessaire\nOui / Non",
                                            "Date de l'accord étude",
                                            "Accord étude par",
                                            "Accord étude\nobservations",
                                            "Décision MOE",
                                            "Cloture\nObservation",
                                            "Cloture\nNom",
                                            "Cloture\nFonction",
                                            "Date de clôture "};
  ASSERT_GE((*rows)[0].size(), headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) EXPECT_EQ((*rows)[0][i], headers[i]) << "column " << i;
  const char* labels[] = {"A envoyer", "Envoyée", "A/R MOE", "Cloturée"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*rows)[i + 1][1], labels[i]) << labels[i];
  EXPECT_EQ((*rows)[4][26], "01/04/2024");  // the closure's date, under "Date de clôture "
  // A cancelled sheet never leaves the store; the label is the register's all the same.
  EXPECT_EQ(fa::register_status_label("annulee"), "Annulée");
  EXPECT_EQ(fa::register_status_label("brouillon"), "A envoyer");

  // And the register reads back into the same statuses.
  auto imported = fa::fa_import_excel(*state, kOtherProject, target.string());
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->dump(), R"({"imported":4,"invalid":0,"skipped":0})");
  EXPECT_EQ(text("SELECT group_concat(json_extract(payload,'$.status'),',') FROM (SELECT payload FROM fiches_anomalie "
                 "WHERE project_id='" + std::string(kOtherProject) + "' ORDER BY number)"),
            "a_envoyer,envoyee,ar_moe,cloturee");
}

// A sheet stored before control characters were refused (or received from a peer) still gives a register that
// openpyxl reads, and the characters come back on import.
TEST_F(FaRegister, ControlCharactersAreRefusedAtSaveAndNeverMakeAnIllFormedRegister) {
  auto bad = sheet("VT", 0);
  bad.description = "copié\vd’un tableur";
  EXPECT_EQ(message_of(fa::fa_save(*state, kProject, std::nullopt, 0, bad)),
            "La FA contient un caractère de contrôle invisible (copié d’un autre logiciel) : retirez-le puis enregistrez.");
  bad.description = "tabulation\tet retour\r\nacceptés";
  ASSERT_TRUE(fa::fa_save(*state, kProject, std::nullopt, 0, bad));
  ASSERT_TRUE(db->execute("UPDATE fiches_anomalie SET payload=json_set(payload,'$.subject',?1)",
                          std::string("ancien\x0b\x01texte _x0041_")));

  const auto target = dir.path() / "suivi.xlsx";
  dialog.answer(platform::SaveDialogChoice::chosen(target));
  ASSERT_TRUE(fa::fa_export_excel(app, kProject, std::nullopt));
  auto [ok, out] = run("/usr/bin/python3 -c \"import sys; from openpyxl import load_workbook; ws = load_workbook(sys.argv[1])['Suivi FA']; "
                       "print(ws.cell(row=2, column=12).value)\" '" + target.string() + "'");
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out, "ancien_x000B__x0001_texte _x005F_x0041_\n");
  const auto rows = fa::read_register_workbook(read(target));
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[1][11], "ancien\x0b\x01texte _x0041_");
  EXPECT_EQ((*rows)[1][10], "tabulation\tet retour\r\nacceptés");
}

TEST_F(FaRegister, ImportRefusalsComeFromTheFileFirst) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::string legacy_xls = "\xD0\xCF\x11\xE0 old workbook";
  std::vector<std::uint8_t> too_big(fa::kMaxRegisterFileBytes + 1, 'x');
  std::vector<std::uint8_t> exact(fa::kMaxRegisterFileBytes, 'x');
  auto no_columns = fa::write_fa_register_xlsx({{"Titre du classeur"}, {"N° FA", "Statut"}});
  auto empty = fa::write_fa_register_xlsx({});
  auto no_status = fa::write_fa_register_xlsx({{"N° FA", "Objet"}, {"3", "Premier"}});
  auto no_number = fa::write_fa_register_xlsx({{"Objet", "Statut"}, {"Premier", "Envoyée"}});
  const Case cases[] = {
      {"one byte over 20 MiB", too_big, "Classeur trop volumineux (20 Mo au plus)."},
      {"exactly 20 MiB, not a workbook", exact, "Classeur Excel illisible (.xlsx attendu)."},
      {"a legacy .xls", {legacy_xls.begin(), legacy_xls.end()}, "Classeur Excel illisible (.xlsx attendu)."},
      {"a title row above the header", *no_columns,
       "Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA »."},
      {"no row", *empty, "Feuille « Suivi FA » vide."},
      {"no status column", *no_status,
       "Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA »."},
      {"no number column", *no_number,
       "Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA »."},
  };
  for (const auto& c : cases) {
    const auto path = dir.path() / "in.xlsx";
    write(path, c.bytes);
    EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, path.string())), c.message) << c.what;
  }
  EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, (dir.path() / "absent.xlsx").string())),
            "Fichier illisible.");
  // A file that reads longer than its stated size (the kernel's own files say 0) is not read as it stands.
  EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, "/proc/self/status")), "Fichier illisible.");
  // A readable register, then the rights: an agent of the project imports nothing.
  bind("agent");
  const auto path = dir.path() / "valid.xlsx";
  write(path, *fa::write_fa_register_xlsx({{"N° FA", "Statut", "Objet"}, {"3", "Envoyée", "Premier"}}));
  EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, path.string())), std::string(qv::guards::kVtManagerOnlyMessage));
  // Through a link the register is read as the file it names (the file's refusals come first, so the rights
  // answer); a link to a file nobody may open (write-only for its owner, root included) is unreadable.
  std::filesystem::create_symlink(path, dir.path() / "lien.xlsx");
  EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, (dir.path() / "lien.xlsx").string())),
            std::string(qv::guards::kVtManagerOnlyMessage));
  std::filesystem::create_symlink("/proc/sys/vm/drop_caches", dir.path() / "ferme.xlsx");
  EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, (dir.path() / "ferme.xlsx").string())),
            "Fichier illisible.");
  EXPECT_EQ(text("SELECT count(*)||'' FROM fiches_anomalie"), "0");
}

TEST_F(FaRegister, ImportCountsInvalidAndDuplicateRowsAndStopsAtNothingElse) {
  const std::vector<std::string> header = {"N° FA", "Statut", "Objet", "Poste Centre"};
  auto bytes = fa::write_fa_register_xlsx({header,
                                           {"3", "Envoyée", "Premier", "P1"},
                                           {"3", "Envoyée", "Même numéro", "P1"},
                                           {"abc", "Envoyée", "Sans numéro", "P1"},
                                           {"4", "Envoyée", std::string(5000, 'x'), "P1"},
                                           {"5", "Annulée", "", ""}});
  const auto path = dir.path() / "rows.xlsx";
  write(path, *bytes);
  // The project's order number goes on every imported sheet.
  ASSERT_TRUE(db->execute("UPDATE projects SET details_json=json_set(details_json,'$.faOrderNumber','CMD-7') WHERE id=?1",
                          std::string(kProject)));
  auto r = fa::fa_import_excel(*state, kProject, path.string());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->dump(), R"({"imported":2,"invalid":1,"skipped":1})");
  EXPECT_EQ(text("SELECT group_concat(DISTINCT json_extract(payload,'$.orderNumber'))||'' FROM fiches_anomalie"),
            "CMD-7");
  // One that is not a text is none.
  ASSERT_TRUE(db->execute("UPDATE projects SET details_json=json_set(details_json,'$.faOrderNumber',12) WHERE id=?1",
                          std::string(kOtherProject)));
  auto other = fa::fa_import_excel(*state, kOtherProject, path.string());
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->dump(), R"({"imported":2,"invalid":1,"skipped":1})");
  EXPECT_EQ(text("SELECT group_concat(DISTINCT json_extract(payload,'$.orderNumber'))||'' FROM fiches_anomalie WHERE "
                 "project_id='" + std::string(kOtherProject) + "'"),
            "");
  EXPECT_EQ(text("SELECT json_extract(payload,'$.cancelReason') FROM fiches_anomalie WHERE number=5"),
            "Annulée (reprise du suivi FA)");
}

// A cell's character references and the format's escapes can spell what the save refuses: text that is not
// UTF-8 (a surrogate, a code point past U+10FFFF) or a character XML cannot hold. Such a row is invalid and
// nothing of it is stored; the characters on the other side of each limit are imported as written.
TEST_F(FaRegister, ImportRefusesRowsWhoseCellsSpellTextTheSaveRefuses) {
  struct Case {
    const char* what;
    const char* column;  // the header of the column the text goes in
    std::string cell;    // as written in the sheet part
    std::optional<std::string> stored;  // the text imported, or none when the row is invalid
  };
  const Case cases[] = {
      {"a high surrogate", "Objet", "a&#xD800;b", std::nullopt},
      {"a low surrogate", "Description de l'anomalie", "&#xDFFF;", std::nullopt},
      {"past the last code point", "Décision MOE", "a&#x110000;", std::nullopt},
      {"a control character by reference", "Poste\nCentre", "P&#1;", std::nullopt},
      {"a control character by the format's escape", "Adressée par ", "An_x000B_ne", std::nullopt},
      {"a non-character by the format's escape", "Clôture\nObservation", "fin_xFFFE_", std::nullopt},
      {"the last code point before the surrogates", "Objet", "a&#xD7FF;b", "a\xED\x9F\xBF" "b"},
      {"the first code point after them", "Objet", "&#xE000;", "\xEE\x80\x80"},
      {"the last code point", "Objet", "&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"a tab by the format's escape", "Objet", "a_x0009_b", "a\tb"},
      {"the replacement character", "Objet", "&#xFFFD;", "\xEF\xBF\xBD"},
  };
  const auto cell = [](std::size_t column, const std::string& xml) {
    return R"(<c r=")" + fa::column_letters(column) + R"(" t="inlineStr"><is><t>)" + xml + "</t></is></c>";
  };
  const std::vector<std::string> header = {"N° FA", "Statut", "Objet", "Poste\nCentre", "Description de l'anomalie",
                                           "Décision MOE", "Adressée par ", "Date de transmission à la Moetx",
                                           "Clôture\nObservation", "Clôture\nNom", "Date de clôture "};
  std::string rows = "<row>";
  for (std::size_t c = 0; c < header.size(); ++c) rows += cell(c, header[c]);
  rows += "</row>";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::string> row = {std::to_string(i + 1), "Clôturée", "Objet " + std::to_string(i + 1), "P1", "", "",
                                    "Anne", "05/03/2024", "", "Dan", "01/04/2024"};
    const auto column = std::find(header.begin(), header.end(), cases[i].column) - header.begin();
    row[static_cast<std::size_t>(column)] = cases[i].cell;
    rows += "<row>";
    for (std::size_t c = 0; c < row.size(); ++c) rows += cell(c, row[c]);
    rows += "</row>";
  }
  const auto path = dir.path() / "references.xlsx";
  write(path, qv::test::simple_workbook(rows));
  auto r = fa::fa_import_excel(*state, kProject, path.string());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->dump(), R"({"imported":5,"invalid":6,"skipped":0})");

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto payload = db->query_optional<std::string>("SELECT payload FROM fiches_anomalie WHERE number=?1",
                                                         static_cast<std::int64_t>(i + 1));
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->has_value(), cases[i].stored.has_value());
    if (!cases[i].stored) continue;
    auto sheet = fa::parse_fa_payload(**payload);
    ASSERT_TRUE(sheet) << message_of(sheet);
    EXPECT_EQ(sheet->subject, *cases[i].stored);
  }
  // The list of the project still reads every stored sheet.
  auto list = fa::fa_list(*state, kProject);
  ASSERT_TRUE(list) << message_of(list);
  EXPECT_EQ(list->at("items").size(), 5u);
}

}  // namespace
}  // namespace unit_commands_fiches_anomalie_register
}  // namespace qv::fiches_anomalie_test
