// The layers of src/ as ARCHITECTURE.md states them, checked on every include of every source file: a
// folder may include only its own layer and those below it, and the command families (with the cloud
// modules) form no loop. A failure names the file, the line and the arrow that runs up.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Every statement on the replication tables is written in database/sync, their one owner (the migrations
// create them). A comment may name them.
TEST(Layering, OnlyTheOutboxOwnerWritesStatementsOnTheSyncTables) {
  static const std::regex table(R"(\bsync_(outbox|bases|cursor|conflicts|reconciliation|receipt_history)\b)");
  static const std::regex statement(R"(\b(SELECT|INSERT|UPDATE|DELETE|FROM|INTO|JOIN)\b)");
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), kSrc);
    const std::string text = relative.string();
    if (text.starts_with("database/sync/") || text.starts_with("database/schema/migrations/")) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const auto comment = line.find("//");
      const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
      if (code.find('"') == std::string::npos) continue;
      if (std::regex_search(code, table) && std::regex_search(code, statement))
        faults.push_back(text + ":" + std::to_string(number));
    }
  }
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
