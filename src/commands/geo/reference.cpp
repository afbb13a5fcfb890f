// A document of the verified reference library as a plan source of the project: its PDF made available
// offline first, then its verified bytes copied into a new source.

#include "commands/geo/geo.hpp"
#include "commands/projects/editable.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote_pdf.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"

namespace qv::commands::geo {

Result<GeoSourceSummary> geo_reference_with(App& app, platform::Vault& vault, std::string project_id, std::string id,
                                            const cloud::DownloadHooks& hooks) {
  TRY(references::demand_reference_pdf(app, vault, id, hooks));
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  auto scope = TRY(guards::enter(*app.state, {.writes = true, .project = project_id, .editable = true}));
  database::Connection& conn = scope.conn();
  const auto objects = TRY(references::reference_objects_dir(app));
  const auto bytes = TRY(database::read_verified_reference_file(conn, objects, id));
  GeoSourceSummary out;
  out.id = new_id();
  // A reference id may hold any text: the name keeps only what can replicate.
  out.name = replicable_source_name("Référentiel " + id + ".pdf");
  out.hash = sha256_hex(bytes);
  out.kind = "pdf";
  out.size = bytes.size();
  TRY(conn.execute("INSERT OR IGNORE INTO geo_sources VALUES(?1,?2,?3,?4,'pdf',?5)", out.id, project_id, out.name,
                   out.hash, database::as_blob(bytes)));
  return out;
}

Result<GeoSourceSummary> geo_reference(App& app, std::string project_id, std::string id) {
  return geo_reference_with(app, platform::native_vault(), std::move(project_id), std::move(id), {});
}

}  // namespace qv::commands::geo
