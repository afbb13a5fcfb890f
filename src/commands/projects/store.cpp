#include "commands/projects/store.hpp"

#include "commands/companies/companies.hpp"

namespace qv::commands::projects {

using database::Connection;

database::DbResult<ProjectHeading> project_heading(Connection& conn, std::string_view project_id) {
  auto row = conn.query_row<std::string, std::string, std::optional<std::string>, std::int64_t>(
      "SELECT name,number,company_id,revision FROM projects WHERE id=?1", project_id);
  if (!row) return std::unexpected(std::move(row).error());
  auto& [name, number, company_id, revision] = *row;
  return ProjectHeading{std::move(name), std::move(number), std::move(company_id), revision};
}

database::DbResult<ProjectLetterhead> project_letterhead(Connection& conn, std::string_view project_id) {
  auto heading = project_heading(conn, project_id);
  if (!heading) return std::unexpected(std::move(heading).error());
  ProjectLetterhead out{std::move(heading->name), std::move(heading->number), std::nullopt, std::nullopt};
  if (!heading->company_id) return out;
  // A project keeps the company it names, deleted or not.
  auto company = companies::company_heading(conn, *heading->company_id);
  if (!company) return std::unexpected(std::move(company).error());
  if (*company) {
    out.company_name = std::move((*company)->name);
    out.company_logo_hash = std::move((*company)->logo_hash);
  }
  return out;
}

Result<bool> project_exists(Connection& conn, std::string_view project_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM projects WHERE id=?1)", project_id));
}

database::DbResult<std::string> project_details_text(Connection& conn, std::string_view project_id) {
  return conn.query_row<std::string>("SELECT details_json FROM projects WHERE id=?1", project_id);
}

Status store_project_details(Connection& conn, std::string_view project_id, std::string_view details_text,
                             std::string_view updated_at) {
  TRY(conn.execute("UPDATE projects SET details_json=?1,revision=revision+1,updated_at=?2 WHERE id=?3", details_text,
                   updated_at, project_id));
  return {};
}

Result<std::map<std::string, std::int64_t>> projects_per_company(Connection& conn) {
  auto rows = TRY((conn.query_all<std::string, std::int64_t>(
      "SELECT company_id,count(*) FROM projects WHERE company_id IS NOT NULL GROUP BY company_id")));
  std::map<std::string, std::int64_t> out;
  for (auto& [company, count] : rows) out.emplace(std::move(company), count);
  return out;
}

Result<std::int64_t> projects_of_company(Connection& conn, std::string_view company_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM projects WHERE company_id=?1", company_id));
}

Result<std::optional<InstallationName>> installation_name(Connection& conn, std::string_view project_id,
                                                          std::string_view installation_id) {
  auto row = TRY((conn.query_optional<std::optional<std::string>, std::optional<std::string>>(
      "SELECT json_extract(fields_json,'$.name'),json_type(fields_json,'$.name') FROM installations WHERE id=?1 AND "
      "project_id=?2",
      installation_id, project_id)));
  if (!row) return std::optional<InstallationName>();
  auto& [name, type] = *row;
  return std::optional<InstallationName>(InstallationName{std::move(name), std::move(type)});
}

Result<std::optional<std::optional<std::string>>> installation_centre_name(Connection& conn,
                                                                           std::string_view project_id,
                                                                           std::string_view installation_id,
                                                                           std::string_view centre_id) {
  return TRY(conn.query_optional<std::optional<std::string>>(
      "SELECT json_extract(c.value,'$.n') FROM installations i, json_each(json_extract(i.fields_json,'$.centres')) "
      "c WHERE i.id=?1 AND i.project_id=?2 AND json_valid(json_extract(i.fields_json,'$.centres')) AND "
      "json_extract(c.value,'$.id')=?3",
      installation_id, project_id, centre_id));
}

Result<std::optional<std::string>> installation_fields_text(Connection& conn, std::string_view project_id,
                                                            std::string_view installation_id) {
  return TRY(conn.query_optional<std::string>("SELECT fields_json FROM installations WHERE project_id=?1 AND id=?2",
                                              project_id, installation_id));
}

Result<bool> is_project_installation(Connection& conn, std::string_view project_id, std::string_view installation_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM installations WHERE id=?1 AND project_id=?2)",
                                  installation_id, project_id));
}

}  // namespace qv::commands::projects
