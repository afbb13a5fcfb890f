// The project kind: a project with its sites and installations travels as one `project` record.

#include "commands/projects/kinds.hpp"

#include "commands/companies/companies.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::projects {
namespace {

// A project leaves named and numbered, in a known status, its details and record tree within their limits and
// its company named.
constexpr std::size_t kMaxProjectNameBytes = 200;
// Equal to the limit save_project applies (kProjectNumberMaxBytes, 100), as the name's 200 is; a
// lower value here would refuse projects that were saved locally. Sizes are bytes, so an accented
// letter in UTF-8 counts for two.
constexpr std::size_t kMaxProjectNumberBytes = 100;
constexpr std::size_t kMaxCompanyNameBytes = 200;
bool project_payload_is_valid(const protocol::Payload& payload) {
  const auto* project = payload.get_if<protocol::Project>();
  if (!project) return false;
  using qv::text::is_non_blank;
  if (!is_non_blank(project->name) || project->name.size() > kMaxProjectNameBytes) return false;
  if (!is_non_blank(project->number) || project->number.size() > kMaxProjectNumberBytes) return false;
  if (!protocol::project_status(project->status)) return false;
  if (!protocol::dated_fields_are_valid(project->details)) return false;
  if (!protocol::validate_project_records(*project)) return false;
  // A project without a company is valid; only a company that is present must have a name.
  return !project->company ||
         (is_non_blank(project->company->name) && project->company->name.size() <= kMaxCompanyNameBytes);
}

// The sites and installations the project carries: written in list order, never moved from another project;
// records it no longer lists stay. Equipment and interventions are not kept.
Status apply_project_records(database::Connection& conn, const protocol::State& state, const protocol::Project& project) {
  // Checks the whole tree before the first write, so an invalid tree leaves no rows behind from
  // this function.
  if (!protocol::validate_project_records(project)) return fail(database::sync_invalid_error());
  const std::string project_id = state.project_id.to_string();
  for (const protocol::ProjectRecord& record : project.records) {
    // Skipped before the kind test below, which would otherwise refuse the whole project for
    // carrying them.
    if (record.kind == "equipment" || record.kind == "intervention") continue;
    const bool site = record.kind == "site";
    if (!site && record.kind != "installation") return fail(database::sync_invalid_error());
    const std::string id = record.id.to_string();
    const std::string table = site ? "sites" : "installations";
    // The table name is one of two literals chosen above, never text from the record; the id is
    // bound. The owner must be compared before writing because the upsert conflicts on id alone: a
    // record with the id of another project's site would overwrite that site's fields.
    auto owner = TRY(conn.query_optional<std::string>("SELECT project_id FROM " + table + " WHERE id=?1", id));
    if (owner && *owner != project_id) return fail(database::sync_invalid_error());
    // Only installations store the parent, as site_id, which is null when the record has none.
    std::optional<std::string> parent;
    if (record.parent_id) parent = record.parent_id->to_string();
    const std::string fields = json::to_json(record.fields);
    if (site) {
      // On conflict created_at and project_id keep their values, while the revision goes up by
      // one, for example from 3 to 4.
      TRY(conn.execute("INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,?3,?4,?4) ON "
                       "CONFLICT(id) DO UPDATE SET fields_json=excluded.fields_json,revision=sites.revision+1,"
                       "updated_at=excluded.updated_at",
                       id, project_id, fields, state.accepted_at));
    } else {
      TRY(conn.execute("INSERT INTO installations(id,project_id,site_id,fields_json,created_at,updated_at) VALUES(?1,?2,"
                       "?3,?4,?5,?5) ON CONFLICT(id) DO UPDATE SET site_id=excluded.site_id,fields_json="
                       "excluded.fields_json,revision=installations.revision+1,updated_at=excluded.updated_at",
                       id, project_id, parent, fields, state.accepted_at));
    }
  }
  return {};
}

// A received project: its company added once (an existing one keeps its name), the project row replaced at
// the next local revision, then its records.
Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* project = state.payload.get_if<protocol::Project>();
  if (!project) return fail(database::sync_invalid_error());
  std::optional<std::string> company;
  if (project->company) {
    company = project->company->id.to_string();
    // The company is handled before the project row that refers to it by company_id.
    TRY(companies::keep_received_company(conn, *company, project->company->name, state.accepted_at));
  }
  // On conflict created_by and created_at stay as first written. The local revision moves on so
  // that save_project notices the change: an edit begun at revision 5 finds the row at 6, its
  // UPDATE matches no row and it is answered as stale.
  TRY(conn.execute("INSERT INTO projects(id,name,number,company_id,status,details_json,created_by,created_at,updated_at) "
                   "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8) ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
                   "number=excluded.number,company_id=excluded.company_id,status=excluded.status,"
                   "details_json=excluded.details_json,revision=projects.revision+1,updated_at=excluded.updated_at",
                   state.project_id.to_string(), project->name, project->number, company, project->status,
                   json::to_json(project->details), state.author_id.to_string(), state.accepted_at));
  // Comes after the project row because sites and installations carry its id. No transaction is
  // opened here, so when a record is refused at this point, undoing the rows already written is up
  // to the caller.
  return apply_project_records(conn, state, *project);
}

// Installations are deleted before sites because they hold a site_id. The projects row itself is
// not deleted by this list.
constexpr database::Sql kPurge[] = {
    "DELETE FROM interventions WHERE project_id=?1",
    "DELETE FROM equipment WHERE project_id=?1",
    "DELETE FROM installations WHERE project_id=?1",
    "DELETE FROM sites WHERE project_id=?1",
};

// No count function is set, so list_projects passes over this kind when it gathers figures.
const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kProject,
     .table = "projects",
     .apply_received = &apply_received,
     .payload_valid = &project_payload_is_valid,
     .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::projects
