#pragma once
// Project records: the sites and installations of a project, each a free set of named text fields with a
// mandatory designation ("name"). `save_project_record` creates or changes one (optimistic revision,
// audit row and the project's replication snapshot in one transaction); `list_project_records` lists them,
// sites first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/projects/details.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"
#include "app/app_state.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::projects {

inline constexpr std::string_view kDesignationMessage = "Renseignez la désignation.";
inline constexpr std::string_view kIncompatibleLinkMessage = "Rattachement incompatible avec ce type d’élément.";
inline constexpr std::string_view kUnknownKindMessage = "Type de donnée inconnu.";
inline constexpr std::string_view kSameProjectMessage = "Le rattachement doit appartenir au même chantier.";
inline constexpr std::string_view kLinkFixedMessage = "Le rattachement d’un élément existant ne peut pas être déplacé.";
inline constexpr std::string_view kStaleRecordMessage = "Cet élément a changé. Rechargez-le.";

// The argument of `save_project_record` and the item of `list_project_records`; unknown keys are skipped.
struct Record {
  std::optional<std::string> id;
  std::string project_id;
  std::string kind;
  std::optional<std::string> parent_id;
  std::optional<std::string> equipment_id;
  std::optional<std::int64_t> revision;
  TextMap fields;
  // Listed: null for a record that reads; for one whose stored fields do not, the refusal of that reading (its
  // fields then empty). A save ignores it.
  std::optional<std::string> refusal;
  bool operator==(const Record&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Record", UnknownKeys::kIgnore, field("id", &Record::id), field("projectId", &Record::project_id),
                  field("kind", &Record::kind), field("parentId", &Record::parent_id),
                  field("equipmentId", &Record::equipment_id), field("revision", &Record::revision),
                  field("fields", &Record::fields), field("refusal", &Record::refusal));
  }
};

// Nothing when a record of `kind` ("site" or "installation") with this id belongs to the project;
// Validation kSameProjectMessage otherwise, kUnknownKindMessage for another kind. Checks no role.
Status record_kind_table(database::Connection& conn, std::string_view kind, std::string_view record_id,
                         std::string_view project_id);

// The record's identifier (a new one on creation).
Result<std::string> save_project_record(AppState& state, Record input);
Result<std::vector<Record>> list_project_records(AppState& state, std::string_view project_id);


}  // namespace qv::commands::projects
