#include "database/schema/database.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include "database/cipher/profile_key.hpp"
#include "database/schema/migration_backups.hpp"
#include "database/schema/migrations.hpp"
#include "database/schema/open_upkeep.hpp"
#include "database/sync/kinds/abandoned_starts.hpp"
#include "database/sync/retention.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"

namespace qv::database {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::database";
constexpr std::size_t kBackupsKept = 2;

std::unexpected<AppError> storage(std::string_view message) { return fail(AppError::storage(std::string(message))); }

bool is_memory(const fs::path& path) { return path == fs::path(":memory:"); }

// The whole file, up to one byte past `size` (a file longer than that then differs from its copy).
std::optional<std::vector<std::uint8_t>> read_all(const fs::path& p, std::uint64_t size) {
  auto bytes = platform::read_own_file(p, size);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The flat copy of "reference-objects" beside a backup, each file read back and compared, then flushed with its
// folder: the migration that follows must not outlive its backup.
Status copy_reference_objects(const fs::path& objects_dir, const fs::path& companion) {
  std::error_code ec = platform::make_private_dir(companion);
  if (ec)
    return fail(
        folder_failure_error(ec.value(), companion.parent_path(), AppError::storage(std::string(kPdfBackupMessage))));
  fs::directory_iterator it(objects_dir, ec);
  if (ec) return storage(kPdfStoreMessage);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return storage(kStoreReadMessage);
    auto type = it->symlink_status(ec);
    if (ec) return storage(kStoreReadMessage);
    if (fs::is_directory(type)) continue;  // subfolders are not part of the store
    const fs::path source = it->path();
    const fs::path copy = companion / source.filename();
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return storage(kPdfBackupMessage);
    const auto size = fs::file_size(source, ec);
    if (ec) return storage(kBackupReadMessage);
    auto original = read_all(source, size);
    auto copied = read_all(copy, size);
    if (!original || !copied) return storage(kBackupReadMessage);
    if (*original != *copied) return storage(kPdfMismatchMessage);
    if (!platform::sync_file(copy))
      return fail(folder_failure_error(errno, companion, AppError::storage(std::string(kPdfBackupMessage))));
  }
  if (ec) return storage(kStoreReadMessage);
  if (!platform::sync_folder(companion))
    return fail(folder_failure_error(errno, companion, AppError::storage(std::string(kPdfBackupMessage))));
  return {};
}

// The upkeep an open may leave to a later one: on a disk that takes no write now, the file opens all the same, to be
// read (every save is then refused with the disk's own words).
Status postponed_on_unwritable_disk(Status done, std::string_view what) {
  if (done || !writes_impossible(done.error())) return done;
  log::get(kLogTarget)->warn("Entretien reporté ({}) : {}", what, done.error().message());
  return {};
}

// The copy written at `partial` and checked as a database, closed again.
Status write_checked_copy(Connection& conn, const fs::path& partial, const fs::path& path) {
  TRY(backup_database_to(conn, partial, path));
  auto copy = TRY(open_connection(partial));
  TRY(copy.execute_batch("PRAGMA foreign_keys=ON;"));
  auto first = copy.query_row<std::string>("PRAGMA integrity_check");
  // A copy cut short (a full disk) may not even read as a database: it is no valid backup either way.
  if (!first || *first != "ok") return storage(kBackupInvalidMessage);
  return {};
}

// Writes and verifies the backup of a database at version `version` before its migration. The copy is
// written as "….sqlite.partial" and takes its backup name only once it passed its integrity check, so that a
// name "before-v…sqlite" always holds a verified copy: one cut short by a full disk or a failed check is
// removed (it holds nothing the untouched database does not), one cut short by the end of the process keeps
// the name that says so, and neither takes the place of a good backup when the backups are pruned.
Result<fs::path> backup_before_migration(Connection& conn, const fs::path& path, std::int64_t version) {
  if (!path.has_filename()) return storage(kInvalidFolderMessage);
  const fs::path folder = path.parent_path();
  const fs::path backups = folder / "migration-backups";
  // A flush the disk fails names the disk, as the migration's own refusal would.
  std::error_code ec = platform::make_private_dir(backups);
  if (ec) return fail(folder_failure_error(ec.value(), folder, AppError::storage(std::string(kBackupFolderMessage))));

  const fs::path backup = backups / ("before-v" + std::to_string(version) + "-" + new_id() + ".sqlite");
  fs::path partial = backup;
  partial += ".partial";
  const auto discard = [&] {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      fs::path p = partial;
      p += suffix;
      std::error_code ignored;
      fs::remove(p, ignored);
    }
  };
  if (auto written = write_checked_copy(conn, partial, path); !written) {
    discard();
    return fail(std::move(written).error());
  }
  if (const auto moved = platform::rename_durably(partial, backup)) {
    if (fs::exists(partial, ec)) discard();
    return fail(folder_failure_error(moved.value(), backups, AppError::storage(std::string(kBackupInvalidMessage))));
  }

  const fs::path objects = folder / "reference-objects";
  (void)fs::status(objects, ec);
  if (!ec && fs::exists(objects, ec) && !ec) {
    fs::path companion = backup;
    companion.replace_extension("objects");
    TRY(copy_reference_objects(objects, companion));
  }
  return backup;
}

// The backups beside `path` beyond the best few go, unless `named` (the backup a refusal names) would be one of
// them: a pruning that fails is only postponed.
void prune_backups_keeping(const fs::path& path, const fs::path& named) {
  const fs::path folder = path.parent_path() / "migration-backups";
  if (!named.empty()) {
    auto beyond = prune_old_entries(folder, kBackupsKept);
    if (beyond && std::find(beyond->begin(), beyond->end(), named) != beyond->end()) return;
  }
  auto pruned = prune_migration_backups(folder, kBackupsKept);
  if (!pruned) log::get(kLogTarget)->warn("Tri des sauvegardes de migration reporté : {}", pruned.error().message());
}

void log_history_compressed(const PackedHistoryStats& stats) {
  auto logger = log::get(kLogTarget);
  if (!logger->should_log(spdlog::level::info)) return;
  nlohmann::json event = {{"event", "history_compressed"},
                          {"versionsRetained", stats.rows},
                          {"originalBytes", stats.original_bytes},
                          {"packedBytes", stats.packed_bytes}};
  log::event(kLogTarget, event.dump());
}

Result<bool> marked_ours(Connection& conn) {
  return TRY(conn.query_row<std::int64_t>("PRAGMA application_id")) == kApplicationId;
}

// A current schema with every derived object, the history triggers of the installed kinds, our mark and nothing
// for the fix-ups to do: the open then runs no script and changes nothing, so it takes no write lock (the foreign
// keys are still checked). Reads only.
Result<bool> nothing_to_migrate(Connection& conn, std::int64_t version, std::int64_t top) {
  if (version != top || !TRY(marked_ours(conn)) || !TRY(auxiliary_schema_complete(conn))) return false;
  if (!TRY(retention_triggers_current(conn))) return false;
  if (TRY(conn.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM interventions) OR EXISTS(SELECT 1 FROM equipment) OR EXISTS(SELECT 1 FROM "
          "ite_sheets WHERE intervention_id IS NOT NULL OR json_extract(input_json,'$.interventionId') IS NOT NULL)")))
    return false;
  return !TRY(has_abandoned_starts(conn));
}

// Steps 9 to 15: the scripts, the fix-ups and the foreign-key check in one transaction. The version is
// read again under the write lock ("BEGIN IMMEDIATE"): a process starting at the same time on the same
// file waits for the first one's migration, then finds the schema migrated. Answers the version found.
Result<std::int64_t> migrate(Connection& conn, std::span<const Migration> schema) {
  const std::int64_t top = schema_version_of(schema);
  // The scripts rebuild tables; the foreign keys are checked as a whole before the commit.
  TRY(conn.execute_batch("PRAGMA foreign_keys=OFF;"));
  auto tx = TRY(conn.transaction());
  std::int64_t version = TRY(current_schema_version(conn));
  if (TRY(is_retired_labels_version(conn, version))) {
    TRY(retire_labels_version(conn));
    version = kRetiredLabelsVersion - 1;
  }
  if (version > top) return storage(kNewerVersionMessage);
  if (version >= 1 && version < top) {
    // What earlier opens laid beside the schema may name a table or column that a script rebuilds (SQLite
    // checks every trigger and view when a table is renamed): it goes first, and this build's is laid after
    // (the lightening lays its markers' triggers again itself, once the open has committed).
    TRY(drop_derived_objects(conn, schema, version));
  }
  TRY(apply_migrations(conn, schema, version, top));
  TRY(apply_auxiliary_schema(conn));
  // What the kinds' rows let leave the outbox, whatever text the scripts above left.
  TRY(write_retention_triggers(conn));
  // Files written before the mark get it here, within the transaction of their migration.
  if (!TRY(marked_ours(conn))) TRY(conn.execute_batch("PRAGMA application_id=" + std::to_string(kApplicationId)));
  TRY(drop_abandoned_cahier_starts(conn));
  // The retired intervention records: ITE sheets lose their link, both tables are emptied. A DELETE without
  // a condition clears the table's pages even when it holds no row, which made every open commit a write
  // (journal, four syncs); with one, an empty table is left as it is and a plain open writes nothing.
  TRY(conn.execute_batch(
      "UPDATE ite_sheets SET intervention_id=NULL, input_json=json_remove(input_json,'$.interventionId') "
      "WHERE intervention_id IS NOT NULL OR json_extract(input_json,'$.interventionId') IS NOT NULL;"
      "DELETE FROM interventions WHERE true;"
      "DELETE FROM equipment WHERE true;"));
  auto violations = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM pragma_foreign_key_check"));
  if (violations > 0) {
    TRY(tx.rollback());
    return storage(kForeignKeyMessage);
  }
  TRY(tx.commit());
  return version;
}

// A database that cannot be changed where it stands: a folder in which its journal cannot be made, or a file the
// system opened for reading only. Every later save would fail; the open says so instead, naming the folder or
// the file.
Status refuse_read_only(Connection& conn, const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (::access(folder.c_str(), W_OK) != 0) return fail(cause_error(FailureCause::ReadOnly, path));
  if (sqlite3_db_readonly(conn.handle(), "main") == 1) return fail(cause_error(FailureCause::Unreadable, path));
  return {};
}

// The header every plain SQLite file begins with; an encrypted file of ours begins with its random salt.
// What a file in a profile's place is, from its header: encrypted (or anything else), a plain database of another
// program, or a plain database of ours (our mark, "QVST", at offset 68).
enum class PlainFile { No, Foreign, Ours };
PlainFile plain_sqlite_file(const fs::path& path) {
  static constexpr std::string_view kHeader{"SQLite format 3\0", 16};
  const auto head = read_all(path, 71);
  if (!head || head->size() < kHeader.size()) return PlainFile::No;
  const std::string_view bytes(reinterpret_cast<const char*>(head->data()), head->size());
  if (!bytes.starts_with(kHeader)) return PlainFile::No;
  return bytes.size() >= 72 && bytes.substr(68, 4) == "QVST" ? PlainFile::Ours : PlainFile::Foreign;
}

}  // namespace

Status refuse_foreign_database(Connection& conn, const fs::path& path) {
  const std::int64_t mark = TRY(conn.query_row<std::int64_t>("PRAGMA application_id"));
  if (mark == kApplicationId) return {};
  if (mark != 0) return fail(foreign_file_error(path));
  const std::int64_t objects = TRY(
      conn.query_row<std::int64_t>("SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
  if (objects == 0) return {};  // a new file, or the empty one a first start cut short left
  // Our record of migrations, column for column.
  const bool ledger = TRY(conn.query_row<bool>(
      "SELECT count(*)=2 AND coalesce(sum(name='version' AND upper(type)='INTEGER' AND pk=1),0)=1 AND "
      "coalesce(sum(name='applied_at' AND upper(type)='TEXT' AND \"notnull\"=1),0)=1 "
      "FROM pragma_table_info('schema_migrations')"));
  if (!ledger) return fail(foreign_file_error(path));
  if (TRY(current_schema_version(conn)) == 0) {
    // A first start stopped before its migration committed leaves the record alone.
    if (objects == 1) return {};
    return fail(foreign_file_error(path));
  }
  // Every migrated file of ours holds the tables of the first migration.
  const bool first_tables = TRY(conn.query_row<bool>(
      "SELECT count(*)=2 FROM sqlite_schema WHERE type='table' AND name IN ('users','audit_events')"));
  if (!first_tables) return fail(foreign_file_error(path));
  return {};
}

Result<Connection> open_database(const fs::path& path) { return open_database(path, migrations()); }

Result<Connection> open_database(const fs::path& path, std::span<const Migration> schema) {
  const std::int64_t top = schema_version_of(schema);
  const auto started = std::chrono::steady_clock::now();
  // Processes opening one database at once (a first start launched several times) take turns: a migration
  // may hold the write lock far longer than the busy timeout, and the next process must wait for it, however
  // long it takes, rather than fail busy. A folder that cannot be locked (a file system without locks) opens
  // as before, each write waiting up to the busy timeout.
  std::optional<platform::FolderLock> turn;
  if (!is_memory(path)) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (auto held = platform::FolderLock::acquire(folder)) turn.emplace(std::move(*held));
  }
  // A profile's database is encrypted with its key: a plain SQLite file in its place is another program's, which
  // the keyed open could only call unreadable.
  const bool keyed = !is_memory(path) && profile_key_for_path(path);
  if (keyed) {
    const PlainFile plain = plain_sqlite_file(path);
    if (plain == PlainFile::Foreign) return fail(foreign_file_error(path));
    if (plain == PlainFile::Ours) return fail(plain_profile_error(path));
  }
  auto opened = open_connection(path);
  if (!opened) {
    // The key does not open what is there: the text says which file it is.
    if (keyed && opened.error().message() == kEncryptedStorageMessage)
      return fail(AppError::storage(std::string(kEncryptedStorageMessage) + std::string(kConcernedFileHead) + "« " +
                                    path.string() + " »."));
    return fail(std::move(opened).error());
  }
  auto conn = std::move(*opened);
  if (!is_memory(path)) {
    // Nothing is written before these: a file that is not ours, or that cannot be changed, stays as it is.
    TRY(refuse_foreign_database(conn, path));
    TRY(refuse_read_only(conn, path));
  }
  TRY(conn.execute_batch("PRAGMA foreign_keys=ON;"));
  TRY(conn.set_busy_timeout(std::chrono::milliseconds(5000)));
  TRY(ensure_schema_migrations(conn));
  const std::int64_t version = TRY(current_schema_version(conn));
  const bool retired = TRY(is_retired_labels_version(conn, version));
  if (version > top && !retired) return storage(kNewerVersionMessage);

  // The earlier build's 61 is 60 with a table more: a backup is due only when a migration will run.
  const std::int64_t from = retired ? kRetiredLabelsVersion - 1 : version;
  std::optional<fs::path> backup;
  if (from >= 1 && from < top && !is_memory(path)) backup = TRY(backup_before_migration(conn, path, version));

  std::int64_t migrated_from = version;
  if (TRY(nothing_to_migrate(conn, version, top))) {
    if (TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM pragma_foreign_key_check")) > 0)
      return storage(kForeignKeyMessage);
  } else if (auto migrated = migrate(conn, schema)) {
    migrated_from = *migrated;
  } else {
    // A migration that keeps failing at every start must not fill the disk with one more full copy each time:
    // the backups are pruned as after a success, never the one the refusal names.
    if (backup) prune_backups_keeping(path, *backup);
    // A failure that names its cause (a full disk, a damaged file, rows out of step) keeps its own words; any
    // other failure of a migration says that the file is kept as it was, beside its backup.
    const AppError& error = migrated.error();
    if (!backup || names_cause(error) || error.message() == kForeignKeyMessage) return fail(error);
    log::get(kLogTarget)->error("Migration from version {} not applied; database kept, backup {}", from,
                                backup->string());
    return fail(migration_failed_error(*backup));
  }
  TRY(conn.execute_batch("PRAGMA foreign_keys=ON;"));

  TRY(postponed_on_unwritable_disk(local_maintenance_marker(conn), "fusion des sources en double"));
  if (migrated_from >= 1 && migrated_from <= 52) {
    // The histories were packed by this open: report what it saved.
    auto stats = TRY(packed_history_stats(conn));
    log_history_compressed(stats);
    TRY(vacuum_free_pages(conn));
  }
  if (auto removed = lighten_sync_payloads(conn); !removed) {
    log::get(kLogTarget)->warn("Allègement de la synchro reporté : {}", removed.error().generic_text());
  } else if (*removed > 0) {
    TRY(vacuum_free_pages(conn));
  }
  TRY(postponed_on_unwritable_disk(run_procedure_cache_maintenance(conn), "entretien du cache des modes opératoires"));
  // An in-memory database has no folder of its own, hence no backups to prune.
  if (!is_memory(path)) prune_backups_keeping(path, {});
  startup_storage_maintenance(conn, std::chrono::steady_clock::now() - started);
  return conn;
}

Result<Connection> open_startup_database(const fs::path& data_dir, bool local_mode) {
  if (!local_mode) return open_database(":memory:");
  return open_database(data_dir / "quentrovia.sqlite");
}

}  // namespace qv::database
