/*
 * Gives a test its two starting points: a private SQLite database whose tables are empty, and a
 * new folder on disk. The two functions share no state and can be called in either order. Database
 * set-up problems are reported as gtest expectations, folder problems as filesystem exceptions.
 */
#pragma once
// Shared helpers of the access, upkeep and lightening tests: an in-memory database with the schema
// of this build, and a scratch folder.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "database/connection.hpp"
#include "domain/helpers.hpp"

namespace qv::database::testing {

namespace fs = std::filesystem;

// The tables the gate reads, as the migrations leave them.
inline Connection schema_db() {
  // Every open of :memory: yields a separate database that vanishes with its connection, so tests
  // share no rows.
  auto conn = Connection::open(":memory:");
  EXPECT_TRUE(conn);
  // Tables with CHECK(id=1) hold one row at most; a null role passes its check.
  auto st = conn->execute_batch(R"sql(
CREATE TABLE cloud_profile_binding (id INTEGER PRIMARY KEY CHECK(id=1), environment TEXT NOT NULL,
  issuer TEXT NOT NULL, subject TEXT NOT NULL, account_id TEXT NOT NULL, organization_id TEXT NOT NULL,
  device_id TEXT NOT NULL);
CREATE TABLE sync_outbox (sequence INTEGER PRIMARY KEY AUTOINCREMENT, operation_id TEXT NOT NULL UNIQUE,
  entity_id TEXT NOT NULL, project_id TEXT NOT NULL, kind TEXT NOT NULL, request_json TEXT NOT NULL, base_json TEXT,
  status TEXT NOT NULL, receipt_json TEXT, created_at TEXT NOT NULL);
CREATE TABLE sync_bases (kind TEXT NOT NULL, entity_id TEXT NOT NULL, state_json TEXT NOT NULL,
  PRIMARY KEY(kind,entity_id));
CREATE TABLE project_access_state (id INTEGER PRIMARY KEY CHECK(id=1), authorization_revision INTEGER NOT NULL,
  issued_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, can_create INTEGER NOT NULL CHECK(can_create IN (0,1)));
CREATE TABLE project_access_grants (project_id TEXT PRIMARY KEY, allowed INTEGER NOT NULL CHECK(allowed IN (0,1)),
  authorization_revision INTEGER NOT NULL, issued_at INTEGER NOT NULL, expires_at INTEGER NOT NULL,
  role TEXT CHECK(role IS NULL OR role IN ('responsable','agent')));
CREATE TABLE project_tombstones (project_id TEXT PRIMARY KEY);
)sql");
  EXPECT_TRUE(st) << st.error().text();
  return std::move(*conn);
}

// The folder exists on return and belongs to the caller: nothing here removes it.
inline fs::path scratch_root(std::string_view prefix) {
  const char* env = std::getenv("QV_TEST_TMP");
  // An empty QV_TEST_TMP counts as unset, since an empty base would put the folder under the
  // working directory.
  fs::path base = env != nullptr && *env != '\0' ? fs::path(env) : fs::temp_directory_path();
  fs::path dir = base / (std::string(prefix) + "-" + new_id());
  fs::create_directories(dir);
  return dir;
}

}  // namespace qv::database::testing
