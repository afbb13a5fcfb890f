// The NS1 rows the library's catalogue carries: the official versions it installs, the local publications it
// merges in, the version in force and the editions the links keep (commands/references/ns1_services.hpp).

#include <algorithm>
#include <tuple>
#include <vector>

#include "commands/ns1/ns1.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote_catalog.hpp"
#include "commands/references/remote_publication.hpp"
#include "commands/references/remote_store.hpp"

namespace qv::commands::ns1 {
namespace rp = reference_protocol;
using database::Connection;

// Carries the nomenclature both ways between the local tables and a library catalogue. Collecting
// adds the locally published versions to a catalogue under remote ids; installing writes a
// catalogue's versions under official ids and then moves the active version. Installing also runs
// the collection on a copy, to decide whether a local version in force may be replaced. Nothing
// here opens a transaction, so the caller's must undo the rows already written when a later step
// fails.
Result<std::optional<std::string>> active_catalogue_version(Connection& conn) {
  // Empty when the catalogue row holds NULL, that is, when no version is in force.
  return TRY(conn.query_row<std::optional<std::string>>("SELECT active_version FROM ns1_catalogs WHERE id='ns1'"));
}

Result<bool> edition_linked(Connection& conn, std::string_view edition_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM ns1_source_links WHERE edition_id=?1)", edition_id));
}

// Works on a copy of the catalogue's NS1 part and assigns it back at the end, so a failure on the
// way leaves `catalog` untouched.
Status collect_local_publications(Connection& conn, rp::Catalog& catalog) {
  rp::Ns1Library library = catalog.ns1.value_or(rp::Ns1Library{});
  using VersionRow = std::tuple<std::string, std::string, std::string, std::string, std::string, std::int64_t,
                                std::int64_t, std::string, std::string, std::string, std::string>;
  // Installed official versions have a NULL `created_by`, which keeps them out of this query;
  // drafts are left out by status.
  const auto versions = TRY((conn.query_all<std::string, std::string, std::string, std::string, std::string,
                                            std::int64_t, std::int64_t, std::string, std::string, std::string,
                                            std::string>(
      "SELECT id,edition_id,file_id,source_sha,source_snapshot,extraction_revision,revision,payload,policy,created_by,"
      "created_at FROM ns1_versions WHERE status='published' AND created_by IS NOT NULL ORDER BY id")));
  for (const VersionRow& row : versions) {
    const auto& [id, edition, file, sha, snapshot, extraction, revision, payload, policy, created_by, created_at] = row;
    rp::Ns1Version v;
    const auto rows = TRY((conn.query_all<std::string, std::optional<std::string>, std::string, std::string,
                                          std::string, std::string, std::string, std::string, std::string,
                                          std::string>(
        "SELECT id,material_id,source_key,designation,ns1,marker,code,family,search_text,payload FROM ns1_rows WHERE "
        "version_id=?1 ORDER BY id",
        id)));
    for (const auto& [rid, material, key, designation, ns1, marker, code, family, search, row_payload] : rows) {
      rp::Ns1Row r;
      // Ids are turned into their remote form here and below, so that a version built from the
      // tables can be compared with the catalogue's own entries.
      r.id = references::remote_entity_id("ns1-row", rid);
      if (material) r.material_id = references::remote_entity_id("ns1-material", *material);
      r.source_key = key;
      r.designation = designation;
      r.ns1 = ns1;
      r.marker = marker;
      r.code = code;
      r.family = family;
      r.search_text = search;
      r.payload = TRY(references::parse_stored(row_payload));
      v.rows.push_back(std::move(r));
    }
    v.id = references::remote_entity_id("ns1-version", id);
    v.edition_id = references::remote_entity_id("edition", edition);
    v.file_id = references::remote_entity_id("file", file);
    v.source_sha = sha;
    v.source_snapshot = TRY(references::parse_stored(snapshot));
    v.extraction_revision = extraction;
    v.revision = revision;
    v.payload = TRY(references::parse_stored(payload));
    v.policy = TRY(references::parse_stored(policy));
    v.author = rp::Author{"editor-" + created_by, TRY(references::editor_display_name(conn, created_by))};
    v.created_at = created_at;
    // A version the catalogue already has is accepted only if equal in full, and is not added
    // twice. One differing field, such as a row's designation, fails the whole collection.
    const auto same = std::ranges::find(library.versions, v.id, &rp::Ns1Version::id);
    if (same != library.versions.end()) {
      if (!(*same == v)) return fail(invalid("Version NS1 publiée modifiée"));
    } else {
      library.versions.push_back(std::move(v));
    }
  }
  const auto active = TRY(active_catalogue_version(conn));
  // The local choice wins over the catalogue's; with none in force, the catalogue's own value
  // stays.
  if (active) library.active_version = references::remote_entity_id("ns1-version", *active);
  // Without versions the catalogue is left as it came, with no empty NS1 part and no raised schema
  // version.
  if (library.versions.empty()) return {};
  catalog.ns1 = std::move(library);
  // Raises the schema version to at least 3 and never lowers it: 2 becomes 3, 4 stays 4.
  catalog.schema_version = std::max<std::uint32_t>(catalog.schema_version, 3);
  return {};
}

// A catalogue without an NS1 part changes nothing, the active version included.
Status install_official_versions(Connection& conn, const rp::Catalog& catalog) {
  if (!catalog.ns1) return {};
  const auto active = TRY(active_catalogue_version(conn));
  // A local publication in force is replaced only by a catalogue that already carries every local publication
  // as it stands; otherwise the installation refuses rather than switch the nomenclature behind the users' back.
  if (active && !active->starts_with("official-")) {
    // The merge must change nothing. With local version L in force, a catalogue holding only A
    // becomes A plus L with L active, so it is refused; one that holds an identical L and names it
    // active passes.
    rp::Catalog merged = catalog;
    TRY(collect_local_publications(conn, merged));
    if (!merged.ns1 || !(merged.ns1->active_version == catalog.ns1->active_version &&
                         merged.ns1->versions == catalog.ns1->versions))
      return fail(invalid(references::kLocalNs1ActiveMessage));
  }
  for (const auto& v : catalog.ns1->versions) {
    // Runs before the skip below, so versions already installed go through it too.
    TRY(references::record_remote_entity(conn, "ns1-version", v.id, v.author));
    const std::string local_id = references::official(v.id);
    // An installed version is skipped whole, its rows neither compared nor rewritten, which lets
    // the same catalogue be installed again.
    if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM ns1_versions WHERE id=?1)", local_id))) continue;
    const std::string snapshot = TRY(references::compact(v.source_snapshot));
    const std::string payload = TRY(references::compact(v.payload));
    const std::string policy = TRY(references::compact(v.policy));
    // Inserted as a draft and published only once its rows are in. The NULL `created_by` marks it
    // as not local for the collection query.
    TRY(conn.execute(
        "INSERT INTO ns1_versions(id,catalog_id,edition_id,file_id,source_sha,source_snapshot,extraction_revision,"
        "status,revision,payload,policy,created_by,created_at) VALUES(?1,'ns1',?2,?3,?4,?5,?6,'draft',?7,?8,?9,NULL,?10)",
        local_id, references::official(v.edition_id), references::official(v.file_id), v.source_sha, snapshot,
        v.extraction_revision, v.revision, payload, policy, v.created_at));
    for (const auto& row : v.rows) {
      // Several versions may share a material, so an existing one is kept; it is inserted before
      // the row that names it.
      if (row.material_id)
        TRY(conn.execute("INSERT OR IGNORE INTO ns1_materials(id,catalog_id) VALUES(?1,'ns1')",
                         references::official(*row.material_id)));
      const std::string row_payload = TRY(references::compact(row.payload));
      TRY(conn.execute(
          "INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,search_text,"
          "payload) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
          references::official(row.id), local_id, references::official_or_null(row.material_id), row.source_key,
          row.designation, row.ns1, row.marker, row.code, row.family, row.search_text, row_payload));
    }
    TRY(conn.execute("UPDATE ns1_versions SET status='published' WHERE id=?1", local_id));
  }
  // Done last, when the new versions are in place, and even if all were skipped: going back to an
  // older installed version changes only this value.
  TRY(conn.execute("UPDATE ns1_catalogs SET active_version=?1 WHERE id='ns1'",
                   references::official_or_null(catalog.ns1->active_version)));
  return {};
}

}  // namespace qv::commands::ns1
