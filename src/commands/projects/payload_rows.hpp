#pragma once
// What the families whose project rows carry a revision and a JSON payload (battery tests, safety documents,
// maintenance sheets) share: the listing of a project's rows, the check a change makes of the row it
// replaces, and the stamps of who created and last changed a document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::projects {

// Reads a stored payload, or answers the family's refusal.
using PayloadReader = Result<nlohmann::json> (*)(std::string_view text);

// The rows that `sql` selects as id, revision, payload with the project id bound as ?1, in its order, each as
// {"id", "revision", <key>: the payload read by `read`}.
Result<nlohmann::json> list_payload_rows(database::Connection& conn, std::string_view sql, std::string_view project_id,
                                         std::string_view key, PayloadReader read);

// The family's answers when the row a change names is not the one it expects.
struct StoredRowMessages {
  std::string_view not_found;
  std::string_view other_project;
  std::string_view stale;
};

// Checks the row a change replaces, read as an optional row whose first two columns are its project id and
// its revision: the row must exist, belong to `project_id` and still be at `expected_revision`.
template <class Row>
Status check_stored_row(const std::optional<Row>& stored, std::string_view project_id, std::int64_t expected_revision,
                        const StoredRowMessages& messages) {
  if (!stored) return fail(AppError::validation(messages.not_found));
  if (std::get<0>(*stored) != project_id) return fail(AppError::validation(messages.other_project));
  if (std::get<1>(*stored) != expected_revision) return fail(AppError::validation(messages.stale));
  return {};
}

// A document's creation stamps: kept from the stored document when it has one (null where it lacks them),
// set to `author` and `now` otherwise; the update stamps are always `author` and `now`.
void stamp_document(nlohmann::json& doc, const nlohmann::json* previous, const std::string& author,
                    const std::string& now);

// The answer of a save: {"id", "revision", <key>: doc}.
nlohmann::json saved_row(std::string id, std::int64_t revision, std::string_view key, nlohmann::json doc);

}  // namespace qv::commands::projects
