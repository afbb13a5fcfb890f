// Saving and restoring the profile key through the ipc front, with dialog doubles, against the loopback
// platform: the refusals in their order (the revoked and key-present cases before any dialog), and an export,
// the loss of the key, a restore and the profile opening again.

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/session_generation.hpp"
#include "cloud/platform_call.hpp"
#include "commands/cloud/key_recovery.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/encoding.hpp"
#include "support/central_account.hpp"
#include "support/open_dialog_double.hpp"
#include "support/save_dialog_double.hpp"

namespace unit_cloud_account_key_recovery {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

const std::string kPhrase = "un cheval vert traverse la gare de Metz";
const json kStorage = {{"error",
                        {{"code", "Storage"},
                         {"message", "Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise."}}}};
json session_error(std::string_view m) { return {{"error", {{"code", "Session"}, {"message", m}}}}; }

class KeyRecovery : public qv::test::CentralAccount {
 protected:
  void SetUp() override {
    CentralAccount::SetUp();
    wire();
  }
  void wire() {
    ipc->app.save_dialog = &save;
    ipc->app.open_dialog = &open;
  }
  void restart() {
    start();
    wire();
  }
  json export_key(const std::string& phrase = kPhrase) { return one(req("cloud_key_export", {{"phrase", phrase}})); }
  json restore_key(const std::string& phrase = kPhrase) { return one(req("cloud_key_restore", {{"phrase", phrase}})); }
  std::string key_entry() {
    return "profile-key:" + qv::cloud::profile_identifier({identity.url(), identity.issuer(), "", true}, identity.subject,
                                                          identity.organization);
  }
  bool key_present() { return vault.has("com.quentrovia.studio.cloud.v2." + qv::sha256_hex("com.quentrovia.studio"), key_entry()); }
  void drop_key() {
    vault.entries.erase(qv::test::MemoryVault::key("com.quentrovia.studio.cloud.v2." + qv::sha256_hex("com.quentrovia.studio"),
                                                  key_entry()));
  }
  // Signs in, exports the profile's key to a file outside the data folder and loses it from the vault: the file.
  fs::path signed_in_with_lost_key(const std::string& name = "k.qvkey") {
    sign_in();
    const fs::path file = outside.path() / name;
    save.answer(qv::platform::SaveDialogChoice::chosen(file));
    EXPECT_EQ(export_key(), json({{"ok", true}}));
    drop_key();
    return file;
  }

  qv::testing::ScriptedSaveDialog save;
  qv::testing::ScriptedOpenDialog open;
  qv::test::TempDir outside{"qvkey"};
};

TEST_F(KeyRecovery, ExportThenLoseTheKeyThenRestoreAndTheProfileOpensAgain) {
  sign_in();
  const fs::path file = outside.path() / "quentrovia-profile.qvkey";
  EXPECT_EQ(export_key("quinze caracter"), json({{"error", {{"code", "Validation"},
                                                             {"message", "Utilisez une phrase de récupération d’au moins 16 "
                                                                         "caractères (maximum 1 024 octets)."}}}}));
  EXPECT_TRUE(save.requests().empty());  // refused before any dialog
  EXPECT_EQ(export_key(), json({{"ok", false}}));  // cancelled
  save.answer(qv::platform::SaveDialogChoice::chosen(file));
  EXPECT_EQ(export_key(), json({{"ok", true}}));
  ASSERT_TRUE(fs::exists(file));
  const auto request = save.requests().back();
  EXPECT_EQ(request.title, "Sauvegarder la clé chiffrée de ce profil");
  EXPECT_EQ(request.proposed_name, "quentrovia-profile.qvkey");
  // Never over an existing file, never inside the profile, never another extension.
  EXPECT_EQ(export_key()["error"]["code"], "Storage");
  const fs::path profile = data() / "cloud-profiles" / key_entry().substr(std::string("profile-key:").size());
  save.answer(qv::platform::SaveDialogChoice::chosen(profile / "sauvegarde" / "k.qvkey"));
  EXPECT_EQ(export_key(), session_error("Conservez le fichier .qvkey hors du profil à protéger"));
  save.answer(qv::platform::SaveDialogChoice::chosen(outside.path() / "cle.QVKEY"));
  EXPECT_EQ(export_key(), session_error("Conservez le fichier .qvkey hors du profil à protéger"));

  // While the key is in the vault, restore refuses before any dialog.
  EXPECT_EQ(restore_key(), session_error("La clé existe déjà : aucun remplacement automatique"));
  EXPECT_TRUE(open.requests().empty());

  // The key is lost: the profile no longer opens.
  drop_key();
  restart();
  EXPECT_EQ(one(req("cloud_restore")),
            session_error("Clé du profil absente. Récupération requise ; aucun remplacement automatique."));
  ASSERT_TRUE(one(req("cloud_login")).contains("ok"));
  open.answer(file);
  EXPECT_EQ(restore_key("une autre phrase bien longue"), kStorage);
  EXPECT_FALSE(key_present());
  EXPECT_EQ(restore_key(), json({{"ok", true}}));
  EXPECT_TRUE(key_present());
  EXPECT_EQ(open.requests().back().title, "Restaurer la clé de ce profil");
  EXPECT_EQ(restore_key(), session_error("La clé existe déjà : aucun remplacement automatique"));
  json opened = one(req("cloud_select_organization", {{"organization", identity.organization}}));
  ASSERT_TRUE(opened.contains("ok")) << opened;
  EXPECT_EQ(one(req("list_projects")), json({{"ok", json::array()}}));
}

// The session changes while the save dialog is open: the export answers that and writes nothing. A change that
// only moves the session on is caught by the generation; one that also unbinds the profile by the guard.
TEST_F(KeyRecovery, ASessionChangedWhileTheDialogIsOpenWritesNothing) {
  sign_in();
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string answer;
  };
  const Case cases[] = {
      {"moved.qvkey", [] { qv::bump_session_generation(); }, "Session modifiée pendant l’export"},
      {"unbound.qvkey", [] { qv::cloud::bump_session_generation(); }, qv::test::kLocked},
  };
  for (const Case& c : cases) {
    const fs::path file = outside.path() / c.name;
    save.answer(qv::platform::SaveDialogChoice::chosen(file));
    save.while_open = c.change;
    EXPECT_EQ(export_key(), session_error(c.answer)) << c.name;
    save.while_open = nullptr;
    EXPECT_FALSE(fs::exists(file)) << c.name;
    ASSERT_TRUE(one(req("cloud_check")).contains("ok"));
  }
  // Unchanged, the same export is written.
  save.answer(qv::platform::SaveDialogChoice::chosen(outside.path() / "moved.qvkey"));
  EXPECT_EQ(export_key(), json({{"ok", true}}));
}

TEST_F(KeyRecovery, RestoreRefusalsComeInOrder) {
  // Nobody signed in.
  EXPECT_EQ(restore_key(), session_error("Connectez-vous en ligne et choisissez l’organisation avant de restaurer sa clé"));
  signed_in_with_lost_key("a.qvkey");
  // Offline.
  identity.session_status = 503;
  EXPECT_EQ(restore_key(), session_error("Récupération de clé : connexion centrale obligatoire"));
  identity.session_status = 200;
  // No permit from the platform: its error, and no revocation.
  identity.refuse_next("/v1/offline-permit", 503);
  EXPECT_EQ(restore_key(), session_error("Serveur indisponible : copies locales accessibles selon votre autorisation hors ligne"));
  // No dialog answer: cancelled.
  EXPECT_EQ(restore_key(), json({{"ok", false}}));
  // The profile's marker gone.
  const fs::path folder = data() / "cloud-profiles" / key_entry().substr(std::string("profile-key:").size());
  fs::rename(folder / ".storage-v1", folder / "storage.bak");
  EXPECT_EQ(restore_key(), session_error("Profil chiffré complet absent. Conservez les fichiers pour une récupération "
                                         "opérateur."));
  fs::rename(folder / "storage.bak", folder / ".storage-v1");
  // A folder whose entries cannot be read (a link to itself): no known revocation, no complete profile.
  fs::rename(folder, folder.string() + ".bak");
  fs::create_symlink(folder, folder);
  EXPECT_EQ(restore_key(), session_error("Profil chiffré complet absent. Conservez les fichiers pour une récupération "
                                         "opérateur."));
  fs::remove(folder);
  fs::rename(folder.string() + ".bak", folder);
  // A known revocation of the profile, then of the device: refused before any dialog.
  const std::size_t dialogs = open.requests().size();
  std::ofstream(folder / "access-revoked.lock") << "revoked";
  EXPECT_EQ(restore_key(), session_error("Révocation connue : données conservées, accès refusé"));
  fs::remove(folder / "access-revoked.lock");
  identity.session_status = 403;
  EXPECT_EQ(restore_key(), session_error("Accès révoqué ou session refusée par la plateforme."));
  identity.session_status = 200;
  EXPECT_EQ(restore_key(), session_error("Appareil révoqué : restauration d’accès interdite"));
  EXPECT_EQ(open.requests().size(), dialogs);
}

TEST_F(KeyRecovery, FilesOfAnotherProfileOrDamagedGiveTheStorageError) {
  const fs::path file = signed_in_with_lost_key();
  std::ifstream in(file);
  const json good = json::parse(in);
  auto variant = [&](const std::string& name, const std::string& text) {
    const fs::path p = outside.path() / name;
    std::ofstream(p) << text;
    return p;
  };
  json upper = good;
  std::string binding = good["binding"];
  for (char& c : binding) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["binding"] = binding;
  json fifth = good;
  fifth["note"] = "x";
  json other = good;
  other["binding"] = std::string(64, '0');
  std::string padded = good.dump();
  padded.resize(8'193, ' ');
  for (const fs::path& p : {variant("upper.qvkey", upper.dump()), variant("fifth.qvkey", fifth.dump()),
                            variant("other.qvkey", other.dump()), variant("padded.qvkey", padded)}) {
    open.answer(p);
    EXPECT_EQ(restore_key(), kStorage) << p;
  }
  open.answer(file);
  EXPECT_EQ(restore_key("phrase de quinze"), kStorage);  // 16 characters, wrong
  EXPECT_EQ(restore_key(std::string(1'025, 'a'))["error"]["code"], "Validation");
  EXPECT_EQ(restore_key("quinze caracter")["error"]["code"], "Validation");
  EXPECT_FALSE(key_present());
  std::string within = good.dump() + "\n  ";
  open.answer(variant("within.qvkey", within));
  EXPECT_EQ(restore_key(), json({{"ok", true}}));
  // A file of exactly the readers' limit is still a file.
  drop_key();
  std::string full = good.dump() + "\n";
  full.resize(8'192, ' ');
  open.answer(variant("full.qvkey", full));
  EXPECT_EQ(restore_key(), json({{"ok", true}}));
  EXPECT_TRUE(key_present());
}

// The platform refusing the permit during a restore is a revocation: the next restore is refused as a revoked
// device's.
TEST_F(KeyRecovery, APermitRefusedDuringTheRestoreIsARevocation) {
  signed_in_with_lost_key("a.qvkey");
  identity.refuse_next("/v1/offline-permit", 403);
  EXPECT_EQ(restore_key(), session_error("Accès révoqué ou session refusée par la plateforme."));
  EXPECT_EQ(restore_key(), session_error("Appareil révoqué : restauration d’accès interdite"));
}

// The profile's marker opens to at most 64 bytes under the key: 64 bytes that are not "complete" are another
// profile's marker, 65 are no marker at all.
TEST_F(KeyRecovery, TheMarkerOpensToAtMost64Bytes) {
  const fs::path file = signed_in_with_lost_key();
  const fs::path marker = data() / "cloud-profiles" / key_entry().substr(std::string("profile-key:").size()) / ".storage-v1";
  fs::copy_file(marker, outside.path() / "marker.bak");
  for (const auto& [size, expected] : {std::pair{std::size_t{64}, session_error("La clé ne correspond pas au profil")},
                                       std::pair{std::size_t{65}, kStorage}}) {
    SCOPED_TRACE(size);
    const std::string plain(size, 'x');
    auto sealed = qv::database::seal_for_path(
        marker, std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    ASSERT_TRUE(sealed);
    std::ofstream(marker, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(sealed->data()), static_cast<std::streamsize>(sealed->size()));
    open.answer(file);
    EXPECT_EQ(restore_key(), expected);
  }
  fs::copy_file(outside.path() / "marker.bak", marker, fs::copy_options::overwrite_existing);
  open.answer(file);
  EXPECT_EQ(restore_key(), json({{"ok", true}}));
}

// A key written but not read back leaves no key and answers the credential store's error.
TEST_F(KeyRecovery, AKeyThatCannotBeReadBackIsNotLeft) {
  const fs::path file = signed_in_with_lost_key();
  open.answer(file);
  int reads = 0;
  vault.fail_read = [&](const std::string& account) { return account.starts_with("profile-key:") && ++reads > 1; };
  EXPECT_EQ(restore_key(), json({{"error",
                                  {{"code", "Storage"},
                                   {"message", "Coffre natif indisponible ou accès refusé. Fermez puis relancez "
                                               "Quentrovia ; si le message revient, envoyez le journal de "
                                               "l’application. Aucune donnée effacée."}}}}));
  vault.fail_read = nullptr;
  EXPECT_FALSE(key_present());
}

// The file's record as a positional array holds the same four values, but only the object is a recovery key.
TEST_F(KeyRecovery, TheRecordInArrayFormIsNotAKey) {
  const fs::path file = signed_in_with_lost_key();
  std::ifstream in(file);
  const json good = json::parse(in);
  const fs::path array = outside.path() / "array.qvkey";
  std::ofstream(array) << json::array({good["format"], good["binding"], good["salt"], good["sealed"]}).dump();
  open.answer(array);
  EXPECT_EQ(restore_key(), kStorage);
  EXPECT_FALSE(key_present());
}

// The session moves on while the open dialog is shown: nothing is written into the vault, and the same
// restore, unchanged, then goes through.
TEST_F(KeyRecovery, ASessionChangedDuringTheRestoreWritesNoKey) {
  const fs::path file = signed_in_with_lost_key();
  open.answer(file);
  open.while_open = [] { qv::cloud::bump_session_generation(); };
  EXPECT_EQ(restore_key(), session_error("Restauration annulée"));
  open.while_open = nullptr;
  EXPECT_FALSE(key_present());
  EXPECT_EQ(restore_key(), json({{"ok", true}}));
  EXPECT_TRUE(key_present());
}

// A locked session exports nothing: the lock leaves the central profile unbound, so the export is refused before
// any dialog opens and no file is written.
TEST_F(KeyRecovery, ALockedSessionExportsNothing) {
  sign_in();
  ASSERT_EQ(one(req("lock_session")), json({{"ok", nullptr}}));
  const fs::path file = outside.path() / "verrou.qvkey";
  save.answer(qv::platform::SaveDialogChoice::chosen(file));
  EXPECT_EQ(export_key(), session_error(qv::test::kLocked));
  EXPECT_TRUE(save.requests().empty());
  EXPECT_FALSE(fs::exists(file));
}

// Writes paused for an installation while the save dialog is open: the export answers that and writes nothing.
TEST_F(KeyRecovery, AnInstallationStartedWhileTheDialogIsOpenStopsTheExport) {
  sign_in();
  const fs::path file = outside.path() / "pause.qvkey";
  save.answer(qv::platform::SaveDialogChoice::chosen(file));
  save.while_open = [this] { ASSERT_TRUE(ipc->app.state->process.pause_writes()); };
  EXPECT_EQ(export_key()["error"]["code"], "UpdatePaused");
  save.while_open = nullptr;
  EXPECT_FALSE(fs::exists(file));
  // Paused before the export starts: refused before any dialog opens.
  const std::size_t dialogs = save.requests().size();
  EXPECT_EQ(export_key()["error"]["code"], "UpdatePaused");
  EXPECT_EQ(save.requests().size(), dialogs);
  ipc->app.state->process.resume_writes();
  EXPECT_EQ(export_key(), json({{"ok", true}}));
}

TEST_F(KeyRecovery, AFailedWriteLeavesNoHalfFileBehind) {
  sign_in();
  const fs::path file = outside.path() / "coupe.qvkey";
  save.answer(qv::platform::SaveDialogChoice::chosen(file));
  // A file-size limit below the file's length: the write fails after the file was created.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  const json answer = export_key();
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(answer["error"]["code"], "Storage") << answer;
  EXPECT_FALSE(fs::exists(file));
  // An existing file of that name is never touched.
  std::ofstream(file) << "le fichier de quelqu’un";
  EXPECT_EQ(export_key()["error"]["code"], "Storage");
  std::ifstream in(file);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "le fichier de quelqu’un");
}

TEST_F(KeyRecovery, ARestoreWhoseReadBackDiffersLeavesNoWrongKey) {
  const fs::path file = signed_in_with_lost_key();
  open.answer(file);
  vault.alter_write = [](const std::string& account, std::string bytes) {
    if (account.starts_with("profile-key:")) bytes[0] = static_cast<char>(bytes[0] ^ 0x55);
    return bytes;
  };
  EXPECT_EQ(restore_key()["error"]["code"], "Storage");
  EXPECT_FALSE(key_present());
  vault.alter_write = nullptr;
  EXPECT_EQ(restore_key(), json({{"ok", true}}));
}

}  // namespace

}  // namespace unit_cloud_account_key_recovery
