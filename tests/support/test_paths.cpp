/*
 * Each function returns a macro the build must define, or this unit won't compile.
 */
#include "support/test_paths.hpp"

namespace qv::test_paths {
const char* source_dir() { return QV_TEST_SOURCE_DIR; }
const char* fixtures_dir() { return QV_TEST_FIXTURES_DIR; }
const char* binary() { return QV_TEST_BINARY; }
}  // namespace qv::test_paths
