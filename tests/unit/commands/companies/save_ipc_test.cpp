// save_company through the built program's ipc front (local mode) on a prepared profile: one row per call,
// with the user who makes it and the exact reply. The rows follow the order in which the save checks its
// input (session, reader, logo, the company's rights, name, uniqueness, revision), so that a check run too
// early or too late shows as a wrong reply; a refused save leaves the database as it was.

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_companies_save_ipc {
using nlohmann::json;
using namespace qv::companies_test;

namespace {

using qv::test::error_line;
using qv::test::req;
using qv::test::sql_text;

const char* kAdminPassword = "un mot de passe solide";
const char* kTechPassword = "technicien sûr 2026";
const char* kOtherPassword = "second technicien 2026";
const char* kReaderPassword = "lecteur prudent 2026";

const std::string kMine = "0d3c4b5a-0000-4000-8000-000000000001";     // the technician's, revision 3, logo, 2 projects
const std::string kOthers = "0d3c4b5a-0000-4000-8000-000000000002";   // the second technician's
const std::string kOrphan = "0d3c4b5a-0000-4000-8000-000000000003";   // no recorded creator, revision 4
const std::string kDeleted = "0d3c4b5a-0000-4000-8000-000000000004";  // deleted, "Supprimée"
const std::string kUnknown = "0d3c4b5a-0000-4000-8000-0000000000ff";

struct Row {
  std::string user;  // "" for nobody signed in, else a user name
  json args;
  std::string expected;  // the reply line; "{new}" stands for the id a created company gets
};

std::string summary(const std::string& id, const std::string& name, const nlohmann::ordered_json& logo,
                    int revision, const nlohmann::ordered_json& created_by, int projects) {
  // Keys in the answer's own order.
  return nlohmann::ordered_json{{"ok",
               {{"id", id},
                {"name", name},
                {"logoHash", logo},
                {"revision", revision},
                {"createdBy", created_by},
                {"deletedAt", nullptr},
                {"projectCount", projects}}}}
      .dump();
}

json login(const std::string& user) {
  const char* password = user == "admin" ? kAdminPassword
                         : user == "jdupont" ? kTechPassword
                         : user == "mleroy"  ? kOtherPassword
                                             : kReaderPassword;
  return req("login", {{"username", user}, {"password", password}});
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

}  // namespace

TEST(CompanySaveIpc, EveryCheckInItsOrder) {
  TempDir dir;
  const Bytes png = small_png(0x42);
  const fs::path file = dir.path() / "logo.png";
  write_file(file, png);
  const std::string logo = qv::sha256_hex(png);

  // The profile: four accounts and one imported logo.
  auto setup = qv::test::run_ipc(dir.path(), {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", kAdminPassword})}}),
      req("create_user", {{"input", json::array({"Jean", "Dupont", "jdupont", kTechPassword, "technician", "", ""})}}),
      req("create_user", {{"input", json::array({"Marc", "Leroy", "mleroy", kOtherPassword, "technician", "", ""})}}),
      req("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", kReaderPassword, "reader", "", ""})}}),
      login("jdupont"),
      req("import_company_logo", {{"path", file.string()}}),
  });
  ASSERT_EQ(setup.lines[5], "{\"ok\":\"" + logo + "\"}");
  const fs::path data = dir.path() / "data" / "com.quentrovia.studio";
  const fs::path db = data / "quentrovia.sqlite";
  const std::string tech = sql_text(db, "SELECT id FROM users WHERE username='jdupont'");
  const std::string other = sql_text(db, "SELECT id FROM users WHERE username='mleroy'");
  ASSERT_EQ(tech.size(), 36u);

  // Logo files: one whose bytes no longer match its name, one over 5,000,000 bytes, and a hash without a file.
  const fs::path logos = data / "company-logos";
  const std::string altered = qv::sha256_hex(small_png(0x11));
  write_file(logos / (altered + ".png"), small_png(0x22));
  Bytes heavy = small_png(0x33);
  heavy.resize(5'000'001, 0);
  const std::string big = qv::sha256_hex(heavy);
  write_file(logos / (big + ".png"), heavy);
  const std::string missing = qv::sha256_hex(small_png(0x44));

  qv::test::sql_rows(db,
                     "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by) VALUES"
                     "('" + kMine + "','Voies Nord','voies nord','" + logo + "',3,'t','t','" + tech + "'),"
                     "('" + kOthers + "','Caténaires Sud','caténaires sud',NULL,1,'t','t','" + other + "'),"
                     "('" + kOrphan + "','Ancienne','ancienne',NULL,4,'t','t',NULL);"
                     "INSERT INTO companies(id,name,name_key,revision,created_at,updated_at,created_by,deleted_at) VALUES"
                     "('" + kDeleted + "','Supprimée','deleted:" + kDeleted + "',2,'t','t','" + tech + "','t');"
                     "INSERT INTO projects(id,name,number,company_id,status,details_json,created_by,created_at,updated_at) VALUES"
                     "('0d3c4b5a-0000-4000-8000-0000000000a1','Chantier 1','N1','" + kMine + "','active','{}','" + tech + "','t','t'),"
                     "('0d3c4b5a-0000-4000-8000-0000000000a2','Chantier 2','N2','" + kMine + "','archived','{}','" + tech + "','t','t');"
                     // A database failure on a chosen name, and one at the audit row of another.
                     "CREATE TRIGGER refuse_company BEFORE INSERT ON companies WHEN NEW.name='Refusée' "
                     "BEGIN SELECT RAISE(ABORT,'refusée'); END;"
                     "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_events WHEN NEW.entity_id IN "
                     "(SELECT id FROM companies WHERE name='Sans audit') BEGIN SELECT RAISE(ABORT,'refusée'); END;");

  const std::string reader = error_line("Forbidden", "Le compte lecteur est en consultation seule.");
  const std::string owner = error_line("Forbidden", "Seul l’administrateur ou le créateur peut gérer cette entreprise.");
  const std::string bad_logo = error_line("Validation", "Logo invalide.");
  const std::string altered_logo = error_line("Validation", "L’intégrité du logo ne peut pas être confirmée.");
  const std::string name = error_line("Validation", "Renseignez le nom de l’entreprise (200 caractères maximum).");
  const std::string exists = error_line("Validation", "Cette entreprise existe déjà. Sélectionnez-la dans la liste.");
  const std::string stale = error_line("Validation", "L’entreprise a changé. Actualisez la liste.");
  const std::string storage = error_line("Storage", "Impossible d’effectuer cette opération. Réessayez.");
  const std::string unreadable =
      error_line("Storage", "Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise.");

  const std::vector<Row> rows = {
      // No session yet.
      {"", {{"name", "Avant"}}, error_line("Session", "Session verrouillée. Connectez-vous pour continuer.")},
      // A reader is refused before anything of the logo or the company is looked at.
      {"lpetit", {{"name", "Lecture"}}, reader},
      {"lpetit", {{"name", "Lecture"}, {"logoHash", upper(logo)}}, reader},
      {"lpetit", {{"id", kUnknown}, {"revision", 1}, {"name", ""}, {"logoHash", missing}}, reader},
      // The logo, before the company's rights and the name.
      {"jdupont", {{"name", "Logo"}, {"logoHash", upper(logo)}}, bad_logo},
      {"jdupont", {{"name", "Logo"}, {"logoHash", logo.substr(1)}}, bad_logo},
      {"jdupont", {{"name", "Logo"}, {"logoHash", missing}}, unreadable},
      {"jdupont", {{"name", "Logo"}, {"logoHash", altered}}, altered_logo},
      {"jdupont", {{"name", "Logo"}, {"logoHash", big}}, unreadable},
      {"jdupont", {{"id", kOthers}, {"revision", 1}, {"name", ""}, {"logoHash", altered}}, altered_logo},
      // The company's rights, before the name.
      {"jdupont", {{"id", kUnknown}, {"revision", 1}, {"name", ""}}, error_line("Validation", "Entreprise introuvable.")},
      {"jdupont", {{"id", kDeleted}, {"revision", 2}, {"name", ""}},
       error_line("Validation", "Cette entreprise a été supprimée de la liste.")},
      {"jdupont", {{"id", kOthers}, {"revision", 1}, {"name", ""}}, owner},
      {"jdupont", {{"id", kOrphan}, {"revision", 4}, {"name", "Ancienne"}}, owner},
      // The name: trimmed, 1 to 200 bytes.
      {"jdupont", {{"name", "   "}}, name},
      {"jdupont", {{"name", "\u00a0\t\u3000"}}, name},
      {"jdupont", {{"name", std::string(201, 'a')}}, name},
      {"jdupont", {{"name", repeat("é", 101)}}, name},
      {"jdupont", {{"id", kMine}, {"revision", 3}, {"name", " "}}, name},
      {"jdupont", {{"name", std::string(200, 'a')}}, summary("{new}", std::string(200, 'a'), nullptr, 1, tech, 0)},
      {"jdupont", {{"name", repeat("é", 100)}}, summary("{new}", repeat("é", 100), nullptr, 1, tech, 0)},
      {"jdupont", {{"id", nullptr}, {"revision", nullptr}, {"name", "  Signaux Est \t"}, {"logoHash", logo}},
       summary("{new}", "Signaux Est", logo, 1, tech, 0)},
      // Uniqueness without regard to case and surrounding spaces, another user's companies included; the
      // key a deletion gave leaves the name free.
      {"jdupont", {{"name", "SIGNAUX EST"}}, exists},
      {"jdupont", {{"name", " caténaires SUD"}}, exists},
      {"jdupont", {{"name", "Supprimée"}}, summary("{new}", "Supprimée", nullptr, 1, tech, 0)},
      // Uniqueness before the revision; the company's own row is left out of the test.
      {"jdupont", {{"id", kMine}, {"revision", 1}, {"name", "Caténaires Sud"}}, exists},
      {"jdupont", {{"id", kMine}, {"revision", 2}, {"name", "VOIES NORD"}}, stale},
      {"jdupont", {{"id", kMine}, {"name", "Voies Nord"}}, stale},
      {"jdupont", {{"id", kMine}, {"revision", 3}, {"name", " VOIES NORD "}, {"logoHash", logo}},
       summary(kMine, "VOIES NORD", logo, 4, tech, 2)},
      {"jdupont", {{"id", kMine}, {"revision", 3}, {"name", "Voies Nord"}}, stale},
      // No logo removes it.
      {"jdupont", {{"id", kMine}, {"revision", 4}, {"name", "Voies Nord"}}, summary(kMine, "Voies Nord", nullptr, 5, tech, 2)},
      // Database failures: nothing written, the audit row and the company row go together.
      {"jdupont", {{"name", "Refusée"}}, storage},
      {"jdupont", {{"name", "Sans audit"}}, storage},
      // An administrator edits any live company; the creator stays as it was, none included.
      {"admin", {{"id", kOthers}, {"revision", 1}, {"name", "Caténaires du Sud"}},
       summary(kOthers, "Caténaires du Sud", nullptr, 2, other, 0)},
      {"admin", {{"id", kOrphan}, {"revision", 4}, {"name", "Ancienne SA"}, {"logoHash", nullptr}},
       summary(kOrphan, "Ancienne SA", nullptr, 5, nullptr, 0)},
      {"admin", {{"id", kMine}, {"revision", 5}, {"name", "Voies Nord"}, {"logoHash", logo}},
       summary(kMine, "Voies Nord", logo, 6, tech, 2)},
      {"admin", {{"id", kDeleted}, {"revision", 2}, {"name", "Supprimée 2"}},
       error_line("Validation", "Cette entreprise a été supprimée de la liste.")},
  };

  std::vector<json> script;
  std::vector<std::size_t> at;  // the script line of each row
  std::string signed_in;
  for (const Row& row : rows) {
    if (row.user != signed_in) {
      script.push_back(login(row.user));
      signed_in = row.user;
    }
    json args = row.args;
    at.push_back(script.size());
    script.push_back(req("save_company", std::move(args)));
  }
  const auto run = qv::test::run_ipc(dir.path(), script);
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i]["command"] == "login") {
      EXPECT_TRUE(run.replies[i].contains("ok")) << run.lines[i];
    }
  }

  int saved = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string expected = rows[i].expected;
    const json& reply = run.replies[at[i]];
    if (const auto pos = expected.find("{new}"); pos != std::string::npos) {
      const std::string id = reply.contains("ok") ? reply["ok"].value("id", "") : "";
      EXPECT_EQ(id.size(), 36u) << "row " << i;
      if (id.size() == 36) {
        EXPECT_EQ(id[14], '4') << "row " << i;  // a random (version 4) UUID
      }
      expected.replace(pos, 5, id);
    }
    EXPECT_EQ(run.lines[at[i]], expected) << "row " << i << ": " << rows[i].args.dump();
    saved += reply.contains("ok") ? 1 : 0;
  }

  // Each save wrote its audit row, and only the saves did.
  EXPECT_EQ(saved, 9);
  EXPECT_EQ(sql_text(db, "SELECT count(*) FROM audit_events WHERE action='company_saved' AND entity_type='company'"),
            std::to_string(saved));
  EXPECT_EQ(sql_text(db, "SELECT count(*) FROM companies"), "8");
  EXPECT_EQ(sql_text(db, "SELECT count(*) FROM companies WHERE name IN ('Refusée','Sans audit','Logo','Lecture')"), "0");
  EXPECT_EQ(sql_text(db, "SELECT name||'|'||name_key||'|'||logo_hash||'|'||revision FROM companies WHERE id='" + kMine + "'"),
            "Voies Nord|voies nord|" + logo + "|6");
  EXPECT_EQ(sql_text(db, "SELECT name_key FROM companies WHERE name='Signaux Est'"), "signaux est");
  EXPECT_EQ(sql_text(db, "SELECT count(*) FROM companies WHERE created_by='" + tech + "' AND created_at=updated_at "
                         "AND revision=1 AND deleted_at IS NULL"),
            "4");
  // Saving never queues anything: the companies synchronisation finds the change by its revision.
  EXPECT_EQ(sql_text(db, "SELECT count(*) FROM sync_outbox"), "0");
}

}  // namespace unit_commands_companies_save_ipc
