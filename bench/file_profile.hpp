/*
 * Builds a throwaway database for a benchmark and tears it down with the object. The constructor
 * reports failure through state rather than by throwing: a failed open leaves `db` and `state`
 * null, and a failed insert leaves `ok()` false. Callers therefore test `db` before using it, then
 * `ok()`, and call `sign_in()` once their own rows are in place, before running commands that need
 * a user.
 */
#pragma once
// The profile database of the command benchmarks: a file (as users have one), migrated, holding one
// technician and one active project; removed with its journal files at the end.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"

namespace qv::bench {

class FileProfile {
 public:
  inline static const std::string user = "00000000-0000-4000-8000-0000000000a1";
  inline static const std::string project = "11111111-1111-4111-8111-111111111111";

  explicit FileProfile(std::string_view name)
      : path_(std::filesystem::temp_directory_path() /
              ("qv-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + ".sqlite")) {
    // The process id in the name keeps concurrent runs apart, but ids are reused, so leftovers
    // under the same name are removed before opening.
    remove_files();
    auto opened = database::open_database(path_);
    if (!opened) return;
    db = std::make_shared<database::Connection>(std::move(*opened));
    state = std::make_unique<AppState>(db, process);
    ok_ = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                      "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                      user)
              .has_value() &&
          db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                      "VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                      project, user)
              .has_value();
  }
  ~FileProfile() {
    // The state built on the connection goes first, then this reference to the connection, and the
    // files last.
    state.reset();
    db.reset();
    remove_files();
  }
  FileProfile(const FileProfile&) = delete;
  FileProfile& operator=(const FileProfile&) = delete;

  bool ok() const { return ok_; }

  // The technician's local session, as after a sign-in.
  void sign_in() {
    auto lock = state->store.lock();
    SessionUser session;
    session.id = user;
    session.role = Role::Technician;
    (*lock)->start_session(session);
  }

  // Declared before `state`, which is constructed from it, so it is destroyed after it.
  ProcessState process;
  std::shared_ptr<database::Connection> db;
  std::unique_ptr<AppState> state;

 private:
  void remove_files() {
    std::error_code ec;
    // The empty suffix is the database itself; the error code lets absent files pass without
    // throwing.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_.string() + suffix, ec);
  }
  std::filesystem::path path_;
  bool ok_ = false;
};

}  // namespace qv::bench
