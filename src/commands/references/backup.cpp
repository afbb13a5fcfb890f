// The backup of the whole reference library into a new folder of a destination the user chose in the folder
// dialog: the library's tables, its verified objects, a manifest. The folder may travel on a removable disk:
// the copy keeps nothing but the library, and everything in it is private to the user whatever the umask.

#include <sys/stat.h>

#include <exception>

#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/dialogs.hpp"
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

std::string backup_folder_name() { return "quentrovia-backup-" + new_id(); }

// Everything after the folder is made; the caller removes the folder on failure.
Status fill_backup(Connection& conn, const fs::path& objects, const SessionUser& session, const fs::path& folder) {
  if (auto key = database::profile_key_for_path(objects)) TRY(database::register_profile_key(folder, key));
  // The database copy takes the objects folder's storage form (the key that covers it, if any).
  const fs::path database_copy = folder / "quentrovia.sqlite";
  TRY(database::backup_database_to(conn, database_copy, objects));
  TRY(keep_library_tables(database_copy));
  // SQLite made the file with the umask's mode.
  if (::chmod(database_copy.c_str(), 0600) != 0) return fail(database::local_file_error());
  const fs::path copies = folder / "reference-objects";
  if (::mkdir(copies.c_str(), 0700) != 0 || ::chmod(copies.c_str(), 0700) != 0) return fail(database::local_file_error());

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
    return fail(database::local_file_error());
  TRY(database::insert_audit_event(conn, session.id, "reference_backup_created", "reference", std::nullopt));
  return {};
}

}  // namespace

Result<fs::path> write_reference_backup(Connection& conn, const fs::path& objects, const SessionUser& session,
                                        const fs::path& destination, ProcessState& process) {
  TRY(guards::require_right("references.edit", process));
  if (session.role != Role::Admin) return fail(AppError::forbidden(std::string(kAdminOnlyMessage)));
  const fs::path folder = destination / backup_folder_name();
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(database::local_file_error());
  // mkdir applies the umask, which may take the owner's own rights away.
  if (::chmod(folder.c_str(), 0700) != 0) {
    ::rmdir(folder.c_str());
    return fail(database::local_file_error());
  }
  if (auto filled = fill_backup(conn, objects, session, folder); !filled) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return fail(filled.error());
  }
  return folder;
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
    auto folder = TRY(write_reference_backup(*conn, objects, session, *chosen, app.state->process));
    return nlohmann::json(folder.string());
  } catch (const std::exception&) {
    return fail(AppError::storage(std::string(kBackupInterruptedMessage)));
  }
}

}  // namespace qv::commands::references
