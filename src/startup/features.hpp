#pragma once
// The features as the lower layers see them, installed once at start-up: the command table of the router
// (every family's handler rows), the replicated kinds the sync engine reads and the
// project tables the project purge reads. Every front runs it through the setup hook; a program or test that
// calls the router without the hook runs it first. A second call does nothing.

#include <expected>
#include <string>

namespace qv::startup {

// Refused, with what is missing, when a replicated kind lacks a hook the sync engine needs for it: the
// program does not start on an incomplete list.
std::expected<void, std::string> install_features();

}  // namespace qv::startup
