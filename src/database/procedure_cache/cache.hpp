#pragma once
// The procedure library's tables in the profile database: the stored catalogue, one cached revision per
// procedure with its signed envelope, the images stored once per content and referenced by revision, the
// source PDFs and the user's pins and last opens. Callers hold the Store; SQLite failures answer the
// storage error, unreadable stored data the invalid local copy error.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/procedure/document.hpp"
#include "reference_protocol/procedure/manifest.hpp"

namespace qv::database::procedure_cache {

namespace proc = qv::reference_protocol::procedure;

// A procedure opened within this many seconds stays cached.
inline constexpr std::int64_t kKeepSeconds = 259'200;

// The stored catalogue; {"checkedAt":null,"items":[]} when none was stored yet.
Result<nlohmann::json> read_procedure_catalog(Connection& conn);
// A copy of the catalogue item of a revision; absent or unreadable: the invalid local copy error.
Result<nlohmann::json> find_catalog_item(Connection& conn, std::string_view revision_id);
// Writes the catalogue inside the wrapper {"catalog","kind"} (the caller's transaction, if any).
Status store_procedure_catalog_envelope(Connection& conn, const nlohmann::json& catalogue);
// In one transaction: the catalogue stored, the documents and marks of procedures it no longer lists
// dropped, then the clean-up; free pages reclaimed after the commit.
Status prune_procedure_cache(Connection& conn, const nlohmann::json& catalogue, std::int64_t now);
// Drops revisions neither pinned nor opened within kKeepSeconds, source PDFs no cached document nor session
// refers to, and unreferenced images (inside the caller's transaction).
Status maintain_procedure_cache(Connection& conn, std::int64_t now);
// One verified download, in one transaction: the procedure's previous revision replaced, the images added
// and referenced, orphans dropped. The document is stored without image data. The images were verified
// against their digests, so they are written over a cached copy whose bytes were found damaged.
Status install_procedure_package(Connection& conn, std::string_view revision_id, std::string_view envelope,
                                 const proc::Document& document, const proc::FetchedImages& images);
// The cached document of a revision (images without data), or none when not cached.
Result<std::optional<proc::Document>> read_cached_procedure_document(Connection& conn, std::string_view revision_id);
// The envelope of a cached revision.
Result<std::string> read_cached_document_envelope(Connection& conn, std::string_view revision_id);
// The cached image of a digest, if any.
Result<std::optional<std::string>> read_cached_image(Connection& conn, std::string_view sha256);
// Fills a session document's detached images from the image cache: "Image absente" or
// "Empreinte image invalide" on failure.
std::optional<std::string_view> read_session_procedure_image(proc::Document& document, Connection& conn);
// Deletes the given source PDFs in one transaction, with secure deletion on.
Status delete_procedure_source(Connection& conn, const std::set<std::string>& digests);
// Stores a verified source PDF, over a damaged cached copy if there is one.
Status store_procedure_source(Connection& conn, std::string_view sha256, std::string_view bytes);
// The cached source PDF of a digest, if any.
Result<std::optional<std::string>> read_procedure_source(Connection& conn, std::string_view sha256);
// Whether a procedure is pinned (no row: no).
Result<bool> procedure_pinned(Connection& conn, std::string_view procedure_id);
// Records that a procedure was opened at `now` (its row made when missing).
Status note_procedure_opened(Connection& conn, std::string_view procedure_id, std::int64_t now);
// Pins or unpins a procedure already opened; answers the rows changed (0: no row).
Result<std::size_t> set_procedure_pinned(Connection& conn, std::string_view procedure_id, bool pinned);

// The start-up upkeep: converts an older stored catalogue once (items kept if published, documents reduced
// to their metadata, marked "legacy"), cleans up, reclaims free pages and logs its one JSON line. A stored
// catalogue that cannot be converted is dropped with a warning rather than blocking every start.
Status run_procedure_cache_maintenance(Connection& conn, std::string_view key_pem, std::int64_t now);

}  // namespace qv::database::procedure_cache
