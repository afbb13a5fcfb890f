// Every services row a higher family hands a lower one, or a lower layer: one line per row.

#include "commands/cahier_vt/mission_services.hpp"
#include "commands/collection/page_cache.hpp"
#include "commands/companies/project_services.hpp"
#include "commands/documents/documents.hpp"
#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "commands/geo/document_services.hpp"
#include "commands/geo/source_upkeep.hpp"
#include "commands/local_users/session_services.hpp"
#include "commands/local_users/store.hpp"
#include "commands/management/management.hpp"
#include "commands/management/page_services.hpp"
#include "commands/missions/missions.hpp"
#include "commands/ns1/ns1.hpp"
#include "commands/projects/store.hpp"
#include "commands/references/ns1_services.hpp"
#include "commands/service_lists.hpp"
#include "database/schema/open_upkeep.hpp"

namespace qv::commands {

// Wires command families together at run time by handing one family pointers to functions of
// another, or of the layer above it, so that the receiver can call them through its own row. An
// install that answers false adds a label, receiver first and provider after the arrow, and the
// run goes on to the next row, so one failed pair doesn't hide another. The caller gets the labels
// in row order, and an empty vector means that no install was refused.
std::vector<std::string> install_family_services() {
  std::vector<std::string> gaps;
  // The row comes ready-made from missions here, whereas the calls below build theirs in place
  // from function addresses.
  if (!cahier_vt::install_mission_services(missions::cahier_services())) gaps.emplace_back("cahier_vt ← missions");
  if (!cahier_vt::install_sheet_services({.sheets_of_book = &fiches_anomalie::sheets_of_book}))
    gaps.emplace_back("cahier_vt ← fiches_anomalie");
  if (!geo::install_document_services({.document_row = &management::stored_document_row}))
    gaps.emplace_back("geo ← management");
  if (!geo::install_document_page_services({.page_readings = &collection::document_page_readings}))
    gaps.emplace_back("geo ← collection");
  if (!management::install_page_services({.delete_document_pages = &collection::delete_document_pages}))
    gaps.emplace_back("management ← collection");
  // Designated initialisers must follow the order in which the struct declares its members, so a
  // service added to this row has to be placed accordingly.
  if (!references::install_ns1_services({.install_versions = &ns1::install_official_versions,
                                         .collect_publications = &ns1::collect_local_publications,
                                         .active_version = &ns1::active_catalogue_version,
                                         .edition_linked = &ns1::edition_linked}))
    gaps.emplace_back("references ← ns1");
  if (!local_users::install_session_services({.forget_rendered_work = &documents::clear_document_render_cache}))
    gaps.emplace_back("local_users ← documents");
  if (!cloud::install_local_account_services({.ensure_author = &local_users::ensure_remote_author,
                                              .first_name = &local_users::first_name,
                                              .write_bound_account = &local_users::write_bound_account}))
    gaps.emplace_back("cloud ← local_users");
  // The receiver is the database layer, which thus reaches a geo function through a pointer
  // instead of depending on the commands above it.
  if (!database::install_family_open_steps({.merge_duplicate_geo_sources = &geo::dedupe_geo_sources}))
    gaps.emplace_back("database ← geo");
  if (!companies::install_project_services({.projects_per_company = &projects::projects_per_company,
                                            .projects_of_company = &projects::projects_of_company}))
    gaps.emplace_back("companies ← projects");
  return gaps;
}

}  // namespace qv::commands
