// The geo commands' database work and bodies.

#include <cstdio>
#include <memory>

#include "commands/geo/document_services.hpp"
#include "commands/geo/geo.hpp"
#include "commands/projects/store.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "platform/files.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "protocol/project_document.hpp"

namespace qv::commands::geo {
namespace {

using database::Connection;

// At most kMaxSourceBytes + 1 bytes, so that an oversized file is known without reading it all. Opened
// through a link, without blocking, and refused unless it is a regular file: a FIFO would hold the store for
// ever. A file that cannot be opened (missing, not a file, no permission) is inaccessible; one opened whose
// read fails is unreadable.
Result<std::vector<std::uint8_t>> read_source_file(const std::string& path) {
  auto bytes = platform::read_chosen_file(path, kMaxSourceBytes);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == platform::ChosenFileError::Unreadable) return fail(AppError::validation(kReadFailedMessage));
  return fail(AppError::validation(kUnreachableFileMessage));
}

}  // namespace

// The access guard runs before the lookup, so a caller it refuses does not learn whether the
// project exists.
Status require_project(Connection& conn, std::string_view project_id, const Clock& clock) {
  TRY(guards::require_project_access(conn, project_id, clock));
  if (!TRY(projects::project_exists(conn, project_id))) {
    return fail(AppError::validation(kNoProjectMessage));
  }
  return {};
}

// Answers the id of a file with the same content and kind if the project has one, so importing a
// file twice gives the same id and keeps the name stored first. The kind counts too: the same
// bytes as jpg and as jpeg make two rows.
Result<std::string> store_geo_source(Connection& conn, std::string_view project_id, std::string_view name,
                                     std::string_view sha256, std::string_view kind,
                                     std::span<const std::uint8_t> bytes) {
  auto found = TRY(conn.query_optional<std::string>(
      "SELECT id FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 ORDER BY id LIMIT 1", project_id,
      sha256, kind));
  if (found) return std::move(*found);
  std::string id = new_id();
  TRY(conn.execute("INSERT INTO geo_sources VALUES(?1,?2,?3,?4,?5,?6)", id, project_id, name, sha256, kind,
                   database::as_blob(bytes)));
  return id;
}

// Checks twice before giving out the bytes: the stored hash against the one the caller expects, if
// given, then the bytes themselves against the stored hash. Without expected_sha only the second
// check is made.
Result<std::vector<std::uint8_t>> read_verified_geo_source(Connection& conn, std::string_view project_id,
                                                           std::string_view id,
                                                           const std::optional<std::string>& expected_sha,
                                                           const Clock& clock) {
  TRY(guards::require_project_access(conn, project_id, clock));
  auto row = conn.query_row<database::Blob, std::string>(
      "SELECT bytes,sha256 FROM geo_sources WHERE id=?1 AND project_id=?2", id, project_id);
  if (!row) return fail(AppError::validation(kNoSourceMessage));
  auto& [bytes, sha] = *row;
  if (expected_sha && *expected_sha != sha) return fail(AppError::validation(kSourceIntegrityMessage));
  if (sha256_hex(bytes) != sha) return fail(AppError::validation(kSourceIntegrityMessage));
  return std::move(bytes);
}

// Goes from cheap checks to costly ones: extension, then size, then content, then the hash and the
// store. Editable write access to the project is asked for before the path is looked at.
Result<GeoSourceSummary> geo_import(AppState& state, std::string project_id, std::string path) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  auto kind = import_kind(path);
  if (!kind) return fail(AppError::validation(kBadExtensionMessage));
  const std::vector<std::uint8_t> bytes = TRY(read_source_file(path));
  if (bytes.size() > kMaxSourceBytes) return fail(AppError::validation(kTooLargeMessage));
  if (!content_matches_kind(*kind, bytes)) return fail(AppError::validation(kContentMismatchMessage));
  GeoSourceSummary out;
  out.hash = sha256_hex(bytes);
  out.name = import_source_name(path);
  // May be the id of an older row under another name: the summary then carries the name of this
  // import, not the stored one.
  out.id = TRY(store_geo_source(conn, project_id, out.name, out.hash, *kind, bytes));
  out.kind = std::move(*kind);
  out.size = bytes.size();
  return out;
}

namespace {

struct InputDocumentVersion {
  protocol::ProjectDocument document;
  protocol::DocumentVersion version;
};

// A version of a document of the project's input data (sections "200.").
Result<InputDocumentVersion> load_input_document_version(Connection& conn, std::string_view project_id,
                                                         std::string_view document_id, std::string_view version_id,
                                                         const Clock& clock) {
  auto row = TRY(document_services().document_row(conn, document_id));
  if (!row) return fail(AppError::validation(kNoDocumentMessage));
  auto& [owner, payload] = *row;
  // Access is judged on the project that owns the document, not on the one the caller named; the
  // two are compared only afterwards.
  TRY(guards::require_project_access(conn, owner, clock));
  auto document = json::from_json<protocol::ProjectDocument>(payload);
  if (!document) return fail(AppError::validation(kUnreadableDocumentMessage));
  // The dot is part of the test: section 200.1 is input data, 200 and 2001 are not.
  if (owner != project_id || document->deleted || !document->section.starts_with("200.")) {
    return fail(AppError::validation(kNotInputDocumentMessage));
  }
  for (const auto& version : document->versions) {
    if (version.id == version_id) return InputDocumentVersion{std::move(*document), version};
  }
  return fail(AppError::validation(kNoVersionMessage));
}

}  // namespace

Result<std::string> input_document_version_hash(Connection& conn, std::string_view project_id,
                                                std::string_view document_id, std::string_view version_id,
                                                const Clock& clock) {
  auto input = TRY(load_input_document_version(conn, project_id, document_id, version_id, clock));
  return std::move(input.version.hash);
}

// Makes a document version a plan source from bytes the project already holds in geo_sources; it
// opens no path. The version's recorded hash links the two: it finds the bytes, then the fresh
// hash of those bytes must equal it.
Result<GeoSourceSummary> geo_import_document(AppState& state, std::string project_id, std::string document_id,
                                             std::string version_id) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  auto input = TRY(load_input_document_version(conn, project_id, document_id, version_id, scope.clock()));
  const protocol::DocumentVersion& version = input.version;
  std::string kind = lower_kind(version.kind);
  if (kind != "pdf" && kind != "png" && kind != "jpg" && kind != "jpeg") {
    return fail(AppError::validation(kBadDocumentKindMessage));
  }
  // No row with this hash means that the file of the version has not arrived yet, which is told
  // apart from the content mismatch below.
  auto bytes = TRY(geo_source_bytes(conn, project_id, version.hash));
  if (!bytes) return fail(AppError::validation(kFileNotReceivedMessage));
  if (bytes->size() > kMaxSourceBytes) return fail(AppError::validation(kTooLargeMessage));
  GeoSourceSummary out;
  out.hash = sha256_hex(*bytes);
  if (!content_matches_kind(kind, *bytes) || out.hash != version.hash) {
    return fail(AppError::validation(kDocumentIntegrityMessage));
  }
  out.name = replicable_source_name(version.name);
  // The hash has just been found equal to the version's, so a row of the same kind is reused; a
  // new one appears only where the bytes were held under another kind.
  out.id = TRY(store_geo_source(conn, project_id, out.name, out.hash, kind, *bytes));
  out.kind = std::move(kind);
  out.size = bytes->size();
  out.document = GeoSourceDocument{.date = version.date,
                                   .id = document_id,
                                   .indice = version.indice,
                                   .poste = input.document.group,
                                   .section = input.document.section,
                                   .title = input.document.title,
                                   .version_id = version.id};
  return out;
}

// The scope is entered with no project, so the access check rests on read_verified_geo_source.
Result<ByteString> geo_source(AppState& state, std::string project_id, std::string id,
                              std::optional<std::string> expected_sha) {
  auto scope = TRY(guards::enter(state));
  return ByteString::owned(TRY(read_verified_geo_source(scope.conn(), project_id, id, expected_sha, scope.clock())));
}

// Lists the project's plans, the latest updated first, with deleted ones left out and archived
// ones kept. A document that cannot be read is reported beside the items instead of failing the
// list.
Result<nlohmann::json> geo_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  TRY(require_project(conn, project_id, scope.clock()));
  nlohmann::json items = nlohmann::json::array();
  database::UnreadableRows unreadable("geo_plans", project_id);
  // A malformed row must reach the reading below (and be named), not fail inside json_extract.
  TRY(conn.query("SELECT id,document_json FROM geo_plans WHERE project_id=?1 AND CASE WHEN "
                 "json_valid(document_json) THEN COALESCE(json_extract(document_json,'$.deleted'),0) ELSE 0 END<>1 "
                 "ORDER BY updated_at DESC",
                 project_id, [&](database::Row& row) -> Status {
                   auto doc = database::stored_object(database::stored_text(row, 1));
                   if (!doc) {
                     unreadable.add(TRY(row.get<std::string>(0)), kUnreadablePlanMessage);
                     return {};
                   }
                   items.push_back(std::move(*doc));
                   return {};
                 }));
  nlohmann::json out = nlohmann::json::object();
  out["items"] = std::move(items);
  out["unreadable"] = unreadable.to_value();
  return out;
}

// Takes bytes of any kind and does not hash them again: a caller that depends on the content
// checks it, as geo_import_document does.
Result<std::optional<database::Blob>> geo_source_bytes(Connection& conn, std::string_view project_id,
                                                       std::string_view sha256) {
  return TRY(conn.query_optional<database::Blob>(
      "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 LIMIT 1", project_id, sha256));
}

// Markdown is kept in the same table under kind md; with markdown_too false such a row is passed
// over as though it were absent.
Result<std::optional<std::tuple<std::string, database::Blob>>> geo_source_kind_and_bytes(
    Connection& conn, std::string_view project_id, std::string_view sha256, bool markdown_too) {
  if (markdown_too)
    return TRY((conn.query_optional<std::string, database::Blob>(
        "SELECT kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2", project_id, sha256)));
  return TRY((conn.query_optional<std::string, database::Blob>(
      "SELECT kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind<>'md'", project_id, sha256)));
}

Result<std::optional<database::Blob>> geo_source_markdown(Connection& conn, std::string_view project_id,
                                                          std::string_view sha256) {
  return TRY(conn.query_optional<database::Blob>(
      "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind='md'", project_id, sha256));
}

Result<std::optional<std::tuple<std::string, database::Blob>>> geo_source_kind_and_bytes_by_id(
    Connection& conn, std::string_view project_id, std::string_view id) {
  return TRY((conn.query_optional<std::string, database::Blob>(
      "SELECT kind,bytes FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, id)));
}

// Uses query_row where its neighbours use query_optional: a missing file is an error here, not an
// empty answer.
Result<std::tuple<std::string, std::string, std::string, database::Blob>> geo_source_file_by_id(
    Connection& conn, std::string_view project_id, std::string_view id) {
  return TRY((conn.query_row<std::string, std::string, std::string, database::Blob>(
      "SELECT name,sha256,kind,bytes FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, id)));
}

Result<bool> geo_source_exists(Connection& conn, std::string_view project_id, std::string_view id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM geo_sources WHERE project_id=?1 AND id=?2)",
                                  project_id, id));
}

// Unlike store_geo_source, keeps the caller's id and does not look for the same content, so it can
// add a second copy.
Status insert_geo_source_row(Connection& conn, std::string_view id, std::string_view project_id,
                             std::string_view name, std::string_view sha256, std::string_view kind,
                             std::span<const std::uint8_t> bytes) {
  TRY(conn.execute("INSERT INTO geo_sources VALUES(?1,?2,?3,?4,?5,?6)", id, project_id, name, sha256, kind,
                   database::as_blob(bytes)));
  return {};
}

// The chunks go too: left behind, they would still make is_geo_source_referenced answer true and
// would be counted if the file were received again. Whether a plan names the source is not checked
// here.
Status delete_geo_source_file(Connection& conn, std::string_view project_id, std::string_view id) {
  TRY(conn.execute("DELETE FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project_id, id));
  TRY(conn.execute("DELETE FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, id));
  return {};
}

// Shows visit the current plan texts, then those in the history, until it answers false. Null
// texts are skipped.
Status visit_geo_plan_texts(Connection& conn, std::string_view project_id,
                            const std::function<bool(std::string_view)>& visit) {
  bool more = true;
  const auto each = [&](database::Row& row) -> Status {
    // After a stop the remaining rows are passed over with success, since an error here would fail
    // the whole visit.
    if (!more) return {};
    const auto text = TRY(row.get<std::optional<std::string>>(0));
    if (text) more = visit(*text);
    return {};
  };
  TRY(conn.query("SELECT document_json FROM geo_plans WHERE project_id=?1", project_id, each));
  if (more) {
    // History rows are written without a project, so they are reached through their plan; those
    // whose plan row is gone are not visited.
    TRY(conn.query("SELECT h.document_json FROM geo_plan_history h JOIN geo_plans g ON g.id=h.plan_id "
                   "WHERE g.project_id=?1",
                   project_id, each));
  }
  return {};
}

// json_tree walks the document to any depth, and the value has to match whole: a1 does not match
// a10. Archived and deleted plans count too, and text that is not JSON makes the query fail. The
// database's own result is passed on for the caller to interpret.
database::DbResult<bool> geo_plans_hold_value(Connection& conn, std::string_view project_id, std::string_view value) {
  return conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM geo_plans g,json_tree(g.document_json) j WHERE g.project_id=?1 AND j.value=?2)",
      project_id, value);
}

namespace {

// Referenced under its current hash by a plan that is neither archived nor deleted (JSON true reads as 1).
constexpr const char* kPageSource =
    "g.project_id=?1 AND g.kind IN('pdf','png','jpg','jpeg') AND EXISTS(SELECT 1 FROM geo_plans p,"
    "json_each(p.document_json,'$.sources') s WHERE p.project_id=g.project_id AND "
    "COALESCE(json_extract(p.document_json,'$.archived'),0)<>1 AND "
    "COALESCE(json_extract(p.document_json,'$.deleted'),0)<>1 AND json_extract(s.value,'$.id')=g.id AND "
    "json_extract(s.value,'$.hash')=g.sha256)";

}  // namespace

// Ids come in order, so a limit gives the same first ones while the data is unchanged. ?1 belongs
// to kPageSource, which also needs the table named g; ?2 is left for each query's own use. A
// negative limit means none in SQLite.
Result<std::vector<std::string>> page_source_ids(Connection& conn, std::string_view project_id, std::int64_t limit) {
  return TRY(conn.query_all<std::string>(
      std::string("SELECT g.id FROM geo_sources g WHERE ") + kPageSource + " ORDER BY g.id LIMIT ?2", project_id,
      limit));
}

// Applies the same condition as the list, so an id that is not a page source answers empty even if
// its file exists. The size is measured in SQL, without handing the bytes over.
Result<std::optional<std::tuple<std::string, std::string, std::string, std::string, std::int64_t>>> page_source(
    Connection& conn, std::string_view project_id, std::string_view source_id) {
  return TRY((conn.query_optional<std::string, std::string, std::string, std::string, std::int64_t>(
      std::string("SELECT g.id,g.name,g.sha256,g.kind,length(g.bytes) FROM geo_sources g WHERE g.id=?2 AND ") +
          kPageSource,
      project_id, source_id)));
}

// Counts rows, not what geo_list shows: with 5 plans, one deleted and one unreadable, this gives 5
// and geo_list 3 items.
Result<std::int64_t> project_plan_count(Connection& conn, std::string_view project_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM geo_plans WHERE project_id=?1", project_id));
}

// Every kind counts, markdown included, and so do copies of the same content. Chunks alone add
// nothing until their file is stored.
Result<std::int64_t> project_source_count(Connection& conn, std::string_view project_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM geo_sources WHERE project_id=?1", project_id));
}

}  // namespace qv::commands::geo
