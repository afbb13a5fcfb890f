#pragma once
// The official catalogue on the workstation: journaling an authenticated catalogue (high-water mark, clock and
// history checks, pins), installing it into the library tables in one transaction (official rows, withdrawals,
// purges, NS1 versions, search index), removing the objects of purged documents, and the purge of everything
// a profile without the reference right may not keep.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::references {

inline constexpr std::string_view kPurgedObjectLockedMessage =
    "Catalogue mis à jour, mais un PDF supprimé reste verrouillé. Fermez son aperçu puis relancez la "
    "synchronisation.";
inline constexpr std::string_view kLocalNs1ActiveMessage =
    "Un catalogue NS1 local est actif : rapprochement explicite requis";

// A stored catalogue payload read back strictly: at most 8 MiB ("JSON trop volumineux"), no repeated key
// ("JSON ambigu ou invalide"), a valid catalogue ("Schéma JSON invalide"); each a Validation error.
Result<reference_protocol::Catalog> read_stored_catalog(std::span<const std::uint8_t> payload);

// The installed catalogue; none while nothing is installed.
Result<std::optional<reference_protocol::Catalog>> installed_catalog_payload(database::Connection& conn);

// The roll-back check against a stored high-water mark, with its one tolerance: at the same version, a
// catalogue that differs from the journaled one only by carrying or omitting the NS1 section is accepted.
Status check_remote_rollback(database::Connection& conn, const reference_protocol::Catalog& catalog,
                             std::span<const std::uint8_t> payload, std::uint64_t stored_version,
                             std::string_view stored_digest);

// Two transactions: the high-water mark first (it stays even when a later check refuses the catalogue), then
// the clock, expiry and history checks, the journal row ('authenticated') and the pins of its objects.
Status journal_signed_catalog(database::Connection& conn, const reference_protocol::Catalog& catalog,
                              std::span<const std::uint8_t> payload);

// The local id of an official entity: "official-" and its catalogue id (none stays none).
std::string official(std::string_view id);
std::optional<std::string> official_or_null(const std::optional<std::string>& id);
// Compact JSON of a free value; a value that cannot be written (invalid UTF-8) is the documentary storage error.
Result<std::string> compact(const nlohmann::json& value);

// The provenance row of one official entity ("official-" + id), its author refreshed on a second call.
Status record_remote_entity(database::Connection& conn, std::string_view kind, std::string_view catalogue_id,
                            const reference_protocol::Author& author);

// The journaled catalogue into the library, all in one transaction; on failure nothing of it is written.
// `restricted`: the profile may not hold the reference files, so the search index is emptied.
Status install_catalog_version(database::Connection& conn, const reference_protocol::Catalog& catalog,
                               std::span<const std::uint8_t> payload, bool restricted);

// Inside the installation's transaction: the purge records first (the validation trigger needs them), then
// the rows of each purged document that nothing local still uses.
Status apply_catalog_purges(database::Connection& conn, const reference_protocol::Catalog& catalog);

// After the installation: the object files of purged files that no row and no catalogue file needs.
Status delete_purged_objects(database::Connection& conn, const reference_protocol::Catalog& catalog,
                             const std::filesystem::path& data_dir);

// The search index in line with the catalogue, re-indexing only the files whose descriptor changed, inside the
// caller's transaction. `restricted` removes every official entry.
Status build_search_index(database::Connection& conn, const reference_protocol::Catalog& catalog, bool restricted);

// Before a search: rebuilds the index when it was built for another version than the installed one.
Status ensure_search_generation(database::Connection& conn);

// Everything derived from official reference files: their search rows and blobs, their stored PDFs (local
// files' objects kept) and every partial download. Library rows stay.
Status purge_restricted_references(database::Connection& conn, const std::filesystem::path& data_dir);

}  // namespace qv::commands::references
