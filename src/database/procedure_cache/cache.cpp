/*
 * Keeps the procedure library in SQLite tables and cleans it by what is still referred to:
 * preferences decide which documents stay, documents and sessions which source PDFs stay, and
 * reference rows which images stay. A download is accepted only when its envelope matches the
 * digest in the stored catalogue, so the catalogue has to be stored before a package is installed.
 * The start-up upkeep brings an older catalogue to the current wrapper, since the reader refuses
 * other kinds, then runs the shared clean-up and fills the search index. Functions that write
 * several tables open their own transaction, while the catalogue store and the clean-up open none,
 * so that they can run inside a caller's.
 */
#include "database/procedure_cache/cache.hpp"

#include <ctime>
#include <utility>

#include <nlohmann/json.hpp>

#include "database/procedure_cache/search_index.hpp"
#include "database/schema/open_upkeep.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "reference_protocol/procedure/metadata.hpp"

namespace qv::database::procedure_cache {
namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::procedure_cache";

// A borrowed view: the blob has to outlive it, which is why callers that return the text copy it
// into a string first.
std::string_view text_of(const Blob& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Returned as std::unexpected, so one call can end functions whose Result types differ.
std::unexpected<AppError> local_copy() { return std::unexpected(proc::invalid_local_copy_error()); }

// A stored session payload that is not JSON must not stop the clean-up: its reference is not read.
constexpr std::string_view kCleanSources =
    "DELETE FROM procedure_source_cache WHERE sha256 NOT IN(SELECT json_extract(document,'$.source.sha256') FROM "
    "procedure_document_cache WHERE json_extract(document,'$.source.sha256') IS NOT NULL) AND sha256 NOT IN("
    "SELECT s FROM (SELECT CASE WHEN json_valid(payload) THEN json_extract(payload,'$.document.source.sha256') END "
    "AS s FROM procedure_sessions) WHERE s IS NOT NULL)";

// Use is read from procedure_image_refs alone. An image whose reference row is not written yet
// looks unused, so this runs after the references are in place.
constexpr std::string_view kCleanImages =
    "DELETE FROM procedure_image_cache WHERE NOT EXISTS(SELECT 1 FROM procedure_image_refs r WHERE "
    "r.sha256=procedure_image_cache.sha256)";

// page_count includes free pages, so deleting rows does not lower this figure by itself; it falls
// once pages are given back. For example 1,000 pages of 4,096 bytes answer 4,096,000.
Result<std::int64_t> database_bytes(Connection& conn) {
  return TRY(conn.query_row<std::int64_t>(
      "SELECT CAST(page_count AS INTEGER)*CAST(page_size AS INTEGER) FROM pragma_page_count,pragma_page_size"));
}

// The older catalogue converted: published items only, each document reduced to its metadata.
Result<json> convert_legacy(std::string_view bytes, std::string_view key_pem) {
  auto key = qv::reference_protocol::parse_server_public_key(key_pem);
  if (!key) return fail(proc::invalid_procedure_package_error());
  json catalogue = TRY(proc::migrate_procedure_cache(bytes, *key));
  // A converted catalogue without an items array is returned as it came, with nothing filtered or
  // reduced.
  if (catalogue.is_object() && catalogue.contains("items") && catalogue["items"].is_array()) {
    json kept = json::array();
    for (json& item : catalogue["items"]) {
      if (proc::is_published_item(item)) kept.push_back(std::move(item));
    }
    for (json& item : kept) {
      // The document is moved out, leaving null until its metadata takes the place two steps
      // later. One document that does not read refuses the whole catalogue instead of dropping
      // just that item.
      json document = std::exchange(item["document"], nullptr);
      auto read = proc::procedure_document_from_value(std::move(document));
      if (!read) return local_copy();
      item["document"] = proc::procedure_metadata_json(*read);
      item["legacy"] = true;
    }
    catalogue["items"] = std::move(kept);
  }
  return catalogue;
}

// The same condition as a deletion, asked only: whether it would delete anything.
std::string any_of(std::string_view deletion) {
  // The prefix is cut by length, not searched for, so a deletion passed here must begin with
  // exactly this text. "DELETE FROM t WHERE c" becomes "SELECT EXISTS(SELECT 1 FROM t WHERE c)".
  constexpr std::string_view kDelete = "DELETE FROM ";
  return "SELECT EXISTS(SELECT 1 FROM " + std::string(deletion.substr(kDelete.size())) + ")";
}

// Whether the upkeep would change anything: an expired revision, an unused source PDF or image, a revision the
// search keeps nothing of. When nothing is due, the start takes no write lock for it. Reads only.
Result<bool> upkeep_due(Connection& conn, std::int64_t now) {
  // The first condition repeats the deletion in maintain_procedure_cache, and the two must change
  // together, or work would be missed or a write lock taken for nothing. With now = 1,000,000 the
  // limit is 740,800: a procedure last opened at 740,800 is due, one opened at 740,801 is not. The
  // || skips the later scans once one answer is true.
  return TRY(conn.query_row<bool>(
             "SELECT EXISTS(SELECT 1 FROM procedure_document_cache WHERE procedure_id NOT IN(SELECT procedure_id FROM "
             "procedure_preferences WHERE pinned=1 OR last_opened>?1)) OR EXISTS(SELECT 1 FROM procedure_document_cache "
             "c WHERE NOT EXISTS(SELECT 1 FROM procedure_search_documents d WHERE d.revision_id=c.id))",
             now - kKeepSeconds)) ||
         TRY(conn.query_row<bool>(any_of(kCleanSources))) || TRY(conn.query_row<bool>(any_of(kCleanImages)));
}

}  // namespace

Result<json> read_procedure_catalog(Connection& conn) {
  auto row = TRY(conn.query_optional<Blob>("SELECT envelope FROM procedure_catalog_cache WHERE id=1"));
  // No row means that nothing was stored yet, which is a normal state and not a damaged copy.
  if (!row) return json{{"checkedAt", nullptr}, {"items", json::array()}};
  auto wrapper = qv::json::parse(text_of(*row));
  if (!wrapper || !wrapper->is_object()) return local_copy();
  auto kind = wrapper->find("kind");
  // A catalogue of an older format stops here with the local copy error until
  // run_procedure_cache_maintenance has converted or dropped it.
  if (kind == wrapper->end() || !kind->is_string() || kind->get_ref<const std::string&>() != proc::kStoredCatalogKind)
    return local_copy();
  auto catalog = wrapper->find("catalog");
  // A wrapper without a catalogue answers JSON null as a success, so callers check for an object
  // before they look for items.
  if (catalog == wrapper->end()) return json(nullptr);
  return std::move(*catalog);
}

// Reads and parses the whole catalogue, then scans it in order; if two items share an id, the
// first one wins. A null catalogue, a missing items array and an unknown revision all end in the
// same error.
Result<json> find_catalog_item(Connection& conn, std::string_view revision_id) {
  json catalogue = TRY(read_procedure_catalog(conn));
  if (catalogue.is_object()) {
    auto items = catalogue.find("items");
    if (items != catalogue.end() && items->is_array()) {
      for (json& item : *items) {
        // The type is checked before get_ref, which throws when the value is not a string. Moving
        // the item out is fine because the catalogue is a local copy.
        if (item.is_object() && item.contains("id") && item["id"].is_string() &&
            item["id"].get_ref<const std::string&>() == revision_id)
          return std::move(item);
      }
    }
  }
  return local_copy();
}

Status store_procedure_catalog_envelope(Connection& conn, const json& catalogue) {
  const std::string wrapper =
      qv::json::to_text(json{{"catalog", catalogue}, {"kind", std::string(proc::kStoredCatalogKind)}});
  // Stays empty when checkedAt is absent, null or not a string; the catalogue is stored all the
  // same.
  std::string checked;
  if (catalogue.is_object()) {
    auto it = catalogue.find("checkedAt");
    if (it != catalogue.end() && it->is_string()) checked = it->get<std::string>();
  }
  // The table holds one row, id 1, so each store replaces the previous catalogue. The wrapper goes
  // in as a blob, which is why the upkeep casts it to TEXT before using SQLite's JSON functions.
  TRY(conn.execute(
      "INSERT INTO procedure_catalog_cache VALUES(1,?1,?2) ON CONFLICT(id) DO UPDATE SET "
      "envelope=excluded.envelope,checked_at=excluded.checked_at",
      as_blob(wrapper), checked));
  return {};
}

Status maintain_procedure_cache(Connection& conn, std::int64_t now) {
  // Documents go first because the source clean-up looks at the documents that are left: a PDF
  // used only by an expired revision then goes in the same pass. A procedure with no preferences
  // row counts as neither pinned nor opened and is removed too.
  TRY(conn.execute(
      "DELETE FROM procedure_document_cache WHERE procedure_id NOT IN(SELECT procedure_id FROM procedure_preferences "
      "WHERE pinned=1 OR last_opened>?1)",
      now - kKeepSeconds));
  TRY(conn.execute(kCleanSources));
  TRY(conn.execute(kCleanImages));
  return {};
}

Status prune_procedure_cache(Connection& conn, const json& catalogue, std::int64_t now) {
  {
    // The inner block ends the transaction object's life before free pages are reclaimed below.
    auto tx = TRY(conn.transaction());
    TRY(store_procedure_catalog_envelope(conn, catalogue));
    const json* items = nullptr;
    if (catalogue.is_object()) {
      auto it = catalogue.find("items");
      if (it != catalogue.end()) items = &*it;
    }
    // Leaving here skips the commit, so a catalogue without an items array is refused although its
    // store statement has already run.
    if (!items || !items->is_array()) return local_copy();
    json ids = json::array();
    // An item without a string procedureId adds nothing to the list, so its procedure is treated
    // as no longer listed.
    for (const json& item : *items) {
      if (!item.is_object()) continue;
      auto doc = item.find("document");
      if (doc == item.end() || !doc->is_object()) continue;
      auto pid = doc->find("procedureId");
      if (pid != doc->end() && pid->is_string()) ids.push_back(*pid);
    }
    // The ids travel as one JSON text in one parameter, whatever their number. An empty items
    // array gives "[]", json_each then yields no row, and both deletions below empty their tables,
    // pins included.
    const std::string list = ids.dump();
    TRY(conn.execute(
        "DELETE FROM procedure_document_cache WHERE procedure_id NOT IN(SELECT value FROM json_each(?1))", list));
    TRY(conn.execute("DELETE FROM procedure_preferences WHERE procedure_id NOT IN(SELECT value FROM json_each(?1))",
                     list));
    TRY(maintain_procedure_cache(conn, now));
    TRY(tx.commit());
  }
  return vacuum_free_pages(conn);
}

Status install_procedure_package(Connection& conn, std::string_view revision_id, std::string_view envelope,
                                 const proc::Document& document, const proc::FetchedImages& images) {
  json item = TRY(find_catalog_item(conn, revision_id));
  auto sha = item.find("sha256");
  // Ties the envelope to the catalogue: the digest is taken over the exact bytes received, so an
  // envelope written out again with other spacing would not match. This comes before the
  // transaction, so a refusal writes nothing.
  if (sha == item.end() || !sha->is_string() || sha->get_ref<const std::string&>() != qv::sha256_hex(envelope))
    return local_copy();
  auto tx = TRY(conn.transaction());
  // Deletes by procedure and not by revision, which keeps one cached revision per procedure and
  // also lets the same revision be installed again.
  TRY(conn.execute("DELETE FROM procedure_document_cache WHERE procedure_id=?1", document.procedure_id));
  // The stored copy carries no picture bytes: they live once in the image cache.
  proc::Document stored = document;
  // Only the copy is emptied; the caller's document keeps its pictures. The stored text, the
  // search index and the references below are all made from this copy, which still carries the
  // digests.
  for (proc::ImageAsset* image : proc::document_images(stored)) image->data.clear();
  const std::string text = proc::procedure_document_to_json(stored);
  TRY(conn.execute("INSERT INTO procedure_document_cache VALUES(?1,?2,?3,?4)", revision_id, document.procedure_id,
                   as_blob(envelope), text));
  TRY(index_cached_procedure(conn, revision_id, stored));
  for (const auto& [hash, bytes] : images) {
    // The bytes were checked against their digest: they replace a cached copy found damaged.
    TRY(conn.execute(
        "INSERT INTO procedure_image_cache VALUES(?1,?2) ON CONFLICT(sha256) DO UPDATE SET bytes=excluded.bytes "
        "WHERE procedure_image_cache.bytes IS NOT excluded.bytes",
        hash, as_blob(bytes)));
  }
  // A picture shown twice in a document gives the same pair twice, and OR IGNORE lets the second
  // one pass.
  for (const proc::ImageAsset* image : proc::document_images(stored))
    TRY(conn.execute("INSERT OR IGNORE INTO procedure_image_refs VALUES(?1,?2)", revision_id, image->sha256));
  // Has to follow the reference rows, as the images just added would otherwise count as unused and
  // be deleted. It also drops downloaded images that the document does not show.
  TRY(conn.execute_batch(kCleanImages));
  TRY(tx.commit());
  return {};
}

Result<std::optional<proc::Document>> read_cached_procedure_document(Connection& conn, std::string_view revision_id) {
  auto text = TRY(conn.query_optional<std::string>("SELECT document FROM procedure_document_cache WHERE id=?1",
                                                   revision_id));
  // An empty optional means not cached, while a stored text that does not parse is an error, so
  // callers can tell a missing copy from a damaged one.
  if (!text) return std::optional<proc::Document>();
  auto document = proc::procedure_document_from_json(*text);
  if (!document) return local_copy();
  return std::optional<proc::Document>(std::move(*document));
}

Result<std::string> read_cached_document_envelope(Connection& conn, std::string_view revision_id) {
  Blob b = TRY(conn.query_row<Blob>("SELECT envelope FROM procedure_document_cache WHERE id=?1", revision_id));
  return std::string(text_of(b));
}

Result<std::optional<std::string>> read_cached_image(Connection& conn, std::string_view sha256) {
  auto b = TRY(conn.query_optional<Blob>("SELECT bytes FROM procedure_image_cache WHERE sha256=?1", sha256));
  if (!b) return std::optional<std::string>();
  return std::optional<std::string>(std::string(text_of(*b)));
}

std::optional<std::string_view> read_session_procedure_image(proc::Document& document, Connection& conn) {
  return proc::embed_images(document, [&conn](std::string_view sha) -> std::optional<std::string> {
    auto bytes = read_cached_image(conn, sha);
    // A failed read and an absent image both become nullopt, so the storage error itself does not
    // reach the caller.
    if (!bytes) return std::nullopt;
    return *bytes;
  });
}

Status delete_procedure_source(Connection& conn, const std::set<std::string>& digests) {
  // With secure_delete on, SQLite overwrites deleted content with zeros. It is a setting of the
  // connection, made before the first deletion, and it stays on after this call.
  TRY(conn.execute_batch("PRAGMA secure_delete=ON"));
  auto tx = TRY(conn.transaction());
  for (const auto& sha : digests) TRY(conn.execute("DELETE FROM procedure_source_cache WHERE sha256=?1", sha));
  TRY(tx.commit());
  return {};
}

Status store_procedure_source(Connection& conn, std::string_view sha256, std::string_view bytes) {
  // The WHERE makes storing identical bytes again a no-op; the row is rewritten only when the
  // cached bytes differ.
  TRY(conn.execute(
      "INSERT INTO procedure_source_cache VALUES(?1,?2) ON CONFLICT(sha256) DO UPDATE SET bytes=excluded.bytes "
      "WHERE procedure_source_cache.bytes IS NOT excluded.bytes",
      sha256, as_blob(bytes)));
  return {};
}

Result<std::optional<std::string>> read_procedure_source(Connection& conn, std::string_view sha256) {
  auto b = TRY(conn.query_optional<Blob>("SELECT bytes FROM procedure_source_cache WHERE sha256=?1", sha256));
  if (!b) return std::optional<std::string>();
  return std::optional<std::string>(std::string(text_of(*b)));
}

Result<bool> procedure_pinned(Connection& conn, std::string_view procedure_id) {
  auto pinned = TRY(conn.query_optional<bool>("SELECT pinned FROM procedure_preferences WHERE procedure_id=?1",
                                               procedure_id));
  return pinned.value_or(false);
}

Status note_procedure_opened(Connection& conn, std::string_view procedure_id, std::int64_t now) {
  // Only last_opened changes on an existing row, so opening a pinned procedure does not unpin it.
  // On a new row the columns not named take their table defaults.
  TRY(conn.execute(
      "INSERT INTO procedure_preferences(procedure_id,last_opened) VALUES(?1,?2) ON CONFLICT(procedure_id) DO UPDATE "
      "SET last_opened=excluded.last_opened",
      procedure_id, now));
  return {};
}

Result<std::size_t> set_procedure_pinned(Connection& conn, std::string_view procedure_id, bool pinned) {
  // A plain UPDATE makes no row, so a procedure that was never noted as opened cannot be pinned
  // and the answer is 0.
  return TRY(conn.execute("UPDATE procedure_preferences SET pinned=?2 WHERE procedure_id=?1", procedure_id, pinned));
}

Status run_procedure_cache_maintenance(Connection& conn, std::string_view key_pem, std::int64_t now) {
  // Measured before any change, so that the log line can show what the upkeep gained.
  const std::int64_t before = TRY(database_bytes(conn));
  // A wrapper that is not JSON is an older format too: it goes through the conversion, which refuses it.
  auto legacy = TRY(conn.query_optional<Blob>(
      "SELECT envelope FROM procedure_catalog_cache WHERE id=1 AND CASE WHEN json_valid(CAST(envelope AS TEXT)) "
      "THEN coalesce(json_extract(CAST(envelope AS TEXT),'$.kind'),'') ELSE '' END<>'quentrovia.procedure-metadata-cache'"));
  // True for a dropped catalogue as well as a converted one. The query spells out the kind that
  // the store writes as proc::kStoredCatalogKind; the two must agree, or every start would take
  // the current catalogue for an older one.
  const bool migrated = legacy.has_value();
  // An older catalogue needs the transaction anyway, so the due check is not run for it.
  if (legacy || TRY(upkeep_due(conn, now))) {
    auto tx = TRY(conn.transaction());
    if (legacy) {
      auto converted = convert_legacy(text_of(*legacy), key_pem);
      if (converted) {
        TRY(store_procedure_catalog_envelope(conn, *converted));
      } else if (converted.error().kind() == ErrorKind::Validation) {
        // A catalogue that no longer converts would stop every start and no synchronisation could replace
        // it: it is dropped, and the next synchronisation stores a fresh one. The conversion's refusal says a
        // copy is kept, which no longer holds here: the log says what was done instead.
        TRY(conn.execute("DELETE FROM procedure_catalog_cache WHERE id=1"));
        log::get(kLogTarget)->warn(
            "Catalogue de modes opératoires d’un ancien format illisible : supprimé, la prochaine synchronisation "
            "en enregistre un nouveau.");
      } else {
        // Only a validation refusal may drop the catalogue. Another kind of failure says nothing
        // about the stored data, so it ends the upkeep before the commit and leaves the catalogue
        // for a later start.
        return std::unexpected(converted.error());
      }
    }
    // Cleaning comes before indexing, so no work goes into revisions about to be deleted.
    TRY(maintain_procedure_cache(conn, now));
    TRY(index_unindexed_procedures(conn));
    TRY(tx.commit());
  }
  // Runs outside the transaction and also when nothing was due; the second size is read after it
  // so that returned pages show.
  TRY(vacuum_free_pages(conn));
  const std::int64_t after = TRY(database_bytes(conn));
  const std::int64_t documents = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM procedure_document_cache"));
  const std::int64_t images = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM procedure_image_cache"));
  log::event(kLogTarget, qv::json::to_text(json{{"afterBytes", after},
                                                {"beforeBytes", before},
                                                {"documents", documents},
                                                {"event", "procedure_cache_maintenance"},
                                                {"images", images},
                                                {"migrated", migrated}}));
  return {};
}

}  // namespace qv::database::procedure_cache

namespace qv::database {

Status run_procedure_cache_maintenance(Connection& conn) {
  // std::time counts in seconds on the supported platforms, the same unit as kKeepSeconds and
  // last_opened.
  return procedure_cache::run_procedure_cache_maintenance(conn, platform::catalog_key_pem(platform::default_peer_settings()),
                                                          static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace qv::database
