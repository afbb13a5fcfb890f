#pragma once
// The careful file primitives through which every profile file outside the database is written and read:
// one-step replacement through a temporary file, and bounded whole-file reads that refuse links and special
// files. Stored objects that may be sealed are read through sealed_blob.hpp.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "database/sql/sqlite_error.hpp"
#include "domain/app_error.hpp"
#include "domain/messages.hpp"
#include "domain/poisonable.hpp"
#include "platform/posix_file.hpp"
#include "app/app_state.hpp"

namespace qv::database {

using Bytes = std::vector<std::uint8_t>;

// The file-system failure text of the documentary store (reference objects).
inline constexpr std::string_view kDocumentaryStorageMessage =
    "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.";
inline constexpr std::string_view kBackupFailedMessage =
    "Sauvegarde avant mise à jour impossible. Installation suspendue, données conservées.";

// The encrypted-storage error; the variants drop the cause they are given, which is never shown nor logged.
AppError encrypted_storage_error();
AppError encrypted_storage_error(const std::error_code& dropped);
AppError encrypted_storage_error(const database::SqliteFailure& dropped);
// The documentary-storage error; the cause is dropped.
AppError disk_access_error(const std::error_code& dropped);
// A failed rename of a temporary file: the temporary file is deleted with the error.
AppError sealed_storage_error(const std::filesystem::path& temporary);

// Process-wide reader-writer lock of the atomic writes, without data. Every atomic write holds it shared
// (`read`); the backup made before an update installation holds it exclusively (`write`) and poisons it when
// it fails, after which every atomic write is refused until the program restarts.
using FileWriteLock = PoisonableRwLock<std::monostate>;
FileWriteLock& file_write_lock();

using platform::FileHandle;
using platform::write_all;

// Replaces the file at path with bytes in one step: temporary file in the same folder, flushed to the disk,
// renamed over the target, folder flushed. Refused while an update installation is prepared or runs.
// An existing target that is a link, a folder or a special file is refused and left alone.
Status write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         ProcessState& process = process_state());

// Reads a regular file whole, refusing links (the final component is never followed), folders, FIFOs,
// devices and sockets, and anything longer than limit bytes. Never allocates more than limit + 1 bytes.
Result<Bytes> read_file_bounded(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace qv::database
