#include "commands/fiches_anomalie/register.hpp"

#include <fstream>

#include "commands/fiches_anomalie/register_workbook.hpp"
#include "support.hpp"
#include "support/save_dialog_double.hpp"
#include "support/temp_dir.hpp"

namespace qv::fiches_anomalie_test {
namespace {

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
  const Case cases[] = {
      {"one byte over 20 MiB", too_big, "Classeur trop volumineux (20 Mo au plus)."},
      {"exactly 20 MiB, not a workbook", exact, "Classeur Excel illisible (.xlsx attendu)."},
      {"a legacy .xls", {legacy_xls.begin(), legacy_xls.end()}, "Classeur Excel illisible (.xlsx attendu)."},
      {"a title row above the header", *no_columns,
       "Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA »."},
      {"no row", *empty, "Feuille « Suivi FA » vide."},
  };
  for (const auto& c : cases) {
    const auto path = dir.path() / "in.xlsx";
    write(path, c.bytes);
    EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, path.string())), c.message) << c.what;
  }
  EXPECT_EQ(message_of(fa::fa_import_excel(*state, kProject, (dir.path() / "absent.xlsx").string())),
            "Fichier illisible.");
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
  auto r = fa::fa_import_excel(*state, kProject, path.string());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->dump(), R"({"imported":2,"invalid":1,"skipped":1})");
  EXPECT_EQ(text("SELECT json_extract(payload,'$.cancelReason') FROM fiches_anomalie WHERE number=5"),
            "Annulée (reprise du suivi FA)");
}

}  // namespace
}  // namespace qv::fiches_anomalie_test
