// The update commands through the ipc front, against the loopback update host: the journal commands, the check,
// the signed download and the installation with its backup, locks and restart.

#include <chrono>
#include <future>
#include <thread>

#include "app/session_generation.hpp"
#include "cloud/cloud_state.hpp"
#include "platform/file_lock.hpp"
#include "support.hpp"
#include "support/schema_db.hpp"
#include "updates/minisign.hpp"
#include "updates/operations.hpp"
#include "updates/host.hpp"
#include "updates/startup.hpp"

namespace qv::updates_test {
namespace unit_updates_service {

namespace {

TEST_F(UpdateService, JournalCommands) {
  const json status = call("updates_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  EXPECT_EQ(status["ok"]["phase"], "idle");
  EXPECT_EQ(status["ok"].dump(), journal_on_disk().dump());

  const json prefs = {{"automaticCheck", false}, {"automaticDownload", false}, {"installWhenIdle", true},
                      {"intervalMinutes", 1440}, {"autre", 1}};
  json changed = call("updates_preferences", {{"preferences", prefs}});
  ASSERT_TRUE(changed.contains("ok")) << changed.dump();
  EXPECT_EQ(changed["ok"]["preferences"].dump(),
            R"({"automaticCheck":false,"automaticDownload":false,"installWhenIdle":true,"intervalMinutes":1440})");
  json bad = prefs;
  bad["intervalMinutes"] = 120;
  EXPECT_EQ(error_of(call("updates_preferences", {{"preferences", bad}})), "Intervalle invalide");
  bad = prefs;
  bad.erase("installWhenIdle");
  const json missing = call("updates_preferences", {{"preferences", bad}});
  ASSERT_TRUE(missing["error"].is_string()) << missing.dump();
  EXPECT_NE(error_of(missing).find("missing field `installWhenIdle`"), std::string::npos) << missing.dump();
  EXPECT_EQ(journal_on_disk()["preferences"]["intervalMinutes"], 1440);

  const std::int64_t before = system_clock().unix_seconds();
  const json deferred = call("updates_defer");
  EXPECT_GE(deferred["ok"]["deferredUntil"].get<std::int64_t>(), before + 86'400);
  EXPECT_LE(deferred["ok"]["deferredUntil"].get<std::int64_t>(), system_clock().unix_seconds() + 86'400);

  // A fresh installation has no release notes to show, whatever "seen" says.
  const json ready = call("updates_profile_ready", {{"seen", false}});
  EXPECT_EQ(ready["ok"]["show"], false);
  EXPECT_EQ(ready["ok"]["version"], "1.0.3");
  EXPECT_TRUE(ready["ok"]["notes"].get<std::string>().starts_with("Quentrovia Studio 1.0.3"));
  EXPECT_TRUE(call("updates_profile_ready", {{"seen", "oui"}})["error"].is_string());
}

TEST_F(UpdateService, ReleaseNotesAreShownOncePerProfileAfterANewVersion) {
  // The journal of the previous version, then the start of this one.
  {
    auto journal = service().state.lock();
    (*journal)->running_version = "1.0.2";
  }
  ASSERT_TRUE(updates::restore_update_state(service(), "1.0.3"));
  EXPECT_EQ(journal_on_disk()["phase"], "startup_validated");
  EXPECT_EQ(journal_on_disk()["previousVersion"], "1.0.2");
  EXPECT_EQ(call("updates_profile_ready", {{"seen", false}})["ok"]["show"], true);
  EXPECT_EQ(call("updates_profile_ready", {{"seen", true}})["ok"]["show"], false);
  EXPECT_EQ(call("updates_profile_ready", {{"seen", false}})["ok"]["show"], false);
  EXPECT_EQ(journal_on_disk()["seen"].size(), 1u);
}

TEST_F(UpdateService, CheckAnswersUpToDateAvailableAndRefusals) {
  host.no_update();
  json r = call("updates_check");
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"]["phase"], "up_to_date");
  EXPECT_EQ(r["ok"]["targetVersion"], nullptr);
  // The request named the installation.
  const auto seen = host.server().seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().path, "/stable/linux/x86_64/1.0.3");
  EXPECT_EQ(seen.back().header("X-Quentrovia-Installation"), journal_on_disk()["installationId"]);

  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "nouveau programme"}});
  host.offer("1.0.4", package);
  auto manifest = host.manifest();
  manifest["size"] = 123;
  host.set_manifest(manifest);
  r = call("updates_check");
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"]["phase"], "available");
  EXPECT_EQ(r["ok"]["targetVersion"], "1.0.4");
  EXPECT_EQ(r["ok"]["total"], 123);
  EXPECT_EQ(r["ok"]["notified"], json::array({"1.0.4"}));
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0], "Quentrovia Studio|La version 1.0.4 est disponible. Ouvrez Mises à jour pour continuer.");
  // The same version again: no second notice.
  EXPECT_EQ(call("updates_check")["ok"]["phase"], "available");
  EXPECT_EQ(notifier.shown.size(), 1u);

  const std::string refused = "Version, cible ou origine du paquet refusée";
  const std::string other_port = std::string("https://") + fakes::kUpdateHostName + ":8443/artifacts/x.zip";
  const std::string with_query = std::string("https://") + fakes::kUpdateHostName + "/artifacts/x.zip?";
  for (const auto& [version, url] : std::vector<std::pair<std::string, std::string>>{
           {"1.1.0-rc.1", ""}, {"1.0.5", other_port}, {"1.0.5", with_query}}) {
    host.offer(version, package, "", url);
    r = call("updates_check");
    EXPECT_EQ(error_of(r), refused) << version << " " << url;
    EXPECT_EQ(journal_on_disk()["phase"], "recoverable_error");
    EXPECT_EQ(journal_on_disk()["message"], refused);
  }
  // An unreachable host and a manifest that is not one give the catalogue message.
  host.set_manifest(json{{"version", "pas une version"}});
  EXPECT_TRUE(error_of(call("updates_check")).starts_with("Impossible de consulter le catalogue des mises à jour."));
  host.set_manifest(json{{"x", 1}}, 500);
  EXPECT_TRUE(error_of(call("updates_check")).starts_with("Impossible de consulter le catalogue des mises à jour."));

  // A check started while another update operation runs fails at once and leaves the journal alone.
  const std::string on_disk = journal_on_disk().dump();
  {
    std::lock_guard busy(service().operation_lock);
    EXPECT_EQ(error_of(call("updates_check")), "Une opération de mise à jour est déjà en cours");
    EXPECT_EQ(error_of(call("updates_download")), "Une opération est déjà en cours");
    EXPECT_EQ(error_of(call("updates_install", {{"confirmed", true}})), "Une opération est déjà en cours");
  }
  EXPECT_EQ(journal_on_disk().dump(), on_disk);
}

// A package address written with backslashes is read as the request resolves it, "\" as "/", before its folder is
// checked: a climb out of "/artifacts/" that way is refused, one that stays inside is taken.
TEST_F(UpdateService, APackageAddressWithBackslashesIsCheckedAsItsRequestResolvesIt) {
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "nouveau programme"}});
  const std::string artifacts = std::string("https://") + fakes::kUpdateHostName + "/artifacts/";
  const std::string refused = "Version, cible ou origine du paquet refusée";
  const std::pair<std::string, bool> rows[] = {
      {artifacts + "..\\other/pkg.zip", false},
      {artifacts + "x\\..\\..\\other/pkg.zip", false},
      {artifacts + "x\\..\\pkg.zip", true},
  };
  for (const auto& [url, taken] : rows) {
    SCOPED_TRACE(url);
    host.offer("1.0.4", package, "", url);
    const json r = call("updates_check");
    if (taken) {
      ASSERT_TRUE(r.contains("ok")) << r.dump();
      EXPECT_EQ(r["ok"]["phase"], "available");
      EXPECT_EQ(r["ok"]["targetVersion"], "1.0.4");
    } else {
      EXPECT_EQ(error_of(r), refused);
      EXPECT_EQ(journal_on_disk()["phase"], "recoverable_error");
    }
  }
}

// The offer's two size limits, each taken at its limit and refused one byte above: the release notes (absent
// passes too) and the signature text.
TEST_F(UpdateService, NotesAndSignatureAreTakenAtTheirLimitAndRefusedOneByteAbove) {
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "nouveau programme"}});
  host.offer("1.0.4", package);
  const json offered = host.manifest();
  const std::string refused = "Version, cible ou origine du paquet refusée";
  const auto with = [&](const char* member, std::size_t bytes) {
    json m = offered;
    if (std::string_view(member) == "notes") {
      m["notes"] = std::string(bytes, 'n');
    } else {
      std::string signature = m["platforms"]["linux-x86_64"]["signature"];
      EXPECT_LT(signature.size(), bytes);
      signature.resize(bytes, 'A');
      m["platforms"]["linux-x86_64"]["signature"] = signature;
    }
    return m;
  };
  struct Case {
    const char* member;
    std::size_t bytes;
    bool taken;
  };
  for (const Case& c : {Case{"notes", 16'384, true}, Case{"notes", 16'385, false}, Case{"signature", 8'192, true},
                        Case{"signature", 8'193, false}}) {
    host.set_manifest(with(c.member, c.bytes));
    const json r = call("updates_check");
    if (c.taken) {
      ASSERT_TRUE(r.contains("ok")) << c.member << " " << c.bytes << " " << r.dump();
      EXPECT_EQ(r["ok"]["phase"], "available") << c.member << " " << c.bytes;
      EXPECT_EQ(r["ok"]["targetVersion"], "1.0.4") << c.member << " " << c.bytes;
    } else {
      EXPECT_EQ(error_of(r), refused) << c.member << " " << c.bytes;
      EXPECT_EQ(journal_on_disk()["phase"], "recoverable_error") << c.member << " " << c.bytes;
    }
  }
  json without = offered;
  without.erase("notes");
  host.set_manifest(without);
  EXPECT_EQ(call("updates_check")["ok"]["phase"], "available");
}

// The journal holds what the update screen reads of it: an announced version stays announced however many came
// before it; a check that finds nothing newer drops the offer (the screen offers whatever `targetVersion` names);
// an installation that did not start is "ready" again, its failure answered, not stored as the phase's sentence.
TEST_F(UpdateService, TheJournalKeepsWhatTheUpdateScreenReads) {
  {
    auto journal = service().state.lock();
    for (int i = 0; i < 100; ++i) (*journal)->notified.push_back("0.1." + std::to_string(i));
  }
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "nouveau programme"}});
  host.offer("1.0.4", package);
  json r = call("updates_check");
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  ASSERT_EQ(r["ok"]["notified"].size(), 101u);
  EXPECT_EQ(r["ok"]["notified"].front(), "0.1.0");
  EXPECT_EQ(r["ok"]["notified"].back(), "1.0.4");
  EXPECT_EQ(journal_on_disk()["notified"], r["ok"]["notified"]);

  host.no_update();
  r = call("updates_check");
  EXPECT_EQ(r["ok"]["phase"], "up_to_date");
  EXPECT_EQ(r["ok"]["targetVersion"], nullptr);
  EXPECT_EQ(journal_on_disk()["targetVersion"], nullptr);

  host.offer("1.0.4", package);
  ASSERT_EQ(call("updates_check")["ok"]["phase"], "available");
  EXPECT_EQ(notifier.shown.size(), 1u);
  ASSERT_EQ(call("updates_download")["ok"]["phase"], "ready");
  // A link among the user's files: the backup is refused before anything is replaced.
  fs::create_directories(app.data_dir / "company-logos");
  fs::create_symlink("/etc", app.data_dir / "company-logos" / "lien");
  EXPECT_EQ(error_of(call("updates_install", {{"confirmed", true}})),
            "Sauvegarde avant mise à jour impossible. Installation suspendue, données conservées.");
  const json journal = journal_on_disk();
  EXPECT_EQ(journal["phase"], "ready");
  EXPECT_EQ(journal["message"], nullptr);
  EXPECT_EQ(journal["targetVersion"], "1.0.4");
  EXPECT_EQ(call("updates_status")["ok"], journal);
  EXPECT_TRUE(service().package.lock()->get().has_value());
  fs::remove(app.data_dir / "company-logos" / "lien");
}

TEST_F(UpdateService, AnAnnouncementWaitsForTheDeferralAndForANotifier) {
  const fs::path package = package_file("p-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "x"}});
  host.offer("1.0.4", package);
  ASSERT_TRUE(call("updates_defer").contains("ok"));
  EXPECT_EQ(call("updates_check")["ok"]["phase"], "available");
  EXPECT_TRUE(notifier.shown.empty());
  {
    auto journal = service().state.lock();
    (*journal)->deferred_until = system_clock().unix_seconds() - 1;
  }
  notifier.available = false;  // nowhere to show it: not recorded, announced at a later check
  EXPECT_EQ(call("updates_check")["ok"]["notified"], json::array());
  notifier.available = true;
  EXPECT_EQ(call("updates_check")["ok"]["notified"], json::array({"1.0.4"}));
}

TEST_F(UpdateService, DownloadKeepsOnlyAPackageSignedForItsVersion) {
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "nouveau programme"}, {"libqv_core.so", "nouvelle bibliothèque"}});
  // Without a check there is no announced release.
  host.offer("1.0.4", package);
  EXPECT_EQ(error_of(call("updates_download")), "La release a changé. Vérifiez les mises à jour avant de télécharger.");

  ASSERT_EQ(call("updates_check")["ok"]["phase"], "available");
  json r = call("updates_download");
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"]["phase"], "ready");
  EXPECT_EQ(r["ok"]["message"], "Signature et version vérifiées. Installation après sauvegarde et confirmation.");
  EXPECT_EQ(r["ok"]["downloaded"], fs::file_size(package));
  EXPECT_EQ(r["ok"]["total"], fs::file_size(package));
  EXPECT_TRUE(host.keys().verifies(package));
  EXPECT_TRUE(service().package.lock()->get().has_value());
  // While a verified package waits, a check asks nothing and changes nothing.
  const std::size_t requests = host.server().seen().size();
  EXPECT_EQ(call("updates_check")["ok"]["phase"], "ready");
  EXPECT_EQ(host.server().seen().size(), requests);

  // A signature whose trusted comment states no version, then another version: the user reads our sentence, the
  // log the updater's own reason; then bytes changed after signing.
  const std::string invalid = "Téléchargement ou signature/version invalide. Aucune installation effectuée.";
  {
    database::testing::LogCapture log;
    host.offer("1.0.4", package, "timestamp:1700000000");
    EXPECT_EQ(error_of(call("updates_download")), invalid);
    EXPECT_EQ(journal_on_disk()["phase"], "recoverable_error");
    EXPECT_EQ(journal_on_disk()["message"], invalid);
    EXPECT_EQ(log.messages(qv::updates::kLogTarget, "Update package refused"),
              std::vector<std::string>{"warning|Update package refused: " + std::string(qv::updates::kUnsignedVersionRefusal)});
  }
  {
    database::testing::LogCapture log;
    host.offer("1.0.4", package, "timestamp:1700000000\tversion:1.0.5");
    EXPECT_EQ(error_of(call("updates_download")), invalid);
    EXPECT_EQ(log.messages(qv::updates::kLogTarget, "Update package refused"),
              std::vector<std::string>{"warning|Update package refused: the signature states another version than the one on offer"});
  }
  // The earlier verified package stays for the installation.
  EXPECT_TRUE(service().package.lock()->get().has_value());
  host.offer("1.0.4", package);
  host.replace_artifact("/artifacts/quentrovia-studio-1.0.4.zip", fakes::read_text(package) + "x");
  EXPECT_EQ(error_of(call("updates_download")), invalid);
  // A length that is not announced leaves "total" empty.
  host.offer("1.0.4", package);
  host.announce_length(false);
  r = call("updates_download");
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"]["total"], nullptr);
}

// The download asks the host again and takes only a release newer than the running version (1.0.3) and not a
// pre-release, even when it is the announced target: the package is never fetched otherwise.
TEST_F(UpdateService, DownloadTakesOnlyANewerFinalReleaseThanTheRunningOne) {
  const std::string gone = "Cette release n’est plus proposée. Vérifiez les mises à jour.";
  const std::string changed = "La release a changé. Vérifiez les mises à jour avant de télécharger.";
  struct Case {
    std::string version;
    std::string refusal;  // empty: downloaded
  } cases[] = {
      {"1.0.3", gone}, {"1.0.2", gone}, {"0.9.9", gone}, {"1.1.0-rc.1", changed}, {"1.0.4", ""},
  };
  for (const auto& c : cases) {
    const fs::path package = package_file("quentrovia-studio-" + c.version + ".zip");
    make_package(package, {{"quentrovia-studio", "programme " + c.version}});
    host.offer(c.version, package);
    {
      auto journal = service().state.lock();
      (*journal)->target_version = c.version;
      (*journal)->phase = "available";
    }
    const std::size_t before = host.server().seen().size();
    const json r = call("updates_download");
    std::size_t fetched = 0;
    const auto seen = host.server().seen();
    for (std::size_t i = before; i < seen.size(); ++i) fetched += seen[i].path.starts_with("/artifacts/") ? 1 : 0;
    if (c.refusal.empty()) {
      ASSERT_TRUE(r.contains("ok")) << c.version << " " << r.dump();
      EXPECT_EQ(r["ok"]["phase"], "ready");
      EXPECT_EQ(fetched, 1u) << c.version;
      ASSERT_TRUE(service().package.lock()->get().has_value());
      EXPECT_EQ(service().package.lock()->get()->offer.version, c.version);
    } else {
      EXPECT_EQ(error_of(r), c.refusal) << c.version;
      EXPECT_EQ(journal_on_disk()["phase"], "recoverable_error") << c.version;
      EXPECT_EQ(fetched, 0u) << c.version;
      EXPECT_FALSE(service().package.lock()->get().has_value()) << c.version;
    }
  }
}

// The release asked again must be the announced one from the trusted host: another version than the target,
// or the target from an untrusted address, is refused before any byte of the package is fetched.
TEST_F(UpdateService, DownloadRefusesAnotherReleaseThanTheAnnouncedOne) {
  const std::string changed = "La release a changé. Vérifiez les mises à jour avant de télécharger.";
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "programme 1.0.4"}});
  host.offer("1.0.4", package);
  ASSERT_EQ(call("updates_check")["ok"]["targetVersion"], "1.0.4");
  const fs::path later = package_file("quentrovia-studio-1.0.5.zip");
  make_package(later, {{"quentrovia-studio", "programme 1.0.5"}});
  const std::string other_port = std::string("https://") + fakes::kUpdateHostName + ":8443/artifacts/x.zip";
  struct Case {
    std::string version;
    fs::path package;
    std::string url;
  } cases[] = {{"1.0.5", later, ""}, {"1.0.4", package, other_port}};
  for (const auto& c : cases) {
    host.offer(c.version, c.package, "", c.url);
    const std::size_t before = host.server().seen().size();
    EXPECT_EQ(error_of(call("updates_download")), changed) << c.version << " " << c.url;
    const auto seen = host.server().seen();
    for (std::size_t i = before; i < seen.size(); ++i) EXPECT_FALSE(seen[i].path.starts_with("/artifacts/")) << c.url;
    EXPECT_EQ(journal_on_disk()["phase"], "recoverable_error");
    EXPECT_FALSE(service().package.lock()->get().has_value());
  }
}

// A package that cannot be fetched and one over the limit are told apart.
TEST_F(UpdateService, DownloadFailuresSayWhich) {
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "programme 1.0.4"}});
  host.offer("1.0.4", package);
  ASSERT_EQ(call("updates_check")["ok"]["phase"], "available");
  host.offer("1.0.4", package, "", std::string("https://") + fakes::kUpdateHostName + "/artifacts/absent.zip");
  EXPECT_EQ(error_of(call("updates_download")),
            "Téléchargement ou signature/version invalide. Aucune installation effectuée.");
  host.offer("1.0.4", package);
  host.replace_artifact("/artifacts/quentrovia-studio-1.0.4.zip", std::string(updates::kPackageLimitBytes + 1, 'q'));
  EXPECT_EQ(error_of(call("updates_download")), "Paquet dépassant la limite autorisée");
  EXPECT_EQ(journal_on_disk()["message"], "Paquet dépassant la limite autorisée");
  host.replace_artifact("/artifacts/quentrovia-studio-1.0.4.zip", "");
  EXPECT_FALSE(service().package.lock()->get().has_value());
}

// A package of exactly 512 MiB is taken whole; the completed-size check refuses only what is over it.
TEST_F(UpdateService, APackageOfExactlyTheLimitIsTaken) {
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  {
    std::ofstream out(package, std::ios::binary);
    const std::string block(1 << 20, 'q');
    for (std::uint64_t i = 0; i < updates::kPackageLimitBytes / block.size(); ++i) out << block;
  }
  ASSERT_EQ(fs::file_size(package), updates::kPackageLimitBytes);
  host.offer("1.0.4", package);
  ASSERT_EQ(call("updates_check")["ok"]["phase"], "available");
  const json r = call("updates_download");
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"]["phase"], "ready");
  EXPECT_EQ(r["ok"]["downloaded"], updates::kPackageLimitBytes);
  EXPECT_EQ(service().package.lock()->get()->bytes.size(), updates::kPackageLimitBytes);
  service().package.lock()->get().reset();
  host.replace_artifact("/artifacts/quentrovia-studio-1.0.4.zip", "");
  fs::remove(package);
}

// Only a 2xx answer of the host is a release, whatever its body says.
TEST_F(UpdateService, OnlyASuccessfulAnswerOfTheHostIsAnOffer) {
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "programme 1.0.4"}});
  host.offer("1.0.4", package);
  const json manifest = host.manifest();
  for (int status : {200, 299}) {
    host.set_manifest(manifest, status);
    EXPECT_EQ(call("updates_check")["ok"]["targetVersion"], "1.0.4") << status;
  }
  for (int status : {300, 404, 500}) {
    host.set_manifest(manifest, status);
    EXPECT_TRUE(error_of(call("updates_check")).starts_with("Impossible de consulter le catalogue des mises à jour."))
        << status;
    EXPECT_EQ(error_of(call("updates_download")), "Vérification de la release impossible") << status;
  }
}

// The limit itself, on the same code path with a small bound: exactly the limit passes; one byte more, or a
// length announced over it, stops the transfer.
TEST_F(UpdateService, DownloadLimitIsEnforcedWhileStreaming) {
  const std::string body(4096, 'p');
  host.replace_artifact("/artifacts/limite.bin", body);
  const auto settings = updates::host_settings(app);
  const std::string url = std::string("https://") + fakes::kUpdateHostName + "/artifacts/limite.bin";
  std::vector<std::uint64_t> progress;
  auto got = updates::download_package(settings, "id", url, 4096, std::chrono::seconds(30),
                                       [&](std::uint64_t n, std::optional<std::uint64_t>) { progress.push_back(n); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 4096u);
  EXPECT_EQ(progress.back(), 4096u);
  auto over = updates::download_package(settings, "id", url, 4095, std::chrono::seconds(30), nullptr);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), updates::DownloadError::OverLimit);
  host.announce_length(false);
  over = updates::download_package(settings, "id", url, 4095, std::chrono::seconds(30), nullptr);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), updates::DownloadError::OverLimit);
  // The real bound: 512 MiB pass; one byte more is stopped, announced or not.
  {
    std::string package(updates::kPackageLimitBytes, 'q');
    host.replace_artifact("/artifacts/limite.bin", std::move(package));
    host.announce_length(true);
    auto exact = updates::download_package(settings, "id", url, updates::kPackageLimitBytes, std::chrono::seconds(120),
                                           nullptr);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), updates::kPackageLimitBytes);
    exact->clear();
    exact->shrink_to_fit();
    host.replace_artifact("/artifacts/limite.bin", std::string(updates::kPackageLimitBytes + 1, 'q'));
    for (bool announce : {true, false}) {
      host.announce_length(announce);
      auto past = updates::download_package(settings, "id", url, updates::kPackageLimitBytes, std::chrono::seconds(120),
                                            nullptr);
      ASSERT_FALSE(past) << announce;
      EXPECT_EQ(past.error(), updates::DownloadError::OverLimit) << announce;
    }
    host.replace_artifact("/artifacts/limite.bin", body);
  }
  // Plain HTTP is never used for the update host.
  auto plain = updates::download_package(settings, "id", "http://127.0.0.1/artifacts/limite.bin", 4096,
                                         std::chrono::seconds(5), nullptr);
  EXPECT_FALSE(plain);
}

TEST_F(UpdateService, InstallationBacksUpReplacesTheProgramAndRestarts) {
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "nouveau programme"}, {"libqv_core.so", "nouvelle bibliothèque"},
                         {"share/notes.txt", "notes"}});
  host.offer("1.0.4", package);
  fs::create_directories(app.data_dir / "notes");
  std::ofstream(app.data_dir / "notes" / "backup.json") << "un fichier de l’utilisateur";
  ASSERT_EQ(call("updates_check")["ok"]["phase"], "available");
  ASSERT_EQ(call("updates_download")["ok"]["phase"], "ready");

  EXPECT_EQ(error_of(call("updates_install", {{"confirmed", false}})), "Confirmation d’installation requise");
  const auto lines = run({{{"command", "updates_install"}, {"args", {{"confirmed", true}}}}});
  std::vector<std::string> phases;
  int progress_events = 0;
  json reply;
  for (const auto& line : lines) {
    if (line.value("event", "") == "updates:status") phases.push_back(line["payload"]["phase"]);
    if (line.value("event", "") == "updates:backup-progress") {
      ++progress_events;
      EXPECT_LE(line["payload"]["done"].get<std::uint64_t>(), line["payload"]["total"].get<std::uint64_t>());
    }
    if (!line.contains("event")) reply = line;
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"backing_up", "installing", "restarting"}));
  EXPECT_GE(progress_events, 2);
  EXPECT_LE(progress_events, 102);
  EXPECT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(fakes::read_text(program), "nouveau programme");
  EXPECT_EQ(fakes::read_text(home.path() / "app" / "libqv_core.so"), "nouvelle bibliothèque");
  EXPECT_EQ(fakes::read_text(home.path() / "app" / "share" / "notes.txt"), "notes");
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // No staging folder is left beside the program.
  for (const auto& e : fs::directory_iterator(home.path() / "app")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
  // The journal names the backup; it holds the user's files at their paths and its own manifest beside them.
  const json journal = journal_on_disk();
  EXPECT_EQ(journal["phase"], "restarting");
  EXPECT_EQ(journal["previousVersion"], "1.0.3");
  const fs::path backup = journal["backup"].get<std::string>();
  EXPECT_EQ(fakes::read_text(backup / "notes" / "backup.json"), "un fichier de l’utilisateur");
  const json manifest = json::parse(fakes::read_text(backup / "backup.json"));
  EXPECT_EQ(manifest["complete"], true);
  EXPECT_EQ(manifest["binaryVersion"], "1.0.3");
  // Writes stay paused until the new program runs.
  EXPECT_TRUE(app.state->process.writes_paused.load());
  EXPECT_TRUE(fs::exists(app.data_dir / "updates" / "installation.lock"));
}

TEST_F(UpdateService, EveryFailedInstallationResumesWritesAndKeepsWhatItCan) {
  // No verified package: the journal said "backing_up", writes are possible again.
  auto lines = run({{{"command", "updates_install"}, {"args", {{"confirmed", true}}}}});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().value("event", ""), "updates:status");
  EXPECT_EQ(error_of(lines.back()), "Téléchargez et vérifiez d’abord le paquet");
  EXPECT_FALSE(app.state->process.writes_paused.load());

  // Another process holds the installation lock: refused before any pause.
  {
    const fs::path lock = app.data_dir / "updates" / "installation.lock";
    auto held = platform::ExclusiveFileLock::try_acquire(lock);
    ASSERT_TRUE(held);
    // The lock is the operating system's: a second process's `flock -n` is refused while it is held.
    EXPECT_FALSE(fakes::run_command("flock -n '" + lock.string() + "' true").first);
    EXPECT_EQ(error_of(call("updates_install", {{"confirmed", true}})), "Une installation est déjà en cours");
    EXPECT_FALSE(app.state->process.writes_paused.load());
  }

  // A sign-in in progress holds the installation back; nothing is paused.
  {
    ASSERT_NE(app.cloud, nullptr);
    std::unique_lock sign_in(app.cloud->sign_in);
    EXPECT_EQ(error_of(call("updates_install", {{"confirmed", true}})), "Attendez la fin de la connexion en cours");
    EXPECT_FALSE(app.state->process.writes_paused.load());
  }

  // A package that carries a link: nothing replaced, the package back in its slot, the backup kept.
  const fs::path package = package_file("quentrovia-studio-1.0.4.zip");
  make_package(package, {{"quentrovia-studio", "nouveau"}}, {{"lien", "/etc/passwd"}});
  host.offer("1.0.4", package);
  ASSERT_EQ(call("updates_check")["ok"]["phase"], "available");
  ASSERT_EQ(call("updates_download")["ok"]["phase"], "ready");
  const std::string message = error_of(call("updates_install", {{"confirmed", true}}));
  EXPECT_EQ(message, "Installation impossible : lien ou fichier spécial refusé dans le paquet. Sauvegarde conservée.");
  EXPECT_EQ(journal_on_disk()["phase"], "recoverable_error");
  EXPECT_EQ(journal_on_disk()["message"], message);
  EXPECT_TRUE(fs::exists(journal_on_disk()["backup"].get<std::string>()));
  EXPECT_EQ(fakes::read_text(program), "ancien programme");
  EXPECT_FALSE(fs::exists(home.path() / "app" / "lien"));
  EXPECT_TRUE(service().package.lock()->get().has_value());
  EXPECT_FALSE(app.state->process.writes_paused.load());
  EXPECT_EQ(restarts, 0);

  // During a pause every saving command answers the update pause; reading what the page needs still works.
  ASSERT_TRUE(app.state->process.pause_writes());
  const json paused = call("create_admin", {{"input", {{"firstName", "A"}, {"lastName", "B"}, {"username", "ab"},
                                                        {"password", "un-mot-de-passe-long"}}}});
  EXPECT_EQ(paused["error"]["code"], "UpdatePaused") << paused.dump();
  EXPECT_TRUE(call("bootstrap").contains("ok"));
  app.state->process.resume_writes();
}

// A call that used to wait for the store while the backup held it now answers at once.
TEST_F(UpdateService, StoreAccessDuringABackupDoesNotWait) {
  ASSERT_TRUE(app.state->process.pause_writes());
  auto held = app.state->store.lock();
  ASSERT_TRUE(held);
  const std::uint64_t generation = qv::session_generation();
  std::promise<std::pair<json, json>> answered;
  auto answers = answered.get_future();
  std::thread other([&] { answered.set_value({call("bootstrap"), call("lock_session")}); });
  // Were the calls to wait for the store, they would still wait when the store is released below.
  const bool in_time = answers.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  held->unlock();
  other.join();
  EXPECT_TRUE(in_time);
  const auto [bootstrap, lock_session] = answers.get();
  EXPECT_EQ(bootstrap["error"]["code"], "UpdatePaused") << bootstrap.dump();
  EXPECT_EQ(lock_session["error"]["code"], "UpdatePaused") << lock_session.dump();
  // The store was out of reach, yet work begun for the session is already stale.
  EXPECT_NE(qv::session_generation(), generation);
  app.state->process.resume_writes();
}

}  // namespace
}  // namespace unit_updates_service
}  // namespace qv::updates_test
