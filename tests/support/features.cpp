// Every test and benchmark program starts with the features installed (the router's command table and the
// replicated kinds), as the program does in its setup hook, so that a test may call the router or the sync
// engine without running the whole start-up.

#include "startup/features.hpp"

namespace {

[[maybe_unused]] const bool kInstalled = (qv::startup::install_features(), true);

}  // namespace
