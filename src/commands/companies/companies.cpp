/*
 * Reads and changes the rows of the companies table, from the listing and the heading to the
 * insertion of a received company and the marking as deleted. The listing and the deletion enter
 * the Store themselves; the other functions work on the connection they are given, inside whatever
 * scope or transaction the caller holds. A deletion first passes the permission check, then an
 * update conditioned on the revision decides whether it takes place.
 */
#include "commands/companies/companies.hpp"

#include <limits>

#include "commands/companies/project_services.hpp"
#include "commands/companies/store.hpp"
#include "database/sql/audit.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"

namespace qv::commands::companies {
namespace {

using database::Connection;

}  // namespace

Result<std::optional<std::string>> require_company_editable(Connection& conn, const SessionUser& user,
                                                            std::string_view company_id) {
  // Two levels of absence: no row means an unknown company, while a row may still hold a NULL
  // creator.
  auto row = TRY((conn.query_optional<std::optional<std::string>, std::optional<std::string>>(
      "SELECT created_by,deleted_at FROM companies WHERE id=?1", company_id)));
  if (!row) return fail(AppError::validation(kCompanyNotFoundMessage));
  auto& [created_by, deleted_at] = *row;
  if (deleted_at) return fail(AppError::validation(kCompanyDeletedMessage));
  // A NULL creator equals no user id, so such a company is left to administrators.
  if (user.role != Role::Admin && created_by != user.id)
    return fail(AppError::forbidden(kCompanyOwnerMessage));
  return std::move(created_by);
}

Result<std::vector<CompanySummary>> list_companies(AppState& state) {
  auto scope = TRY(guards::enter(state));
  Connection* conn = &scope.conn();
  auto rows = TRY((conn->query_all<std::string, std::string, std::optional<std::string>, std::int64_t,
                                   std::optional<std::string>, std::optional<std::string>>(
      "SELECT id,name,logo_hash,revision,created_by,deleted_at FROM companies ORDER BY name,id")));
  const auto projects = TRY(project_services().projects_per_company(*conn));
  std::vector<CompanySummary> out;
  out.reserve(rows.size());
  for (auto& [id, name, logo_hash, revision, created_by, deleted_at] : rows) {
    // The lookup comes before the push_back below, which moves `id` away. A company without an
    // entry in the map counts 0 projects.
    const auto count = projects.find(id);
    const std::int64_t project_count = count == projects.end() ? 0 : count->second;
    out.push_back(CompanySummary{std::move(id), std::move(name), std::move(logo_hash), revision,
                                 std::move(created_by), std::move(deleted_at), project_count});
  }
  return out;
}

database::DbResult<std::optional<CompanyHeading>> company_heading(Connection& conn, std::string_view company_id) {
  auto row = conn.query_optional<std::string, std::optional<std::string>, bool>(
      "SELECT name,logo_hash,deleted_at IS NOT NULL FROM companies WHERE id=?1", company_id);
  // The outer level is a failed query, the inner one a missing row, which is answered as success
  // with an empty optional.
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row) return std::optional<CompanyHeading>();
  auto& [name, logo_hash, deleted] = **row;
  return std::optional<CompanyHeading>(CompanyHeading{std::move(name), std::move(logo_hash), deleted});
}

Status keep_received_company(Connection& conn, std::string_view company_id, std::string_view name,
                             std::string_view accepted_at) {
  // The conflict clause covers the id alone: a row already there keeps its name and revision. For
  // id "42" the key is "central:42", whatever the name, so two received companies of the same name
  // get different keys.
  TRY(conn.execute("INSERT INTO companies(id,name,name_key,revision,created_at,updated_at) VALUES(?1,?2,?3,1,?4,?4) "
                   "ON CONFLICT(id) DO NOTHING",
                   company_id, name, "central:" + std::string(company_id), accepted_at));
  return {};
}

Status delete_company(AppState& state, std::string_view id, std::int64_t revision) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  const SessionUser& user = scope.user();
  Connection* conn = &scope.conn();
  TRY(require_company_editable(*conn, user, id));

  // A revision that cannot be raised would turn into a floating-point value in SQL: refused as stale.
  if (revision == std::numeric_limits<std::int64_t>::max())
    return fail(AppError::validation(kCompanyStaleDeleteMessage));
  auto tx = TRY(conn->transaction());
  const std::string now = time::format_rfc3339(state.process.clock().wall());
  // The WHERE clause checks the revision and the live state again as it writes. Deleting at
  // revision 3 leaves the row at 4, so a second request still carrying 3 changes no row and is
  // refused as stale.
  const std::size_t changed = TRY(conn->execute(
      "UPDATE companies SET deleted_at=?1,updated_at=?1,name_key='deleted:'||?2,revision=revision+1 "
      "WHERE id=?2 AND revision=?3 AND deleted_at IS NULL",
      now, id, revision));
  if (changed != 1) return fail(AppError::validation(kCompanyStaleDeleteMessage));
  // Written before the commit, so that the deletion and its audit event are kept together.
  TRY(database::insert_audit_event(*conn, user.id, "company_deleted", "company", id, state.process.clock()));
  TRY(tx.commit());
  return {};
}

}  // namespace qv::commands::companies
