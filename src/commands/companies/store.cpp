/*
 * Saves one company in a fixed order: the right to write, the logo, the right over that company,
 * the name, then a transaction around the row, its audit event and the project count. Each step
 * returns at its first failure, so a refused check leaves the table untouched and a failure inside
 * the transaction returns before the commit.
 */
#include "commands/companies/store.hpp"

#include <limits>

#include "commands/companies/company_logo.hpp"
#include "commands/companies/logos_dir.hpp"
#include "commands/companies/name_key.hpp"
#include "commands/companies/project_services.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"

namespace qv::commands::companies {
namespace {

using database::Connection;

AppError stale() { return AppError::validation(kCompanyStaleMessage); }

}  // namespace

Result<companies::CompanySummary> store_company(const App& app, AppState& state, const std::optional<std::string>& id,
                                               std::optional<std::int64_t> revision, std::string_view name,
                                               const std::optional<std::string>& logo_hash) {
  // A reader learns nothing about the logo files: refused before the logo is looked at.
  auto scope = TRY(guards::enter(state, {.writes = true, .connection = false}));
  const SessionUser& user = scope.user();
  if (logo_hash) {
    const auto dir = TRY(companies::company_logos_dir(app));
    TRY(companies::read_company_logo(dir, *logo_hash));
  }
  // The scope was entered without a connection, so it is obtained here, once the logo has been
  // accepted.
  Connection* conn = TRY(connection_of(scope.store()));
  std::optional<std::string> creator = user.id;
  // For a change, the creator in the answer is the one this check returns, not the user saving;
  // the UPDATE below leaves `created_by` alone.
  if (id) creator = TRY(companies::require_company_editable(*conn, user, *id));

  const std::string_view trimmed = text::trim_white_space(name);
  // The length is that of the trimmed name, counted in bytes.
  if (trimmed.empty() || trimmed.size() > kCompanyNameMaxBytes)
    return fail(AppError::validation(kCompanyNameMessage));
  const std::string key = company_name_key(trimmed);
  // With an id, the company's own row is left out, so saving it under an unchanged name is no
  // clash. Without one, a row holding the key is enough to refuse. Deleted companies carry a
  // "deleted:" key and do not hold their name.
  const bool taken = TRY(conn->query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM companies WHERE name_key=?1 AND (?2 IS NULL OR id<>?2))", key, id));
  if (taken) return fail(AppError::validation(kCompanyExistsMessage));

  auto tx = TRY(conn->transaction());
  const std::string now = time::format_rfc3339(state.process.clock().wall());
  std::string company_id;
  std::int64_t saved_revision = 1;
  if (!id) {
    company_id = new_id();
    TRY(conn->execute(
        "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by) "
        "VALUES(?1,?2,?3,?4,1,?5,?5,?6)",
        company_id, trimmed, key, logo_hash, now, user.id));
  } else {
    // A revision that cannot be raised matches no row anyway: the change is refused as stale.
    if (!revision || *revision == std::numeric_limits<std::int64_t>::max()) return fail(stale());
    company_id = *id;
    // The revision is tested by the statement that raises it, leaving no gap between the two. If 4
    // is given and stored, the row moves to 5; if another save already made it 5, no row matches
    // and the change is refused as stale.
    const std::size_t changed = TRY(conn->execute(
        "UPDATE companies SET name=?1,name_key=?2,logo_hash=?3,updated_at=?4,revision=revision+1 "
        "WHERE id=?5 AND revision=?6",
        trimmed, key, logo_hash, now, company_id, *revision));
    if (changed != 1) return fail(stale());
    saved_revision = *revision + 1;
  }
  TRY(database::insert_audit_event(*conn, user.id, "company_saved", "company", company_id, state.process.clock()));
  // Read before the commit: a committed save is never answered as a failed one.
  const std::int64_t projects = TRY(project_services().projects_of_company(*conn, company_id));
  TRY(tx.commit());
  return companies::CompanySummary{company_id, std::string(trimmed), logo_hash, saved_revision, std::move(creator),
                                  std::nullopt, projects};
}

}  // namespace qv::commands::companies
