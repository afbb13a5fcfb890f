#pragma once
// The project-level replicated records: `Project` (data of the kind "project") with its `Company` and
// `ProjectRecord` list, and `Sheet` (data of the kind "sheet", an ITE sheet) with its `FrozenVersion`.
// They hold texts without judging them: content rules are those of protocol/validity.hpp.
// Read and written with qv::json (from_json, from_value, to_json, to_value…): object or array form,
// unknown keys refused, keys written in declared order, a none written as null.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/closed_set.hpp"
#include "protocol/common.hpp"

namespace qv::protocol {

struct Company {
  Uuid id;
  std::string name;
  bool operator==(const Company&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Company", field("id", &Company::id), field("name", &Company::name));
  }
};

// A site, an installation, an item of equipment or an intervention of a project.
struct ProjectRecord {
  Uuid id;
  std::string kind;
  std::optional<Uuid> parent_id;
  std::optional<Uuid> equipment_id;
  TextMap fields;
  bool operator==(const ProjectRecord&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProjectRecord", field("id", &ProjectRecord::id), field("kind", &ProjectRecord::kind),
                  field("parentId", &ProjectRecord::parent_id), field("equipmentId", &ProjectRecord::equipment_id),
                  field("fields", &ProjectRecord::fields));
  }
};

// The statuses of a project; the record keeps the word, the rules read it once into this.
enum class ProjectStatus : std::uint8_t { kPreparation, kActive, kCompleted, kArchived };
inline constexpr std::array<std::string_view, 4> kProjectStatusWords = {"preparation", "active", "completed",
                                                                        "archived"};
constexpr std::optional<ProjectStatus> project_status(std::string_view word) {
  return word_in<ProjectStatus>(word, kProjectStatusWords);
}
// A project still worked in (prepared or active), as against one completed or archived.
constexpr bool is_open_project_status(std::string_view word) {
  const auto status = project_status(word);
  if (!status) return false;
  switch (*status) {
    case ProjectStatus::kPreparation:
    case ProjectStatus::kActive:
      return true;
    case ProjectStatus::kCompleted:
    case ProjectStatus::kArchived:
      return false;
  }
  return false;
}

struct Project {
  std::string name;
  std::string number;
  std::string status;
  TextMap details;
  std::optional<Company> company;
  std::vector<ProjectRecord> records;  // an absent key gives the empty list; null is refused
  bool operator==(const Project&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Project", field("name", &Project::name), field("number", &Project::number),
                  field("status", &Project::status), field("details", &Project::details),
                  field("company", &Project::company), field("records", &Project::records, kDefault));
  }
};

// The reference to a frozen version of an ITE sheet; `created_at` is kept as stored.
struct FrozenVersion {
  Uuid id;
  std::string created_at;
  bool operator==(const FrozenVersion&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("FrozenVersion", field("id", &FrozenVersion::id), field("createdAt", &FrozenVersion::created_at));
  }
};

struct Sheet {
  bool deleted = false;  // written only when true; an absent key gives false, null is refused
  std::string title;
  TextMap inputs;
  nlohmann::json result;  // any JSON value, null included; the key itself is required
  std::optional<std::string> completed_at;
  std::optional<FrozenVersion> version;
  // `result` compares as the writer would write it: 1 and 1.0 differ.
  bool operator==(const Sheet& o) const {
    return deleted == o.deleted && title == o.title && inputs == o.inputs && completed_at == o.completed_at &&
           version == o.version && qv::json::values_equal(result, o.result);
  }
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Sheet", field("deleted", &Sheet::deleted, kDefault | kOmitDefault), field("title", &Sheet::title),
                  field("inputs", &Sheet::inputs), field("result", &Sheet::result),
                  field("completedAt", &Sheet::completed_at), field("version", &Sheet::version));
  }
};

}  // namespace qv::protocol

// Compiled once, in project.cpp.
QV_JSON_COMPILED_APART(qv::protocol::Project)
QV_JSON_COMPILED_APART(qv::protocol::Sheet)
