// Every test program records the statements its process and the programs it starts prepare, and holds them
// to the owners' map at the end of each test: a statement of one owner on another's table, or on a table
// without an owner, fails the test that ran it, named with the file and the statement, whatever form it took
// (a join written with commas, a table named by a value, a view, a subquery, a read inside a write).

#include "support/statement_owners.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "database/sql/statement_owners.hpp"

namespace qv::test_owners {
namespace {

// The tables of the lower layers that every family reads or writes through its own statements.
bool open_to_every_family(std::string_view table) {
  static const std::vector<std::string_view> open = {
      "audit_events",         "settings",           "project_access_grants", "project_access_state",
      "project_listing_counters", "project_team_cache", "project_tombstones",
  };
  for (std::string_view t : open)
    if (t == table) return true;
  return false;
}

bool matches(std::string_view owner, std::string_view file) {
  if (owner.ends_with('/')) return file.starts_with(owner);
  return owner == file;
}

bool covers(std::string_view pattern, std::string_view table) {
  if (pattern.ends_with('*')) return table.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == table;
}

// The family of a file of src/ ("" for a lower layer's).
std::string family_of_file(std::string_view path) {
  if (!path.starts_with("commands/")) return "";
  std::string_view rest = path.substr(std::string_view("commands/").size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "";  // the lists joining the families
  return std::string(rest.substr(0, slash));
}

// A file as the compiler named it ("../src/commands/x.cpp", "/…/src/cloud/y.hpp"): its path in src/ without
// the extension, or "" for a file outside src/.
std::string source_path(std::string_view file) {
  std::size_t at = std::string_view::npos;
  if (file.starts_with("src/")) at = 0;
  if (const auto last = file.rfind("/src/"); last != std::string_view::npos) at = last + 1;
  if (at == std::string_view::npos) return "";
  std::string_view rest = file.substr(at + 4);
  if (const auto dot = rest.rfind('.'); dot != std::string_view::npos && rest.find('/', dot) == std::string_view::npos)
    rest = rest.substr(0, dot);
  return std::string(rest);
}

}  // namespace

std::string owner_of_file(std::string_view file) {
  const std::string path = source_path(file);
  if (path.empty()) return "";
  if (std::string family = family_of_file(path); !family.empty()) return family;
  return path;
}

std::string owner_of_table(std::string_view table) {
  if (open_to_every_family(table)) return "";
  // SQLite's own tables and the table-valued functions it answers from the schema or a value.
  if (table.starts_with("sqlite_") || table.starts_with("pragma_") || table == "json_each" || table == "json_tree" ||
      table == "dbstat")
    return "";
  // The schema's own record: the migrations applied, the ledger's mark, the open's upkeep markers and the
  // sequence a migration keeps aside; the lower module's, a folder.
  for (std::string_view t : {"schema_migrations", "schema_ledger_mark", "local_maintenance", "receipt_sequence"})
    if (table == t) return "database/schema/";
  // The lower layers' own: the replication tables, which database/sync alone names
  // (Layering.OnlyTheOutboxOwnerWritesStatementsOnTheSyncTables), and the profile's central binding.
  if (table.starts_with("sync_") || table == "cloud_profile_binding") return "";
  static const std::map<std::string_view, std::string_view> named = {
      {"projects", "projects"},           {"sites", "projects"},
      {"installations", "projects"},      {"equipment", "projects"},
      {"interventions", "projects"},      {"users", "local_users"},
      {"companies", "companies"},         {"company_remote_state", "companies"},
      {"fiches_travail", "work_sheet"},
      {"map_features", "maps"},           {"safety_documents", "safety"},
      {"document_artifacts", "documents"}, {"document_ocr_pages", "collection"},
      {"project_documents", "management"}, {"project_document_fts", "management"},
  };
  if (auto it = named.find(table); it != named.end()) return std::string(it->second);
  // Longest first: project_knowledge_ before project_.
  static const std::vector<std::pair<std::string_view, std::string_view>> prefixes = {
      {"project_knowledge_", "project_knowledge"}, {"project_document_", "management"},
      {"project_record_", "knowledge"},            {"project_model_", "project_models"},
      {"fiche_anomalie_", "fiches_anomalie"},      {"fiches_anomalie", "fiches_anomalie"},
      {"cahier_vt_", "cahier_vt"},                 {"cahiers_vt", "cahier_vt"},
      {"mission", "missions"},                     {"geo_", "geo"},
      {"ite_", "ite"},                             {"ns1_", "ns1"},
      {"reference_", "references"},                {"procedure_", "procedure"},
      {"planning_", "planning"},                   {"maintenance_", "maintenance"},
      {"cable_", "cable"},                         {"battery_", "battery"},
      {"knowledge_", "knowledge"},
  };
  for (const auto& [prefix, family] : prefixes)
    if (table.starts_with(prefix)) return std::string(family);
  return "?";
}

// Each owner's statements on a table of another, with their reason. A lower layer's line names the file
// (or the folder, ending in "/") that runs them and the family or module the statements act for; a table ending
// in "*" stands for every table of that prefix. A line leaves the map with its last statement.
const std::vector<Allowance>& allowances() {
  static const std::vector<Allowance> list = {
      // The schema's own scripts: the numbered migrations, the derived data and the open's fix-ups of the
      // schema create, fill and rebuild every table.
      {"database/schema/migrations", "*", true, "the schema's scripts", false},
      {"database/schema/database", "*", true, "the open: the schema's scripts and the fix-ups run with them"},
      // The replicated kinds' own statements (the file chunks, bytes and repairs of the kinds that carry
      // files, the VT book's start acts), reached from those kinds' rows and families, never from a shared file.
      {"database/sync/kinds/", "*", true, "the replicated kinds' own statements"},
      // The project purge runs the DELETE statements each family declares in its rows (project tables and
      // replicated kinds), each counted as its family's (database::Sql keeps the file of the row's list), then
      // deletes the project's own row.
      {"database/schema/project_purge", "projects", true, "projects: the project's own row, deleted last"},
      // The shared save and listing of the documents kept as a revision and a payload, on the table each
      // family hands in (battery tests, safety documents, maintenance sheets).
      {"commands/document_store/", "battery_tests", true, "the battery family's table, handed in", false},
      {"commands/document_store/", "safety_documents", true, "the safety family's table, handed in", false},
      {"commands/document_store/", "maintenance_sheets", true, "the maintenance family's table, handed in", false},
      // The ITE sheets' project purge deletes the project's citations and published documents by statements
      // that select its sheets (a purge is a list of statements, which cannot call the owners' functions).
      {"commands/ite/kinds", "document_artifacts", true, "the purge of a project's ITE sheets"},
      {"commands/ite/kinds", "reference_published_usages", true, "the purge of a project's ITE sheets"},
      {"commands/ite/kinds", "reference_version_usages", true, "the purge of a project's ITE sheets"},
      {"commands/ite/kinds", "reference_usages", true, "the purge of a project's ITE sheets"},
      // A frozen ITE version copies the sheet's citations into the version's and the published document's
      // usage rows in the version's own transaction.
      {"commands/ite/store", "reference_version_usages", true, "a version's citations, frozen with it"},
      {"commands/ite/store", "reference_published_usages", true, "a published document's citations"},
      {"commands/ite/store", "reference_usages", false, "the sheet's citations, copied"},
      // The library's backup is a copy of the whole database from which every table that is not the library's
      // is dropped (the copy's, never the live file's tables), each named by the copy's own schema.
      {"commands/references/backup", "*", true, "the backup's copy: the tables that are not the library's dropped",
       false},
      // The knowledge search joins the published documents with its own index in one statement, which SQLite
      // orders and cuts at the answer's size (bench_knowledge_commands), and its index batch picks the
      // documents not yet indexed with the same join.
      {"commands/project_knowledge/", "document_artifacts", false, "the search's join with its index"},
      // The merge of duplicate plan sources at the open keeps a copy that a project document names, asked in the
      // one statement that asks the plans and the received chunks.
      {"commands/geo/source_upkeep", "project_documents", false, "whether a document names a plan source"},
      // The lower layers' statements on family tables, each with the family or module it acts for.
      {"database/procedure_cache/", "procedure_*", true, "procedure: the cache of the published procedures"},
      {"database/schema/upkeep", "geo_sources", false, "geo: the storage report's figure of duplicate sources"},
      {"database/schema/packed_history_stats", "geo_plan_history*", false, "geo: the packed history's figures"},
      {"database/schema/packed_history_stats", "reference_sync_journal*", false,
       "references: the packed history's figures"},
      {"database/sealed/reference_objects", "reference_*", true, "references: the sealed reference files' rows"},
      {"database/sync/outbox", "projects", false, "projects: the projects whose waiting work a push carries"},
      {"database/sync/pull_store", "projects", false, "projects: the projects a pull asks for"},
      {"database/sync/project_snapshot", "projects", false, "projects: the project's snapshot for the platform"},
      {"database/sync/project_snapshot", "sites", false, "projects: the project's snapshot for the platform"},
      {"database/sync/project_snapshot", "installations", false, "projects: the project's snapshot"},
      {"database/sync/project_snapshot", "companies", false, "companies: the project's company in its snapshot"},
      {"commands/local_users/local_users", "schema_migrations", false,
       "database/schema: the schema version the workstation's status tells"},
      {"guards/project_access", "projects", false,
       "projects: the gate, which sits below the families, reads whether the project is held and open"},
  };
  return list;
}

bool allowed_by(const Allowance& line, std::string_view file, std::string_view table, bool write) {
  return matches(line.owner, source_path(file)) && covers(line.table, table) && (line.write || !write);
}

// The tables of a family that one lower module alone writes, the family's own statements passing through its
// functions: the procedures' pins and last opens, which the procedure cache keeps and prunes.
namespace {
bool written_by_a_lower_module(std::string_view table) { return table == "procedure_preferences"; }
}  // namespace

bool allowed(std::string_view file, std::string_view table, bool write) {
  const std::string owner = owner_of_table(table);
  if (owner.empty()) return true;
  const std::string path = source_path(file);
  if (path.empty()) return true;  // the tests' own statements
  // A table without an owner: only the map's lines open to every table (the schema's scripts and the open,
  // which make the tables, as a test's migration makes its own) may touch it; every other statement is refused.
  if (owner == "?") {
    for (const Allowance& a : allowances())
      if (a.table == "*" && allowed_by(a, file, table, write)) return true;
    return false;
  }
  if (owner.ends_with('/') && path.starts_with(owner)) return true;
  if (family_of_file(path) == owner) return !write || !written_by_a_lower_module(table);
  for (const Allowance& a : allowances())
    if (allowed_by(a, file, table, write)) return true;
  return false;
}

namespace {

std::string fault_text(const std::string& file, const std::string& table, bool write) {
  const std::string owner = owner_of_table(table);
  return file + (write ? " writes " : " reads ") + table +
         (owner == "?" ? ", a table without an owner (give it one in tests/support/statement_owners.cpp)"
                       : ", a table of " + owner);
}

// The refused touches, one a file and table (a file that writes a table reads it too, most often: the write
// alone is told), each with the statement of the touch told.
std::map<std::pair<std::string, std::string>, Touch> refused(const std::vector<Touch>& touches) {
  std::map<std::pair<std::string, std::string>, Touch> out;
  for (const Touch& t : touches) {
    if (allowed(t.file, t.table, t.write)) continue;
    auto [it, added] = out.try_emplace({source_path(t.file), t.table}, t);
    if (!added && t.write && !it->second.write) it->second = t;
  }
  return out;
}

}  // namespace

std::vector<std::string> faults(const std::vector<Touch>& touches) {
  std::vector<std::string> out;
  for (const auto& [where, t] : refused(touches)) out.push_back(fault_text(where.first, where.second, t.write));
  return out;
}

std::vector<std::string> faults_with_statements(const std::vector<Touch>& touches) {
  std::vector<std::string> out;
  for (const auto& [where, t] : refused(touches)) {
    std::string line = fault_text(where.first, where.second, t.write);
    if (!t.sql.empty()) line += "\n      statement: " + t.sql;
    if (t.in_child) line += "\n      (run by the program the test started)";
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

// What the process and the programs it started recorded, held to the map at the end of each test: a touch
// the map refuses fails the test that ran it, named with the file and the statement; what ran outside any
// test (a suite's set-up, the program's end) fails the program at its end.
class Holder {
 public:
  Holder() {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("QV_TEST_TMP");
    std::error_code ec;
    const fs::path base = tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::temp_directory_path(ec);
    // Named, not made: a program started by a test makes it, so that a listing of the tests leaves nothing.
    // A folder of an earlier process of the same id is another run's.
    folder_ = (base / ("statements-" + std::to_string(::getpid()))).string();
    fs::remove_all(folder_, ec);
    ::setenv(database::statement_owners::kRecordFolderVariable, folder_.c_str(), 1);
  }
  void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The faults among what was recorded since the last call.
  std::vector<std::string> new_faults() {
    std::vector<Touch> fresh;
    for (auto& t : database::statement_owners::recorded()) {
      if (!seen_.insert({t.file, t.table, t.write}).second) continue;
      fresh.push_back({t.file, t.table, t.write, std::move(t.sql), false});
    }
    if (!folder_.empty()) {
      for (auto& t : database::statement_owners::read_folder(folder_, offsets_)) {
        if (!seen_child_.insert({t.file, t.table, t.write}).second) continue;
        fresh.push_back({t.file, t.table, t.write, std::move(t.sql), true});
      }
    }
    return faults_with_statements(fresh);
  }

 private:
  std::string folder_;
  std::map<std::string, std::size_t> offsets_;
  std::set<std::tuple<std::string, std::string, bool>> seen_, seen_child_;
};

Holder& holder() {
  static Holder* h = new Holder;  // its folder is removed at the program's end (HeldAtTheEnd)
  return *h;
}

std::string joined(const std::vector<std::string>& found) {
  std::string all;
  for (const std::string& f : found) all += "  " + f + "\n";
  return all;
}

constexpr const char* kHeading = "statements on a table of another owner (tests/support/statement_owners.cpp):\n";

class HeldAtEachTest : public ::testing::EmptyTestEventListener {
  // Called before the printer's end of the test (the listeners end in reverse order), while the test is still
  // the current one: the failure is the test's.
  void OnTestEnd(const ::testing::TestInfo&) override {
    const std::vector<std::string> found = holder().new_faults();
    if (!found.empty()) ADD_FAILURE() << kHeading << joined(found);
  }
};

class HeldAtTheEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    const std::vector<std::string> found = holder().new_faults();
    holder().remove_folder();
    if (!found.empty()) ADD_FAILURE() << kHeading << joined(found);
  }
};

[[maybe_unused]] const bool kRecording = [] {
  holder();
  database::statement_owners::start();
  ::testing::AddGlobalTestEnvironment(new HeldAtTheEnd);
  ::testing::UnitTest::GetInstance()->listeners().Append(new HeldAtEachTest);
  return true;
}();

}  // namespace

}  // namespace qv::test_owners
