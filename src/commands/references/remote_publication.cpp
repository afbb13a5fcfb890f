// Publication preparation: the differential catalogue of the local drafts, its summary, the draft row, the review.

#include "commands/references/remote_publication.hpp"

#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "app/app_state.hpp"
#include "cloud/remote_operation.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote.hpp"
#include "commands/references/ns1_services.hpp"
#include "commands/references/remote_catalog.hpp"
#include "commands/references/remote_store.hpp"
#include "database/cipher/profile_database.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/active_data_dir.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "reference_protocol/loading.hpp"
#include "reference_protocol/signed_envelope.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::commands::references {
namespace rp = reference_protocol;
using database::Connection;
using nlohmann::json;

// The false argument turns exceptions off, so malformed text comes back as a discarded value and
// becomes the documentary storage error. Any well-formed JSON passes, including null or a number,
// which is why callers check for an array or an object themselves.
Result<json> parse_stored(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(documentary_storage_error());
  return value;
}

namespace {

// In seconds: 2,592,000 / 86,400 = 30 days, added to the publication time to give the expiry.
constexpr std::int64_t kDifferentialLifetime = 2'592'000;

// Local time with its UTC offset, whole seconds: "2026-12-17T21:05:00+01:00".
std::string local_rfc3339(std::time_t at) {
  std::tm tm{};
  localtime_r(&at, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  // The offset is in seconds east of UTC. The sign is taken apart first so that division and
  // remainder work on a positive number: -12600 gives 210 minutes, written "-03:30".
  const long offset = tm.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(date) + zone;
}

// Returns a pointer into the vector, or null when the id is absent. Appending to the list can
// invalidate it, so it must not be used after a push_back on the same list.
template <class T, class Id>
T* find_by_id(std::vector<T>& list, const Id& id) {
  for (auto& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

// A replaced item keeps its position and a new one goes last, so adding the same id twice leaves a
// single entry.
template <class T>
void replace_or_append(std::vector<T>& list, T item) {
  if (T* found = find_by_id(list, item.id)) *found = std::move(item);
  else list.push_back(std::move(item));
}

// The starting point when no catalogue is installed. The version and both dates are left for
// collect_local_drafts to fill in.
rp::Catalog empty_base() {
  rp::Catalog c;
  c.schema_version = 2;
  c.library_id = std::string(rp::kLibraryId);
  return c;
}

// The category's own id and its parent's go through the same mapping, so the parent link still
// points to the right entry in the catalogue.
Result<rp::Category> category_of(const std::string& id, const std::optional<std::string>& parent, std::string name,
                                 std::string kind) {
  return rp::Category{remote_entity_id("category", id),
                      parent ? std::optional<std::string>(remote_entity_id("category", *parent)) : std::nullopt,
                      std::move(name), std::move(kind)};
}

}  // namespace

// Each document, edition, validation and relation gets its author here, so a single row without a
// recorded user stops the whole collection. User "u7" becomes "editor-u7".
Result<rp::Author> editor_author(Connection& conn, const std::optional<std::string>& user_id) {
  if (!user_id || user_id->empty()) return fail(invalid("Provenance éditoriale absente"));
  return rp::Author{"editor-" + *user_id, TRY(editor_display_name(conn, *user_id))};
}

// Starts from the installed catalogue and takes from the full differential only the version, the
// dates, the selected documents, their withdrawals and the categories they need. Relations and the
// NS1 section therefore stay exactly as installed.
Result<rp::Catalog> restrict_differential_to_selection(const rp::Catalog& installed, const rp::Catalog& full,
                                                       const std::vector<std::string>& selection) {
  std::set<std::string> wanted;
  for (const auto& entry : selection) wanted.insert(remote_entity_id("document", entry));
  // The set drops repeats, so a size that differs from the selection's reveals two entries with
  // the same remote id: three entries giving two ids are refused. Between 1 and 100 documents are
  // accepted.
  if (wanted.size() != selection.size() || wanted.empty() || wanted.size() > 100)
    return fail(invalid("Sélection documentaire vide, dupliquée ou trop grande."));
  rp::Catalog result = installed;
  result.library_version = full.library_version;
  result.published_at = full.published_at;
  result.expires_at = full.expires_at;
  for (const auto& rid : wanted) {
    const rp::Document* doc = nullptr;
    for (const auto& d : full.documents)
      if (d.id == rid) doc = &d;
    if (!doc) return fail(invalid("Document sélectionné absent du différentiel."));
    replace_or_append(result.documents, *doc);
    // Withdrawals are replaced, not merged: a document that is active again in the full
    // differential must lose the withdrawal it had in the installed catalogue.
    remove_withdrawals_of(result.withdrawals, rid);
    for (auto& w : withdrawals_of(full.withdrawals, rid)) result.withdrawals.push_back(std::move(w));
  }
  // Walks up from the categories of the selected documents to their roots, so that no added
  // category lacks its parent.
  std::vector<std::string> stack;
  for (const auto& d : result.documents)
    if (wanted.contains(d.id))
      for (const auto& c : d.category_ids) stack.push_back(c);
  std::set<std::string> visited;
  while (!stack.empty()) {
    const std::string id = stack.back();
    stack.pop_back();
    // Categories shared by several documents are handled once, and a loop in the parent links
    // cannot keep the walk going.
    if (!visited.insert(id).second) continue;
    const rp::Category* from = nullptr;
    for (const auto& c : full.categories)
      if (c.id == id) from = &c;
    if (!from) return fail(invalid("Classification sélectionnée introuvable."));
    if (const rp::Category* here = find_by_id(result.categories, id)) {
      // Documents outside the selection may use this category too, so a new name, kind or parent
      // is refused rather than slipped in with the selection. Only categories the installed
      // catalogue lacks are added.
      if (here->parent_id != from->parent_id || here->name != from->name || here->kind != from->kind)
        return fail(invalid("La sélection modifierait une catégorie partagée. Revoyez sa publication séparément."));
    } else {
      result.categories.push_back(*from);
    }
    if (from->parent_id) stack.push_back(*from->parent_id);
  }
  // The reduced catalogue is a new combination that the caller has not checked, so it is validated
  // by itself and then as a successor of the installed one.
  if (auto v = rp::validate_catalog(result); !v) return fail(invalid(v.error()));
  if (auto h = rp::check_catalog_history(installed, result); !h) return fail(invalid(h.error()));
  return result;
}

// Lays the local rows over a copy of the installed catalogue: entries with the same remote id are
// replaced, others are added, and published documents without a local row remain. Any unreadable
// row or file ends the collection with an error, so no partial catalogue is returned. A selection
// leaves early, through restrict_differential_to_selection.
Result<rp::Catalog> collect_local_drafts(Connection& conn, const std::filesystem::path& objects,
                                         const std::optional<std::vector<std::string>>& selection) {
  const std::optional<rp::Catalog> installed = TRY(installed_catalog_payload(conn));
  // A selection is built on the installed catalogue, which is dereferenced without a further test
  // at the end.
  if (selection && !installed)
    return fail(invalid("Actualisez le catalogue signé avant de sélectionner une publication."));
  rp::Catalog base = installed ? *installed : empty_base();
  // Installed version 7 gives 8, and no catalogue gives 1. The base version reported later is this
  // number minus one, hence 0 for a first publication.
  base.library_version = installed ? installed->library_version + 1 : 1;
  const std::time_t now = std::time(nullptr);
  base.published_at = local_rfc3339(now);
  base.expires_at = local_rfc3339(now + kDifferentialLifetime);

  std::set<std::string> selected;
  if (selection)
    for (const auto& entry : *selection) selected.insert(remote_entity_id("document", entry));

  const auto rows = TRY(local_document_rows(conn));
  // Filled from every local row, including those the loop below skips, because it later decides
  // which published relations are dropped.
  std::set<std::string> local_ids;
  for (const auto& row : rows) local_ids.insert(remote_entity_id("document", row.id));

  for (const auto& row : rows) {
    const std::string rid = remote_entity_id("document", row.id);
    if (selection && !selected.contains(rid)) continue;
    // Points into base.documents, so it is valid only until the replace_or_append that closes this
    // turn of the loop.
    const rp::Document* official = find_by_id(base.documents, rid);
    const bool deleted = TRY(document_deleted_in_history(conn, row.id));
    const bool gone = deleted || row.archived;
    // A draft deleted or archived before it was ever published has nothing to withdraw and is left
    // out.
    if (gone && !official) continue;
    // One purged id refuses the whole collection, not just this notice. Rows skipped above do not
    // get this far.
    for (const auto& p : base.purges)
      if (p.document_id == rid)
        return fail(invalid("La notice " + row.number +
                            " correspond à un référentiel supprimé définitivement du catalogue. Son ancien identifiant "
                            "ne peut pas être republié. Le PDF local est conservé."));
    rp::Document doc;
    doc.id = rid;
    doc.number = row.number;
    doc.title = row.title;
    doc.revision = row.revision;
    doc.updated_at = row.updated_at;
    const json aliases = TRY(parse_stored(row.aliases_json));
    // Well-formed JSON of another shape is treated like unreadable storage, and so is an alias
    // that is not a string.
    if (!aliases.is_array()) return fail(documentary_storage_error());
    for (const auto& a : aliases) {
      if (!a.is_string()) return fail(documentary_storage_error());
      doc.aliases.push_back(a.get<std::string>());
    }
    doc.author = TRY(editor_author(conn, row.updated_by));
    // Starts from the published editions so that those without a local row are kept; the loop
    // below replaces or adds the local ones.
    if (official) doc.editions = official->editions;

    const auto categories = TRY((conn.query_all<std::string, std::optional<std::string>, std::string, std::string>(
        "SELECT c.id,c.parent_id,c.name,c.kind FROM reference_categories c JOIN reference_classification x ON "
        "x.category_id=c.id WHERE x.document_id=?1",
        row.id)));
    for (const auto& [id, parent, name, kind] : categories) {
      rp::Category c = TRY(category_of(id, parent, name, kind));
      doc.category_ids.push_back(c.id);
      // The local name, kind and parent replace those of the same category in the base. For a
      // selection, this is the change that the comparison with the installed category refuses.
      replace_or_append(base.categories, std::move(c));
    }

    for (const auto& e : TRY(local_edition_rows(conn, row.id))) {
      rp::Edition edition;
      edition.id = remote_entity_id("edition", e.id);
      edition.label = e.label;
      edition.revision = e.revision;
      const json metadata = TRY(parse_stored(e.metadata_json));
      if (!metadata.is_object()) return fail(documentary_storage_error());
      for (const auto& [k, v] : metadata.items()) edition.metadata.emplace(k, v);
      edition.author = TRY(editor_author(conn, e.updated_by));
      edition.updated_at = e.updated_at;
      const auto files = TRY((conn.query_all<std::string, std::string, std::int64_t, std::string, std::string>(
          "SELECT f.id,f.sha256,f.pages,f.original_name,f.kind FROM reference_files f JOIN reference_edition_files x ON "
          "x.file_id=f.id WHERE x.edition_id=?1 ORDER BY f.id",
          e.id)));
      for (const auto& [id, sha, pages, name, kind] : files) {
        // Each PDF is read and verified, so a missing or damaged one stops the preparation. The
        // published size is the length of the bytes read, not a figure from the database.
        const auto bytes = TRY(database::read_verified_reference_file(conn, objects, id));
        edition.files.push_back(rp::File{remote_entity_id("file", id), sha, bytes.size(),
                                         static_cast<std::uint32_t>(pages), name, kind});
      }
      for (const auto& v : TRY(local_validation_rows(conn, e.id)))
        edition.validations.push_back(rp::Validation{remote_entity_id("validation", v.id), v.edition_revision,
                                                     v.document_revision, v.decision, v.scope,
                                                     TRY(editor_author(conn, v.actor_id)), v.created_at});
      // Merges with the published edition: the local version wins for an id on both sides, and
      // published files and validations without a local row are carried over. Published files f1
      // and f2 with local f2 and f3 give f2, f3, f1. The carrying over must come before the
      // assignment, which overwrites the published lists.
      if (rp::Edition* same = find_by_id(doc.editions, edition.id)) {
        for (const auto& f : same->files)
          if (!find_by_id(edition.files, f.id)) edition.files.push_back(f);
        for (const auto& v : same->validations)
          if (!find_by_id(edition.validations, v.id)) edition.validations.push_back(v);
        *same = std::move(edition);
      } else {
        doc.editions.push_back(std::move(edition));
      }
    }

    if (gone) {
      // A withdrawal already published keeps its reason and date; a second one is not added.
      if (withdrawals_of(base.withdrawals, rid).empty())
        base.withdrawals.push_back({rid, "Retrait explicite depuis les brouillons administrateur", base.published_at});
    } else {
      // A live draft cancels an earlier withdrawal, which puts the document back in use.
      remove_withdrawals_of(base.withdrawals, rid);
    }
    // Withdrawn documents are written back too: the withdrawal is a separate record and the
    // document stays listed. After this line `official` may no longer be valid.
    replace_or_append(base.documents, std::move(doc));
  }

  // Adds the local categories that no document uses, and parents that the join above did not
  // return. It has to run before the selection is applied, since that walk looks up every parent
  // in this list.
  const auto local_categories = TRY((conn.query_all<std::string, std::optional<std::string>, std::string, std::string>(
      "SELECT id,parent_id,name,kind FROM reference_categories WHERE id NOT LIKE 'official-%' ORDER BY id")));
  for (const auto& [id, parent, name, kind] : local_categories)
    replace_or_append(base.categories, TRY(category_of(id, parent, name, kind)));

  // Leaves before relations and NS1 are collected, as a selection keeps the installed ones.
  if (selection) return restrict_differential_to_selection(*installed, base, *selection);

  // Has to come before the local relations, which are appended below without looking for an
  // existing id.
  drop_republished_relations(base.relations, local_ids);
  std::set<std::string> documents;
  for (const auto& d : base.documents) documents.insert(d.id);
  for (auto& local : TRY(local_relation_rows(conn))) {
    rp::Relation r = local.relation;
    r.id = remote_entity_id("relation", r.id);
    r.source_id = remote_entity_id("document", r.source_id);
    r.target_id = remote_entity_id("document", r.target_id);
    if (r.edition_id) r.edition_id = remote_entity_id("edition", *r.edition_id);
    if (r.target_edition_id) r.target_edition_id = remote_entity_id("edition", *r.target_edition_id);
    r.author = TRY(editor_author(conn, local.created_by));
    // Both ends must be in the catalogue. A relation to a draft skipped above, for example one
    // deleted before publication, is silently left out instead of pointing to nothing.
    if (documents.contains(r.source_id) && documents.contains(r.target_id)) base.relations.push_back(std::move(r));
  }
  // Placed before the validation and the history check, so that both see the catalogue as it
  // stands after this call.
  TRY(ns1_services().collect_publications(conn, base));
  if (auto v = rp::validate_catalog(base); !v) return fail(invalid(v.error()));
  if (installed)
    if (auto h = rp::check_catalog_history(*installed, base); !h) return fail(invalid(h.error()));
  return base;
}

// Compares with the catalogue installed in the connection given, and writes nothing. Without an
// installed catalogue every document counts as added and every distinct file as new.
Result<json> summarise_differential(Connection& conn, const rp::Catalog& differential) {
  const std::optional<rp::Catalog> installed = TRY(installed_catalog_payload(conn));
  json added = json::array(), metadata = json::array(), editions = json::array(), withdrawals = json::array();
  for (const auto& d : differential.documents) {
    const rp::Document* before = nullptr;
    if (installed)
      for (const auto& o : installed->documents)
        if (o.id == d.id) before = &o;
    // A new document appears only under "added"; its editions are not listed one by one.
    if (!before) {
      added.push_back(d.number);
      continue;
    }
    // There is no early exit here, so a changed document with a new edition appears in both lists.
    if (!(d == *before)) metadata.push_back(d.number);
    for (const auto& e : d.editions) {
      bool known = false;
      for (const auto& o : before->editions) known = known || o.id == e.id;
      if (!known) editions.push_back(d.number + " · " + e.label);
    }
  }
  // Seeded with the digests already published, then used to count each new content once. With A
  // installed and a differential holding A, B and B again, where B has 500 bytes, the total is
  // 500.
  std::set<std::string> digests;
  if (installed)
    for (const auto& d : installed->documents)
      for (const auto& e : d.editions)
        for (const auto& f : e.files) digests.insert(f.sha256);
  std::uint64_t bytes = 0;
  for (const auto& d : differential.documents)
    for (const auto& e : d.editions)
      for (const auto& f : e.files)
        if (digests.insert(f.sha256).second) bytes += f.size;
  // Lists every withdrawal the differential carries, including those already in the installed
  // catalogue.
  for (const auto& w : differential.withdrawals)
    withdrawals.push_back(json{{"documentId", w.document_id}, {"reason", w.reason}, {"withdrawnAt", w.withdrawn_at}});
  const std::optional<rp::Ns1Library> before_ns1 = installed ? installed->ns1 : std::nullopt;
  bool ns1_changed = differential.ns1.has_value() != before_ns1.has_value();
  // Reached with a value only when both sides have an NS1 section, which makes reading before_ns1
  // valid. A section on one side alone already counts as a change.
  if (!ns1_changed && differential.ns1)
    ns1_changed = differential.ns1->active_version != before_ns1->active_version ||
                  !(differential.ns1->versions == before_ns1->versions);
  // Stays 0 when there is no active version or when its id is not among the versions.
  std::uint64_t ns1_rows = 0;
  if (differential.ns1 && differential.ns1->active_version)
    for (const auto& v : differential.ns1->versions)
      if (v.id == *differential.ns1->active_version) {
        ns1_rows = v.rows.size();
        break;
      }
  // The base version comes from the differential itself, not from the installed catalogue, so an
  // older stored draft still shows the version it was prepared from.
  return json{{"added", added},           {"metadata", metadata},     {"editions", editions},
              {"withdrawals", withdrawals}, {"bytes", bytes},         {"ns1Changed", ns1_changed},
              {"ns1Rows", ns1_rows},       {"baseVersion", differential.library_version - 1}};
}

namespace {

// The copy of the open connection, in memory, keyed when the profile's database file has a key.
Result<Connection> copy_profile_database(const App& app, Connection& source) {
  // Callers do their long work, such as reading every PDF, on this copy. It shares nothing with
  // the source connection afterwards, so later writes to the profile do not show in it.
  const std::filesystem::path folder = TRY(guards::active_data_dir(app));
  const database::SharedProfileKey key = database::profile_key_for_path(folder / "quentrovia.sqlite");
  auto copy = key ? database::open_keyed_connection(*key, ":memory:") : database::open_connection(":memory:");
  if (!copy) return fail(copy.error());
  TRY(database::online_backup(source, *copy));
  return std::move(*copy);
}

// The copy under the Store the publication entered, re-entered for the length of the copy.
Result<Connection> snapshot_profile_database(const App& app, const guards::Ticket& ticket) {
  // The scope ends with this function, so the Store is held for the backup alone.
  auto scope = TRY(guards::reenter(ticket));
  return copy_profile_database(app, scope.conn());
}

}  // namespace

// For a caller without a ticket: it enters the Store directly and makes the same copy, without
// checking the publication right itself.
Result<Connection> snapshot_profile_database(App& app) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  auto scope = TRY(guards::enter(*app.state));
  return copy_profile_database(app, scope.conn());
}

// The publication commands check the session and the publication right first, then work on a copy of the
// profile with the Store released, and come back to it only to write.
Result<guards::Ticket> enter_publication(App& app) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  const SessionUser user = TRY(open_remote_library_session(app, true));
  auto scope = TRY(guards::enter(*app.state));
  // The right was checked in a separate step, before this entry. Comparing the ids makes sure that
  // the session entered belongs to the user who passed that check.
  if (scope.user().id != user.id) return fail(invalid("La session a changé."));
  return std::move(scope).leave(invalid("La session a changé."));
}

// Only the copy and the final insert hold the Store. The collection, the summary and the JSON text
// are made between them from the snapshot, so a failure there leaves no draft row behind.
Result<json> reference_remote_prepare(App& app, const std::optional<std::vector<std::string>>& document_ids) {
  const guards::Ticket ticket = TRY(enter_publication(app));
  // Taken after the rights check and held until the return, through the collection and the insert.
  auto operation = TRY(cloud::RemoteOperation::start());
  cloud::set_remote_progress("Préparation du différentiel", 0, 0);
  Connection snapshot = TRY(snapshot_profile_database(app, ticket));
  const auto objects = TRY(reference_objects_dir(app));
  rp::Prepare prepare;
  prepare.catalog = TRY(collect_local_drafts(snapshot, objects, document_ids));
  json summary = TRY(summarise_differential(snapshot, prepare.catalog));
  prepare.operation_id = new_id();
  prepare.base_version = prepare.catalog.library_version - 1;
  const std::string text = rp::prepare_to_json(prepare);
  // Checked before the insert, against the limit reference_remote_review applies when reading, so
  // a stored draft is not refused there for its size.
  if (text.size() > kPreparedJsonLimit) return fail(invalid("Catalogue trop volumineux."));
  {
    // Re-entering with the ticket ties the write to the session that started the preparation. The
    // insert goes to the profile's own connection, not to the snapshot, which is discarded.
    auto scope = TRY(guards::reenter(ticket));
    Connection& conn = scope.conn();
    // To the fraction of a second: the newest draft, which the status names, is the latest of this text.
    TRY(conn.execute("INSERT INTO reference_publication_drafts(operation_id,prepared_json,created_at) VALUES(?1,?2,?3)",
                     prepare.operation_id, text, time::now_rfc3339()));
  }
  // Added only once the row exists, so the id returned to the caller names a stored draft.
  summary["operationId"] = prepare.operation_id;
  cloud::set_remote_progress("Différentiel prêt — confirmation de publication requise", 0,
                             summary["bytes"].get<std::uint64_t>());
  return summary;
}

// Without an id, it computes the differential from the current drafts and stores nothing. With
// one, it reads the stored draft and does not look at the local drafts again.
Result<json> reference_remote_review(App& app, const std::optional<std::string>& operation_id) {
  const guards::Ticket ticket = TRY(enter_publication(app));
  Connection snapshot = TRY(snapshot_profile_database(app, ticket));
  if (!operation_id) {
    const auto objects = TRY(reference_objects_dir(app));
    const rp::Catalog differential = TRY(collect_local_drafts(snapshot, objects, std::nullopt));
    return summarise_differential(snapshot, differential);
  }
  const std::string text = TRY(snapshot.query_row<std::string>(
      "SELECT prepared_json FROM reference_publication_drafts WHERE operation_id=?1", *operation_id));
  // The order matters: size first, so that oversized text is not parsed, then repeated keys, which
  // an ordinary parse would silently merge, and the schema last.
  if (text.size() > kPreparedJsonLimit) return fail(invalid("JSON trop volumineux"));
  if (!rp::reject_duplicate_keys(text)) return fail(invalid("JSON ambigu ou invalide"));
  auto prepare = rp::prepare_from_json(text);
  if (!prepare) return fail(invalid("Schéma JSON invalide"));
  // The stored catalogue is compared with the one installed now, so the lists can differ from
  // those shown at preparation if another catalogue has been installed since.
  json review = TRY(summarise_differential(snapshot, prepare->catalog));
  review["operationId"] = prepare->operation_id;
  return review;
}

}  // namespace qv::commands::references
