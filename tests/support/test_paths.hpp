#pragma once
// Where the tests find the source tree, their fixtures and the built program. The paths are compiled into
// one small unit per test program (test_paths.cpp), not into every test: a test's object then does not
// depend on the folder the tree was cloned into, and the compiler cache serves it to every clone.

namespace qv::test_paths {
const char* source_dir();
const char* fixtures_dir();
const char* binary();
}  // namespace qv::test_paths

#define QV_SOURCE_DIR (::qv::test_paths::source_dir())
#define QV_FIXTURES_DIR (::qv::test_paths::fixtures_dir())
#define QV_BINARY (::qv::test_paths::binary())
