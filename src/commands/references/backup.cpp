// The backup of the whole reference library into a new folder of a destination the user chose in the folder
// dialog: the library's tables, its verified objects, a manifest. The folder may travel on a removable disk:
// the copy keeps nothing but the library, and everything in it is private to the user whatever the umask.
// It is written under a hidden name and takes its backup name, durably, only once complete.

#include <sys/stat.h>

#include <exception>
#include <optional>

#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
using database::Connection;

namespace {

// The library's own tables: every "reference_…" table (with the shadow tables of its search index) and the
// migration record that says which schema they follow.
constexpr std::string_view kKeptTablesCondition =
    "(name LIKE 'reference\\_%' ESCAPE '\\' OR name='schema_migrations')";

// Drops from the copy every table, view and index that is not the library's (accounts, their password
// hashes, projects, sheets, the sync queues...), then rewrites the file so that no freed page keeps them.
Status keep_library_tables(const fs::path& copy) {
  auto conn = TRY(database::open_connection(copy));
  TRY(conn.execute_batch("PRAGMA foreign_keys=OFF; PRAGMA secure_delete=ON;"));
  const auto drop_all = [&](const std::string& select, std::string_view what) -> Status {
    // Dropping a virtual table drops its shadow tables too: the list is read again after each drop.
    while (true) {
      auto names = TRY(conn.query_all<std::string>(select + " LIMIT 1"));
      if (names.empty()) return {};
      std::string quoted = "\"";
      for (char c : names.front()) {
        if (c == '"') quoted += '"';
        quoted += c;
      }
      quoted += '"';
      TRY(conn.execute_batch("DROP " + std::string(what) + " " + quoted));
    }
  };
  TRY(drop_all("SELECT name FROM sqlite_schema WHERE type='view'", "VIEW"));
  TRY(drop_all("SELECT name FROM sqlite_schema WHERE type='table' AND sql LIKE 'CREATE VIRTUAL TABLE%' AND NOT " +
                   std::string(kKeptTablesCondition),
               "TABLE"));
  TRY(drop_all("SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND NOT " +
                   std::string(kKeptTablesCondition),
               "TABLE"));
  TRY(conn.execute_batch("VACUUM"));
  return {};
}

constexpr std::string_view kBackupPrefix = "quentrovia-backup-";
// The folder a backup is written in until it is complete: hidden, and never a backup's name.
constexpr std::string_view kBuildingPrefix = ".quentrovia-backup-";
constexpr std::string_view kBuildingSuffix = ".partial";

// The library's file error for a write in the backup's destination that just failed: its cause (errno) said after it.
AppError chosen_folder_error(const fs::path& file) {
  return database::local_file_error(errno, file, FileFolder::Chosen);
}

// The identifier new_id() writes: 36 characters, lowercase hexadecimal digits in groups 8-4-4-4-12.
bool is_backup_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_object_entry(const fs::directory_entry& e) {
  std::error_code ec;
  if (!e.is_regular_file(ec) || e.is_symlink(ec)) return false;
  const std::string name = e.path().filename().string();
  return name.ends_with(".tmp") || (name.size() == 68 && name.ends_with(".pdf"));
}

// The name the platform file layer gives a file it writes before renaming it (the manifest's, while written):
// ".tmp" and six letters or digits.
bool is_temporary_name(std::string_view name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Whether a folder holds nothing but what a backup writes (its database and journal, its objects folder and,
// when `manifest` is allowed, its manifest and the manifest's temporary file): only such a folder is ever
// removed as a leftover.
bool holds_only_backup_entries(const fs::path& folder, bool manifest) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    if (it->is_symlink(ec)) return false;
    if (name == "reference-objects" && it->is_directory(ec)) {
      fs::directory_iterator objects(it->path(), ec);
      if (ec) return false;
      for (; objects != fs::directory_iterator(); objects.increment(ec)) {
        if (ec || !is_object_entry(*objects)) return false;
      }
      continue;
    }
    const bool known = name == "quentrovia.sqlite" || name == "quentrovia.sqlite-journal" ||
                       (manifest && (name == "manifest.json" || is_temporary_name(name)));
    if (!known || !it->is_regular_file(ec)) return false;
  }
  return !ec;
}

// Removes one leftover folder, unless a backup still writes it (its lock is held), and makes the removal durable.
void remove_leftover(const fs::path& folder, bool manifest) {
  const auto st = platform::entry_status(folder);
  if (!st || !st->directory()) return;
  auto held = platform::FolderLock::try_acquire(folder);
  if (!held) return;
  if (!holds_only_backup_entries(folder, manifest)) return;
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) {
    log::get("quentrovia_studio_lib::references")->warn("Reste de sauvegarde non supprimé : {}", ec.message());
    return;
  }
  (void)platform::sync_parent_folder(folder);
}

// The leftovers of interrupted backups in a destination: the folders a backup was being written in, and the
// folders that earlier versions left under a backup's name without a manifest (a backup cut short).
void remove_backup_leftovers(const fs::path& destination) {
  std::error_code ec;
  fs::directory_iterator it(destination, ec);
  std::vector<std::pair<fs::path, bool>> found;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string_view n(name);
    if (n.starts_with(kBuildingPrefix) && n.ends_with(kBuildingSuffix) &&
        is_backup_id(n.substr(kBuildingPrefix.size(), n.size() - kBuildingPrefix.size() - kBuildingSuffix.size()))) {
      found.emplace_back(it->path(), true);
    } else if (n.starts_with(kBackupPrefix) && is_backup_id(n.substr(kBackupPrefix.size())) &&
               !platform::entry_status(it->path() / "manifest.json")) {
      found.emplace_back(it->path(), false);
    }
  }
  for (const auto& [folder, manifest] : found) remove_leftover(folder, manifest);
}

// Everything after the folder is made, up to the manifest; the caller removes the folder on failure.
Status fill_backup(Connection& conn, const fs::path& objects, const fs::path& folder) {
  // The database copy takes the objects folder's storage form (the key that covers it, if any).
  const fs::path database_copy = folder / "quentrovia.sqlite";
  TRY(database::backup_database_to(conn, database_copy, objects));
  TRY(keep_library_tables(database_copy));
  // SQLite made the file with the umask's mode.
  if (::chmod(database_copy.c_str(), 0600) != 0) return fail(chosen_folder_error(database_copy));
  const fs::path copies = folder / "reference-objects";
  if (!platform::create_folder(copies, 0700) || ::chmod(copies.c_str(), 0700) != 0)
    return fail(chosen_folder_error(copies));

  std::vector<std::pair<std::string, std::string>> rows;
  {
    auto st = TRY(conn.prepare("SELECT DISTINCT id,sha256 FROM reference_files"));
    while (TRY(st.step())) {
      auto row = st.row();
      rows.emplace_back(row.is_null(0) ? "" : TRY(row.get<std::string>(0)), row.is_null(1) ? "" : TRY(row.get<std::string>(1)));
    }
  }
  for (const auto& [id, digest] : rows) {
    const fs::path object = TRY(database::verify_reference_file_integrity(conn, objects, id));
    auto bytes = TRY(database::read_sealed_object(object, database::kReferenceObjectLimit));
    TRY(database::store_reference_object(copies, digest, bytes));
  }
  // The objects' temporary names are gone for good: a cut after the backup brings none of them back.
  if (!platform::sync_folder(copies)) return fail(chosen_folder_error(copies));

  nlohmann::ordered_json manifest;
  manifest["clock"] = "local-unverified";
  manifest["createdAt"] = now_local_rfc3339();
  manifest["database"] = "quentrovia.sqlite";
  manifest["format"] = "quentrovia-backup";
  manifest["objects"] = "reference-objects";
  manifest["version"] = 1;
  const std::string text = manifest.dump();
  if (!platform::replace_private_file(folder / "manifest.json",
                                      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
    return fail(chosen_folder_error(folder / "manifest.json"));
  return {};
}

// The note, in the data folder, of a backup being written: the path of its folder, so that the next start
// removes what a cut left of it wherever it was.
struct PendingNote {
  fs::path path;  // empty: no note kept
  // Shared on the notes' folder while the backup runs: a sweep of the leftovers, at the start of another process
  // on the same data folder, leaves them alone meanwhile (the folder named by the note may not be made yet, or
  // not yet locked).
  std::optional<platform::FolderLock> writing;

  static Result<PendingNote> write(const fs::path& notes, std::string_view id, const fs::path& building) {
    if (notes.empty()) return PendingNote{};
    if (auto ec = platform::make_private_dir(notes)) return fail(database::local_file_error(ec.value(), notes / id));
    PendingNote note{notes / std::string(id)};
    // Without locks, as before.
    if (auto shared = platform::FolderLock::share(notes)) note.writing.emplace(std::move(*shared));
    const std::string text = building.string();
    if (!platform::write_new_private_file(note.path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                          true) ||
        !platform::sync_folder(notes))
      return fail(database::local_file_error(errno, note.path));
    return note;
  }
  ~PendingNote() {
    if (!path.empty() && !platform::remove_file(path)) (void)platform::sync_parent_folder(path);
  }
  PendingNote() = default;
  explicit PendingNote(fs::path p) : path(std::move(p)) {}
  PendingNote(PendingNote&& o) noexcept : path(std::exchange(o.path, {})), writing(std::move(o.writing)) {}
  PendingNote& operator=(PendingNote&&) = delete;
};

}  // namespace

Result<fs::path> write_reference_backup(Connection& conn, const fs::path& objects, const SessionUser& session,
                                        const fs::path& destination, ProcessState& process,
                                        const fs::path& pending_notes) {
  TRY(guards::require_right("references.edit", process));
  if (session.role != Role::Admin) return fail(AppError::forbidden(std::string(kAdminOnlyMessage)));
  {
    // Left for later while another process's backup runs: the folder it writes may be among them, not yet locked.
    // Released before this backup's own note takes its share.
    if (pending_notes.empty()) {
      remove_backup_leftovers(destination);
    } else if (const auto alone = platform::FolderLock::try_acquire(pending_notes);
               alone || alone.error() != std::errc::operation_would_block) {
      remove_backup_leftovers(destination);
    }
  }

  // Written under a name of its own and given the backup's name only once complete: a backup folder exists only
  // after a complete backup, and a cut leaves a folder that the next start or backup removes.
  const std::string id = new_id();
  const fs::path folder = destination / (std::string(kBackupPrefix) + id);
  const fs::path building = destination / (std::string(kBuildingPrefix) + id + std::string(kBuildingSuffix));
  auto note = TRY(PendingNote::write(pending_notes, id, building));
  if (!platform::create_folder(building, 0700)) return fail(chosen_folder_error(building));
  const auto discard = [](const fs::path& made) {
    std::error_code ignored;
    fs::remove_all(made, ignored);
    (void)platform::sync_parent_folder(made);
  };
  // mkdir applies the umask, which may take the owner's own rights away.
  auto held = platform::FolderLock::try_acquire(building);
  if (::chmod(building.c_str(), 0700) != 0 || !held) {
    const AppError refused = chosen_folder_error(building);
    discard(building);
    return fail(refused);
  }
  const auto key = database::profile_key_for_path(objects);
  const auto filled = [&]() -> Status {
    if (key) {
      TRY(database::register_profile_key(building, key));
      TRY(database::register_profile_key(folder, key));
    }
    return fill_backup(conn, objects, building);
  }();
  if (!filled) {
    discard(building);
    return fail(filled.error());
  }
  if (auto ec = platform::rename_to_new_durably(building, folder)) {
    discard(building);
    discard(folder);
    return fail(database::local_file_error(ec.value(), folder, FileFolder::Chosen));
  }
  if (auto audited = database::insert_audit_event(conn, session.id, "reference_backup_created", "reference",
                                                  std::nullopt);
      !audited) {
    discard(folder);
    return fail(audited.error());
  }
  return folder;
}

void remove_interrupted_backups(const fs::path& pending_notes) {
  // Another process on the data folder writes a backup: its note and its folder are not leftovers.
  const auto alone = platform::FolderLock::try_acquire(pending_notes);
  if (!alone && alone.error() == std::errc::operation_would_block) return;
  std::error_code ec;
  fs::directory_iterator it(pending_notes, ec);
  std::vector<fs::path> notes;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) notes.push_back(it->path());
  for (const fs::path& note : notes) {
    const std::string id = note.filename().string();
    auto text = platform::read_own_file(note, 4096);
    if (!is_backup_id(id) || !text) {
      (void)platform::remove_file(note);
      continue;
    }
    const fs::path building(std::string(text->begin(), text->end()));
    // A note names only the folder its own backup was written in.
    if (building.filename() != std::string(kBuildingPrefix) + id + std::string(kBuildingSuffix)) {
      (void)platform::remove_file(note);
      continue;
    }
    // A destination that is not there (a disk not plugged in) is looked at again at the next start.
    if (!platform::entry_status(building.parent_path())) continue;
    remove_leftover(building, true);
    if (!platform::entry_status(building)) (void)platform::remove_file(note);
  }
  (void)platform::sync_folder(pending_notes);
}

namespace {

// The folder the backup goes into. Given by the page, it must be a full path that the folder dialog answered
// in this launch (under `serve --export-dir`, the export folder); left empty, the dialog is shown here. The
// guards ran before: no dialog opens for a user the backup would refuse.
Result<std::optional<fs::path>> backup_destination(App& app, std::string_view destination) {
  platform::SaveDialog& dialog = platform::save_dialog_of(app);
  if (destination.empty()) {
    auto choice = TRY(dialog.show(platform::SaveDialogRequest::folder_picker(std::string(kBackupDialogTitle))));
    if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return std::optional<fs::path>();
    if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal || !choice.path.is_absolute()) {
      return fail(AppError::validation(std::string(kBackupFolderNotLocalMessage)));
    }
    return std::optional<fs::path>(std::move(choice.path));
  }
  const fs::path path(destination);
  if (!path.is_absolute()) return fail(AppError::validation(std::string(kBackupRelativeFolderMessage)));
  if (!dialog.answered_folder(path)) return fail(AppError::validation(std::string(kBackupFolderNotChosenMessage)));
  return std::optional<fs::path>(path);
}

}  // namespace

Result<nlohmann::json> backup_reference_library(App& app, std::string_view destination) {
  try {
    if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
    {
      // Refusals first, and never with the dialog open while the store is held.
      auto scope = TRY(guards::enter(*app.state, {.library = "references", .connection = false}));
      TRY(guards::require_right("references.edit", app.state->process));
      if (scope.user().role != Role::Admin) return fail(AppError::forbidden(std::string(kAdminOnlyMessage)));
    }
    auto chosen = TRY(backup_destination(app, destination));
    if (!chosen) return nlohmann::json(nullptr);
    auto scope = TRY(guards::enter(*app.state, {.library = "references"}));
    const SessionUser session = scope.user();
    auto objects = TRY(reference_objects_dir(app));
    auto* conn = &scope.conn();
    auto folder = TRY(write_reference_backup(*conn, objects, session, *chosen, app.state->process,
                                             app.data_dir.empty() ? fs::path() : app.data_dir / kPendingBackupsDir));
    return nlohmann::json(folder.string());
  } catch (const std::exception&) {
    return fail(AppError::storage(std::string(kBackupInterruptedMessage)));
  }
}

}  // namespace qv::commands::references
