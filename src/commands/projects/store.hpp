#pragma once
// The projects and their installations as the other families read and write them: each runs its statements
// on these tables through these functions only, on the connection (and in the transaction) it holds.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::projects {

// A project's name, number, company and revision; the no-rows error without the project.
struct ProjectHeading {
  std::string name;
  std::string number;
  std::optional<std::string> company_id;
  std::int64_t revision = 0;
};
database::DbResult<ProjectHeading> project_heading(database::Connection& conn, std::string_view project_id);

// The heading a document of the project carries: its name and number, its company's name and logo (none
// without a company); the no-rows error without the project.
struct ProjectLetterhead {
  std::string name;
  std::string number;
  std::optional<std::string> company_name;
  std::optional<std::string> company_logo_hash;
};
database::DbResult<ProjectLetterhead> project_letterhead(database::Connection& conn, std::string_view project_id);

Result<bool> project_exists(database::Connection& conn, std::string_view project_id);

// The project's stored details text; the no-rows error without the project.
database::DbResult<std::string> project_details_text(database::Connection& conn, std::string_view project_id);
// Replaces the project's details (the text as given) and raises its revision, in the caller's transaction; the
// caller writes the project's replication snapshot.
Status store_project_details(database::Connection& conn, std::string_view project_id, std::string_view details_text,
                             std::string_view updated_at);

// The number of projects of each company that has one, by company id; of one company.
Result<std::map<std::string, std::int64_t>> projects_per_company(database::Connection& conn);
Result<std::int64_t> projects_of_company(database::Connection& conn, std::string_view company_id);

// An installation's "name" field as SQLite reads it from its fields (none when absent) and that value's JSON
// type; none without an installation of that id in the project.
struct InstallationName {
  std::optional<std::string> name;
  std::optional<std::string> json_type;
};
Result<std::optional<InstallationName>> installation_name(database::Connection& conn, std::string_view project_id,
                                                          std::string_view installation_id);
// The "n" of the centre whose "id" is `centre_id` in the installation's "centres" field (a JSON list kept as
// text); none without such a centre, or when the field is not valid JSON.
Result<std::optional<std::optional<std::string>>> installation_centre_name(database::Connection& conn,
                                                                           std::string_view project_id,
                                                                           std::string_view installation_id,
                                                                           std::string_view centre_id);
// The installation's stored fields text; none without an installation of that id in the project.
Result<std::optional<std::string>> installation_fields_text(database::Connection& conn, std::string_view project_id,
                                                            std::string_view installation_id);
// Whether the project has an installation of that id.
Result<bool> is_project_installation(database::Connection& conn, std::string_view project_id,
                                     std::string_view installation_id);

}  // namespace qv::commands::projects
