#pragma once
// The project documents kept as a revision and a JSON payload (battery tests, safety documents, maintenance
// sheets): their listing, the checks of a saved document's date and logo, the check a change makes of the row
// it replaces or deletes, the row's insert or update by revision, and the stamps of who created and last
// changed a document. Each family keeps its own validation, columns and queue.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::document_store {

// The family's answers when the row a change names is not the one it expects.
struct StoredRowMessages {
  std::string_view not_found;
  std::string_view other_project;
  std::string_view stale;
};

// A family's table: its rows hold id, project_id, revision and payload (and columns of the family's own).
struct DocumentTable {
  std::string_view table;
  std::string_view key;         // the document's member in answers: "doc", "sheet"
  std::string_view unreadable;  // the family's refusal of a stored payload that does not read
  StoredRowMessages save;    // the answers of a save…
  StoredRowMessages remove;  // …and of a deletion
};

// A stored payload read as JSON, or the `unreadable` refusal.
Result<nlohmann::json> parse_payload(std::string_view text, std::string_view unreadable);

// The rows that `sql` selects as id, revision, payload with the project id bound as ?1, in its order, each as
// {"id", "revision", <key>: the payload read}.
Result<nlohmann::json> list_documents(database::Connection& conn, const DocumentTable& table, std::string_view sql,
                                      std::string_view project_id);

// The listing command of a family whose documents any session that reaches the project reads:
// {"items": list_documents(…), "canEdit": whether the session may change them}, once the project exists.
Result<nlohmann::json> project_document_list(AppState& state, const DocumentTable& table, std::string_view sql,
                                             std::string_view project_id);

// The document's "date": a calendar date (YYYY-MM-DD) as text, or the family's `refusal`.
Result<std::string> document_date(const nlohmann::json& doc, std::string_view refusal);

// A document's "logoHash": absent, null or the hash of a stored logo, else the family's `refusal`.
Status check_logo_hash(const nlohmann::json* value, std::string_view refusal);

// The document a save replaces: none for a creation (no `id`); else the stored payload, once the row exists,
// belongs to `project_id` and is still at `expected_revision`.
Result<std::optional<nlohmann::json>> replaced_document(database::Connection& conn, const DocumentTable& table,
                                                        const std::optional<std::string>& id,
                                                        std::string_view project_id, std::int64_t expected_revision);

// The stored payload text of the document a deletion removes, with the same checks (a deletion does not need
// to read it: an unreadable document can still go).
Result<std::string> deleted_document(database::Connection& conn, const DocumentTable& table, std::string_view id,
                                        std::string_view project_id, std::int64_t expected_revision);
// The same checks, for a deletion that does not need the stored text.
Status check_deletion(database::Connection& conn, const DocumentTable& table, std::string_view id,
                      std::string_view project_id, std::int64_t expected_revision);

// A document's creation stamps: kept from the stored document when it has one (null where it lacks them),
// set to `author` and `now` otherwise; the update stamps are always `author` and `now`.
void stamp_document(nlohmann::json& doc, const nlohmann::json* previous, const std::string& author,
                    const std::string& now);

// "Léa PETIT": the first name, one space, the last name in upper case (full mapping), white space trimmed
// at both ends of the whole text; how the documents name who saved them.
std::string author_label(const SessionUser& user);

// One of a family's own columns of a document row, as text; `on_creation` columns are written by the insert
// only and kept as they are afterwards.
struct Column {
  std::string_view name;
  std::string_view value;
  bool on_creation = false;
};

// Writes a saved document's row at `base_revision` + 1: inserted (with the project) when `base_revision` is 0,
// a creation; else updated in place. Answers the new revision.
Result<std::int64_t> write_document_row(database::Connection& conn, const DocumentTable& table, std::string_view id,
                                        std::string_view project_id, std::int64_t base_revision,
                                        std::string_view payload, std::string_view updated_at,
                                        std::initializer_list<Column> columns);

// The answer of a save: {"id", "revision", <key>: doc}.
nlohmann::json saved_document(const DocumentTable& table, std::string id, std::int64_t revision, nlohmann::json doc);

}  // namespace qv::commands::document_store
