// Every test and benchmark program starts with the features installed (the router's command table and the
// replicated kinds), as the program does in its setup hook, so that a test may call the router or the sync
// engine without running the whole start-up.

#include <cstdio>
#include <cstdlib>

#include "startup/features.hpp"

namespace {

// An incomplete list stops every program at once, as it stops the product's start.
[[maybe_unused]] const bool kInstalled = [] {
  auto installed = qv::startup::install_features();
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    std::abort();
  }
  return true;
}();

}  // namespace
