#pragma once
// Turning a database path into a ready connection: open, verified backup of an older database,
// migrations to the schema of this build in one transaction, fix-ups, foreign-key check, upkeep.

#include <cstdint>
#include <filesystem>
#include <span>

#include "database/schema/migrations.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/messages.hpp"

namespace qv::database {

inline constexpr std::string_view kNewerVersionMessage = kNewerDatabaseMessage;
inline constexpr std::string_view kInvalidFolderMessage = "Dossier de base invalide.";
inline constexpr std::string_view kBackupFolderMessage = "Impossible de créer la sauvegarde avant migration.";
inline constexpr std::string_view kBackupInvalidMessage = "Sauvegarde de migration invalide : migration annulée.";
inline constexpr std::string_view kPdfBackupMessage = "Sauvegarde des PDF impossible : migration annulée.";
inline constexpr std::string_view kPdfStoreMessage = "Stockage PDF inaccessible.";
inline constexpr std::string_view kStoreReadMessage = "Lecture du stockage impossible.";
inline constexpr std::string_view kBackupReadMessage = "Lecture de sauvegarde impossible.";
inline constexpr std::string_view kPdfMismatchMessage = "Sauvegarde PDF non conforme.";
inline constexpr std::string_view kForeignKeyMessage = "Migration documentaire incohérente : restauration requise.";

// The mark of our database files, in their header ("PRAGMA application_id"): "QVST". Files written before
// the mark carry 0 and get it with their next migration.
inline constexpr std::int64_t kApplicationId = 0x51565354;

// Refuses, before anything is written, a database file that is not ours: another application's mark, or
// schema objects and none of our tables (a file without any object is a new one). `path` names it.
Status refuse_foreign_database(Connection& conn, const std::filesystem::path& path);

// Opens `path` (a file, or ":memory:") and brings it to the schema of this build. Every failure
// is Storage. A file that is not ours, or in a folder that cannot be written, is refused untouched, and so
// is a database at a newer version; a failed migration leaves the
// file at its old version, next to the verified backup "migration-backups/before-v{v}-{uuid}.sqlite".
Result<Connection> open_database(const std::filesystem::path& path);
// The same towards the schema of a given list of migrations (a test's, one migration past this build's).
Result<Connection> open_database(const std::filesystem::path& path, std::span<const Migration> schema);

// The start-up database: "quentrovia.sqlite" in the data directory in local mode
// ("--legacy-migration"), the in-memory database in central mode (the profile's own encrypted
// database is opened later by the account service).
Result<Connection> open_startup_database(const std::filesystem::path& data_dir, bool local_mode);

}  // namespace qv::database
