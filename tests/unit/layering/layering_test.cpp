// The layers of src/ as ARCHITECTURE.md states them, checked on every include of every source file: a
// folder may include only its own layer and those below it, and the command families (with the cloud
// modules) form no loop. A failure names the file, the line and the arrow that runs up.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "database/sql/connection.hpp"
#include "database/sql/statement_owners.hpp"
#include "support/schema_db.hpp"
#include "support/statement_owners.hpp"

namespace unit_layering_layering {
namespace {

namespace fs = std::filesystem;

// Each top-level folder of src/ and the folders it may include (itself always).
const std::map<std::string, std::set<std::string>>& allowed() {
  static const std::set<std::string> pure = {"domain"};
  static const std::set<std::string> base = {"domain", "protocol", "reference_protocol", "knowledge",
                                             "identity_protocol"};
  auto with = [](std::set<std::string> set, std::initializer_list<const char*> more) {
    for (const char* m : more) set.insert(m);
    return set;
  };
  static const std::map<std::string, std::set<std::string>> table = {
      {"domain", {}},
      {"protocol", pure},
      {"reference_protocol", pure},
      {"knowledge", pure},
      {"identity_protocol", pure},
      {"app", with(base, {})},
      {"platform", with(base, {"app"})},
      {"database", with(base, {"app", "platform"})},
      {"router", with(base, {"app", "platform"})},
      {"ite", with(base, {"app", "platform"})},
      {"guards", with(base, {"app", "platform", "database"})},
      {"cloud", with(base, {"app", "platform", "database", "ite", "guards", "router"})},
      {"commands", with(base, {"app", "platform", "database", "ite", "guards", "router", "cloud", "updates"})},
      {"updates", with(base, {"app", "platform", "database", "guards", "router", "cloud"})},
      {"startup", with(base, {"app", "platform", "database", "ite", "guards", "router", "cloud", "commands", "updates"})},
      {"fronts", with(base, {"app", "platform", "database", "ite", "guards", "router", "cloud", "commands", "updates",
                             "startup"})},
  };
  return table;
}

struct Include {
  fs::path file;     // relative to src/
  int line = 0;
  std::string target;  // as written, relative to src/
};

std::vector<Include> project_includes(const fs::path& src) {
  static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      std::smatch m;
      if (std::regex_search(text, m, quoted)) out.push_back({fs::relative(entry.path(), src), number, m[1].str()});
    }
  }
  return out;
}

std::string top_folder(const fs::path& relative) {
  auto it = relative.begin();
  return it == relative.end() ? std::string() : it->string();
}

// "commands/<family>" and "cloud" (with its sub-folders as one node): the nodes of the loop check.
std::string family_of(const fs::path& relative) {
  auto it = relative.begin();
  if (it == relative.end()) return {};
  const std::string top = it->string();
  if (top == "cloud") return "cloud";
  if (top != "commands") return {};
  ++it;
  if (it == relative.end() || !fs::path(*it).extension().empty()) return {};  // the lists joining the families
  return "commands/" + it->string();
}

const fs::path kSrc = fs::path(QV_SOURCE_DIR) / "src";

TEST(Layering, NoIncludeRunsUpALayer) {
  const auto& table = allowed();
  std::vector<std::string> faults;
  for (const Include& inc : project_includes(kSrc)) {
    const std::string from = top_folder(inc.file);
    if (from.empty() || inc.file.parent_path().empty()) continue;  // main.cpp sits above every layer
    const std::string to = top_folder(fs::path(inc.target));
    if (from == to) continue;
    auto rule = table.find(from);
    if (rule == table.end()) {
      faults.push_back("src/" + from + " has no layer in the table (" + inc.file.string() + ")");
      continue;
    }
    if (!rule->second.contains(to))
      faults.push_back(inc.file.string() + ":" + std::to_string(inc.line) + " includes " + inc.target);
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += "  " + f + "\n";
    return all;
  }();
}

TEST(Layering, CloudUsesNoHandlers) {
  for (const Include& inc : project_includes(kSrc)) {
    if (top_folder(inc.file) != "cloud") continue;
    EXPECT_FALSE(inc.target.starts_with("commands/") && inc.target.ends_with("/handlers.hpp"))
        << inc.file << ":" << inc.line << " includes " << inc.target;
  }
}

TEST(Layering, FamiliesFormNoLoop) {
  std::map<std::string, std::set<std::string>> edges;
  for (const Include& inc : project_includes(kSrc)) {
    const std::string from = family_of(inc.file);
    const std::string to = family_of(fs::path(inc.target));
    if (!from.empty() && !to.empty() && from != to) edges[from].insert(to);
  }
  // Depth-first search; a node met again on the current path closes a loop.
  std::map<std::string, int> mark;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::vector<std::string> loops;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    mark[node] = 1;
    path.push_back(node);
    for (const std::string& next : edges[node]) {
      if (mark[next] == 1) {
        std::string loop;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) loop += *it + " -> ";
        loops.push_back(loop + next);
      } else if (mark[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    mark[node] = 2;
  };
  for (const auto& [node, targets] : edges)
    if (mark[node] == 0) visit(node);
  EXPECT_TRUE(loops.empty()) << [&] {
    std::string all;
    for (const auto& l : loops) all += "  " + l + "\n";
    return all;
  }();
}

// The SQL a source file holds: each string literal, adjacent literals joined as the compiler joins them
// ("SELECT …" "FROM …" over two lines is one statement), raw strings over several lines included, with the
// line where it starts. Comments and character literals are passed over.
struct Literal {
  int line = 0;
  std::string text;
};

std::vector<Literal> string_literals(const std::string& source) {
  std::vector<Literal> out;
  bool joinable = false;  // only white space and comments since the last literal
  int line = 1;
  auto add = [&](int at, std::string text) {
    if (joinable && !out.empty()) {
      out.back().text += text;
    } else {
      out.push_back({at, std::move(text)});
    }
    joinable = true;
  };
  for (std::size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (source.compare(i, 2, "//") == 0) {
      while (i < source.size() && source[i] != '\n') ++i;
    } else if (source.compare(i, 2, "/*") == 0) {
      const auto close = source.find("*/", i + 2);
      const std::size_t stop = close == std::string::npos ? source.size() : close + 2;
      line += static_cast<int>(std::count(source.begin() + static_cast<std::ptrdiff_t>(i),
                                          source.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
      i = stop;
    } else if (c == 'R' && i + 1 < source.size() && source[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(source[i - 1])) || source[i - 1] == '_'))) {
      const auto open = source.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string closing = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const auto close = source.find(closing, open + 1);
      const std::size_t stop = close == std::string::npos ? source.size() : close;
      const int at = line;
      std::string text = source.substr(open + 1, stop - open - 1);
      line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      add(at, std::move(text));
      i = close == std::string::npos ? source.size() : close + closing.size();
    } else if (c == '\'' && i > 0 && std::isdigit(static_cast<unsigned char>(source[i - 1]))) {
      ++i;  // a digit separator (1'048'575)
    } else if (c == '"' || c == '\'') {
      std::string text;
      std::size_t j = i + 1;
      while (j < source.size() && source[j] != c && source[j] != '\n') {
        if (source[j] == '\\' && j + 1 < source.size()) text += source[j++];
        text += source[j++];
      }
      if (c == '"') {
        add(line, std::move(text));
      } else {
        joinable = false;
      }
      i = j + 1;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      joinable = false;
      ++i;
    }
  }
  return out;
}

// The lines of an SQL script that name a replication table, comments left out.
std::vector<int> sql_lines_naming(const std::string& script, const std::regex& table) {
  std::vector<int> out;
  std::istringstream in(script);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const auto comment = text.find("--");
    if (std::regex_search(comment == std::string::npos ? text : text.substr(0, comment), table)) out.push_back(number);
  }
  return out;
}

// The words of a statement in any case, as SQLite reads them.
const std::regex kStatementAnyCase(R"(\b(SELECT|INSERT|UPDATE|DELETE|FROM|INTO|JOIN|TRIGGER|INDEX)\b)",
                                   std::regex::icase);

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every table the schema creates: the numbered migrations and the derived-data scripts, and the tables of the
// schema as the open leaves it (those its own steps create).
std::set<std::string> schema_tables() {
  static const std::regex create(R"(CREATE\s+(?:VIRTUAL\s+)?TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?(\w+))",
                                 std::regex::icase);
  std::set<std::string> out;
  for (const char* folder : {"database/schema/migrations", "database/schema/auxiliary"}) {
    for (const auto& entry : fs::directory_iterator(kSrc / folder)) {
      const std::string text = read_whole(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), create), end; it != end; ++it) out.insert((*it)[1].str());
    }
  }
  auto conn = qv::database::testing::schema_db();
  auto names = conn.query_all<std::string>("SELECT name FROM sqlite_schema WHERE type='table'");
  EXPECT_TRUE(names) << names.error().text();
  if (names) out.insert(names->begin(), names->end());
  return out;
}

// The replication tables, in any case: every table of the schema the owners' map gives to database/sync.
const std::regex& sync_table() {
  static const std::regex table = [] {
    std::string names;
    for (const std::string& t : schema_tables())
      if (const auto* row = qv::test_owners::row_of(t); row && row->owner == "database/sync/")
        names += (names.empty() ? "" : "|") + t;
    return std::regex("\\b(" + names + ")\\b", std::regex::icase);
  }();
  return table;
}

// Where a source file (by its extension) holds a statement on the replication tables: the lines.
std::vector<int> sync_statements(const std::string& text, const fs::path& ext) {
  if (ext == ".sql") return sql_lines_naming(text, sync_table());
  std::vector<int> out;
  for (const Literal& literal : string_literals(text))
    if (std::regex_search(literal.text, sync_table()) && std::regex_search(literal.text, kStatementAnyCase))
      out.push_back(literal.line);
  return out;
}

// The check below must see statements however they are written, or it passes for nothing.
TEST(Layering, TheStatementSearchSeesEveryFormOfLiteral) {
  struct Case {
    const char* name;
    const char* ext;
    std::string text;
    std::vector<int> lines;
  } cases[] = {
      {"one line", ".cpp", "auto q = \"SELECT 1 FROM sync_outbox\";\n", {1}},
      {"literals joined over lines", ".cpp", "x(\n  \"UPDATE sync_bases \"\n  \"SET a=1\");\n", {2}},
      {"raw string over lines", ".cpp", "x(R\"sql(\nDELETE\nFROM\nsync_cursor\n)sql\");\n", {1}},
      {"a name without statement", ".cpp", "auto t = \"sync_outbox\";\n", {}},
      {"comments only", ".cpp", "// SELECT * FROM sync_outbox\n/* \"DELETE FROM sync_bases\" */\n", {}},
      {"joined across a comment only", ".cpp", "x(\"DELETE \" // why\n \"FROM sync_conflicts\");\n", {1}},
      {"not joined across code", ".cpp", "f(\"DELETE\"); g(\"sync_outbox\");\n", {}},
      {"after a digit separator", ".cpp", "f(1'048'575, \"SELECT * FROM sync_outbox\");\n", {1}},
      {"an SQL script", ".sql", "-- sync_outbox\nCREATE INDEX i ON sync_outbox(a);\n", {2}},
      // Every replication table, in any case.
      {"lower case", ".cpp", "auto q = \"delete from sync_outbox where id=?1\";\n", {1}},
      {"a dependency's table", ".cpp", "auto q = \"SELECT depends_on FROM sync_outbox_dependencies\";\n", {1}},
      {"a longer name", ".cpp", "auto q = \"SELECT 1 FROM Sync_Receipt_History_Digested\";\n", {1}},
      {"the lightening", ".sql", "insert into sync_light values('k');\n", {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(sync_statements(c.text, c.ext), c.lines) << c.name;
}

// Every statement on the replication tables is written in database/sync, their one owner (the migrations
// create them): in C++ string literals, raw ones over several lines included, and in SQL scripts. A comment
// may name them.
TEST(Layering, OnlyTheOutboxOwnerWritesStatementsOnTheSyncTables) {
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), kSrc);
    const std::string name = relative.string();
    if (name.starts_with("database/sync/") || name.starts_with("database/schema/migrations/")) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".sql") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int line : sync_statements(text, ext)) faults.push_back(name + ":" + std::to_string(line));
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += "  " + f + "\n";
    return all;
  }();
}

// ---- Each family's tables ----

// The text of a C++ literal as the compiler reads it: its simple escapes undone.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// A name as written: bare, or quoted in "…", `…` or […].
const std::string kName = R"re((?:"(\w+)"|`(\w+)`|\[(\w+)\]|(\w+)))re";

std::string name_of(const std::smatch& m, std::size_t first) {
  for (std::size_t i = first; i < first + 4; ++i)
    if (m[i].matched) return m[i].str();
  return "";
}

// The tables a piece of a statement names, read without SQLite (a piece joined to others at run time does not
// prepare alone): the names after FROM, INTO, UPDATE and JOIN in any case, quoted or not, and those after the
// commas of a FROM list (after UPDATE, past its OR clause). A table named by a value is seen by the record of
// the prepared statements alone.
std::set<std::string> tables_named(const std::string& statement) {
  static const std::regex named(R"(\b(?:FROM|INTO|UPDATE(?:\s+OR\s+(?:ROLLBACK|ABORT|REPLACE|FAIL|IGNORE))?|JOIN)\s+)" +
                                    kName,
                                std::regex::icase);
  const std::string alias = "(?:\\s+(?:AS\\s+)?\\w+)?";
  static const std::regex listed("\\bFROM\\s+" + kName + alias + "((?:\\s*,\\s*" + kName + alias + ")+)",
                                 std::regex::icase);
  static const std::regex next(R"(\s*,\s*)" + kName, std::regex::icase);
  std::set<std::string> out;
  if (!std::regex_search(statement, kStatementAnyCase)) return out;
  for (std::sregex_iterator it(statement.begin(), statement.end(), named), end; it != end; ++it)
    out.insert(name_of(*it, 1));
  for (std::sregex_iterator it(statement.begin(), statement.end(), listed), end; it != end; ++it) {
    const std::string list = (*it)[5].str();
    for (std::sregex_iterator n(list.begin(), list.end(), next); n != end; ++n) out.insert(name_of(*n, 1));
  }
  return out;
}

// Whether a statement writes `table` (INSERT INTO, UPDATE, DELETE FROM, any case, quoted or not), rather than
// only reading it.
bool writes(const std::string& statement, const std::string& table) {
  const std::regex write(R"(\b(?:INTO|UPDATE(?:\s+OR\s+(?:ROLLBACK|ABORT|REPLACE|FAIL|IGNORE))?|DELETE\s+FROM)\s+["`\[]?)" +
                             table + R"(\b)",
                         std::regex::icase);
  return std::regex_search(statement, write);
}

// What a literal's statements touch as SQLite reads them, prepared on the schema (`conn`) under the file's name
// with the recording of every test program (database/sql/statement_owners.hpp): the tables of every form, a
// join of commas, a view or a common table included, a key's enforcement left out. Empty when the literal does
// not prepare whole (a piece of a statement, a table made at run time).
std::optional<std::vector<qv::test_owners::Touch>> prepared_touches(qv::database::Connection& conn,
                                                                   const std::string& file, const std::string& text) {
  namespace recorder = qv::database::statement_owners;
  sqlite3* db = conn.handle();
  const char* p = text.c_str();
  const char* end = p + text.size();
  bool any = false;
  bool whole = true;
  while (p < end && whole) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    recorder::Preparing preparing(file.c_str());
    if (sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &stmt, &tail) != SQLITE_OK) {
      whole = false;
    } else if (stmt != nullptr) {
      preparing.prepared(stmt, std::string_view(p, static_cast<std::size_t>(tail - p)));
      any = true;
    }
    sqlite3_finalize(stmt);
    p = tail != nullptr && tail > p ? tail : end;
  }
  std::vector<qv::test_owners::Touch> out;
  for (auto& t : recorder::recorded())
    if (t.file == file) out.push_back({t.file, t.table, t.write, t.sql});
  recorder::forget(file);
  if (!whole || !any) return std::nullopt;
  return out;
}

TEST(Layering, TheTableSearchSeesEveryStatementForm) {
  EXPECT_EQ(tables_named("SELECT a FROM missions m JOIN mission_saisies s ON s.id=m.id"),
            (std::set<std::string>{"missions", "mission_saisies"}));
  EXPECT_EQ(tables_named("INSERT OR REPLACE INTO cahiers_vt(id) VALUES(?1)"), (std::set<std::string>{"cahiers_vt"}));
  EXPECT_EQ(tables_named("UPDATE geo_plans SET a=1"), (std::set<std::string>{"geo_plans"}));
  EXPECT_EQ(tables_named("geo_plans"), (std::set<std::string>{}));
  // A piece read without SQLite: any case, quoted names, the commas of a FROM list.
  EXPECT_EQ(tables_named("select a from missions m, cahiers_vt c where "),
            (std::set<std::string>{"missions", "cahiers_vt"}));
  EXPECT_EQ(tables_named("delete from \"cahiers_vt\" where id="), (std::set<std::string>{"cahiers_vt"}));
  EXPECT_TRUE(writes("delete from \"cahiers_vt\" where id=", "cahiers_vt"));
  EXPECT_TRUE(writes("DELETE FROM geo_plans WHERE id IN(SELECT id FROM missions)", "geo_plans"));
  EXPECT_FALSE(writes("DELETE FROM geo_plans WHERE id IN(SELECT id FROM missions)", "missions"));
  EXPECT_EQ(tables_named("update or ignore geo_plans set a=1"), (std::set<std::string>{"geo_plans"}));
  EXPECT_TRUE(writes("UPDATE OR REPLACE \"geo_plans\" SET a=1", "geo_plans"));
  // A table's row: its name before every prefix, the longest prefix first.
  for (const auto& [table, owner] : std::vector<std::pair<std::string, std::string>>{
           {"project_knowledge_fts", "project_knowledge"}, {"project_documents", "management"},
           {"mission_saisies", "missions"}, {"procedure_preferences", "procedure"},
           {"sync_outbox_dependencies", "database/sync/"}, {"audit_events", ""}}) {
    const auto* row = qv::test_owners::row_of(table);
    ASSERT_NE(row, nullptr) << table;
    EXPECT_EQ(row->owner, owner) << table;
  }
  EXPECT_EQ(qv::test_owners::row_of("planted_unowned"), nullptr);
  // A whole statement is read by SQLite: every form of it, and the tables a view reads.
  auto conn = qv::database::testing::schema_db();
  ASSERT_TRUE(conn.execute_batch("CREATE TEMP VIEW planted_books AS SELECT id FROM cahiers_vt"));
  const std::string file = "src/commands/missions/planted_text.cpp";
  for (const char* sql : {"SELECT count(*) FROM missions m, cahiers_vt c", "select id from planted_books",
                          "WITH b AS (SELECT id FROM cahiers_vt) SELECT count(*) FROM b",
                          "delete from [cahiers_vt] where id=?1; SELECT 1"}) {
    const auto touches = prepared_touches(conn, file, sql);
    ASSERT_TRUE(touches) << sql;
    bool seen = false;
    for (const auto& t : *touches) seen = seen || t.table == "cahiers_vt";
    EXPECT_TRUE(seen) << sql;
  }
  EXPECT_FALSE(prepared_touches(conn, file, "SELECT id FROM cahiers_vt WHERE "));
}

// The statements' text held to the owners' map (tests/support/owners_map.cpp), which every test program
// also holds the statements SQLite prepares to: this reading sees the statements of code no test runs. A
// literal that SQLite prepares whole on the schema is read as SQLite reads it; a piece of a statement by
// `tables_named`. Every table of the schema must have an owner; a table named by a value is seen by the
// record of the prepared statements alone (tests/unit/layering/statement_owners_test.cpp).
// A family runs SQL on its own tables and on the lower layers' only; another family's rows it reads through
// that family's store functions, or a services row the higher family installs at start; a lower layer's
// statements on a family's table are each in the map with the family they act for.
TEST(Layering, AFamilyRunsSqlOnItsOwnTablesOnly) {
  const std::set<std::string> tables = schema_tables();
  std::set<const qv::test_owners::Allowance*> used;
  std::vector<std::string> faults;
  for (const std::string& table : tables)
    if (!qv::test_owners::row_of(table))
      faults.push_back(table + ": no owner (give it one in tests/support/owners_map.cpp)");
  auto conn = qv::database::testing::schema_db();
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), kSrc);
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    const std::string file = "src/" + relative.string();
    for (const Literal& literal : string_literals(read_whole(entry.path()))) {
      if (!std::regex_search(literal.text, kStatementAnyCase)) continue;
      const std::string text = unescaped(literal.text);
      std::vector<qv::test_owners::Touch> touches;
      if (auto prepared = prepared_touches(conn, file, text)) {
        touches = std::move(*prepared);
      } else {
        for (const std::string& table : tables_named(text))
          if (tables.contains(table)) touches.push_back({file, table, writes(text, table)});
      }
      for (const auto& t : touches) {
        for (const auto& a : qv::test_owners::allowances())
          if (qv::test_owners::allowed_by(a, file, t.table, t.write)) used.insert(&a);
        if (!qv::test_owners::allowed(file, t.table, t.write))
          faults.push_back(relative.string() + ":" + std::to_string(literal.line) + (t.write ? " writes " : " reads ") +
                           t.table + ", " + qv::test_owners::described(t.table));
      }
    }
  }
  for (const auto& a : qv::test_owners::allowances())
    if (a.named_in_text && !used.contains(&a))
      faults.push_back(std::string(a.owner) + " " + std::string(a.table) + ": no statement left, remove it from the map");
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += "  " + f + "\n";
    return all;
  }();
}

TEST(Layering, EveryFolderHasALayer) {
  for (const auto& entry : fs::directory_iterator(kSrc)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(allowed().contains(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace

}  // namespace unit_layering_layering
