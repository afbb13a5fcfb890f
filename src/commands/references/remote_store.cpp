/*
 * Reads the rows behind the remote library from the reference tables, turns them into typed
 * records, and filters catalogue lists held in memory. Every query runs on the connection the
 * caller passes in, and the SQL here only selects, so the caller decides whether two reads see the
 * same state. Single values come from one-row queries, several of them on row 1 of
 * reference_remote_state. Lists share one helper that steps a prepared statement and converts it
 * row by row, in the order its SQL gives.
 */
#include "commands/references/remote_store.hpp"

#include <algorithm>

#include "commands/local_users/store.hpp"
#include "database/sealed/protected_files.hpp"

namespace qv::commands::references {
using database::Connection;
using database::DbError;

namespace {

// SQLite integers are signed, so the sign is checked before the cast: a stored -1 would otherwise
// become 18446744073709551615 and pass for the highest version possible.
Result<std::uint64_t> unsigned_of(std::int64_t v) {
  if (v < 0) return fail(DbError::own(DbError::Kind::ColumnType, "integer out of range").to_app_error());
  return static_cast<std::uint64_t>(v);
}

// Reads every row of a prepared statement with `read`; the first failing row fails the whole list.
template <class T, class Read>
Result<std::vector<T>> collect(database::Statement& st, Read read) {
  // No row gives an empty list, which is a success here, unlike in the one-row readers. An error
  // from the step or from the conversion leaves at once and drops the rows already gathered, so a
  // caller does not get a partial list.
  std::vector<T> out;
  while (TRY(st.step())) out.push_back(TRY(read(st.row())));
  return out;
}

}  // namespace

Result<RemoteStateHead> read_remote_state_head(Connection& conn) {
  auto [version, digest, observed] = TRY((conn.query_row<std::int64_t, std::string, std::optional<std::string>>(
      "SELECT max_version,max_digest,last_observed_at FROM reference_remote_state WHERE id=1")));
  return RemoteStateHead{TRY(unsigned_of(version)), std::move(digest), std::move(observed)};
}

Result<std::int64_t> installed_library_version(Connection& conn) {
  return TRY(conn.query_row<std::int64_t>("SELECT installed_version FROM reference_remote_state WHERE id=1"));
}

// Both values come from one statement, so the digest belongs to the version it is returned with.
Result<std::pair<std::uint64_t, std::string>> read_remote_state_version(Connection& conn) {
  auto [version, digest] =
      TRY((conn.query_row<std::int64_t, std::string>(
          "SELECT max_version,max_digest FROM reference_remote_state WHERE id=1")));
  return std::pair{TRY(unsigned_of(version)), std::move(digest)};
}

// A NULL column comes back as an empty optional inside a successful result, while a missing row 1
// is an error. Callers have to tell the two apart.
Result<std::optional<std::vector<std::uint8_t>>> read_installed_payload(Connection& conn) {
  return TRY(conn.query_row<std::optional<database::Blob>>("SELECT installed_payload FROM reference_remote_state WHERE id=1"));
}

// Version and digest must both match, so a journal entry of the same version with another content
// is not returned in its place.
Result<std::vector<std::uint8_t>> read_journal_payload(Connection& conn, std::int64_t version, std::string_view digest) {
  return TRY(conn.query_row<database::Blob>("SELECT payload FROM reference_sync_journal WHERE version=?1 AND digest=?2",
                                            version, digest));
}

Result<std::string> editor_display_name(Connection& conn, std::string_view user_id) {
  return TRY(local_users::display_name(conn, user_id));
}

// One deletion entry is enough, whatever history follows it. EXISTS yields a row even for an
// unknown document, so that case answers false and not a missing-row error.
Result<bool> document_deleted_in_history(Connection& conn, std::string_view document_id) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM reference_history WHERE document_id=?1 AND operation='deleteDocument')",
      document_id));
}

// An author in created_by is what marks a document as local. Archived documents are included with
// their flag set, so a caller that does not want them must filter; the order by id stays the same
// from one run to the next.
Result<std::vector<LocalDocumentRow>> local_document_rows(Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT id,number,title,aliases_json,revision,updated_by,updated_at,archived FROM reference_documents "
      "WHERE created_by IS NOT NULL ORDER BY id"));
  return collect<LocalDocumentRow>(st, [](const database::Row& r) -> Result<LocalDocumentRow> {
    return LocalDocumentRow{TRY(r.get<std::string>(0)), TRY(r.get<std::string>(1)), TRY(r.get<std::string>(2)),
                            TRY(r.get<std::string>(3)), TRY(r.get<std::int64_t>(4)),
                            TRY(r.get<std::optional<std::string>>(5)), TRY(r.get<std::string>(6)),
                            TRY(r.get<std::int64_t>(7)) != 0};
  });
}

// There is no filter on the author here: the choice of document id alone decides which editions
// are read.
Result<std::vector<LocalEditionRow>> local_edition_rows(Connection& conn, std::string_view document_id) {
  auto st = TRY(conn.prepare(
      "SELECT id,label,metadata_json,revision,updated_by,updated_at FROM reference_editions WHERE document_id=?1 "
      "ORDER BY id"));
  TRY(st.bind(document_id));
  return collect<LocalEditionRow>(st, [](const database::Row& r) -> Result<LocalEditionRow> {
    return LocalEditionRow{TRY(r.get<std::string>(0)), TRY(r.get<std::string>(1)), TRY(r.get<std::string>(2)),
                           TRY(r.get<std::int64_t>(3)), TRY(r.get<std::optional<std::string>>(4)),
                           TRY(r.get<std::string>(5))};
  });
}

// Newest first, with rowid settling equal created_at values in favour of the row with the higher
// rowid, so the first element is the latest decision.
Result<std::vector<LocalValidationRow>> local_validation_rows(Connection& conn, std::string_view edition_id) {
  auto st = TRY(conn.prepare(
      "SELECT id,edition_revision,document_revision,decision,scope,actor_id,created_at FROM reference_validations "
      "WHERE edition_id=?1 ORDER BY created_at DESC,rowid DESC"));
  TRY(st.bind(edition_id));
  return collect<LocalValidationRow>(st, [](const database::Row& r) -> Result<LocalValidationRow> {
    return LocalValidationRow{TRY(r.get<std::string>(0)), TRY(r.get<std::int64_t>(1)), TRY(r.get<std::int64_t>(2)),
                              TRY(r.get<std::string>(3)), TRY(r.get<std::string>(4)),
                              TRY(r.get<std::optional<std::string>>(5)), TRY(r.get<std::string>(6))};
  });
}

Result<std::vector<LocalRelationRow>> local_relation_rows(Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT id,source_id,target_id,edition_id,target_edition_id,kind,provenance,qualification,paragraph,"
      "created_by,created_at FROM reference_relations WHERE created_by IS NOT NULL ORDER BY id"));
  return collect<LocalRelationRow>(st, [](const database::Row& r) -> Result<LocalRelationRow> {
    LocalRelationRow row;
    // Columns are read by position, so the SELECT list and these indexes must change together.
    // Column 9, the local author, goes beside the relation and column 10 goes back into it.
    auto& rel = row.relation;
    rel.id = TRY(r.get<std::string>(0));
    rel.source_id = TRY(r.get<std::string>(1));
    rel.target_id = TRY(r.get<std::string>(2));
    rel.edition_id = TRY(r.get<std::optional<std::string>>(3));
    rel.target_edition_id = TRY(r.get<std::optional<std::string>>(4));
    rel.kind = TRY(r.get<std::string>(5));
    rel.provenance = TRY(r.get<std::string>(6));
    rel.qualification = TRY(r.get<std::string>(7));
    rel.paragraph = TRY(r.get<std::string>(8));
    row.created_by = TRY(r.get<std::optional<std::string>>(9));
    rel.created_at = TRY(r.get<std::string>(10));
    return row;
  });
}

// No value is bound before stepping, so the SQL must be complete without parameters.
Result<std::vector<std::string>> text_column(Connection& conn, std::string_view sql) {
  auto st = TRY(conn.prepare(sql));
  return collect<std::string>(st, [](const database::Row& r) -> Result<std::string> { return TRY(r.get<std::string>(0)); });
}

Result<std::vector<std::string>> active_search_file_ids(Connection& conn) {
  return text_column(conn, "SELECT file_id FROM reference_search_active");
}

Result<std::vector<ReferenceFileScanRow>> reference_file_scan_rows(Connection& conn) {
  auto st = TRY(conn.prepare("SELECT id,number,sha256,created_by IS NOT NULL FROM reference_files"));
  return collect<ReferenceFileScanRow>(st, [](const database::Row& r) -> Result<ReferenceFileScanRow> {
    return ReferenceFileScanRow{TRY(r.get<std::string>(0)), TRY(r.get<std::string>(1)), TRY(r.get<std::string>(2)),
                                TRY(r.get<std::int64_t>(3)) != 0};
  });
}

// Edits the caller's list in place and removes each withdrawal with exactly this document id; a
// list without one is left as it was.
void remove_withdrawals_of(std::vector<reference_protocol::Withdrawal>& list, std::string_view document_id) {
  std::erase_if(list, [&](const auto& w) { return w.document_id == document_id; });
}

// Copies the matches in list order and leaves the source list untouched, so they can be kept
// before remove_withdrawals_of empties them out.
std::vector<reference_protocol::Withdrawal> withdrawals_of(const std::vector<reference_protocol::Withdrawal>& list,
                                                          std::string_view document_id) {
  std::vector<reference_protocol::Withdrawal> out;
  for (const auto& w : list)
    if (w.document_id == document_id) out.push_back(w);
  return out;
}

// Both conditions must hold. With ids {"d1"}, "relation-5" from source d1 goes, while "relation-6"
// from d2 and an entry of d1 whose id lacks the prefix stay. The target document plays no part.
void drop_republished_relations(std::vector<reference_protocol::Relation>& list, const std::set<std::string>& ids) {
  std::erase_if(list, [&](const auto& r) { return ids.contains(r.source_id) && r.id.starts_with("relation-"); });
}

AppError documentary_storage_error() { return AppError::storage(std::string(database::kDocumentaryStorageMessage)); }

}  // namespace qv::commands::references
