// The whole library in one answer for the library screens: documents with editions, files and validations,
// the category tree, relations, history, citations, and what the signed-in user may do.

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "commands/documents/documents.hpp"
#include "commands/ite/ite.hpp"
#include "commands/local_users/store.hpp"
#include "commands/references/library.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/messages.hpp"
#include "guards/guards.hpp"
#include "domain/text.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
using database::Connection;
using nlohmann::json;

// The display name of the remote author of a row, "Provenance inconnue" when none is known or its stored record
// does not read (which fails no listing of the library).
#define QV_REMOTE_AUTHOR(KIND, ID)                                                                              \
  "COALESCE((SELECT CASE WHEN json_valid(author_json) THEN json_extract(author_json,'$.displayName') END FROM " \
  "reference_remote_entities WHERE kind='" KIND "' AND local_id=" ID "),'Provenance inconnue')"

namespace {

// Converts one cell by the type SQLite stored in it, not by the column's declared type. NULL and
// blobs both become null. Flags stay numbers, which is why is_published_copy compares archived
// with 0 and not with false.
json column_value(sqlite3_stmt* st, int i, std::string_view name) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(st, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, i);
    case SQLITE_TEXT: {
      // The length comes from SQLite's byte count, so a text holding a NUL character is kept
      // whole.
      std::string text(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      // The name of the result column decides: a text under a name ending in _json becomes a
      // nested value, so aliases_json holding ["A"] arrives as an array. Text that does not parse
      // becomes null instead of throwing, so one bad cell does not fail the whole query.
      if (name.ends_with("_json")) return json::parse(text, nullptr, false).is_discarded() ? json(nullptr) : json::parse(text);
      // Invalid UTF-8 is replaced when the answer is written.
      return text;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// Runs a statement with no parameter or exactly one and returns each row as an object keyed by
// result column name. When two columns share a name the later one wins, so an alias added after
// d.* or e.* must not reuse a table column's name unless it is meant to replace it.
Result<std::vector<json>> query_json_rows(Connection& conn, std::string_view sql, std::optional<std::string_view> value) {
  auto st = TRY(conn.prepare(sql));
  const int wanted = value ? 1 : 0;
  // SQLite reads an unbound parameter as NULL, so a mismatch would run and quietly match the wrong
  // rows. It is refused before the first step instead.
  if (st.parameter_count() != wanted) return fail(AppError::storage(kStorageFailureMessage));
  if (value) TRY(st.bind(*value));
  std::vector<json> rows;
  // The handle is borrowed from st and must not be used after st is gone.
  sqlite3_stmt* h = st.handle();
  while (TRY(st.step())) {
    json row = json::object();
    for (int i = 0; i < sqlite3_column_count(h); ++i) {
      const std::string name = sqlite3_column_name(h, i);
      row[name] = column_value(h, i, name);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Brings local, draft and official ids to one form so that they can be compared. With the kind
// "document", the ids "7", "draft-document-7" and "official-document-7" all give "document-7".
// Only one prefix is removed, and the kind is used only when there is none.
std::string remote_entity_id(std::string_view kind, std::string_view local_id) {
  if (local_id.size() >= 9 && local_id.starts_with("official-")) return std::string(local_id.substr(9));
  if (local_id.size() >= 6 && local_id.starts_with("draft-")) return std::string(local_id.substr(6));
  return std::string(kind) + "-" + std::string(local_id);
}

namespace {

// The text without any Unicode White_Space character, wherever it stands; invalid bytes are kept.
std::string remove_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const auto d = text::decode_utf8_at(s, pos);
    // An undecodable byte counts as one byte long, so the loop moves on whatever the input.
    const std::size_t length = d ? d->length : 1;
    if (!d || !text::is_white_space(d->code)) out.append(s.substr(pos, length));
    pos += length;
  }
  return out;
}

}  // namespace

// Compares the whole folded number, not a part of it: "MT 2438" folds to "mt2438" and matches,
// while "MT 2438-1" folds to "mt2438-1" and does not. restrict_snapshot_to_ns1 decides with this
// which documents remain.
bool is_ns1_source_number(std::string_view number) {
  // A number typed with a no-break space between its parts is the source all the same.
  const std::string folded = text::lower_ascii(remove_white_space(number));
  return folded == "mt2438" || folded == "mt02438" || folded == "ig33302";
}

// In central mode the role and the right decide and the local permission table is not read.
// Otherwise the user needs the edit right and a row in that table, whatever the role. A missing
// right answers false; an error comes back only when the query itself fails.
Result<bool> can_validate_references(Connection& conn, const SessionUser& session, ProcessState& process) {
  if (guards::central_mode(process))
    return session.role == Role::Admin && guards::require_right("references.validate", process).has_value();
  if (!guards::require_right("references.edit", process)) return false;
  return TRY(conn.query_row<std::int64_t>(
             "SELECT EXISTS(SELECT 1 FROM reference_validation_permissions WHERE user_id=?1)", session.id)) != 0;
}

namespace {

// A missing, null or non-text member reads as an empty string. Where that difference matters,
// callers must also test the member itself, as name_local_author does.
std::string text_of(const json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a copy, with null for a missing member, so two rows that both lack a member compare
// equal on it. Code that keeps a pointer into the result must first hold the copy in a local
// variable.
json member(const json& row, const char* key) {
  auto it = row.find(key);
  return it == row.end() ? json(nullptr) : *it;
}

// The row's author under `key`: the local account its `id_key` names, else the name the row already holds
// (the catalogue's author or "Provenance inconnue").
void name_local_author(json& row, const char* id_key, const char* key, const std::map<std::string, std::string>& names) {
  const auto it = names.find(text_of(row, id_key));
  // The string test matters because text_of turns a null id into an empty string; only an id
  // really present in the row may pick an account name.
  if (it != names.end() && member(row, id_key).is_string()) row[key] = it->second;
}

// The rows whose project (by `project_of`, none for a row without one) this workstation may reach, in order; a
// row `project_of` does not find (none at all) is left out, as a join leaves it out.
template <class ProjectOf>
Result<std::vector<json>> accessible_rows(Connection& conn, std::vector<json> rows, ProjectOf project_of) {
  std::vector<json> kept;
  for (auto& row : rows) {
    // Two levels of optional give three cases: an empty outer value drops the row, an empty inner
    // value keeps it without any project check, and a project id is submitted to the guard. Rows
    // are passed as mutable, so project_of may also add members to them.
    const std::optional<std::optional<std::string>> project = project_of(row);
    if (!project) continue;
    if (*project && !TRY(guards::is_project_accessible(conn, **project))) continue;
    kept.push_back(std::move(row));
  }
  return kept;
}

// The ids a column of the rows names, for one look-up of them all.
std::vector<std::string> ids_named(const std::vector<json>& rows, const char* column) {
  std::vector<std::string> ids;
  // One entry per row, so repeated ids stay repeated and a row without a text id gives an empty
  // string.
  for (const auto& row : rows) ids.push_back(text_of(row, column));
  return ids;
}

// A set of normalised ids, so the order of the categories does not count, nor does a local id
// against its official form. A missing list gives an empty set.
std::set<std::string> category_ids(const json& document) {
  std::set<std::string> out;
  for (const auto& c : member(document, "categories"))
    if (c.is_object()) out.insert(remote_entity_id("category", text_of(c, "id")));
  return out;
}

std::set<std::string> file_identities(const json& edition) {
  std::set<std::string> out;
  // A file is identified by its normalised id, hash, page count and kind together, so a replaced
  // PDF under the same id counts as another file. The page count goes through dump() so that null
  // and a number both give text. The available flag is left out: a PDF absent from this disk does
  // not make the edition differ.
  for (const auto& f : member(edition, "files"))
    out.insert(remote_entity_id("file", text_of(f, "id")) + ":" + text_of(f, "sha256") + ":" + member(f, "pages").dump() +
               ":" + text_of(f, "kind"));
  return out;
}

// Tells whether the local edition e holds anything its official counterpart lacks or states
// otherwise. Label, metadata, revision and files must agree exactly, but validations are checked
// one way: extra ones on the official side do not count. An edition without an official
// counterpart differs.
bool edition_differs(const json& local_doc, const json& e, const json& official) {
  const std::string key = remote_entity_id("edition", text_of(e, "id"));
  // f points into this copy, so it has to live until the end of the function.
  const json theirs = member(official, "editions");
  const json* f = nullptr;
  for (const auto& candidate : theirs)
    if (remote_entity_id("edition", text_of(candidate, "id")) == key) {
      f = &candidate;
      break;
    }
  if (!f) return true;
  // metadata_json was already parsed by column_value, so it is compared by value: spacing and key
  // order in the stored text make no difference.
  for (const char* k : {"label", "metadata_json", "revision"})
    if (member(e, k) != member(*f, k)) return true;
  if (file_identities(e) != file_identities(*f)) return true;
  const json their = member(*f, "validations");
  for (const auto& v : member(e, "validations")) {
    // A validation counts only for the revisions it was given on. One recorded at edition revision
    // 2 is skipped once the edition is at revision 3, and so it cannot make the edition differ.
    if (member(v, "edition_revision") != member(e, "revision") ||
        member(v, "document_revision") != member(local_doc, "revision"))
      continue;  // not current
    if (!their.is_array()) return true;
    const std::string vid = remote_entity_id("validation", text_of(v, "id"));
    bool found = false;
    // The same id is not enough: both revisions, the decision and the scope must match too, so a
    // decision changed under the same id is seen as a difference.
    for (const auto& w : their)
      if (remote_entity_id("validation", text_of(w, "id")) == vid &&
          member(w, "edition_revision") == member(v, "edition_revision") &&
          member(w, "document_revision") == member(v, "document_revision") &&
          member(w, "decision") == member(v, "decision") && member(w, "scope") == member(v, "scope"))
        found = true;
    if (!found) return true;
  }
  return false;
}

// True when the official document already says everything the local one does. Only local editions
// are walked, so an edition that exists on the official side alone does not turn the result to
// false.
bool is_published_copy(const json& local, const json& official) {
  for (const char* k : {"number", "title", "aliases_json", "revision"})
    if (member(local, k) != member(official, k)) return false;
  // The value must be the number 0; a missing member reads as null and fails the test.
  if (member(local, "archived") != json(0)) return false;
  if (category_ids(local) != category_ids(official)) return false;
  for (const auto& e : member(local, "editions"))
    if (edition_differs(local, e, official)) return false;
  return true;
}

}  // namespace

// Looks up each document and each edition separately: three queries per document and two per
// edition, so ten documents of two editions each take 70 besides the names. Its members mirror
// those of add_document_details, so a member changed in one has to change in the other.
Status add_document_details_per_document(Connection& conn, const fs::path& objects, std::vector<json>& documents) {
  const auto names = TRY(local_users::display_names(conn));
  for (auto& d : documents) {
    const std::string id = text_of(d, "id");
    d["withdrawn"] = TRY(conn.query_row<std::int64_t>(
                         "SELECT EXISTS(SELECT 1 FROM reference_remote_withdrawals WHERE document_id=?1)", id)) != 0;
    // Ordering by length before text puts label "2" ahead of "10", which plain text order would
    // reverse.
    auto editions = TRY(query_json_rows(conn,
        "SELECT e.*," QV_REMOTE_AUTHOR("edition", "e.id") " AS updated_author FROM reference_editions e "
        "WHERE document_id=?1 ORDER BY length(label),label,created_at", id));
    for (auto& e : editions) {
      name_local_author(e, "updated_by", "updated_author", names);
      const std::string eid = text_of(e, "id");
      auto files = TRY(query_json_rows(conn,
          "SELECT f.* FROM reference_files f JOIN reference_edition_files ef ON ef.file_id=f.id WHERE "
          "ef.edition_id=?1 ORDER BY f.created_at", eid));
      for (auto& f : files) {
        std::error_code ec;
        // symlink_status does not follow links, so a symbolic link at that path counts as
        // unavailable. With the error code passed in, a missing or unreadable path gives false
        // instead of an exception.
        f["available"] = fs::is_regular_file(fs::symlink_status(objects / (text_of(f, "sha256") + ".pdf"), ec));
      }
      // Must be worked out before the files are moved into the edition on the next line, since the
      // list cannot be relied on afterwards.
      e["adminImported"] = !files.empty() && !member(e, "created_by").is_null();
      e["files"] = std::move(files);
      // Newest first; rowid settles the order of validations that share a created_at.
      auto validations = TRY(query_json_rows(conn,
          "SELECT v.*," QV_REMOTE_AUTHOR("validation", "v.id") " AS actor FROM "
          "reference_validations v WHERE edition_id=?1 ORDER BY v.created_at DESC,v.rowid DESC", eid));
      for (auto& v : validations) name_local_author(v, "actor_id", "actor", names);
      e["validations"] = std::move(validations);
    }
    d["editions"] = std::move(editions);
    d["categories"] = TRY(query_json_rows(conn,
        "SELECT c.* FROM reference_categories c JOIN reference_classification x ON x.category_id=c.id WHERE "
        "x.document_id=?1", id));
  }

  return {};
}

namespace {

// Rows of one query grouped by the text of their `key` member, which is removed; order kept within a group.
Result<std::map<std::string, std::vector<json>>> grouped_rows(Connection& conn, std::string_view sql, const char* key,
                                                              bool keep_key) {
  auto rows = TRY(query_json_rows(conn, sql, std::nullopt));
  std::map<std::string, std::vector<json>> groups;
  for (auto& row : rows) {
    // The key is copied before the member is erased. A row whose key is missing or not text falls
    // into the group of the empty string.
    std::string k = text_of(row, key);
    if (!keep_key) row.erase(key);
    groups[std::move(k)].push_back(std::move(row));
  }
  return groups;
}

}  // namespace

// The same members as one query per document and per edition would give, read with five queries in all: the
// Store lock is held for the whole build, so its length is what every other command waits for.
Status add_document_details(Connection& conn, const fs::path& objects, std::vector<json>& documents) {
  const auto names = TRY(local_users::display_names(conn));
  std::set<std::string> withdrawn;
  for (auto& id : TRY(conn.query_all<std::string>("SELECT document_id FROM reference_remote_withdrawals")))
    withdrawn.insert(std::move(id));
  // document_id leads the order only to keep a document's rows together; within one document the
  // order is the one add_document_details_per_document uses.
  auto editions = TRY(grouped_rows(conn,
      "SELECT e.*," QV_REMOTE_AUTHOR("edition", "e.id") " AS updated_author FROM reference_editions e "
      "ORDER BY e.document_id,length(label),label,created_at", "document_id", true));
  // The join gives one row per link, so a file attached to two editions appears in both groups.
  // The edition id travels under the alias _edition_id and is erased by the grouping, which leaves
  // just the file's own columns.
  auto files = TRY(grouped_rows(conn,
      "SELECT f.*,ef.edition_id AS _edition_id FROM reference_files f JOIN reference_edition_files ef ON "
      "ef.file_id=f.id ORDER BY f.created_at", "_edition_id", false));
  auto validations = TRY(grouped_rows(conn,
      "SELECT v.*," QV_REMOTE_AUTHOR("validation", "v.id") " AS actor FROM reference_validations v "
      "ORDER BY v.created_at DESC,v.rowid DESC", "edition_id", true));
  // Names are set while the rows are still in their groups, before take moves them out.
  for (auto& [edition, rows] : editions)
    for (auto& e : rows) name_local_author(e, "updated_by", "updated_author", names);
  for (auto& [edition, rows] : validations)
    for (auto& v : rows) name_local_author(v, "actor_id", "actor", names);
  auto categories = TRY(grouped_rows(conn,
      "SELECT c.*,x.document_id AS _document_id FROM reference_categories c JOIN reference_classification x ON "
      "x.category_id=c.id", "_document_id", false));
  // Moves a group out of its map, so each key may be taken only once. A key without rows gives an
  // empty array, not null, so the answer has the same shape for a document without editions.
  auto take = [](std::map<std::string, std::vector<json>>& groups, const std::string& key) {
    auto it = groups.find(key);
    return it == groups.end() ? json::array() : json(std::move(it->second));
  };
  for (auto& d : documents) {
    const std::string id = text_of(d, "id");
    d["withdrawn"] = withdrawn.contains(id);
    json list = take(editions, id);
    for (auto& e : list) {
      const std::string eid = text_of(e, "id");
      json its_files = take(files, eid);
      for (auto& f : its_files) {
        std::error_code ec;
        f["available"] = fs::is_regular_file(fs::symlink_status(objects / (text_of(f, "sha256") + ".pdf"), ec));
      }
      e["adminImported"] = !its_files.empty() && !member(e, "created_by").is_null();
      e["files"] = std::move(its_files);
      e["validations"] = take(validations, eid);
    }
    d["editions"] = std::move(list);
    d["categories"] = take(categories, id);
  }
  return {};
}

// Builds the answer in a fixed order: documents, then their details, then the publication state
// that compares those details, and only then the filter by role. The usages and sheets that follow
// are limited to the projects this workstation may reach. Any failing query fails the whole
// snapshot.
Result<json> reference_library_snapshot(Connection& conn, const fs::path& objects, const SessionUser& session,
                                        ProcessState& process) {
  const auto accounts = TRY(local_users::account_names(conn));
  std::map<std::string, std::string> names;
  for (const auto& account : accounts) names.emplace(account.id, account.display_name);
  // The origin rests on created_by alone: null means official, any value means local. Purged
  // documents and those with a deleteDocument entry in the history are left out from the start, so
  // they cannot serve as an official counterpart either.
  auto documents = TRY(query_json_rows(conn,
      "SELECT d.*," QV_REMOTE_AUTHOR("document", "d.id") " AS updated_author, CASE WHEN d.created_by IS NULL THEN "
      "'official' ELSE 'local' END AS origin FROM reference_documents d WHERE NOT EXISTS(SELECT 1 FROM "
      "reference_remote_purges p WHERE p.document_id=d.id) AND NOT EXISTS(SELECT 1 FROM reference_history h WHERE "
      "h.document_id=d.id AND h.operation='deleteDocument') ORDER BY d.number", std::nullopt));
  for (auto& d : documents) name_local_author(d, "updated_by", "updated_author", names);
  // Has to run before the comparison below, which reads the editions, files, validations and
  // categories added here.
  TRY(add_document_details(conn, objects, documents));

  // Holds pointers to elements of documents, so nothing may be added to, removed from or reordered
  // in that vector until the loop below is done.
  std::map<std::string, const json*> officials;
  for (const auto& d : documents)
    if (text_of(d, "origin") == "official") officials.emplace(text_of(d, "id"), &d);
  for (auto& d : documents) {
    if (text_of(d, "origin") == "official") {
      d["publicationState"] = "official";
      continue;
    }
    // A local "draft-document-7" and a local "7" both look for "official-document-7". With none
    // found the document is a draft; otherwise it is published or modified according to
    // is_published_copy.
    const std::string key = "official-" + remote_entity_id("document", text_of(d, "id"));
    auto found = officials.find(key);
    if (found == officials.end()) {
      d["publicationState"] = "draft";
      continue;
    }
    d["officialId"] = key;
    d["publicationState"] = is_published_copy(d, *found->second) ? "published" : "modified";
  }

  const auto installed = TRY(conn.query_row<std::int64_t>("SELECT installed_version FROM reference_remote_state WHERE id=1"));
  if (session.role != Role::Admin) {
    // Anyone but an administrator loses withdrawn documents, and local ones as well once a library
    // version is installed; while installed_version is 0, local documents stay visible. This must
    // come after the states are set, because erasing shifts the elements that officials points to.
    std::erase_if(documents, [&](const json& d) {
      return member(d, "withdrawn") == json(true) || (installed != 0 && text_of(d, "origin") != "official");
    });
  }

  json out = json::object();
  out["documents"] = std::move(documents);
  out["categories"] = TRY(query_json_rows(conn, "SELECT * FROM reference_categories ORDER BY name", std::nullopt));
  // A relation goes as soon as either of its two ends was deleted.
  out["relations"] = TRY(query_json_rows(conn,
      "SELECT * FROM reference_relations r WHERE NOT EXISTS(SELECT 1 FROM reference_history h WHERE "
      "h.operation='deleteDocument' AND h.document_id IN(r.source_id,r.target_id)) ORDER BY created_at", std::nullopt));
  // Only the rows of a local account, with its name.
  json history = json::array();
  for (auto& h : TRY(query_json_rows(conn,
           "SELECT h.* FROM reference_history h WHERE h.operation NOT IN('usage','removeUsage') ORDER BY "
           "h.created_at DESC,h.rowid DESC", std::nullopt))) {
    const auto name = names.find(text_of(h, "actor_id"));
    // A row is skipped when its actor is not a known account; the string test again keeps a null
    // id from being looked up as an empty one.
    if (name == names.end() || !member(h, "actor_id").is_string()) continue;
    h["actor"] = name->second;
    history.push_back(std::move(h));
  }
  out["history"] = std::move(history);
  // The citing sheets, versions and published documents are the ITE and documents families': each usage table
  // is read in its own order, then given its row's title and project from their store functions.
  using Project = std::optional<std::string>;
  const auto sheets = TRY(ite::sheets_by_title(conn));
  std::map<std::string, std::pair<std::string, Project>, std::less<>> sheet_by_id;
  for (const auto& [id, title, project] : sheets) sheet_by_id.emplace(id, std::pair{title, project});
  // A usage whose sheet is not found is dropped, one whose sheet has no project is kept, and the
  // others depend on access to the project. The sheet title is written into the row during the
  // same look-up.
  out["usages"] = TRY(accessible_rows(
      conn, TRY(query_json_rows(conn, "SELECT * FROM reference_usages", std::nullopt)),
      [&](json& row) -> std::optional<Project> {
        const auto found = sheet_by_id.find(text_of(row, "sheet_id"));
        if (found == sheet_by_id.end()) return std::nullopt;
        row["sheet_title"] = found->second.first;
        return found->second.second;
      }));
  out["ruleUsages"] = TRY(query_json_rows(conn, "SELECT * FROM reference_rule_usages", std::nullopt));
  // A row's project by the id its column names, from the map read for all of them.
  const auto project_by = [](const auto& projects, const char* column) {
    // The map is captured by reference, so the returned function must not outlive it. Wrapping the
    // value in Project lets one function serve both maps: version_project may hold an empty
    // project, whereas artifact_project holds plain strings, so each published usage found there
    // goes through the access check.
    return [&projects, column](const json& row) -> std::optional<Project> {
      const auto found = projects.find(text_of(row, column));
      if (found == projects.end()) return std::nullopt;
      return Project(found->second);
    };
  };
  auto version_rows = TRY(query_json_rows(conn, "SELECT * FROM reference_version_usages", std::nullopt));
  std::map<std::string, Project, std::less<>> version_project;
  // The ids are gathered here, before version_rows is moved into accessible_rows below. The
  // published usages follow the same order.
  for (auto& [id, project] : TRY(ite::version_projects(conn, ids_named(version_rows, "version_id"))))
    version_project.emplace(std::move(id), std::move(project));
  out["versionUsages"] = TRY(accessible_rows(conn, std::move(version_rows), project_by(version_project, "version_id")));
  auto published_rows = TRY(query_json_rows(conn, "SELECT * FROM reference_published_usages", std::nullopt));
  std::map<std::string, std::string, std::less<>> artifact_project;
  for (auto& [id, project] : TRY(documents::artifact_projects(conn, ids_named(published_rows, "artifact_id"))))
    artifact_project.emplace(std::move(id), std::move(project));
  out["publishedUsages"] =
      TRY(accessible_rows(conn, std::move(published_rows), project_by(artifact_project, "artifact_id")));
  std::vector<json> sheet_list;
  for (const auto& [id, title, project] : sheets) {
    // A sheet without a project is listed for everyone who gets the snapshot.
    if (project && !TRY(guards::is_project_accessible(conn, *project))) continue;
    sheet_list.push_back(json{{"id", id}, {"title", title}});
  }
  out["sheets"] = std::move(sheet_list);
  const bool admin = session.role == Role::Admin;
  // Managing and publishing need the administrator role as well as the right, whereas canValidate
  // can be true for another role outside central mode.
  out["canManage"] = admin && guards::require_right("references.edit", process).has_value();
  out["canPublish"] = admin && guards::require_right("references.publish", process).has_value();
  out["canValidate"] = TRY(can_validate_references(conn, session, process));
  out["validators"] = TRY(query_json_rows(conn, "SELECT user_id FROM reference_validation_permissions", std::nullopt));
  json users = json::array();
  // Only the id and the two name parts are copied; nothing else from the account goes into the
  // answer.
  for (const auto& account : accounts)
    users.push_back({{"first_name", account.first_name}, {"id", account.id}, {"last_name", account.last_name}});
  out["users"] = std::move(users);
  return out;
}

// Cuts a finished snapshot down to the documents is_ns1_source_number accepts. The emptied lists
// stay as empty arrays and the three permissions as false, so the screens find the same members as
// in a full answer. Members not named here pass through unchanged.
json restrict_snapshot_to_ns1(json snapshot) {
  json kept = json::array();
  for (auto& d : snapshot["documents"])
    if (is_ns1_source_number(text_of(d, "number"))) kept.push_back(std::move(d));
  snapshot["documents"] = std::move(kept);
  for (const char* k : {"relations", "history", "usages", "publishedUsages", "ruleUsages", "versionUsages"})
    snapshot[k] = json::array();
  for (const char* k : {"canManage", "canPublish", "canValidate"}) snapshot[k] = false;
  return snapshot;
}

// The full snapshot is built first, then returned whole or restricted. The connection belongs to
// scope, which has to stay alive until the reading is done.
Result<json> reference_library(AppState& state, App& app) {
  auto scope = TRY(guards::enter(state));
  const SessionUser session = scope.user();
  auto objects = TRY(reference_objects_dir(app));
  auto* conn = &scope.conn();
  auto snapshot = TRY(reference_library_snapshot(*conn, objects, session, state.process));
  // Library rights, when the session carries them, win over the role: an administrator whose
  // references right is false gets the restricted view. The role counts only when the session has
  // none.
  const bool references = session.library_rights ? session.library_rights->references : session.role == Role::Admin;
  if (references) return snapshot;
  // Without the references right the user still needs the "ns1" library; a refusal here returns
  // the error and the snapshot already built is discarded.
  TRY(scope.require_library("ns1"));
  return restrict_snapshot_to_ns1(std::move(snapshot));
}

}  // namespace qv::commands::references
