#pragma once
// The features as the lower layers see them, installed once at start-up: the command table of the router
// (the published rows joined with the features' handlers) and the replicated kinds the sync engine reads.
// Every front runs it through the setup hook; a program or test that calls the router without the hook
// runs it first. A second call does nothing.

namespace qv::startup {

void install_features();

}  // namespace qv::startup
