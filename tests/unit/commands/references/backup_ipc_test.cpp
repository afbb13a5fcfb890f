// The library backup through the ipc front, with the folder dialog `serve --export-dir` has (every folder
// request answers the export folder) or a dialog the user answers: the backup goes only into a folder that
// dialog answered, in a folder "quentrovia-backup-<new UUID>" whose every entry is private whatever the umask,
// and a refused or failed backup leaves nothing.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "platform/export_folder_dialog.hpp"
#include "router/router.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"
#include "support/file_size_limit.hpp"
#include "support/save_dialog_double.hpp"
#include "support/unwritable_folder.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_backup_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

// Restores the test process's working folder when it ends.
struct WorkingFolder {
  explicit WorkingFolder(const fs::path& p) : old(fs::current_path()) { fs::current_path(p); }
  ~WorkingFolder() { fs::current_path(old); }
  fs::path old;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class BackupIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ipc.ready());
    fs::create_directories(exports / "sous-dossier");
    fs::create_directories(elsewhere);
    call("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
    call("create_user", {{"input", json::array({"Léa", "Petit", "lpetit", "mot de passe de Léa", "technician", "", ""})}});
    const std::string admin = sql_text("SELECT id FROM users WHERE username='admin'");
    sql("INSERT INTO reference_documents(id,number,title,archived,created_by,created_at,updated_by,updated_at) "
        "VALUES('d1','IN 1','Notice',0,'" + admin + "','t','" + admin + "','t');"
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
        "updated_at) VALUES('e1','d1','v1','{}','" + admin + "','t','" + admin + "','t')");
    qv::test::write_all(ipc.home() / "notice.pdf", pdf);
    ASSERT_TRUE(call("attach_reference_pdf", {{"edition", "e1"}, {"revision", 1},
                                              {"path", (ipc.home() / "notice.pdf").string()}, {"reuse", false}}));
  }
  void TearDown() override { ipc.app.save_dialog = nullptr; }

  qv::router::Outcome call(const std::string& name, const json& args) {
    return qv::router::call_blocking(ipc.app, name, args);
  }
  // The answer as {"ok":…} or {"error":…}.
  json answer(const std::string& name, const json& args) {
    auto r = call(name, args);
    return r ? json{{"ok", json::parse(*r)}} : json{{"error", json::parse(qv::router::failure_json(r.error()))}};
  }
  json backup(const std::string& destination) {
    return answer("backup_reference_library", {{"destination", destination}});
  }
  void sql(const std::string& text) {
    auto lock = ipc.app.state->store.lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE((*lock)->connection->execute_batch(text)) << text;
  }
  std::string sql_text(const std::string& text) {
    auto lock = ipc.app.state->store.lock();
    auto v = (*lock)->connection->query_row<std::string>(text);
    return v ? *v : "";
  }

  qv::test::InProcessIpc ipc;
  fs::path exports = ipc.home() / "exports";
  fs::path elsewhere = ipc.home() / "ailleurs";
  const std::string pdf = qv::test::plain_pdf(2);
};

json refusal(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

const std::string kNotChosen =
    "Dossier de sauvegarde introuvable ou non choisi : choisissez-le dans la fenêtre « Dossier de sauvegarde ».";
const std::string kRelative = "Dossier de sauvegarde invalide : un chemin complet est attendu.";
const std::string kLocalFile = "Impossible de lire ou conserver le fichier local. Vérifiez son accès.";

TEST_F(BackupIpc, UnderAnExportFolderOnlyThatFolderTakesABackupAndItIsPrivate) {
  auto dialog = qv::platform::ExportFolderDialog::open(exports);
  ASSERT_TRUE(dialog);
  ipc.app.save_dialog = dialog->get();

  struct Case {
    std::string destination;
    json expected;  // null: a backup made in the export folder
  };
  const std::vector<Case> cases = {
      {exports.string(), nullptr},
      {exports.string() + "/", nullptr},
      {(exports / "sous-dossier" / "..").string(), nullptr},
      {"", nullptr},  // the dialog, which answers the export folder
      {".", refusal("Validation", kRelative)},
      {"../../..", refusal("Validation", kRelative)},
      {"sous-dossier", refusal("Validation", kRelative)},
      {(exports / "sous-dossier").string(), refusal("Validation", kNotChosen)},
      {elsewhere.string(), refusal("Validation", kNotChosen)},
      {"/", refusal("Validation", kNotChosen)},
      {(ipc.home() / "absent").string(), refusal("Validation", kNotChosen)},
  };
  std::vector<std::string> made;
  {
    Umask loose(0);
    WorkingFolder here(exports);  // "." would be the export folder itself
    for (const auto& c : cases) {
      SCOPED_TRACE("destination «" + c.destination + "»");
      const json got = backup(c.destination);
      if (!c.expected.is_null()) {
        EXPECT_EQ(got, c.expected);
        continue;
      }
      ASSERT_TRUE(got.contains("ok")) << got;
      const fs::path folder = got["ok"].get<std::string>();
      EXPECT_TRUE(fs::equivalent(folder.parent_path(), exports)) << folder;
      made.push_back(folder.filename().string());
    }
  }

  // Four backups, each in a folder of its own named by a new version-4 UUID, nothing anywhere else.
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(entries(exports), 5u);  // the four backups and "sous-dossier"
  EXPECT_TRUE(fs::is_empty(exports / "sous-dossier"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(ipc.home() / "absent"));
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  for (const auto& name : made) {
    EXPECT_TRUE(std::regex_match(name, std::regex("quentrovia-backup-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                  "[0-9a-f]{12}")))
        << name;
  }
  // Under a umask of 000, every folder 0700 and every file 0600.
  const fs::path folder = exports / made.front();
  EXPECT_EQ(mode_of(folder), 0700u);
  std::size_t checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    EXPECT_EQ(mode_of(e.path()), fs::is_directory(e.symlink_status()) ? 0700u : 0600u) << e.path();
    ++checked;
  }
  EXPECT_EQ(checked, 4u);  // the database, the objects folder and its one object, the manifest
  std::ifstream in(folder / "manifest.json");
  const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string created = json::parse(manifest).at("createdAt");
  EXPECT_EQ(manifest, R"({"clock":"local-unverified","createdAt":")" + created +
                          R"(","database":"quentrovia.sqlite","format":"quentrovia-backup","objects":"reference-objects","version":1})");
  std::ifstream object(folder / "reference-objects" / (qv::sha256_hex(std::string_view(pdf)) + ".pdf"), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(object)), std::istreambuf_iterator<char>()), pdf);
  EXPECT_EQ(qv::test::sql_text(folder / "quentrovia.sqlite", "SELECT count(*) FROM reference_files"), "1");
  EXPECT_EQ(sql_text("SELECT CAST(count(*) AS TEXT) FROM audit_events WHERE action='reference_backup_created'"), "4");

  // A row whose object is gone: the backup fails and leaves no folder behind.
  for (const auto& e : fs::recursive_directory_iterator(ipc.home() / "data"))
    if (e.path().filename() == qv::sha256_hex(std::string_view(pdf)) + ".pdf") fs::remove(e.path());
  EXPECT_EQ(backup(exports.string()),
            refusal("Storage", "Impossible de lire ou conserver le fichier local. Vérifiez son accès."));
  EXPECT_EQ(entries(exports), 5u);
}

TEST_F(BackupIpc, AFolderTheUserChoseInTheDialogIsTheOnlyOneTakenAndRefusalsOpenNoDialog) {
  qv::testing::ScriptedSaveDialog dialog(qv::platform::SaveDialogChoice::cancelled());
  ipc.app.save_dialog = &dialog;
  // Not yet chosen: refused, before and after a cancelled dialog, which answers null.
  EXPECT_EQ(backup(elsewhere.string()), refusal("Validation", kNotChosen));
  EXPECT_EQ(backup(""), json({{"ok", nullptr}}));
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_TRUE(dialog.requests()[0].folder);
  EXPECT_EQ(dialog.requests()[0].title, "Dossier de sauvegarde");
  EXPECT_EQ(backup(elsewhere.string()), refusal("Validation", kNotChosen));
  // Chosen once: that folder, and no other, takes backups from then on.
  dialog.answer(qv::platform::SaveDialogChoice::chosen(elsewhere));
  ASSERT_TRUE(backup("").contains("ok"));
  ASSERT_TRUE(backup(elsewhere.string()).contains("ok"));
  EXPECT_EQ(backup(exports.string()), refusal("Validation", kNotChosen));
  EXPECT_EQ(entries(elsewhere), 2u);
  EXPECT_EQ(dialog.requests().size(), 2u);

  // A technician is refused by the guards before any dialog opens.
  ASSERT_TRUE(call("login", {{"username", "lpetit"}, {"password", "mot de passe de Léa"}}));
  for (const std::string& destination : {std::string(), elsewhere.string()}) {
    const json got = backup(destination);
    ASSERT_TRUE(got.contains("error")) << got;
    EXPECT_EQ(got["error"]["code"], "Forbidden");
  }
  EXPECT_EQ(dialog.requests().size(), 2u);
  EXPECT_EQ(entries(elsewhere), 2u);
}

TEST_F(BackupIpc, AChosenFolderThatIsGoneUnwritableOrNoFolderFailsAsALocalFileAndLeavesNothing) {
  qv::testing::ScriptedSaveDialog dialog(qv::platform::SaveDialogChoice::chosen(elsewhere));
  ipc.app.save_dialog = &dialog;
  const fs::path locked = ipc.home() / "verrouillé";
  const fs::path gone = ipc.home() / "retiré";
  const fs::path replaced = ipc.home() / "remplacé";
  for (const fs::path& folder : {locked, gone, replaced}) {
    fs::create_directories(folder);
    dialog.answer(qv::platform::SaveDialogChoice::chosen(folder));
    ASSERT_TRUE(backup("").contains("ok")) << folder;
  }
  for (const fs::path& folder : {gone, replaced}) fs::remove_all(folder);
  qv::test::write_all(replaced, "un fichier");
  const std::size_t audits = std::stoul(sql_text("SELECT CAST(count(*) AS TEXT) FROM audit_events"));
  {
    qv::test::UnwritableFolder unwritable(locked);
    struct Case {
      std::string destination;
      json expected;
    };
    std::vector<Case> cases = {
        {gone.string(), refusal("Storage", kLocalFile)},
        {gone.string() + "/", refusal("Storage", kLocalFile)},
        {(gone / "sous-dossier" / "..").string(), refusal("Storage", kLocalFile)},
        {replaced.string(), refusal("Storage", kLocalFile)},
        // Never chosen stays its own refusal, whether the folder exists or not.
        {(gone / "sous-dossier").string(), refusal("Validation", kNotChosen)},
        {(ipc.home() / "jamais").string(), refusal("Validation", kNotChosen)},
    };
    // A folder that cannot be written is said after the library's own text.
    if (unwritable.made)
      cases.push_back({locked.string(),
                       refusal("Storage", kLocalFile + " Dossier en lecture seule : « " + locked.string() +
                                              " » ne peut pas être modifié, rien n’a été enregistré. Les données déjà "
                                              "enregistrées sont conservées ; rendez ce dossier accessible en "
                                              "écriture, puis recommencez.")});
    for (const auto& c : cases) {
      SCOPED_TRACE("destination «" + c.destination + "»");
      EXPECT_EQ(backup(c.destination), c.expected);
    }
    EXPECT_EQ(entries(locked), 1u);  // the backup made before it was locked
  }
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::is_regular_file(replaced));
  EXPECT_EQ(std::stoul(sql_text("SELECT CAST(count(*) AS TEXT) FROM audit_events")), audits);

  // The database copy cut short (a full disk) is a database failure: its own answer, the folder removed.
  {
    qv::test::FileSizeLimit full(64 * 1024);
    EXPECT_EQ(backup(locked.string()), refusal("Storage", "Impossible d’effectuer cette opération. Réessayez."));
    EXPECT_EQ(entries(locked), 1u);
  }

  // The export folder of `serve --export-dir`, removed after the start.
  const fs::path exported = ipc.home() / "export-retiré";
  fs::create_directories(exported);
  auto export_dialog = qv::platform::ExportFolderDialog::open(exported);
  ASSERT_TRUE(export_dialog);
  ipc.app.save_dialog = export_dialog->get();
  fs::remove_all(exported);
  EXPECT_EQ(backup(exported.string()), refusal("Storage", kLocalFile));
  EXPECT_EQ(backup(""), refusal("Storage", kLocalFile));
  EXPECT_FALSE(fs::exists(exported));
}

}  // namespace
}  // namespace unit_commands_references_backup_ipc
