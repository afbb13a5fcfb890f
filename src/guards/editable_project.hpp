#pragma once
// The gate a command passes, inside its held Store, before it changes anything that belongs to a project:
// the project must be reachable (the project access gate) and in an open status ("preparation" or "active").

#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::guards {

inline constexpr std::string_view kUnknownProjectMessage = "Sélectionnez un chantier existant.";
inline constexpr std::string_view kClosedProjectMessage = "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.";

Status require_editable_project(database::Connection& conn, std::string_view project_id,
                                const Clock& clock = system_clock());

// A project of this workstation (in any status), asked after the access check by the commands that would write
// rows for it (the anomaly sheets a listing raises, a planning mark): a project that does not exist takes none.
Status require_existing_project(database::Connection& conn, std::string_view project_id);

}  // namespace qv::guards
