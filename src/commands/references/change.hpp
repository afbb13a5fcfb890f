#pragma once
// Every edit of the local library: one change (an action, the row it concerns, the revision the screen last
// saw, the action's fields), checked, applied in one transaction and written to the library's history.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::references {

inline constexpr std::string_view kReadOnlyAccountMessage = "La bibliothèque est en lecture seule pour ce compte.";
inline constexpr std::string_view kValidationPermissionMessage = "Permission de validation métier requise.";
inline constexpr std::string_view kOfficialReadOnlyMessage =
    "Le catalogue officiel est en lecture seule. Modifiez les brouillons locaux puis publiez explicitement.";
inline constexpr std::string_view kWithdrawnMessage = "Retiré du catalogue courant : aucun nouvel usage autorisé.";
inline constexpr std::string_view kTooLargeMessage = "Saisie trop volumineuse.";
inline constexpr std::string_view kUnknownOperationMessage = "Opération documentaire inconnue.";
inline constexpr std::size_t kChangeDataLimit = 64'000;
inline constexpr std::size_t kFieldLimitChars = 4'000;

struct Change {
  std::string action;
  std::optional<std::string> id;
  std::optional<std::int64_t> revision;
  nlohmann::json data;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Change", field("action", &Change::action), field("id", &Change::id),
                  field("revision", &Change::revision), field("data", &Change::data));
  }
};

// One change as an operation sees it, inside the open transaction.
struct ChangeContext {
  database::Connection& conn;
  const std::filesystem::path& objects;
  const SessionUser& session;
  const Change& change;
  ProcessState& process;
  bool id_given = false;  // false: `id` was chosen for a new row
  std::string id;
  nlohmann::json before;  // null until the operation reads the row it changes
  nlohmann::json after;   // starts as a copy of the data
  std::optional<std::string> document_id;

  // The field of data, or null when data is not an object or lacks it.
  const nlohmann::json& field(std::string_view key) const;
};

// The readers of data fields shared by every operation.
Result<std::string> required_text_field(const nlohmann::json& data, std::string_view key);
std::string json_text(const nlohmann::json& data, std::string_view key);
std::optional<std::string> optional_text(const nlohmann::json& data, std::string_view key);

// The row of `table` with this id as a JSON object; Validation "Notice ou édition introuvable." when none.
// `table` is always one of the library's own table names, never outside input.
Result<nlohmann::json> row_by_id(database::Connection& conn, std::string_view table, std::string_view id);
// Success only when the row's revision equals the one the screen last saw.
Status check_row_revision(const nlohmann::json& row, std::optional<std::int64_t> expected);

// The change applied, with the Store held by the caller: {"id": <id>}.
Result<nlohmann::json> apply_reference_change(database::Connection& conn, const std::filesystem::path& objects,
                                              const SessionUser& session, const Change& change,
                                              ProcessState& process = process_state());

// The operations on notices and editions; each runs inside the change's transaction.
Status change_document(ChangeContext& c);
Status change_edition(ChangeContext& c);
Status change_archive(ChangeContext& c);
Status change_delete_document(ChangeContext& c);
Status change_delete_edition(ChangeContext& c);
Status change_import_pdf(ChangeContext& c);
Result<nlohmann::json> validate_edition_metadata(const nlohmann::json& value);
// The local notice to edit in place of an official one: one that already stands for it, or a new draft.
Result<nlohmann::json> prepare_official_update(database::Connection& conn, const SessionUser& session,
                                               const Change& change);

// The category tree, classification, relations and validations.
Status change_category(ChangeContext& c);
Status change_delete_category(ChangeContext& c);
Status change_classify(ChangeContext& c);
Status change_relation(ChangeContext& c);
Status change_unlink(ChangeContext& c);
Status change_declare_associated(ChangeContext& c);
Status change_validate(ChangeContext& c);
Status change_grant_validation(ChangeContext& c);

// The citations of editions by sheets and rule engines.
Status change_usage(ChangeContext& c);
Status change_rule_usage(ChangeContext& c);
Status change_remove_usage(ChangeContext& c);
Result<nlohmann::json> edition_snapshot(database::Connection& conn, std::string_view edition_id);

// The command body.
Result<nlohmann::json> change_reference(AppState& state, App& app, const Change& change);

}  // namespace qv::commands::references
