// The companies synchronisation, its conflicts and their resolution, through the ipc front against the
// loopback platform.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/companies/sync.hpp"
#include "domain/encoding.hpp"
#include "support.hpp"
#include "support/sync_workstation.hpp"

namespace unit_commands_companies_sync {
namespace {

using nlohmann::json;
using qv::sync_test::kDevice;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;

const std::string kClosing = " Les autres entreprises sont synchronisées ; celle-ci reste enregistrée sur cet ordinateur.";

std::string uuid(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "cccccccc-0000-4000-8000-%012d", i);
  return buf;
}

class CompanySync : public ::testing::Test {
 protected:
  void SetUp() override { qv::commands::companies::replace_company_conflicts({}); }

  std::string save(const std::string& name, json extra = json::object()) {
    extra["name"] = name;
    return a.ok("save_company", extra)["id"].get<std::string>();
  }
  std::vector<json> company_requests() {
    std::vector<json> out;
    for (const auto& b : platform.bodies("/v1/companies")) out.push_back(json::parse(b));
    return out;
  }

  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice};
};

TEST_F(CompanySync, NothingToDoCostsOneListing) {
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
  const auto sent = company_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(platform.bodies("/v1/companies")[0],
            R"({"action":"list","after":null,"organizationId":")" + kOrganization + R"("})");
  EXPECT_EQ(a.ok("cloud_company_conflicts"), json::array());
}

// A full page asks for the next one after its last id; a short page ends the listing. The pushed company is
// listed at the revision just confirmed and is not fetched again.
TEST_F(CompanySync, PushesThenPagesThroughTheListing) {
  const std::string mine = save("Signalisation Nord");
  for (int i = 0; i < 150; ++i) platform.put_company({{"id", uuid(i)}, {"name", "Entreprise " + std::to_string(i)}, {"revision", 3}});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 150);
  const auto sent = company_requests();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0]["action"], "save");
  EXPECT_EQ(sent[0]["baseRevision"], 0);
  EXPECT_EQ(sent[0]["logo"], nullptr);
  EXPECT_EQ(sent[1], (json{{"action", "list"}, {"after", nullptr}, {"organizationId", kOrganization}}));
  int lists = 0, gets = 0;
  std::vector<json> afters;
  for (const auto& r : sent) {
    if (r["action"] == "list") {
      ++lists;
      afters.push_back(r["after"]);
    }
    gets += r["action"] == "get";
  }
  EXPECT_EQ(lists, 2);
  std::vector<std::string> ids{mine};
  for (int i = 0; i < 150; ++i) ids.push_back(uuid(i));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(afters[1], ids[99]);
  EXPECT_EQ(gets, 150);  // never the pushed company
  EXPECT_EQ(a.number("SELECT count(*) FROM company_remote_state WHERE id='" + mine + "' AND remote_revision=1 AND local_revision=1"), 1);
  // Companies owned elsewhere have no local creator.
  EXPECT_EQ(a.number("SELECT count(*) FROM companies WHERE created_by IS NULL"), 150);
  // The second run has nothing to do: listing only.
  platform.clear_log();
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
  EXPECT_EQ(company_requests().size(), 2u);
}

// A platform name is keyed as it came, lower-cased and untrimmed: " ACME " beside a local "ACME" is written
// under a key of its own instead of failing the run; a deleted company frees its name.
TEST_F(CompanySync, DownloadedNamesAreKeyedUntrimmed) {
  const std::string local = save("ACME");
  ASSERT_EQ(a.ok("cloud_sync_companies"), 0);
  platform.put_company({{"id", uuid(1)}, {"name", " ACME "}, {"revision", 2}});
  platform.put_company({{"id", uuid(2)}, {"name", "Ancienne"}, {"revision", 5}, {"deleted", true}});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 2);
  EXPECT_EQ(a.text("SELECT name_key FROM companies WHERE id='" + local + "'"), "acme");
  EXPECT_EQ(a.text("SELECT name||'|'||name_key FROM companies WHERE id='" + uuid(1) + "'"), " ACME | acme ");
  EXPECT_EQ(a.text("SELECT name_key FROM companies WHERE id='" + uuid(2) + "'"), "deleted:" + uuid(2));
  EXPECT_NE(a.text("SELECT deleted_at FROM companies WHERE id='" + uuid(2) + "'"), "");
  EXPECT_EQ(a.error("save_company", {{"name", "acme"}}), "Validation Cette entreprise existe déjà. Sélectionnez-la dans la liste.");
  EXPECT_TRUE(a.call("save_company", {{"name", "Ancienne"}}).contains("ok"));
}

TEST_F(CompanySync, ChangesOnBothSidesBecomeAConflictThenAResolution) {
  const std::string id = save("Voies Est");
  ASSERT_EQ(a.ok("cloud_sync_companies"), 0);
  a.ok("save_company", {{"id", id}, {"revision", 1}, {"name", "Voies Est SA"}});
  platform.put_company({{"id", id}, {"name", "Voies de l’Est"}, {"revision", 2}, {"owner", a.account}});
  EXPECT_EQ(a.error("cloud_sync_companies"),
            "Session « Voies Est SA » : modifiée sur cet ordinateur et sur le serveur. Choisissez la version à garder." +
                kClosing);
  EXPECT_EQ(a.ok("cloud_company_conflicts"),
            json::parse(R"([{"id":")" + id + R"(","name":"Voies Est SA","remoteName":"Voies de l’Est","remoteDeleted":false}])"));
  EXPECT_EQ(a.error("cloud_company_resolve", {{"id", id}, {"keep", "Server"}}), "Session Choix invalide");
  EXPECT_EQ(a.error("cloud_company_resolve", {{"id", "inconnue"}, {"keep", "server"}}), "Session Entreprise introuvable");
  EXPECT_EQ(a.call("cloud_company_conflicts")["ok"].size(), 1u);
  EXPECT_EQ(a.ok("cloud_company_resolve", {{"id", id}, {"keep", "server"}}), nullptr);
  EXPECT_EQ(a.ok("cloud_company_conflicts"), json::array());
  EXPECT_EQ(a.number("SELECT remote_revision FROM company_remote_state WHERE id='" + id + "'"), -1);
  EXPECT_EQ(a.number("SELECT local_revision FROM company_remote_state WHERE id='" + id + "'"), 2);
  // The next run takes the platform's version.
  EXPECT_EQ(a.ok("cloud_sync_companies"), 1);
  EXPECT_EQ(a.text("SELECT name FROM companies WHERE id='" + id + "'"), "Voies de l’Est");
}

// Only an administrator or the company's creator may settle a conflict: a technician is refused on another
// user's company and on one without a creator, and settles his own; nothing is written for a refusal.
TEST_F(CompanySync, OnlyAnAdministratorOrTheCreatorSettlesAConflict) {
  const std::string admins = save("Signalisation Nord");
  const std::string nobodys = save("Sans auteur");
  a.exec("UPDATE companies SET created_by=NULL WHERE id='" + nobodys + "'");
  const json technician = json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""});
  ASSERT_TRUE(a.call("create_user", {{"input", technician}}).contains("ok"));
  ASSERT_TRUE(a.call("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}).contains("ok"));
  const std::string refused = "Session Seul un administrateur ou le créateur de l’entreprise peut trancher";
  for (const std::string& id : {admins, nobodys}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(a.error("cloud_company_resolve", {{"id", id}, {"keep", "server"}}), refused);
    EXPECT_EQ(a.number("SELECT count(*) FROM company_remote_state WHERE id='" + id + "'"), 0);
  }
  const std::string own = save("Poste de Léa");
  EXPECT_EQ(a.ok("cloud_company_resolve", {{"id", own}, {"keep", "server"}}), nullptr);
  EXPECT_EQ(a.number("SELECT count(*) FROM company_remote_state WHERE id='" + own + "'"), 1);
  ASSERT_TRUE(a.call("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}).contains("ok"));
  EXPECT_EQ(a.ok("cloud_company_resolve", {{"id", nobodys}, {"keep", "server"}}), nullptr);
  EXPECT_EQ(a.number("SELECT remote_revision FROM company_remote_state WHERE id='" + nobodys + "'"), -1);
}

// A downloaded company takes the next local revision (1 when new); a local change made while the platform
// answers its download stops the run and writes nothing over it.
TEST_F(CompanySync, ADownloadGetsTheNextLocalRevisionUnlessTheCompanyChangedMeanwhile) {
  const std::string id = uuid(21);
  auto revisions = [&] {
    return a.text("SELECT c.revision||'/'||r.local_revision||'/'||r.remote_revision FROM companies c JOIN "
                  "company_remote_state r ON r.id=c.id WHERE c.id='" + id + "'");
  };
  platform.put_company({{"id", id}, {"name", "Nouvelle"}, {"revision", 3}});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 1);
  EXPECT_EQ(revisions(), "1/1/3");
  platform.put_company({{"id", id}, {"name", "Nouvelle SA"}, {"revision", 4}});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 1);
  EXPECT_EQ(revisions(), "2/2/4");

  platform.put_company({{"id", id}, {"name", "Nouvelle SAS"}, {"revision", 5}});
  platform.on_request("/v1/companies", [&](const std::string& body) {
    if (json::parse(body).value("action", "") == "get")
      a.exec("UPDATE companies SET revision=revision+1 WHERE id='" + id + "'");
  });
  EXPECT_EQ(a.error("cloud_sync_companies"),
            "Session Entreprise modifiée pendant le téléchargement. Réessayez la synchronisation.");
  EXPECT_EQ(a.text("SELECT name FROM companies WHERE id='" + id + "'"), "Nouvelle SA");
  EXPECT_EQ(revisions(), "3/2/4");
}

TEST_F(CompanySync, KeepingTheLocalVersionPushesItOnTheServerRevision) {
  const std::string id = save("Caténaires");
  a.exec("UPDATE companies SET revision=4 WHERE id='" + id + "'");
  platform.put_company({{"id", id}, {"name", "Caténaires Sud"}, {"revision", 7}});
  EXPECT_EQ(a.ok("cloud_company_resolve", {{"id", id}, {"keep", "local"}}), nullptr);
  EXPECT_EQ(a.number("SELECT remote_revision FROM company_remote_state WHERE id='" + id + "'"), 7);
  EXPECT_EQ(a.number("SELECT local_revision FROM company_remote_state WHERE id='" + id + "'"), 3);
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
  EXPECT_EQ(platform.company(id)["name"], "Caténaires");
  EXPECT_EQ(platform.company(id)["revision"], 8);
}

// Differences of case and surrounding spaces are no conflict; a push refused for a name the platform has is
// reported, the rest is synchronised.
TEST_F(CompanySync, RefusedPushesAndIdenticalVersions) {
  const std::string same = save("Ballast");
  platform.put_company({{"id", same}, {"name", " BALLAST "}, {"revision", 4}});  // saved elsewhere first: 409
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
  EXPECT_EQ(a.number("SELECT remote_revision FROM company_remote_state WHERE id='" + same + "'"), 4);
  EXPECT_EQ(a.ok("cloud_company_conflicts"), json::array());

  const std::string refused = save("Aiguillage");
  platform.fail_next("/v1/companies", {409, ""});
  platform.put_company({{"id", uuid(9)}, {"name", "Pose"}, {"revision", 1}});
  EXPECT_EQ(a.error("cloud_sync_companies"),
            "Session « Aiguillage » : le serveur a déjà une entreprise de ce nom. Renommez ou supprimez celle de cet "
            "ordinateur." +
                kClosing);
  EXPECT_EQ(a.text("SELECT name FROM companies WHERE id='" + uuid(9) + "'"), "Pose");  // the listing still ran
  EXPECT_EQ(a.number("SELECT count(*) FROM company_remote_state WHERE id='" + refused + "'"), 0);
  // A platform name whose lower case is a local key cannot be written beside it.
  platform.put_company({{"id", uuid(10)}, {"name", "AIGUILLAGE"}, {"revision", 1}});
  platform.fail_next("/v1/companies", {422, ""});
  EXPECT_EQ(a.error("cloud_sync_companies"), "Storage Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(a.number("SELECT count(*) FROM companies WHERE id='" + uuid(10) + "'"), 0);
}

// Versions are identical only when both are deleted, or both are live with the same name (case and spaces
// aside) and the same logo: each clause its own row, all in one run. A logo removed here while the platform
// keeps it is a conflict, never a silent confirmation of the platform's copy.
TEST_F(CompanySync, IdenticalVersionsNeedTheSameDeletionNameAndLogo) {
  namespace ct = qv::companies_test;
  const auto logo_a = ct::small_png(0x11);
  const auto logo_b = ct::small_png(0x22);
  const std::string hash_a = qv::sha256_hex(logo_a);
  const std::string hash_b = qv::sha256_hex(logo_b);
  const auto file_a = a.ipc.app.data_dir / "logo-a.png";
  ct::write_file(file_a, logo_a);
  ASSERT_EQ(a.ok("import_company_logo", {{"path", file_a.string()}}), hash_a);

  struct Row {
    const char* name;
    bool local_logo;
    bool local_deleted;
    json remote;  // the platform's version; its id is the local company's
    bool conflict;
  };
  const json none = nullptr;
  const std::vector<Row> rows = {
      {"Logo retiré ici", false, false,
       {{"name", "Logo retiré ici"}, {"logoHash", hash_a}, {"logo", qv::base64_encode(logo_a)}}, true},
      {"Logo ajouté ici", true, false, {{"name", "Logo ajouté ici"}, {"logoHash", none}, {"logo", none}}, true},
      {"Autre logo", true, false, {{"name", "Autre logo"}, {"logoHash", hash_b}, {"logo", qv::base64_encode(logo_b)}},
       true},
      {"Même logo", true, false, {{"name", " MÊME LOGO "}, {"logoHash", hash_a}, {"logo", qv::base64_encode(logo_a)}},
       false},
      {"Supprimée ici", false, true, {{"name", "Supprimée ici"}, {"logoHash", none}, {"logo", none}}, true},
      {"Supprimée là-bas", false, false,
       {{"name", "Supprimée là-bas"}, {"logoHash", none}, {"logo", none}, {"deleted", true}}, true},
      {"Supprimée partout", false, true,
       {{"name", "Un autre nom"}, {"logoHash", hash_b}, {"logo", qv::base64_encode(logo_b)}, {"deleted", true}},
       false},
  };
  std::vector<std::string> ids;
  for (const Row& row : rows) {
    json args = {{"name", row.name}};
    if (row.local_logo) args["logoHash"] = hash_a;
    const std::string id = save(row.name, args);
    if (row.local_deleted) a.ok("delete_company", {{"id", id}, {"revision", 1}});
    json remote = row.remote;
    remote["id"] = id;
    remote["revision"] = 3;
    platform.put_company(remote);
    ids.push_back(id);
  }
  EXPECT_TRUE(a.error("cloud_sync_companies").starts_with("Session « ")) << "the conflicts are reported";
  std::vector<std::string> conflicted;
  for (const json& c : a.ok("cloud_company_conflicts")) conflicted.push_back(c["id"]);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& id = ids[i];
    const bool listed = std::find(conflicted.begin(), conflicted.end(), id) != conflicted.end();
    EXPECT_EQ(listed, rows[i].conflict) << rows[i].name;
    // An identical version counts as confirmed at the platform's revision; a conflict writes nothing.
    EXPECT_EQ(a.number("SELECT count(*) FROM company_remote_state WHERE id='" + id + "' AND remote_revision=3"),
              rows[i].conflict ? 0 : 1)
        << rows[i].name;
    EXPECT_EQ(a.text("SELECT coalesce(logo_hash,'') FROM companies WHERE id='" + id + "'"),
              rows[i].local_logo ? hash_a : "")
        << rows[i].name;
  }
  EXPECT_EQ(conflicted.size(), 5u);
}

TEST_F(CompanySync, AlteredLogosAreRefused) {
  namespace ct = qv::companies_test;
  const auto png = ct::small_png();
  const std::string hash = qv::sha256_hex(png);
  // Downloaded bytes that do not match their hash: nothing written.
  const auto other = ct::small_png(0x11);
  platform.put_company({{"id", uuid(3)}, {"name", "Logo faux"}, {"revision", 1}, {"logoHash", hash}, {"logo", qv::base64_encode(other)}});
  EXPECT_EQ(a.error("cloud_sync_companies"), "Session Logo altéré");
  EXPECT_FALSE(std::filesystem::exists(a.ipc.app.data_dir / "company-logos" / (hash + ".png")));
  EXPECT_EQ(a.number("SELECT count(*) FROM companies"), 0);
  // The right bytes are stored under their hash and read back for a push.
  platform.put_company({{"id", uuid(3)}, {"name", "Logo juste"}, {"revision", 1}, {"logoHash", hash}, {"logo", qv::base64_encode(png)}});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 1);
  EXPECT_EQ(qv::commands::companies::read_logo_for_upload(a.ipc.app, hash).value(), qv::base64_encode(png));
  EXPECT_EQ(qv::commands::companies::read_logo_for_upload(a.ipc.app, "AB" + hash.substr(2)).error().message(),
            "Empreinte de logo invalide");
}

// A downloaded company whose logo hash is not lower-case hexadecimal, or whose logo bytes are missing, is
// refused with its own message; nothing of it is written.
TEST_F(CompanySync, DownloadedLogoHashAndBytesAreBothRequired) {
  namespace ct = qv::companies_test;
  const auto png = ct::small_png();
  const std::string hash = qv::sha256_hex(png);
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, hash);
  struct Case {
    const char* name;
    nlohmann::json company;
    std::string error;
  };
  const Case cases[] = {
      {"upper-case hash",
       {{"id", uuid(4)}, {"name", "Majuscules"}, {"revision", 1}, {"logoHash", upper}, {"logo", qv::base64_encode(png)}},
       "Session Empreinte de logo invalide"},
      {"short hash",
       {{"id", uuid(4)}, {"name", "Courte"}, {"revision", 1}, {"logoHash", hash.substr(1)}, {"logo", qv::base64_encode(png)}},
       "Session Empreinte de logo invalide"},
      {"no logo", {{"id", uuid(4)}, {"name", "Sans logo"}, {"revision", 1}, {"logoHash", hash}, {"logo", nullptr}},
       "Session Logo absent"},
  };
  for (const Case& c : cases) {
    platform.put_company(c.company);
    EXPECT_EQ(a.error("cloud_sync_companies"), c.error) << c.name;
    EXPECT_EQ(a.number("SELECT count(*) FROM companies"), 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(a.ipc.app.data_dir / "company-logos" / (hash + ".png"))) << c.name;
  }
  platform.put_company({{"id", uuid(4)}, {"name", "Juste"}, {"revision", 1}, {"logoHash", hash}, {"logo", qv::base64_encode(png)}});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 1);
}

// A logo to push whose folder can no longer be resolved (a central profile armed meanwhile, none open) is
// answered as the logos folder's own refusal, whatever kept it from being resolved.
TEST_F(CompanySync, ALogoFolderThatCannotBeResolvedIsTheLogosFoldersRefusal) {
  namespace ct = qv::companies_test;
  const auto logo = ct::small_png(0x11);
  const auto file = a.ipc.app.data_dir / "logo.png";
  ct::write_file(file, logo);
  const std::string hash = a.ok("import_company_logo", {{"path", file.string()}});
  save("Aiguillage", {{"logoHash", hash}});
  save("Ballast", {{"logoHash", hash}});
  qv::ProcessState& process = a.ipc.app.state->process;
  // The first push is refused by the platform (the run goes on with the next company) while the profile closes.
  platform.fail_next("/v1/companies", {409, ""});
  platform.on_request("/v1/companies", [&](const std::string&) {
    qv::Guard closed = qv::Guard::initial(true);
    closed.offline_expiry = 4102444800;
    if (!process.create_guard(closed)) **process.guard()->write() = closed;
  });
  EXPECT_EQ(a.error("cloud_sync_companies"), "Validation Dossier des logos indisponible.");
  platform.on_request("/v1/companies", [](const std::string&) {});
  **process.guard()->write() = qv::Guard::initial(false);
  EXPECT_EQ(company_requests().size(), 1u);
}

TEST_F(CompanySync, OneRunAtATime) {
  std::string second;
  platform.on_request("/v1/companies", [&](const std::string&) {
    if (second.empty()) {
      auto r = qv::commands::companies::cloud_sync_companies(a.ipc.app);
      second = r ? "ok" : std::string(r.error().message());
    }
  });
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
  EXPECT_EQ(second, "Synchronisation des entreprises déjà en cours");
  platform.on_request("/v1/companies", [](const std::string&) {});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
}

}  // namespace

}  // namespace unit_commands_companies_sync
