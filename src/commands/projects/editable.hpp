#pragma once
// The project gate of the families' write commands; it lives with the project access gate in guards/.

#include "guards/editable_project.hpp"

namespace qv::commands::projects {

using guards::kClosedProjectMessage;
using guards::kUnknownProjectMessage;
using guards::require_editable_project;
using guards::require_existing_project;

}  // namespace qv::commands::projects
