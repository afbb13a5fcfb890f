#include "database/schema/migrations.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/cipher/profile_database.hpp"
#include "domain/embedded_files.hpp"
#include "domain/log.hpp"
#include "domain/time.hpp"

// Generated at build time from the migration and derived-data scripts (cmake/parts/migrations.cmake).
namespace qv::database::embedded_migrations {
std::span<const EmbeddedFile> files();
}  // namespace qv::database::embedded_migrations
namespace qv::database::embedded_auxiliary {
std::span<const EmbeddedFile> files();
}  // namespace qv::database::embedded_auxiliary

namespace qv::database {
namespace {

std::vector<Migration> build_table() {
  std::vector<Migration> out;
  for (const auto& f : embedded_migrations::files()) {
    // "NNN_name.sql": the leading digits are the version.
    std::int64_t version = 0;
    std::size_t i = 0;
    while (i < f.name.size() && f.name[i] >= '0' && f.name[i] <= '9') {
      version = version * 10 + (f.name[i] - '0');
      ++i;
    }
    out.push_back({version, f.name, f.data});
  }
  // The build embeds the scripts in name order; a gap or a duplicate is a packaging fault that must
  // never reach a user's database.
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k].version != static_cast<std::int64_t>(k) + 1) std::abort();
  }
  if (static_cast<std::int64_t>(out.size()) != kSchemaVersion) std::abort();
  return out;
}

}  // namespace

std::span<const Migration> migrations() {
  static const std::vector<Migration> table = build_table();
  return table;
}

DbStatus ensure_schema_migrations(Connection& conn) {
  return conn.execute_batch(
      "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);");
}

DbResult<std::int64_t> current_schema_version(Connection& conn) {
  return conn.query_row<std::int64_t>("SELECT COALESCE(MAX(version),0) FROM schema_migrations");
}

std::int64_t schema_version_of(std::span<const Migration> list) { return list.empty() ? 0 : list.back().version; }

DbResult<bool> is_retired_labels_version(Connection& conn, std::int64_t version) {
  if (version != kRetiredLabelsVersion) return false;
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='cahier_vt_labels') AND NOT "
      "EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
      kLedgerMark));
}

DbStatus retire_labels_version(Connection& conn) {
  TRY(conn.execute("DELETE FROM schema_migrations WHERE version=?1", kRetiredLabelsVersion));
  return {};
}

namespace {

// The names of the objects the derived-data scripts create, each once (every one of them is written
// "CREATE … IF NOT EXISTS name", so that the scripts can run again).
std::vector<std::string> auxiliary_object_names() {
  constexpr std::string_view kMarker = "IF NOT EXISTS ";
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::vector<std::string> names;
  for (const auto& f : embedded_auxiliary::files()) {
    for (auto at = f.data.find(kMarker); at != std::string_view::npos; at = f.data.find(kMarker, at)) {
      at += kMarker.size();
      auto end = at;
      while (end < f.data.size() && word(f.data[end])) ++end;
      std::string name(f.data.substr(at, end - at));
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace

// The scripts fill the derived tables only for rows written before those tables existed; once every object
// they create is there, the triggers have kept them since, and the scripts need not be parsed again.
DbResult<bool> auxiliary_schema_complete(Connection& conn) {
  static const std::vector<std::string> names = auxiliary_object_names();
  if (names.empty()) return false;
  std::string list = "[";
  for (const auto& name : names) list += (list.size() > 1 ? ",\"" : "\"") + name + "\"";
  list += "]";
  const auto present = TRY(conn.query_row<std::int64_t>(
      "SELECT count(*) FROM sqlite_master WHERE name IN (SELECT value FROM json_each(?1))", list));
  return present == static_cast<std::int64_t>(names.size());
}

DbStatus apply_auxiliary_schema(Connection& conn) {
  if (TRY(auxiliary_schema_complete(conn))) return {};
  for (const auto& f : embedded_auxiliary::files()) {
    if (auto r = conn.execute_batch(f.data); !r) {
      log::get("quentrovia_studio_lib::database")->error("Schéma auxiliaire {} : {}", f.name, r.error().text());
      return r;
    }
  }
  return {};
}

namespace {

using ObjectNames = std::vector<std::string>;

// The triggers, views and indexes that a list's scripts leave after each version, 0 to the last, replayed on an
// empty database in memory.
DbResult<std::vector<ObjectNames>> scripted_names_by_version(std::span<const Migration> list, std::int64_t last) {
  auto scratch = TRY(open_plain_connection(":memory:"));
  TRY(ensure_schema_migrations(scratch));
  TRY(scratch.execute_batch("PRAGMA foreign_keys=OFF;"));
  std::vector<ObjectNames> out(1);
  for (std::int64_t v = 1; v <= last; ++v) {
    TRY(apply_migrations(scratch, list, v - 1, v));
    out.push_back(TRY(scratch.query_all<std::string>(
        "SELECT name FROM sqlite_master WHERE type IN('trigger','view','index') AND sql IS NOT NULL")));
  }
  return out;
}

// The same at one version. The build's own scripts are replayed once per process; another list (a test's) at
// each call.
DbResult<ObjectNames> scripted_object_names(std::span<const Migration> list, std::int64_t version) {
  const auto own = migrations();
  if (list.data() != own.data() || list.size() != own.size()) {
    return std::move(TRY(scripted_names_by_version(list, version)).back());
  }
  static std::mutex mutex;
  static std::vector<ObjectNames> cached;
  std::lock_guard lock(mutex);
  if (cached.empty()) cached = TRY(scripted_names_by_version(own, schema_version_of(own)));
  // No script runs past the last one.
  if (version <= 0) return ObjectNames{};
  return cached[std::min(static_cast<std::size_t>(version), cached.size() - 1)];
}

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

}  // namespace

DbResult<std::vector<std::string>> drop_derived_objects(Connection& conn, std::span<const Migration> list,
                                                        std::int64_t version) {
  const auto scripted = TRY(scripted_object_names(list, version));
  nlohmann::json names = scripted;
  // Each by its name and type, IF EXISTS: a view's own triggers go with it.
  auto derived = TRY((conn.query_all<std::string, std::string>(
      "SELECT type,name FROM sqlite_master WHERE type IN('trigger','view','index') AND sql IS NOT NULL AND "
      "name NOT IN(SELECT value FROM json_each(?1)) ORDER BY type<>'trigger',type<>'view',name",
      names.dump())));
  std::vector<std::string> dropped;
  for (auto& [type, name] : derived) {
    TRY(conn.execute_batch("DROP " + type + " IF EXISTS " + quoted_name(name) + ";"));
    dropped.push_back(std::move(name));
  }
  return dropped;
}

DbStatus apply_migrations(Connection& conn, std::int64_t from, std::int64_t to) {
  return apply_migrations(conn, migrations(), from, to);
}

DbStatus apply_migrations(Connection& conn, std::span<const Migration> list, std::int64_t from, std::int64_t to) {
  for (const auto& m : list) {
    if (m.version <= from || m.version > to) continue;
    if (auto r = conn.execute_batch(m.script); !r) {
      log::get("quentrovia_studio_lib::database")
          ->error("Migration {} failed: {}", m.version, r.error().text());
      return r;
    }
    TRY(conn.execute("INSERT INTO schema_migrations VALUES (?1,?2)", m.version, time::now_rfc3339()));
  }
  return {};
}

}  // namespace qv::database
