#pragma once
// The file-store side of official reference objects: checking that a stored object is exactly the document
// its manifest entry describes, and putting a downloaded object in place without ever replacing a good one.
// A damaged object is moved aside under ".corrupt-<uuid>" and never served.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "domain/file_cause.hpp"

namespace qv::database {

// Objects are read whole; nothing larger is a reference object.
inline constexpr std::uint64_t kReferenceObjectLimit = 104'857'600;

inline constexpr std::string_view kSpecialFileMessage = "Fichier symbolique ou irrégulier refusé.";
inline constexpr std::string_view kRemoteCancelledMessage = "Opération annulée — données validées conservées.";
inline constexpr std::string_view kPageCountMismatchMessage =
    "Le nombre de pages PDF ne correspond pas au manifeste.";

// What a manifest entry tells of an object's plain bytes (the remote library's entry carries more).
struct ObjectManifestEntry {
  std::string sha256;  // 64 lowercase hexadecimal digits
  std::uint64_t size = 0;
  std::uint32_t pages = 0;
};

// Counts the pages of a PDF accepted by the reference library's acceptance check, or answers its refusal.
using PdfPageCounter = std::function<Result<std::uint32_t>(std::span<const std::uint8_t>)>;

// The cancellation flag of the remote reference library, raised by `reference_remote_cancel`.
std::atomic<bool>& remote_cancel_flag();

// Success for a regular file; `Validation` for a folder, a link or any special file (FIFO, device, socket);
// the documentary-storage error when the path's own metadata cannot be read. The final link is not followed.
Status reject_special_file(const std::filesystem::path& path);

// True when the file holds exactly the described object, false when it is missing, unreadable, too large,
// cannot be unsealed, or differs. With check_pages the page count must match too; count_pages is the
// library's counter (without one, the page check answers that the function is unavailable).
Result<bool> verify_reference_object(const std::filesystem::path& path, const ObjectManifestEntry& entry,
                                     bool check_pages, const PdfPageCounter& count_pages = {});

// Puts the checked staging file at target through a hard link (same volume), then deletes the staging file.
// A good object already at target is kept; a damaged one is renamed aside first. The staging file stays
// until the object is in place.
Status install_reference_object(const std::filesystem::path& target, const ObjectManifestEntry& entry,
                                const std::filesystem::path& staging);

}  // namespace qv::database

// ---- The content-addressed object store of the reference library ----------------------------------------

#include <optional>
#include <vector>

#include "platform/file_lock.hpp"

namespace qv::database {
class Connection;

inline constexpr std::string_view kLocalFileMessage =
    "Impossible de lire ou conserver le fichier local. Vérifiez son accès.";
inline constexpr std::string_view kObjectsDirMessage = "Dossier documentaire indisponible.";
inline constexpr std::string_view kStoredCopyCorruptMessage = "Une copie conservée est corrompue. Import interrompu.";
inline constexpr std::string_view kCopyCheckFailedMessage = "Échec de vérification de la copie.";
inline constexpr std::string_view kFileRowMissingMessage = "Document introuvable.";
inline constexpr std::string_view kStoredDigestInvalidMessage = "Empreinte enregistrée invalide.";
inline constexpr std::string_view kOpenIntegrityMessage = "Intégrité du document non vérifiée. Ouverture refusée.";
inline constexpr std::string_view kReadIntegrityMessage = "Intégrité du document non vérifiée. Lecture refusée.";

// The one file-system error of the local library; the system error is dropped.
AppError local_file_error();
// The same for a write that failed with `system_errno` on `file`: a full disk or a folder that cannot be written
// is said after it (the errno itself is not shown).
AppError local_file_error(int system_errno, const std::filesystem::path& file, FileFolder folder = FileFolder::Data);

// Writes the PDF bytes as "<digest>.pdf" in folder (created with its parents): through a fresh temporary
// file, sealed when a profile key covers the folder, flushed, read back and compared before the rename.
// An object already present is only re-verified; it is never replaced.
Status store_reference_object(const std::filesystem::path& folder, std::string_view digest,
                              std::span<const std::uint8_t> bytes);

// The canonical path of the object of a `reference_files` row, once its content is proved to be the row's.
Result<std::filesystem::path> verify_reference_file_integrity(Connection& conn, const std::filesystem::path& folder,
                                                              std::string_view file_id);

// The proved bytes of a `reference_files` row; the digest is checked again after the read.
Result<std::vector<std::uint8_t>> read_verified_reference_file(Connection& conn, const std::filesystem::path& folder,
                                                               std::string_view file_id);

// What an import holds on the object folder from its first write there to the commit of the rows that name
// what it wrote (a shared lock on the folder itself, so that several imports, of this process or of another
// one on the same data folder, hold it at once). A sweep leaves the folder alone while any is held: an object
// no committed row names yet is not debris.
class ReferenceObjectsHold {
 public:
  ReferenceObjectsHold(ReferenceObjectsHold&&) noexcept = default;
  ReferenceObjectsHold& operator=(ReferenceObjectsHold&&) noexcept = default;

 private:
  friend Result<ReferenceObjectsHold> hold_reference_objects(const std::filesystem::path& folder);
  ReferenceObjectsHold() = default;
  // None on a file system without locks: the import runs as it did before.
  std::optional<platform::FolderLock> lock_;
};

// Creates the folder when missing and takes the hold, waiting while a sweep runs.
Result<ReferenceObjectsHold> hold_reference_objects(const std::filesystem::path& folder);

// Removes temporary debris and objects that no file row nor pin names, and moves a wanted object whose
// content is not its name aside (".corrupt-<uuid>", never served, never swept). Anything else stays.
// A folder that does not exist is nothing to sweep; neither is one an import holds (the sweep is left to the
// next one, and logged).
Status sweep_reference_objects(Connection& conn, const std::filesystem::path& folder);

}  // namespace qv::database
