// The backup of the whole reference library into a new dated folder: the library's tables, its verified
// objects, a manifest. The folder may travel on a removable disk: the copy keeps nothing but the library.

#include <sys/stat.h>
#include <time.h>

#include <chrono>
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
#include "platform/posix_file.hpp"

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

// "quentrovia-backup-2025-12-18-041701-1a2b3c4d": the day and time of the backup (workstation time), then
// eight random digits so that two backups of one second never meet.
std::string backup_folder_name() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  char stamp[32] = "0000-00-00-000000";
  if (localtime_r(&now, &parts)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &parts);
  return "quentrovia-backup-" + std::string(stamp) + "-" + new_id().substr(0, 8);
}

// Everything after the folder is made; the caller removes the folder on failure.
Status fill_backup(Connection& conn, const fs::path& objects, const SessionUser& session, const fs::path& folder) {
  if (auto key = database::profile_key_for_path(objects)) TRY(database::register_profile_key(folder, key));
  // The database copy takes the objects folder's storage form (the key that covers it, if any).
  TRY(database::backup_database_to(conn, folder / "quentrovia.sqlite", objects));
  TRY(keep_library_tables(folder / "quentrovia.sqlite"));
  const fs::path copies = folder / "reference-objects";
  if (::mkdir(copies.c_str(), 0700) != 0) return fail(database::local_file_error());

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
  if (!platform::replace_file_contents(folder / "manifest.json",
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
  if (auto filled = fill_backup(conn, objects, session, folder); !filled) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return fail(filled.error());
  }
  return folder;
}

Result<std::string> backup_reference_library(App& app, std::string_view destination) {
  try {
    if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
    auto scope = TRY(guards::enter(*app.state, {.library = "references"}));
    const SessionUser session = scope.user();
    auto objects = TRY(reference_objects_dir(app));
    auto* conn = &scope.conn();
    auto folder = TRY(write_reference_backup(*conn, objects, session, fs::path(destination), app.state->process));
    return folder.string();
  } catch (const std::exception&) {
    return fail(AppError::storage(std::string(kBackupInterruptedMessage)));
  }
}

}  // namespace qv::commands::references
