#pragma once
// The bookkeeping rows of the remote library as the journal, installation, publication and status steps read
// them: the remote state, the sync journal, editor names, and the local drafts turned into catalogue form.
// Every database failure is the Storage error of from_sqlite_error; a missing row is a failure too.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::references {

struct RemoteStateHead {
  std::uint64_t max_version = 0;
  std::string max_digest;
  std::optional<std::string> last_observed_at;
};

struct LocalDocumentRow {
  std::string id, number, title, aliases_json;
  std::int64_t revision = 0;
  std::optional<std::string> updated_by;
  std::string updated_at;
  bool archived = false;
};

struct LocalEditionRow {
  std::string id, label, metadata_json;
  std::int64_t revision = 0;
  std::optional<std::string> updated_by;
  std::string updated_at;
};

struct LocalValidationRow {
  std::string id;
  std::int64_t edition_revision = 0;
  std::int64_t document_revision = 0;
  std::string decision, scope;
  std::optional<std::string> actor_id;
  std::string created_at;
};

// The relation in catalogue form (author left empty, ids still local), and its local author.
struct LocalRelationRow {
  reference_protocol::Relation relation;
  std::optional<std::string> created_by;
};

Result<RemoteStateHead> read_remote_state_head(database::Connection& conn);
Result<std::pair<std::uint64_t, std::string>> read_remote_state_version(database::Connection& conn);
// The library version installed on this workstation (0 before the first).
Result<std::int64_t> installed_library_version(database::Connection& conn);
Result<std::optional<std::vector<std::uint8_t>>> read_installed_payload(database::Connection& conn);
Result<std::vector<std::uint8_t>> read_journal_payload(database::Connection& conn, std::int64_t version,
                                                       std::string_view digest);
Result<std::string> editor_display_name(database::Connection& conn, std::string_view user_id);
Result<bool> document_deleted_in_history(database::Connection& conn, std::string_view document_id);

Result<std::vector<LocalDocumentRow>> local_document_rows(database::Connection& conn);
Result<std::vector<LocalEditionRow>> local_edition_rows(database::Connection& conn, std::string_view document_id);
Result<std::vector<LocalValidationRow>> local_validation_rows(database::Connection& conn, std::string_view edition_id);
Result<std::vector<LocalRelationRow>> local_relation_rows(database::Connection& conn);
// The first column of every row, as text, in query order.
Result<std::vector<std::string>> text_column(database::Connection& conn, std::string_view sql);
// "SELECT file_id FROM reference_search_active".
Result<std::vector<std::string>> active_search_file_ids(database::Connection& conn);

// One file of the library as the restricted purge sorts them: local (an author) or official.
struct ReferenceFileScanRow {
  std::string id, number, sha256;
  bool local = false;
};
Result<std::vector<ReferenceFileScanRow>> reference_file_scan_rows(database::Connection& conn);

void remove_withdrawals_of(std::vector<reference_protocol::Withdrawal>& list, std::string_view document_id);
std::vector<reference_protocol::Withdrawal> withdrawals_of(const std::vector<reference_protocol::Withdrawal>& list,
                                                          std::string_view document_id);
// Drops the republished local relations ("relation-…") stated by the listed documents.
void drop_republished_relations(std::vector<reference_protocol::Relation>& list,
                                const std::set<std::string>& document_ids);

// The Storage error of a remote-library JSON value that cannot be encoded or decoded; the cause is dropped.
AppError documentary_storage_error();

}  // namespace qv::commands::references
