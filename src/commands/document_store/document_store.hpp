#pragma once
// The project documents kept as a revision and a JSON payload (battery tests, safety documents, maintenance
// sheets): their listing, the checks of a saved document's date and logo, the check a change makes of the row
// it replaces or deletes, the row's insert or update by revision, and the stamps of who created and last
// changed a document. Each family keeps its own validation, columns and queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/unreadable_rows.hpp"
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
  std::string_view invalid;     // …and of a saved document that is no object
  StoredRowMessages save;    // the answers of a save…
  StoredRowMessages remove;  // …and of a deletion
};

// A family's table, its answers naming the same document when it is missing or another project's.
constexpr DocumentTable document_table(std::string_view table, std::string_view key, std::string_view unreadable,
                                       std::string_view invalid, std::string_view not_found,
                                       std::string_view other_project, std::string_view stale_save,
                                       std::string_view stale_delete) {
  return {table, key, unreadable, invalid, {not_found, other_project, stale_save},
          {not_found, other_project, stale_delete}};
}

// A stored payload read as JSON, or the `unreadable` refusal.
Result<nlohmann::json> parse_payload(std::string_view text, std::string_view unreadable);

// The rows that `sql` selects as id, revision, payload with the project id bound as ?1, in its order, each as
// {"id", "revision", <key>: the payload read}; a payload that is no JSON object is named in `unreadable` with
// the family's refusal, and the other rows are listed.
struct DocumentListing {
  nlohmann::json items;
  database::UnreadableRows unreadable;
};
Result<DocumentListing> list_documents(database::Connection& conn, const DocumentTable& table, std::string_view sql,
                                       std::string_view project_id);

// The listing command of a family whose documents any session that reaches the project reads:
// {"items", "unreadable": list_documents(…), "canEdit": whether the session may change them}, once the project's
// access is checked; a project this workstation does not hold lists nothing (its saves are refused by their own
// gate).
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
                                        const std::vector<Column>& columns);

// The answer of a save: {"id", "revision", <key>: doc}.
nlohmann::json saved_document(const DocumentTable& table, std::string id, std::int64_t revision, nlohmann::json doc);

// What a family's steps of a save see once the project is reached.
struct SaveContext {
  database::Connection& conn;
  const Clock& clock;
  const SessionUser& user;
  const std::string& stamp;  // who the stamps name
  const std::string& now;
};

// A family's save: its table, limits and audit names, and its own steps between the shared ones. An empty step
// does nothing.
struct DocumentSave {
  const DocumentTable& table;
  std::size_t max_bytes;        // of the stored payload…
  std::string_view too_large;   // …and the refusal past it
  std::string_view audit_action;
  std::string_view audit_entity;
  // The stamps name the session's actor id instead of its name.
  bool stamp_actor = false;
  // Before anything is written, once the document is an object: its own checks, and the family's columns read
  // from it.
  std::function<Status(nlohmann::json& doc, std::vector<Column>& columns)> check;
  // Once the document it replaces is read (null for a creation), before the stamps.
  std::function<Status(SaveContext& ctx, nlohmann::json& doc, const nlohmann::json* previous)> replaces;
  // Once the saved document's id is known, before its payload is made.
  std::function<Status(SaveContext& ctx, const nlohmann::json& doc, const std::string& id)> before_payload;
  // Once the payload is within `max_bytes`. This step and the next may lend the document to a record of the
  // family's and take it back, unchanged.
  std::function<Status(nlohmann::json& doc)> validate;
  // After the row's write, in the same transaction: the family's history and queue.
  std::function<Status(SaveContext& ctx, nlohmann::json& doc, const std::string& id, std::int64_t revision,
                       const std::string& payload)>
      written;
  // Once committed.
  std::function<void(const std::string& id)> committed;
};

// The one save of the documents kept this way: the project reached with the right to change it, the document
// an object and the family's checks, then in one transaction the replaced row checked, the stamps, the row written at the next revision,
// the family's history and queue and the audit event; answers saved_document(…). A refusal writes nothing.
Result<nlohmann::json> save_document(AppState& state, const DocumentSave& save, std::string_view project_id,
                                     const std::optional<std::string>& id, std::int64_t expected_revision,
                                     nlohmann::json doc);

// A family's deletion: its audit names and its own removal of the row (and queue), in the transaction.
struct DocumentDelete {
  const DocumentTable& table;
  std::string_view audit_action;
  std::string_view audit_entity;
  // The removal is handed the stored payload's text (else an empty text).
  bool reads_stored = false;
  std::function<Status(database::Connection& conn, const Clock& clock, const std::string& stored)> remove;
};

// The one deletion of the documents kept this way: the project reached with the right to change it, the row
// checked as a deletion's (deleted_document, check_deletion), then in one transaction the family's removal and
// the audit event. A refusal removes nothing.
Status delete_document(AppState& state, const DocumentDelete& del, std::string_view project_id, std::string_view id,
                       std::int64_t expected_revision);

}  // namespace qv::commands::document_store
