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
