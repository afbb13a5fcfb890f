// The owners' map: each table's owner, and the statements of one owner on another's tables that stay, each
// with its reason. Read by every test program at the end of each test (statement_owners.cpp), by the check of the
// browser stories' record (sql_owners_check.cpp) and by the layering test.

#include <map>
#include <utility>

#include "support/statement_owners.hpp"

namespace qv::test_owners {
namespace {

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

// A table's name as the schema holds it: SQLite reports it as the statement wrote it, in any case.
std::string lower(std::string_view table) {
  std::string out(table);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr Owner kFamily = Owner::kFamily;
constexpr Owner kModule = Owner::kModule;
constexpr Owner kOpen = Owner::kOpen;

}  // namespace

// Every table, by its name or its prefix. A family's tables are those its name gives them; the rows by name are
// the tables whose name is not their family's, and the lower layers'.
const std::vector<TableRow>& table_rows() {
  static const std::vector<TableRow> rows = {
      // The lower layers' tables that every family reads or writes through its own statements.
      {"audit_events", kOpen, "", "the audit: each command writes its own rows"},
      {"settings", kOpen, "", "the workstation's settings, each family's keys"},
      {"project_access_grants", kOpen, "", "the access gate, read by every command of a project"},
      {"project_access_state", kOpen, "", "the access gate, read by every command of a project"},
      {"project_listing_counters", kOpen, "", "the project list's counters, kept by each family's saves"},
      {"project_team_cache", kOpen, "", "the central mode's cache of a project's team"},
      {"project_tombstones", kOpen, "", "the deleted projects, which every family's saves refuse"},
      // SQLite's own tables and the table-valued functions it answers from the schema or a value.
      {"sqlite_*", kOpen, "", "SQLite's own"},
      {"pragma_*", kOpen, "", "SQLite's table-valued pragmas"},
      {"json_each", kOpen, "", "SQLite's table-valued JSON functions"},
      {"json_tree", kOpen, "", "SQLite's table-valued JSON functions"},
      {"dbstat", kOpen, "", "SQLite's page statistics"},
      // The schema's own record: the migrations applied, the ledger's mark, the open's upkeep markers and the
      // sequence a migration keeps aside.
      {"schema_migrations", kModule, "database/schema/", "the migrations applied"},
      {"schema_ledger_mark", kModule, "database/schema/", "the ledger's mark"},
      {"local_maintenance", kModule, "database/schema/", "the open's upkeep markers"},
      {"receipt_sequence", kModule, "database/schema/", "the sequence a migration keeps aside"},
      // The replication tables: the outbox and its dependencies, the bases, the conflicts, the receipts, the
      // cursors, the reconciliation and the lightening, which the features reach through database/sync/outbox.hpp.
      {"sync_*", kModule, "database/sync/", "the replication tables"},
      // The central profile's binding, written when a profile is bound and read by whoever names who acts.
      {"cloud_profile_binding", kModule, "cloud/account/", "the central profile's binding"},
      // The families' tables whose name is not their family's.
      {"projects", kFamily, "projects", "a project's row"},
      {"sites", kFamily, "projects", "a project's sites"},
      {"installations", kFamily, "projects", "a project's installations"},
      {"equipment", kFamily, "projects", "a project's equipment"},
      {"interventions", kFamily, "projects", "a project's interventions"},
      {"users", kFamily, "local_users", "the local accounts"},
      {"companies", kFamily, "companies", "the companies"},
      {"company_remote_state", kFamily, "companies", "the companies' platform state"},
      {"fiches_travail", kFamily, "work_sheet", "the work sheets"},
      {"map_features", kFamily, "maps", "a project's map"},
      {"safety_documents", kFamily, "safety", "the safety documents"},
      {"document_artifacts", kFamily, "documents", "the published documents"},
      {"document_ocr_pages", kFamily, "collection", "the collection's OCR pages"},
      {"project_documents", kFamily, "management", "the project documents"},
      {"project_document_fts", kFamily, "management", "the project documents' index"},
      // The procedures' pins and last opens, kept and pruned by the procedure cache.
      {"procedure_preferences", kFamily, "procedure", "the procedures' pins and last opens", false},
      // The families' tables by their prefix.
      {"project_knowledge_*", kFamily, "project_knowledge", "by its prefix"},
      {"project_document_*", kFamily, "management", "by its prefix"},
      {"project_record_*", kFamily, "knowledge", "by its prefix"},
      {"project_model_*", kFamily, "project_models", "by its prefix"},
      {"fiche_anomalie_*", kFamily, "fiches_anomalie", "by its prefix"},
      {"fiches_anomalie*", kFamily, "fiches_anomalie", "by its prefix"},
      {"cahier_vt_*", kFamily, "cahier_vt", "by its prefix"},
      {"cahiers_vt*", kFamily, "cahier_vt", "by its prefix"},
      {"mission*", kFamily, "missions", "by its prefix"},
      {"geo_*", kFamily, "geo", "by its prefix"},
      {"ite_*", kFamily, "ite", "by its prefix"},
      {"ns1_*", kFamily, "ns1", "by its prefix"},
      {"reference_*", kFamily, "references", "by its prefix"},
      {"procedure_*", kFamily, "procedure", "by its prefix"},
      {"planning_*", kFamily, "planning", "by its prefix"},
      {"maintenance_*", kFamily, "maintenance", "by its prefix"},
      {"cable_*", kFamily, "cable", "by its prefix"},
      {"battery_*", kFamily, "battery", "by its prefix"},
      {"knowledge_*", kFamily, "knowledge", "by its prefix"},
  };
  return rows;
}

const TableRow* row_of(std::string_view written) {
  const std::string table = lower(written);
  const TableRow* best = nullptr;
  std::size_t best_length = 0;
  for (const TableRow& row : table_rows()) {
    if (!covers(row.table, table)) continue;
    // A name counts before every prefix, a longer prefix before a shorter one.
    const std::size_t length = row.table.ends_with('*') ? row.table.size() - 1 : table.size() + 1;
    if (!best || length > best_length) {
      best = &row;
      best_length = length;
    }
  }
  return best;
}

std::string described(std::string_view table) {
  const TableRow* row = row_of(table);
  if (!row) return "a table without an owner (give it one in tests/support/owners_map.cpp)";
  if (row->kind == Owner::kOpen) return "a table open to every file";
  return "a table of " + std::string(row->owner);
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
      {"database/sql/profile_binding", "cloud_profile_binding", false,
       "cloud/account: who acts, the bound account, organisation and device, read below the layers that name them"},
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
  return matches(line.owner, source_path(file)) && covers(line.table, lower(table)) && (line.write || !write);
}

bool allowed(std::string_view file, std::string_view table, bool write) {
  const TableRow* row = row_of(table);
  const std::string path = source_path(file);
  if (path.empty()) return true;  // the tests' own statements
  if (row) {
    switch (row->kind) {
      case Owner::kOpen:
        return true;
      case Owner::kModule:
        if (matches(row->owner, path)) return true;
        break;
      case Owner::kFamily:
        if (family_of_file(path) == row->owner) return !write || row->family_writes;
        break;
    }
  }
  // A table without an owner: only the map's lines open to every table (the schema's scripts and the open,
  // which make the tables, as a test's migration makes its own) may touch it; every other statement is refused.
  for (const Allowance& a : allowances())
    if ((row || a.table == "*") && allowed_by(a, file, table, write)) return true;
  return false;
}

namespace {

std::string fault_text(const std::string& file, const std::string& table, bool write) {
  return file + (write ? " writes " : " reads ") + table + ", " + described(table);
}

// The refused touches, one a file and table (a file that writes a table reads it too, most often: the write
// alone is told), each with the statement of the touch told.
std::map<std::pair<std::string, std::string>, Touch> refused(const std::vector<Touch>& touches) {
  std::map<std::pair<std::string, std::string>, Touch> out;
  for (const Touch& t : touches) {
    if (allowed(t.file, t.table, t.write)) continue;
    auto [it, added] = out.try_emplace({source_path(t.file), lower(t.table)}, t);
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
    if (t.in_child) line += "\n      (run by a program the test started)";
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace qv::test_owners
