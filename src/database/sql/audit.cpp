#include "database/sql/audit.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "database/sql/sqlite_error.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "domain/time.hpp"

namespace qv::database {
namespace {

struct OwedRow {
  std::string database;  // the file it belongs to
  std::string id;
  std::optional<std::string> user_id;
  std::string action;
  std::string entity_type;
  std::optional<std::string> entity_id;
  std::string created_at;
};

// Process-wide, as the disk is: a connection opened again after a failed commit still owes them.
struct OwedRows {
  std::mutex m;
  std::vector<OwedRow> rows;
  std::atomic<bool> any{false};
};

OwedRows& owed() {
  static OwedRows o;
  return o;
}

// The file a row is owed to; a database without one (in memory) is its connection, so that a row owed to it never
// goes to another such database.
std::string database_of(Connection& conn) {
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  if (file != nullptr && *file != '\0') return std::string(file);
  return "memory:" + std::to_string(conn.serial());
}

Status insert_row(Connection& conn, std::string_view id, std::optional<std::string_view> user_id,
                  std::string_view action, std::string_view entity_type, std::optional<std::string_view> entity_id,
                  std::string_view created_at) {
  TRY(conn.execute(
      "INSERT INTO audit_events (id,user_id,action,entity_type,entity_id,created_at) VALUES (?1,?2,?3,?4,?5,?6)", id,
      user_id, action, entity_type, entity_id, created_at));
  return {};
}

// The owed rows of this database, in the caller's transaction. A row stays owed until it is found in the table:
// the transaction that carries it may still roll back.
Status write_owed_rows(Connection& conn) {
  const std::string file = database_of(conn);
  std::vector<OwedRow> mine;
  {
    std::lock_guard lock(owed().m);
    for (const OwedRow& r : owed().rows)
      if (r.database == file) mine.push_back(r);
  }
  std::vector<std::string> written;
  for (const OwedRow& r : mine) {
    if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM audit_events WHERE id=?1)", r.id))) {
      written.push_back(r.id);
      continue;
    }
    auto inserted = insert_row(conn, r.id, r.user_id, r.action, r.entity_type, r.entity_id, r.created_at);
    if (inserted) continue;
    // A disk that still takes no write fails the caller's own row too; a row refused for itself never stops the
    // change that would carry it.
    if (writes_impossible(inserted.error())) return inserted;
    log::get("quentrovia_studio_lib::database")
        ->error("Audit row {} of {} at {} dropped: {}", r.action, r.user_id.value_or("-"), r.created_at,
                inserted.error().message());
    written.push_back(r.id);
  }
  if (!written.empty()) {
    std::lock_guard lock(owed().m);
    std::erase_if(owed().rows, [&](const OwedRow& r) {
      return std::find(written.begin(), written.end(), r.id) != written.end();
    });
    owed().any.store(!owed().rows.empty(), std::memory_order_release);
  }
  return {};
}

}  // namespace

Status insert_audit_event(Connection& conn, std::optional<std::string_view> user_id, std::string_view action,
                          std::string_view entity_type, std::optional<std::string_view> entity_id,
                          const Clock& clock) {
  if (owed().any.load(std::memory_order_acquire)) TRY(write_owed_rows(conn));
  return insert_row(conn, new_id(), user_id, action, entity_type, entity_id, time::format_rfc3339(clock.wall()));
}

void owe_audit_event(Connection& conn, std::optional<std::string_view> user_id, std::string_view action,
                     std::string_view entity_type, std::optional<std::string_view> entity_id, const Clock& clock) {
  OwedRow row{database_of(conn),
              new_id(),
              user_id ? std::optional<std::string>(*user_id) : std::nullopt,
              std::string(action),
              std::string(entity_type),
              entity_id ? std::optional<std::string>(*entity_id) : std::nullopt,
              time::format_rfc3339(clock.wall())};
  try {
    log::get("quentrovia_studio_lib::database")
        ->warn("Audit row {} of {} at {} kept for later: the disk takes no write now", row.action,
               row.user_id.value_or("-"), row.created_at);
  } catch (...) {
    // Logging is best effort.
  }
  std::lock_guard lock(owed().m);
  owed().rows.push_back(std::move(row));
  owed().any.store(true, std::memory_order_release);
}

}  // namespace qv::database
