// The companies synchronisation when the platform or the session fails in the middle of a run, and the
// downloaded logos at the edges of what is accepted: what was confirmed before the failure stays, the
// company being handled is not half written, the conflict list stays as it was, and the next run starts.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/platform_call.hpp"
#include "commands/companies/sync.hpp"
#include "domain/encoding.hpp"
#include "support.hpp"
#include "support/sync_workstation.hpp"

namespace unit_commands_companies_sync_faults {
namespace {

using nlohmann::json;
using qv::sync_test::kDevice;
using qv::sync_test::kOrganization;
using qv::sync_test::Workstation;
namespace ct = qv::companies_test;

const std::string kRefused = "Session Accès central refusé ; opérations conservées sur cet appareil.";
const std::string kForbidden =
    "Forbidden Accès à cette ressource refusé. Les autres chantiers et les données conservées restent inchangés.";
const std::string kProfileChanged = "Session Profil changé pendant la synchronisation des entreprises";
const std::string kVault =
    "Storage Coffre natif indisponible ou accès refusé. Fermez puis relancez Quentrovia ; si le message revient, "
    "envoyez le journal de l’application. Aucune donnée effacée.";

std::string uuid(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "cccccccc-0000-4000-8000-%012d", i);
  return buf;
}

auto get_of(const std::string& id) {
  return [id](const json& body) { return body.value("action", "") == "get" && body.value("id", "") == id; };
}
auto save_of(const std::string& id) {
  return [id](const json& body) { return body.value("action", "") == "save" && body.value("id", "") == id; };
}

class CompanySyncFaults : public ::testing::Test {
 protected:
  void SetUp() override { qv::commands::companies::replace_company_conflicts({kKept}); }

  std::string save(const std::string& name) { return a.ok("save_company", {{"name", name}})["id"].get<std::string>(); }
  std::int64_t companies(const std::string& where = "1") { return a.number("SELECT count(*) FROM companies WHERE " + where); }
  std::int64_t confirmed(const std::string& id) {
    return a.number("SELECT count(*) FROM company_remote_state WHERE id='" + id + "'");
  }
  std::vector<std::string> actions() {
    std::vector<std::string> out;
    for (const auto& b : platform.bodies("/v1/companies")) {
      const json body = json::parse(b);
      // A listing has no "id": look it up, never index a const value by a key it may not hold.
      const auto id = body.find("id");
      out.push_back(body["action"].get<std::string>() + (id != body.end() && id->is_string() ? " " + id->get<std::string>() : ""));
    }
    return out;
  }
  json conflicts() { return a.ok("cloud_company_conflicts"); }
  json kept_conflicts() { return json::array({{{"id", kKept.id}, {"name", kKept.name}, {"remoteName", kKept.remote_name}, {"remoteDeleted", false}}}); }
  std::filesystem::path logo_file(const std::string& hash) { return a.ipc.app.data_dir / "company-logos" / (hash + ".png"); }

  // Three companies on the platform, listed in this order; the second has a logo.
  void three_on_the_platform() {
    platform.put_company({{"id", uuid(1)}, {"name", "Première"}, {"revision", 2}});
    platform.put_company({{"id", uuid(2)}, {"name", "Deuxième"}, {"revision", 3}, {"logoHash", hash}, {"logo", qv::base64_encode(png)}});
    platform.put_company({{"id", uuid(3)}, {"name", "Troisième"}, {"revision", 4}});
  }

  const qv::commands::companies::CompanyConflict kKept{uuid(99), "Ancien conflit", "Autre nom", false};
  const ct::Bytes png = ct::small_png(0x61);
  const std::string hash = qv::sha256_hex(png);
  qv::fakes::SyncPlatform platform{kOrganization};
  Workstation a{platform, "jeton-a", kDevice};
};

// A 401 on the get of the second listed company: the pushes and the first company stay, the second is not
// written (nor its logo), the generation moves on, the conflict list is untouched; the next run downloads only
// what is left.
TEST_F(CompanySyncFaults, RefusalInTheMiddleOfTheListing) {
  const std::string mine = save("Locale");
  three_on_the_platform();
  platform.fail_matching("/v1/companies", get_of(uuid(2)), {401, ""});
  const auto generation = qv::cloud::session_generation();
  EXPECT_EQ(a.error("cloud_sync_companies"), kRefused);
  EXPECT_EQ(qv::cloud::session_generation(), generation + 1);
  EXPECT_EQ(confirmed(mine), 1);
  EXPECT_EQ(a.text("SELECT name FROM companies WHERE id='" + uuid(1) + "'"), "Première");
  EXPECT_EQ(companies("id IN ('" + uuid(2) + "','" + uuid(3) + "')"), 0);
  EXPECT_EQ(confirmed(uuid(2)), 0);
  EXPECT_FALSE(std::filesystem::exists(logo_file(hash)));
  EXPECT_EQ(conflicts(), kept_conflicts());

  // The single-run flag was released; the work done is not repeated.
  platform.clear_log();
  EXPECT_EQ(a.ok("cloud_sync_companies"), 2);
  EXPECT_EQ(actions(), (std::vector<std::string>{"list", "get " + uuid(2), "get " + uuid(3)}));
  EXPECT_TRUE(std::filesystem::exists(logo_file(hash)));
  EXPECT_EQ(conflicts(), json::array());
}

// A 401 on the second save of the push phase: the first save stays confirmed, the second stays pending, the
// listing is not asked for.
TEST_F(CompanySyncFaults, RefusalInTheMiddleOfThePush) {
  const std::string first = save("Alpha");
  const std::string second = save("Beta");
  const auto& [low, high] = first < second ? std::pair{first, second} : std::pair{second, first};
  platform.fail_matching("/v1/companies", save_of(high), {401, ""});
  EXPECT_EQ(a.error("cloud_sync_companies"), kRefused);
  EXPECT_EQ(confirmed(low), 1);
  EXPECT_EQ(confirmed(high), 0);
  EXPECT_EQ(actions(), (std::vector<std::string>{"save " + low, "save " + high}));
  EXPECT_EQ(conflicts(), kept_conflicts());
  platform.clear_log();
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
  EXPECT_EQ(actions(), (std::vector<std::string>{"save " + high, "list"}));
}

// A 403 on the second page of the listing, after the session was prepared again without refusal: the first
// page is applied, nothing of the second, and the generation does not move.
TEST_F(CompanySyncFaults, ForbiddenOnTheSecondPage) {
  for (int i = 0; i < 120; ++i) platform.put_company({{"id", uuid(i)}, {"name", "Entreprise " + std::to_string(i)}, {"revision", 1}});
  platform.fail_matching("/v1/companies", [](const json& b) { return b.value("action", "") == "list" && b["after"].is_string(); },
                         {403, ""});
  const auto generation = qv::cloud::session_generation();
  const int sessions_before = a.sessions.calls.load();
  EXPECT_EQ(a.error("cloud_sync_companies"), kForbidden);
  EXPECT_EQ(qv::cloud::session_generation(), generation);
  // One preparation per request, and one more after the refusal.
  EXPECT_EQ(a.sessions.calls.load() - sessions_before, static_cast<int>(platform.bodies("/v1/companies").size()) + 1);
  EXPECT_EQ(companies(), 100);
  EXPECT_EQ(a.number("SELECT count(*) FROM company_remote_state"), 100);
  EXPECT_EQ(conflicts(), kept_conflicts());
  EXPECT_EQ(a.ok("cloud_sync_companies"), 20);
}

// The profile or session changes while a reply is on its way: the reply is dropped, what came before stays.
TEST_F(CompanySyncFaults, GenerationChangeDropsTheReply) {
  three_on_the_platform();
  platform.on_request("/v1/companies", [&](const std::string& body) {
    if (get_of(uuid(2))(json::parse(body))) qv::cloud::advance_session_generation();
  });
  EXPECT_EQ(a.error("cloud_sync_companies"), kProfileChanged);
  EXPECT_EQ(companies(), 1);
  EXPECT_EQ(confirmed(uuid(1)), 1);
  EXPECT_FALSE(std::filesystem::exists(logo_file(hash)));
  EXPECT_EQ(conflicts(), kept_conflicts());
  platform.on_request("/v1/companies", [](const std::string&) {});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 2);

  // During a save: the platform took it, but its confirmation is not recorded; the listing then finds the
  // platform's version equal to the local one and records it without a conflict.
  const std::string mine = save("Pendant");
  platform.on_request("/v1/companies", [&](const std::string& body) {
    if (save_of(mine)(json::parse(body))) qv::cloud::advance_session_generation();
  });
  EXPECT_EQ(a.error("cloud_sync_companies"), kProfileChanged);
  EXPECT_EQ(confirmed(mine), 0);
  EXPECT_EQ(platform.company(mine)["revision"], 1);
  platform.on_request("/v1/companies", [](const std::string&) {});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 0);
  EXPECT_EQ(a.number("SELECT remote_revision FROM company_remote_state WHERE id='" + mine + "'"), 1);
  EXPECT_EQ(conflicts(), json::array());

  // A change between two pages: the page's reply is dropped before any of its entries is looked at.
  for (int i = 10; i < 110; ++i) platform.put_company({{"id", uuid(i)}, {"name", "Lot " + std::to_string(i)}, {"revision", 1}});
  int lists = 0;
  platform.on_request("/v1/companies", [&](const std::string& body) {
    if (json::parse(body)["action"] == "list" && ++lists == 2) qv::cloud::advance_session_generation();
  });
  std::vector<std::string> known = {uuid(1), uuid(2), uuid(3), mine};
  std::vector<std::string> listed = known;
  for (int i = 10; i < 110; ++i) listed.push_back(uuid(i));
  std::sort(listed.begin(), listed.end());
  std::int64_t first_page_new = 0;
  for (int i = 0; i < 100; ++i) first_page_new += std::find(known.begin(), known.end(), listed[i]) == known.end();
  const auto before = companies();
  EXPECT_EQ(a.error("cloud_sync_companies"), kProfileChanged);
  EXPECT_EQ(companies() - before, first_page_new);
  EXPECT_EQ(lists, 2);
  platform.on_request("/v1/companies", [](const std::string&) {});
}

// Downloaded logos at the side limit: 2,048 pixels are accepted, 2,049 refused before any hashing or writing,
// in width and in height.
TEST_F(CompanySyncFaults, LogoSideLimit) {
  const std::string too_wide = "Validation Le logo doit mesurer au maximum 2048 × 2048 pixels.";
  for (auto [w, h] : {std::pair{2049u, 10u}, std::pair{10u, 2049u}}) {
    const auto big = ct::make_png({.width = w, .height = h});
    const std::string big_hash = qv::sha256_hex(big);
    // A hash that does not match either: the side check comes first.
    platform.put_company({{"id", uuid(1)}, {"name", "Large"}, {"revision", 1}, {"logoHash", std::string(64, 'f')},
                          {"logo", qv::base64_encode(big)}});
    EXPECT_EQ(a.error("cloud_sync_companies"), too_wide) << w << "×" << h;
    platform.put_company({{"id", uuid(1)}, {"name", "Large"}, {"revision", 1}, {"logoHash", big_hash}, {"logo", qv::base64_encode(big)}});
    EXPECT_EQ(a.error("cloud_sync_companies"), too_wide) << w << "×" << h;
    EXPECT_FALSE(std::filesystem::exists(logo_file(big_hash)));
    EXPECT_EQ(companies(), 0);
  }
  for (auto [w, h] : {std::pair{2048u, 10u}, std::pair{10u, 2048u}}) {
    const auto fits = ct::make_png({.width = w, .height = h});
    const std::string fits_hash = qv::sha256_hex(fits);
    platform.put_company({{"id", uuid(w)}, {"name", "Juste " + std::to_string(w)}, {"revision", 1}, {"logoHash", fits_hash},
                          {"logo", qv::base64_encode(fits)}});
  }
  platform.put_company({{"id", uuid(1)}, {"name", "Large"}, {"revision", 1}});
  EXPECT_EQ(a.ok("cloud_sync_companies"), 3);
  for (auto [w, h] : {std::pair{2048u, 10u}, std::pair{10u, 2048u}})
    EXPECT_EQ(qv::commands::companies::read_logo_for_upload(a.ipc.app, qv::sha256_hex(ct::make_png({.width = w, .height = h}))).value(),
              qv::base64_encode(ct::make_png({.width = w, .height = h})));
}

// A logo that is not canonical standard Base64 answers the plain storage error; nothing is written.
TEST_F(CompanySyncFaults, LogoBase64Failures) {
  const std::string text = qv::base64_encode(png);
  const std::string url_alphabet = "-_" + text.substr(2);
  const std::vector<std::string> broken = {
      "pas du base64 !",
      text.substr(0, text.size() - 1),           // a length that is not a multiple of 4
      text + "\n",                               // white space
      url_alphabet,                              // the URL alphabet
      qv::base64_encode(png).substr(0, 4) + "=" + text.substr(5),  // padding inside
      "QR==",                                    // unused bits set
      "",                                        // no bytes: it decodes, and is no PNG
  };
  for (std::size_t i = 0; i < broken.size(); ++i) {
    platform.put_company({{"id", uuid(1)}, {"name", "Codée"}, {"revision", static_cast<int>(i) + 1}, {"logoHash", hash}, {"logo", broken[i]}});
    const std::string answer = a.error("cloud_sync_companies");
    if (broken[i].empty()) {
      EXPECT_EQ(answer, "Validation Choisissez une image PNG valide.");
    } else {
      EXPECT_EQ(answer, kVault) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(logo_file(hash))) << i;
    EXPECT_EQ(companies(), 0) << i;
  }
  EXPECT_EQ(conflicts(), kept_conflicts());
}

}  // namespace

}  // namespace unit_commands_companies_sync_faults
