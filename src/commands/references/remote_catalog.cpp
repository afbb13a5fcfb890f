// The official catalogue's journal, its installation in one transaction, purges, the search index and the
// restricted purge.

#include "commands/references/remote_catalog.hpp"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commands/references/library.hpp"
#include "commands/references/ns1_services.hpp"
#include "commands/references/remote_publication.hpp"
#include "commands/references/remote_store.hpp"
#include "database/sealed/protected_files.hpp"
#include "domain/encoding.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "reference_protocol/loading.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/search/validation.hpp"
#include "reference_protocol/signed_envelope.hpp"
#include "platform/posix_file.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
namespace rp = reference_protocol;
using database::Blob;
using database::Connection;

// Derives the local id of a catalogue item from its catalogue id: "abc" becomes "official-abc".
// The result is the same at each installation, so the upserts below find the rows of the previous
// one. Some tables and payloads hold the bare id instead, so check which form a query expects.
std::string official(std::string_view id) { return "official-" + std::string(id); }
std::optional<std::string> official_or_null(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return official(*id);
}

// dump throws on text that is not valid UTF-8; the exception is turned into an error result here
// so that it does not cross the database code.
Result<std::string> compact(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const std::exception&) {
    return fail(documentary_storage_error());
  }
}

namespace {

using qv::text::as_text;

template <class T>
std::string record_text(const T& record) {
  std::string out;
  rp::append_record_json(out, record);
  return out;
}

// The cast is needed because the system clock may tick more coarsely than a nanosecond; the excess
// precision is cut off.
std::chrono::system_clock::time_point time_point_of(const rp::Instant& at) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(at.seconds) + std::chrono::nanoseconds(at.nanos)));
}

// Tells whether an edition of the catalogue still cites this content. The purge functions use it
// to keep a PDF shared by a purged notice and one that remains.
bool catalogue_carries_digest(const rp::Catalog& catalog, std::string_view sha256) {
  for (const auto& d : catalog.documents)
    for (const auto& e : d.editions)
      for (const auto& f : e.files)
        if (f.sha256 == sha256) return true;
  return false;
}

// Gathers all the values before returning, so the caller can delete from the same table while
// going through them.
Result<std::vector<std::string>> text_column_of(Connection& conn, std::string_view sql, std::string_view value) {
  std::vector<std::string> out;
  TRY(conn.query(sql, value, [&](database::Row& row) -> Status {
    out.push_back(TRY(row.get<std::string>(0)));
    return {};
  }));
  return out;
}

bool is_lower_hex_64(std::string_view text) { return rp::is_sha256_hex(text); }

// Regular file, not a link nor a directory (links not followed).
bool is_regular_entry(const fs::path& path) {
  const auto st = platform::entry_status(path);
  return st && st->regular();
}

}  // namespace

// The size is tested before any parsing, which bounds the work on an oversized payload. Repeated
// keys are refused before the schema is read, since a parser would otherwise settle on one of the
// two values without a word.
Result<rp::Catalog> read_stored_catalog(std::span<const std::uint8_t> payload) {
  if (payload.size() > kCatalogPayloadLimit) return fail(invalid("JSON trop volumineux"));
  const std::string_view text = as_text(payload);
  if (!rp::reject_duplicate_keys(text)) return fail(invalid("JSON ambigu ou invalide"));
  auto catalog = rp::catalog_from_json(text);
  if (!catalog) return fail(invalid("Schéma JSON invalide"));
  return std::move(*catalog);
}

// No installed catalogue is an empty optional, not an error; a stored payload that cannot be read
// is an error.
Result<std::optional<rp::Catalog>> installed_catalog_payload(Connection& conn) {
  auto payload = TRY(read_installed_payload(conn));
  if (!payload) return std::optional<rp::Catalog>{};
  return std::optional<rp::Catalog>(TRY(read_stored_catalog(*payload)));
}

// Refuses a catalogue that goes back on the version and digest last recorded, with one exception:
// the same version number with another digest passes if the two catalogues differ only by the
// presence of their ns1 part.
Status check_remote_rollback(Connection& conn, const rp::Catalog& catalog, std::span<const std::uint8_t> payload,
                             std::uint64_t stored_version, std::string_view stored_digest) {
  auto objection = rp::check_catalog_rollback(catalog, payload, stored_version, stored_digest);
  // Despite its name, this holds a value when the catalogue is accepted and the reason when it is
  // refused.
  if (objection) return {};
  // The exception below is only for an equal version number; any other refusal stands.
  if (catalog.library_version != stored_version) return fail(invalid(objection.error()));
  auto journaled = TRY(conn.query_optional<Blob>("SELECT payload FROM reference_sync_journal WHERE version=?1 AND digest=?2",
                                                 static_cast<std::int64_t>(stored_version), stored_digest));
  // The journaled payload is hashed again before it serves as the reference, so a row whose bytes
  // no longer match its digest cannot justify the exception.
  if (!journaled || sha256_hex(*journaled) != stored_digest) return fail(invalid(objection.error()));
  rp::Catalog before = TRY(read_stored_catalog(*journaled));
  // The ns1 part is set aside only if at least one side lacks it. If version 12 was recorded
  // without ns1 and comes back with it, all else equal, it passes; one changed title and it is
  // refused. When both sides carry ns1, the refusal stands without any comparison.
  if (!before.ns1 || !catalog.ns1) {
    rp::Catalog after = catalog;
    before.ns1.reset();
    after.ns1.reset();
    if (before == after) return {};
  }
  return fail(invalid(objection.error()));
}

// Works in two transactions. The first records the version and digest as the new floor; the
// second, after the freshness check, stores the payload in the journal and pins its files. A
// catalogue refused in between leaves the floor raised but the journal untouched.
Status journal_signed_catalog(Connection& conn, const rp::Catalog& catalog, std::span<const std::uint8_t> payload) {
  const std::string digest = sha256_hex(payload);
  const auto version = static_cast<std::int64_t>(catalog.library_version);
  std::optional<std::string> observed_text;
  {
    auto tx = TRY(conn.transaction());
    // Read inside the transaction that writes the mark, so the check and the update work on the
    // same state.
    const RemoteStateHead head = TRY(read_remote_state_head(conn));
    observed_text = head.last_observed_at;
    TRY(check_remote_rollback(conn, catalog, payload, head.max_version, head.max_digest));
    // The mark is kept even when a later check refuses this catalogue: a signed version once seen is the floor.
    TRY(conn.execute("UPDATE reference_remote_state SET max_version=?1,max_digest=?2 WHERE id=1", version, digest));
    TRY(tx.commit());
  }
  std::optional<std::chrono::system_clock::time_point> last_observed;
  // A missing or unreadable date counts as no earlier observation, and the freshness check then
  // runs without one.
  if (observed_text)
    if (auto at = rp::parse_rfc3339(*observed_text)) last_observed = time_point_of(*at);
  if (auto fresh = rp::check_catalog_freshness(catalog, std::chrono::system_clock::now(), last_observed); !fresh)
    return fail(invalid(fresh.error()));

  auto tx = TRY(conn.transaction());
  if (auto installed = TRY(installed_catalog_payload(conn))) {
    // If the new catalogue has no ns1 part, the installed one is compared without its own, so that
    // its absence does not count as a break in the history.
    if (!catalog.ns1) installed->ns1.reset();
    if (auto history = rp::check_catalog_history(*installed, catalog); !history) return fail(invalid(history.error()));
  }
  // Moves only once the freshness and history checks have passed; a catalogue refused by either
  // leaves the former observation date in place.
  TRY(conn.execute("UPDATE reference_remote_state SET last_observed_at=?1 WHERE id=1", now_local_rfc3339()));
  // For a given version, either this update or the insert after it takes effect. The update keeps
  // the row's created_at and clears signed_envelope, so no envelope stays beside a payload it was
  // not stored with. It also puts an already installed version back to 'authenticated'.
  TRY(conn.execute(
      "UPDATE reference_sync_journal SET digest=?2,payload=?3,state='authenticated',signed_envelope=NULL WHERE version=?1",
      version, digest, database::as_blob(payload)));
  TRY(conn.execute(
      "INSERT INTO reference_sync_journal(version,digest,payload,state,created_at) SELECT ?1,?2,?3,'authenticated',?4 "
      "WHERE NOT EXISTS(SELECT 1 FROM reference_sync_journal WHERE version=?1)",
      version, digest, database::as_blob(payload), now_local_rfc3339()));
  // Pins the content of each file by its digest. A digest cited several times, or pinned by an
  // earlier catalogue, keeps its existing row.
  for (const auto& d : catalog.documents)
    for (const auto& e : d.editions)
      for (const auto& f : e.files)
        TRY(conn.execute("INSERT OR IGNORE INTO reference_object_pins VALUES(?1,?2,?3,?4)", f.sha256,
                         static_cast<std::int64_t>(f.size), static_cast<std::int64_t>(f.pages), now_local_rfc3339()));
  TRY(tx.commit());
  return {};
}

// Links a catalogue id to its local id and keeps the author. On conflict only the author is
// refreshed: the local id is derived from the same catalogue id and cannot differ.
Status record_remote_entity(Connection& conn, std::string_view kind, std::string_view catalogue_id,
                            const rp::Author& author) {
  TRY(conn.execute(
      "INSERT INTO reference_remote_entities(kind,remote_id,local_id,author_json) VALUES(?1,?2,?3,?4) "
      "ON CONFLICT(kind,remote_id) DO UPDATE SET author_json=excluded.author_json",
      kind, catalogue_id, official(catalogue_id), record_text(author)));
  return {};
}

namespace {

// Writes one notice with its categories, editions, files and validations. Its rows carry a NULL
// created_by, the mark by which the purge later tells them from the users' own. The categories
// must already be in place, and the caller holds the transaction.
Status install_document(Connection& conn, const rp::Document& d) {
  const std::string doc_id = official(d.id);
  TRY(record_remote_entity(conn, "document", d.id, d.author));
  const std::string aliases = TRY(compact(nlohmann::json(d.aliases)));
  // created_at is not in the conflict clause, so a notice already installed keeps its first date
  // while updated_at follows the catalogue.
  TRY(conn.execute(
      "INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_by,created_at,updated_by,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,NULL,?6,NULL,?6) ON CONFLICT(id) DO UPDATE SET number=excluded.number,"
      "title=excluded.title,aliases_json=excluded.aliases_json,revision=excluded.revision,updated_at=excluded.updated_at",
      doc_id, d.number, d.title, aliases, d.revision, d.updated_at));
  // The index comes from the last edition in catalogue order. If that edition has none, or one
  // that is not a string, the column keeps its present value.
  if (!d.editions.empty()) {
    const auto& meta = d.editions.back().metadata;
    if (auto it = meta.find("userIndex"); it != meta.end() && it->second.is_string())
      TRY(conn.execute("UPDATE reference_documents SET user_index=?2 WHERE id=?1", doc_id,
                       it->second.get<std::string>()));
  }
  // The links are rebuilt from the catalogue, so a category it no longer gives disappears from the
  // notice.
  TRY(conn.execute("DELETE FROM reference_classification WHERE document_id=?1", doc_id));
  for (const auto& category : d.category_ids)
    TRY(conn.execute("INSERT INTO reference_classification(document_id,category_id) VALUES(?1,?2)", doc_id,
                     official(category)));
  for (const auto& e : d.editions) {
    const std::string edition_id = official(e.id);
    TRY(record_remote_entity(conn, "edition", e.id, e.author));
    const std::string metadata = TRY(compact(nlohmann::json(e.metadata)));
    TRY(conn.execute(
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,revision,created_by,created_at,updated_by,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,NULL,?6,NULL,?6) ON CONFLICT(id) DO UPDATE SET label=excluded.label,"
        "metadata_json=excluded.metadata_json,revision=excluded.revision,updated_at=excluded.updated_at",
        edition_id, doc_id, e.label, metadata, e.revision, e.updated_at));
    // Stays empty when the edition gives no date or one that is not a string; the file row then
    // stores an empty string.
    std::string version_date;
    if (auto it = e.metadata.find("versionDate"); it != e.metadata.end() && it->second.is_string())
      version_date = it->second.get<std::string>();
    for (const auto& f : e.files) {
      TRY(record_remote_entity(conn, "file", f.id, e.author));
      // A file row is written once. Later catalogues leave it as it is, so the number, title and
      // label copied into it are those of the first installation.
      TRY(conn.execute(
          "INSERT OR IGNORE INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
          "original_name,notes,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,'',?7,?8,?9,'',NULL,?10)",
          official(f.id), d.number, d.title, e.label, version_date, f.kind, static_cast<std::int64_t>(f.pages),
          f.sha256, f.original_name, e.updated_at));
      TRY(conn.execute("INSERT OR IGNORE INTO reference_edition_files(edition_id,file_id) VALUES(?1,?2)", edition_id,
                       official(f.id)));
    }
    // Walked from last to first, so the validation listed first is the last one inserted. Changing
    // the direction would change the insertion order of the rows.
    for (auto v = e.validations.rbegin(); v != e.validations.rend(); ++v) {
      TRY(record_remote_entity(conn, "validation", v->id, v->actor));
      TRY(conn.execute(
          "INSERT OR IGNORE INTO reference_validations(id,edition_id,edition_revision,document_revision,decision,scope,"
          "actor_id,created_at) VALUES(?1,?2,?3,?4,?5,?6,NULL,?7)",
          official(v->id), edition_id, v->edition_revision, v->document_revision, v->decision, v->scope,
          v->created_at));
    }
  }
  return {};
}

}  // namespace

// Brings the database to the given catalogue in one transaction: if any step fails, nothing is
// committed and the previous version stays installed. The order matters, as categories come before
// the notices that cite them and notices before their relations.
Status install_catalog_version(Connection& conn, const rp::Catalog& catalog, std::span<const std::uint8_t> payload,
                               bool restricted) {
  auto tx = TRY(conn.transaction());
  const auto [max_version, max_digest] = TRY(read_remote_state_version(conn));
  // Checked again although journaling did so too, because a newer version may have been recorded
  // since.
  TRY(check_remote_rollback(conn, catalog, payload, max_version, max_digest));
  // No earlier observation is passed here: only the catalogue and the current time count.
  if (auto fresh = rp::check_catalog_freshness(catalog, std::chrono::system_clock::now(), std::nullopt); !fresh)
    return fail(invalid(fresh.error()));

  for (const auto& c : catalog.categories)
    TRY(conn.execute(
        "INSERT INTO reference_categories(id,name,kind) VALUES(?1,?2,?3) ON CONFLICT(id) DO UPDATE SET "
        "name=excluded.name,kind=excluded.kind",
        official(c.id), c.name, c.kind));
  // The parents are set in a second pass because a category may be listed before its parent; after
  // the first pass, all of them exist.
  for (const auto& c : catalog.categories)
    TRY(conn.execute("UPDATE reference_categories SET parent_id=?1 WHERE id=?2", official_or_null(c.parent_id), official(c.id)));

  for (const auto& d : catalog.documents) TRY(install_document(conn, d));

  // Relations without a creator come from the catalogue and are rebuilt from it. Those added by
  // users have a creator and stay.
  TRY(conn.execute("DELETE FROM reference_relations WHERE created_by IS NULL"));
  for (const auto& r : catalog.relations) {
    TRY(record_remote_entity(conn, "relation", r.id, r.author));
    TRY(conn.execute(
        "INSERT INTO reference_relations(id,source_id,target_id,edition_id,target_edition_id,kind,provenance,"
        "qualification,paragraph,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,NULL,?10)",
        official(r.id), official(r.source_id), official(r.target_id), official_or_null(r.edition_id),
        official_or_null(r.target_edition_id), r.kind, r.provenance, r.qualification, r.paragraph, r.created_at));
  }

  // The table mirrors the current catalogue: a withdrawal it no longer lists is gone after this.
  TRY(conn.execute("DELETE FROM reference_remote_withdrawals"));
  for (const auto& w : catalog.withdrawals)
    TRY(conn.execute("INSERT INTO reference_remote_withdrawals(document_id,reason,withdrawn_at,library_version) "
                     "VALUES(?1,?2,?3,?4)",
                     official(w.document_id), w.reason, w.withdrawn_at,
                     static_cast<std::int64_t>(catalog.library_version)));

  // Placed after the notices and relations, since the purge decides what to delete from the rows
  // that are present.
  TRY(apply_catalog_purges(conn, catalog));
  TRY(ns1_services().install_versions(conn, catalog));
  // The payload is stored byte for byte; installed_catalog_payload reads it back for the history
  // check and to rebuild the search index.
  TRY(conn.execute(
      "UPDATE reference_remote_state SET installed_version=?1,last_success_at=?2,expires_at=?3,installed_payload=?4 "
      "WHERE id=1",
      static_cast<std::int64_t>(catalog.library_version), now_local_rfc3339(), catalog.expires_at,
      database::as_blob(payload)));
  TRY(conn.execute("UPDATE reference_sync_journal SET state='installed' WHERE version=?1",
                   static_cast<std::int64_t>(catalog.library_version)));
  // Kept inside the transaction, so an index that cannot be built also cancels the installation.
  TRY(build_search_index(conn, catalog, restricted));
  TRY(tx.commit());
  return {};
}

// Removes the purged notices from the database, sparing what users created and what is still in
// use. Links go before files, and editions before their notice, so that each deletion can test
// what still refers to the row. It opens no transaction and relies on the caller's.
Status apply_catalog_purges(Connection& conn, const rp::Catalog& catalog) {
  for (const auto& purge : catalog.purges) {
    const std::string doc_id = official(purge.document_id);
    // The purge itself is kept, one row for each notice; a later catalogue that repeats it
    // overwrites the version and the payload.
    TRY(conn.execute(
        "INSERT INTO reference_remote_purges VALUES(?1,?2,?3) ON CONFLICT(document_id) DO UPDATE SET "
        "library_version=excluded.library_version,payload=excluded.payload",
        doc_id, static_cast<std::int64_t>(catalog.library_version), record_text(purge)));
    // Unlike the installation, this also removes the relations that users created, at either end
    // of the notice.
    TRY(conn.execute("DELETE FROM reference_relations WHERE source_id=?1 OR target_id=?1", doc_id));
    TRY(conn.execute("DELETE FROM reference_classification WHERE document_id=?1", doc_id));
    for (const auto& file : purge.files) {
      const std::string file_id = official(file.id);
      TRY(conn.execute("DELETE FROM reference_search_fts WHERE file_id=?1", file_id));
      TRY(conn.execute("DELETE FROM reference_search_active WHERE file_id=?1", file_id));
      // The index payload carries the catalogue's own file id, so this query takes file.id and not
      // the prefixed file_id used around it.
      TRY(conn.execute("DELETE FROM reference_search_blobs WHERE json_extract(CAST(payload AS TEXT),'$.fileId')=?1",
                       file.id));
      // Only the links from the catalogue's editions of this notice are cut. A link from an
      // edition made by a user stays, and the next statement then keeps the file too.
      TRY(conn.execute(
          "DELETE FROM reference_edition_files WHERE file_id=?1 AND edition_id IN(SELECT id FROM reference_editions "
          "WHERE document_id=?2 AND created_by IS NULL)",
          file_id, doc_id));
      TRY(conn.execute(
          "DELETE FROM reference_files WHERE id=?1 AND created_by IS NULL AND NOT EXISTS(SELECT 1 FROM "
          "reference_edition_files WHERE file_id=?1)",
          file_id));
      // The pin goes only if no remaining file row has this digest and the catalogue no longer
      // cites it. When the same PDF serves two notices and one is purged, the other keeps the pin.
      if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM reference_files WHERE sha256=?1)", file.sha256)))
        continue;
      if (catalogue_carries_digest(catalog, file.sha256)) continue;
      TRY(conn.execute("DELETE FROM reference_object_pins WHERE sha256=?1", file.sha256));
    }
    const auto editions =
        TRY(text_column_of(conn, "SELECT id FROM reference_editions WHERE document_id=?1 AND created_by IS NULL", doc_id));
    for (const auto& edition : editions) {
      // The NS1 links to the edition are the NS1 family's, asked only when nothing of the library cites it.
      const bool used =
          TRY(conn.query_row<bool>(
              "SELECT EXISTS(SELECT 1 FROM reference_usages WHERE edition_id=?1 UNION ALL SELECT 1 FROM "
              "reference_published_usages WHERE edition_id=?1 UNION ALL SELECT 1 FROM reference_version_usages WHERE "
              "edition_id=?1 UNION ALL SELECT 1 FROM reference_rule_usages WHERE edition_id=?1)",
              edition)) ||
          TRY(ns1_services().edition_linked(conn, edition));
      // An edition that is still cited stays with its validations, and its presence then keeps the
      // notice in the deletion below.
      if (used) continue;
      TRY(conn.execute("DELETE FROM reference_validations WHERE edition_id=?1", edition));
      TRY(conn.execute("DELETE FROM reference_editions WHERE id=?1", edition));
    }
    // Matches nothing while an edition is left, whether a user made it or a usage kept it. A
    // notice can therefore outlast its purge.
    TRY(conn.execute(
        "DELETE FROM reference_documents WHERE id=?1 AND created_by IS NULL AND NOT EXISTS(SELECT 1 FROM "
        "reference_editions WHERE document_id=?1)",
        doc_id));
    // Drops the identity records of files whose local row is gone; the records of other kinds are
    // not touched.
    TRY(conn.execute(
        "DELETE FROM reference_remote_entities WHERE kind='file' AND local_id NOT IN(SELECT id FROM reference_files)"));
  }
  return {};
}

// Deletes the PDFs of purged files from the disk. It has to follow apply_catalog_purges, because
// an object is kept as long as a file row cites its digest.
Status delete_purged_objects(Connection& conn, const rp::Catalog& catalog, const fs::path& data_dir) {
  const fs::path objects = data_dir / "reference-objects";
  for (const auto& purge : catalog.purges)
    for (const auto& file : purge.files) {
      if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM reference_files WHERE sha256=?1)", file.sha256)))
        continue;
      // Same rule as for the pins: content still cited elsewhere in the catalogue stays on the
      // disk.
      if (catalogue_carries_digest(catalog, file.sha256)) continue;
      // The digest was validated with the catalogue; checked again since it names a file to delete.
      if (!is_lower_hex_64(file.sha256)) continue;
      const fs::path target = objects / (file.sha256 + ".pdf");
      if (const std::error_code removal = platform::remove_file(target)) {
        // The text speaks of a locked PDF, as most failures are; the log keeps the real cause.
        log::event("quentrovia_studio_lib::references",
                   nlohmann::json{{"event", "purged_object_removal_failed"},
                                  {"sha256", file.sha256},
                                  {"errno", removal.value()},
                                  {"error", std::strerror(removal.value())}}
                       .dump(),
                   spdlog::level::warn);
        // Stops at the first object that cannot be removed; those already deleted stay deleted.
        return fail(invalid(kPurgedObjectLockedMessage));
      }
    }
  return {};
}

// Aligns the search tables with the catalogue by difference: it drops the files no longer wanted,
// rebuilds those whose index digest changed and leaves the others alone. It opens no transaction;
// both of its callers here hold one.
Status build_search_index(Connection& conn, const rp::Catalog& catalog, bool restricted) {
  auto collected = rp::active_search_descriptors(catalog);
  if (!collected) return fail(invalid(collected.error()));
  // In restricted mode the list is emptied, so the loop below removes all the active indexes. The
  // descriptors are still collected first, and a catalogue whose descriptors are invalid is
  // refused in that mode too.
  std::vector<rp::SearchDescriptor> descriptors = restricted ? std::vector<rp::SearchDescriptor>{} : std::move(*collected);
  std::set<std::string> wanted;
  for (const auto& d : descriptors) wanted.insert(official(d.file_id));
  for (const auto& id : TRY(active_search_file_ids(conn))) {
    if (wanted.contains(id)) continue;
    TRY(conn.execute("DELETE FROM reference_search_fts WHERE file_id=?1", id));
    TRY(conn.execute("DELETE FROM reference_search_active WHERE file_id=?1", id));
  }
  for (const auto& d : descriptors) {
    const std::string id = official(d.file_id);
    auto current = TRY(conn.query_optional<std::string>("SELECT sha256 FROM reference_search_active WHERE file_id=?1", id));
    // An equal digest means the same index content, so its rows are already right.
    if (current && *current == d.sha256) continue;
    // The index content must already be in the blob table: nothing is fetched here.
    const Blob blob = TRY(conn.query_row<Blob>("SELECT payload FROM reference_search_blobs WHERE sha256=?1", d.sha256));
    auto index = rp::validate_search_index(blob, d);
    if (!index) return fail(invalid(index.error()));
    TRY(conn.execute("DELETE FROM reference_search_fts WHERE file_id=?1", id));
    // Writes one row for each page, its blocks joined in order by a space: "Article 1" and "Objet"
    // on page 3 give "Article 1 Objet". A page without blocks still gets a row, with empty text.
    for (const std::uint32_t page : index->pages) {
      std::string text;
      bool first = true;
      for (const auto& block : index->blocks) {
        if (block.page != page) continue;
        if (!first) text += ' ';
        text += block.text;
        first = false;
      }
      TRY(conn.execute("INSERT INTO reference_search_fts VALUES(?1,?2,0,?3)", id, static_cast<std::int64_t>(page), text));
    }
    // Records the digest that was indexed; the skip test above compares against it at the next
    // build.
    TRY(conn.execute(
        "INSERT INTO reference_search_active VALUES(?1,?2,?3) ON CONFLICT(file_id) DO UPDATE SET "
        "sha256=excluded.sha256,descriptor=excluded.descriptor",
        id, d.sha256, rp::search_descriptor_to_json(d)));
  }
  // The single row, id 1, notes the version the index was built for. It is written in restricted
  // mode as well, so ensure_search_generation then sees an index that is up to date.
  TRY(conn.execute(
      "INSERT INTO reference_search_generation VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET "
      "library_version=excluded.library_version",
      static_cast<std::int64_t>(catalog.library_version)));
  return {};
}

// Rebuilds the search index when it was not built for the installed version, and costs two reads
// when it was.
Status ensure_search_generation(Connection& conn) {
  const auto installed = TRY(conn.query_row<std::int64_t>("SELECT installed_version FROM reference_remote_state WHERE id=1"));
  const auto built = TRY(conn.query_optional<std::int64_t>("SELECT library_version FROM reference_search_generation WHERE id=1"));
  // With no generation row at all, the index counts as out of date and is rebuilt.
  if (built && *built == installed) return {};
  auto tx = TRY(conn.transaction());
  if (auto catalog = TRY(installed_catalog_payload(conn))) {
    TRY(build_search_index(conn, *catalog, false));
  } else {
    // Without an installed catalogue there is nothing to index: the tables are emptied and the
    // index is recorded as built for version 0.
    TRY(conn.execute("DELETE FROM reference_search_fts"));
    TRY(conn.execute("DELETE FROM reference_search_active"));
    TRY(conn.execute("INSERT OR REPLACE INTO reference_search_generation VALUES(1,0)"));
  }
  TRY(tx.commit());
  return {};
}

// Removes from this machine the search data and stored files that no local row needs. The database
// is cleaned first, then the two folders. The rows of reference_files are read but not deleted.
Status purge_restricted_references(Connection& conn, const fs::path& data_dir) {
  // Two keys are needed: the search tables go by file id, while the objects on disk are named by
  // digest, and one PDF can serve several rows.
  std::unordered_set<std::string> kept_ids, kept_hashes;
  for (const auto& row : TRY(reference_file_scan_rows(conn)))
    if (row.local) {
      kept_ids.insert(row.id);
      kept_hashes.insert(row.sha256);
    }
  for (const auto& id : TRY(active_search_file_ids(conn))) {
    if (kept_ids.contains(id)) continue;
    TRY(conn.execute("DELETE FROM reference_search_fts WHERE file_id=?1", id));
    TRY(conn.execute("DELETE FROM reference_search_active WHERE file_id=?1", id));
  }
  // Catches the text rows that have no active entry, which the loop above cannot see since it
  // starts from the active ones.
  TRY(conn.execute("DELETE FROM reference_search_fts WHERE file_id NOT IN(SELECT file_id FROM reference_search_active)"));
  // Comes after the active rows have been cut down, because they decide which blobs are still
  // needed.
  TRY(conn.execute("DELETE FROM reference_search_blobs WHERE sha256 NOT IN(SELECT sha256 FROM reference_search_active)"));

  // Each folder is listed whole before anything in it is removed.
  const auto sweep = [](const fs::path& folder, auto should_remove) -> Status {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec)) && !ec) return {};
    if (ec) return fail(database::disk_access_error(ec));
    std::vector<fs::path> doomed;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(database::disk_access_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail(database::disk_access_error(ec));
      const fs::path path = it->path();
      // The name is tested first, then the entry must be a regular file: folders and links stay,
      // even with a matching name.
      if (should_remove(path.filename().string()) && is_regular_entry(path)) doomed.push_back(path);
    }
    if (ec) return fail(database::disk_access_error(ec));
    // A file that vanished since the listing is accepted: remove then returns false without an
    // error code, and only an error code stops the sweep.
    for (const auto& path : doomed)
      if (!fs::remove(path, ec) && ec) return fail(database::disk_access_error(ec));
    return {};
  };
  TRY(sweep(data_dir / "reference-objects", [&](const std::string& name) {
    // 68 is the 64 digits of the digest plus the four characters of ".pdf".
    if (name.size() != 68 || !name.ends_with(".pdf")) return false;
    const std::string digest = name.substr(0, 64);
    // An object whose digest is also that of a local file stays, even if a catalogue row shares
    // it.
    return is_lower_hex_64(digest) && !kept_hashes.contains(digest);
  }));
  // Takes partial downloads of any age and with any name before the suffix, where
  // clean_abandoned_transfers waits 30 days and requires a digest.
  TRY(sweep(data_dir / "reference-staging", [](const std::string& name) { return name.ends_with(".part"); }));
  return {};
}

}  // namespace qv::commands::references
