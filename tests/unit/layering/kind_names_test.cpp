// The shared sync files name no replicated kind: what the engine, the cycle and the store of the replication
// tables do for one kind is a field or a hook of that kind's row (database/sync/replicated_kinds.hpp), declared
// in the family's kinds.cpp. A kind is named by its enumerator (EntityKind::kGeoSource), its wire name in a
// literal ("geo_source", or 'geo_source' inside SQL) or its record type (protocol::GeoSource); comments may
// name kinds. The project is the one exception: it is the root every record lives in (the chain of a project's
// work, its access, its deletion notices), not a kind among the others.
//
// The policy a kind's row holds is not spelled in them either: the pull request's flag that asks for the
// kind (with_cables, "withCables"), the setting of its one-time cursor reset ("sync.cables.v1"), its business
// table, its figures in the project list (sheet_count, "sheetCount"), or a helper named after its family
// (cable_marker).
//
// The statements on the replication tables that belong to particular kinds (the file chunks and documents,
// the VT book's acts) are in database/sync/kinds/, reached through those kinds' rows and their families: no
// shared file includes them.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sync/replicated_kinds.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/envelope.hpp"
#include "protocol/payload.hpp"

namespace unit_layering_kind_names {
namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(QV_SOURCE_DIR) / "src";

// The folders whose files are shared by every kind.
const char* const kSharedFolders[] = {"cloud/sync", "database/sync"};

// "cahier_vt_act" -> "kCahierVtAct".
std::string enumerator_of(std::string_view wire) {
  std::string out = "k";
  bool upper = true;
  for (char c : wire) {
    if (c == '_') {
      upper = true;
    } else {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return out;
}

struct KindPattern {
  std::string wire;
  std::regex pattern;
  std::string source = {};  // the pattern's text
};

// One pattern per kind but the project: its enumerator, its wire name between quotes, its record type after
// `::` or `<`.
const std::vector<KindPattern>& kind_patterns() {
  static const std::vector<KindPattern> patterns = [] {
    std::vector<KindPattern> out;
    for (std::size_t i = 0; i < qv::protocol::kEntityKindCount; ++i) {
      const auto kind = static_cast<qv::protocol::EntityKind>(i);
      if (kind == qv::protocol::EntityKind::kProject) continue;
      const std::string wire(qv::protocol::entity_kind_name(kind));
      const std::string record(qv::protocol::kEntityRecordNames[i]);
      out.push_back({wire, std::regex("\\bEntityKind::" + enumerator_of(wire) + "\\b|[\"']" + wire +
                                      "[\"']|(::|<)\\s*" + record + "\\b")});
    }
    return out;
  }();
  return patterns;
}

// "withCables" -> "with_cables".
std::string snake_of(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

std::string regex_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The flags of the pull request: its booleans, each asking for some kinds' states.
template <class F>
void add_flag(std::vector<std::string>& out, const F& f) {
  if constexpr (std::is_same_v<typename F::Member, bool>) out.emplace_back(f.name);
}
std::vector<std::string> pull_flags() {
  std::vector<std::string> out;
  constexpr auto fields = qv::protocol::PullRequest::json_record().fields;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (add_flag(out, qv::json::field_at<I>(fields)), ...);
  }(std::make_index_sequence<decltype(fields)::size>{});
  return out;
}

// The families' names, from the rows: the first word of each kind's table, without its plural ("cable_lives",
// "fiches_anomalie": "cable", "fiche"). The project's name is not among them, the root being the exception above
// (its documents' table is "project_documents").
std::vector<std::string> family_words() {
  const std::string root(qv::protocol::entity_kind_name(qv::protocol::EntityKind::kProject));
  std::vector<std::string> out;
  for (const qv::database::ReplicatedKind& row : qv::database::replicated_kinds()) {
    std::string word(row.table.substr(0, row.table.find('_')));
    if (word.size() > 1 && word.back() == 's') word.pop_back();
    if (word != root && std::find(out.begin(), out.end(), word) == out.end()) out.push_back(word);
  }
  return out;
}

// The words of a kind's policy, each as a whole word: the pull flags (wire key and member), the rows' cursor
// reset settings, tables and figures (key and member), and the families' names in a helper's name.
const std::vector<KindPattern>& policy_patterns() {
  static const std::vector<KindPattern> patterns = [] {
    std::vector<std::string> words;
    for (const std::string& flag : pull_flags()) {
      words.push_back(flag);
      words.push_back(snake_of(flag));
    }
    for (const qv::database::ReplicatedKind& row : qv::database::replicated_kinds()) {
      if (row.kind == qv::protocol::EntityKind::kProject) continue;
      if (!row.cursor_reset.empty()) words.emplace_back(row.cursor_reset);
      words.emplace_back(row.table);
      for (std::string_view figure : row.figures) {
        words.emplace_back(figure);
        words.push_back(snake_of(figure));
      }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::vector<KindPattern> out;
    auto add = [&](const std::string& wire, const std::string& source) { out.push_back({wire, std::regex(source), source}); };
    for (const std::string& word : words) add(word, "(^|[^A-Za-z0-9_])" + regex_escaped(word) + "($|[^A-Za-z0-9_])");
    for (const std::string& family : family_words()) add(family, "\\b(\\w+_)?" + family + "s?(_\\w+)?\\b");
    return out;
  }();
  return patterns;
}

// The text with its comments blanked out (line breaks kept), literals untouched: `//` and `/* */` in C++,
// `--` in SQL.
std::string without_comments(const std::string& text, bool sql) {
  std::string out = text;
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (sql ? text.compare(i, 2, "--") == 0 : text.compare(i, 2, "//") == 0) {
      const auto end = text.find('\n', i);
      blank(i, end == std::string::npos ? text.size() : end);
      i = end == std::string::npos ? text.size() : end;
    } else if (!sql && text.compare(i, 2, "/*") == 0) {
      const auto close = text.find("*/", i + 2);
      const std::size_t stop = close == std::string::npos ? text.size() : close + 2;
      blank(i, stop);
      i = stop;
    } else if (!sql && c == 'R' && i + 1 < text.size() && text[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      const auto open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string closing = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const auto close = text.find(closing, open + 1);
      i = close == std::string::npos ? text.size() : close + closing.size();
    } else if (!sql && c == '\'' && i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
      ++i;  // a digit separator (1'048'575)
    } else if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// Where a file (by its extension) names a kind: "line: kind".
std::vector<std::string> kind_mentions(const std::string& text, const fs::path& ext) {
  std::vector<std::string> out;
  std::istringstream in(without_comments(text, ext == ".sql"));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number)
    for (const KindPattern& kind : kind_patterns())
      if (std::regex_search(line, kind.pattern)) out.push_back(std::to_string(number) + ": " + kind.wire);
  return out;
}

// Any of the words of the policy: most lines name none, and are passed over by this one search.
const std::regex& any_policy_word() {
  static const std::regex any = [] {
    std::string all;
    for (const KindPattern& word : policy_patterns()) all += (all.empty() ? "" : "|") + word.source;
    return std::regex(all);
  }();
  return any;
}

// Where a file names a word of a kind's policy, comments aside: "line: word".
std::vector<std::string> policy_mentions(const std::string& text, const fs::path& ext) {
  // The standard library's names are no helper of ours (std::map beside the maps' family).
  static const std::regex kStandardName(R"re(\bstd::\w+|^\s*#\s*include\s*<[^>]*>)re");
  std::vector<std::string> out;
  std::istringstream in(without_comments(text, ext == ".sql"));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number)
    if (line = std::regex_replace(line, kStandardName, " "); std::regex_search(line, any_policy_word()))
      for (const KindPattern& word : policy_patterns())
      if (std::regex_search(line, word.pattern)) out.push_back(std::to_string(number) + ": " + word.wire);
  return out;
}

// The search must see a kind however it is named, or the check below passes for nothing.
TEST(KindNames, TheSearchSeesEveryFormOfAName) {
  struct Case {
    const char* name;
    const char* ext;
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      {"an enumerator", ".cpp", "if (k == EntityKind::kCahierVtAct) {}\n", {"1: cahier_vt_act"}},
      {"a wire name", ".cpp", "f();\nconst char* k = \"fiche_travail\";\n", {"2: fiche_travail"}},
      {"inside SQL", ".cpp", "q(\"SELECT 1 FROM sync_outbox WHERE kind='geo_source'\");\n", {"1: geo_source"}},
      {"a record type", ".cpp", "auto* s = p.get_if<protocol::Sheet>();\n", {"1: sheet"}},
      {"a record type in a template", ".cpp", "auto* s = p.get_if<GeoSource>();\n", {"1: geo_source"}},
      {"an SQL script", ".sql", "-- 'mission'\nCREATE TRIGGER t WHEN NEW.kind='mission' BEGIN END;\n", {"2: mission"}},
      {"comments", ".cpp", "// EntityKind::kMission \"mission\"\n/* 'geo_plan'\nprotocol::Sheet */\n", {}},
      {"a longer name is another word", ".cpp", "auto t = \"missions\"; auto u = kMissionCount; Sheets s;\n", {}},
      {"the project", ".cpp", "q(\"kind='project'\", EntityKind::kProject, protocol::Project{});\n", {}},
      {"a URL in a literal is no comment", ".cpp", "f(\"https://x\", \"cable_type\");\n", {"1: cable_type"}},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_mentions(c.text, c.ext), c.found) << c.name;
}

// The same for the words of a kind's policy, which the rows hold.
TEST(KindNames, TheSearchSeesEveryWordOfAKindsPolicy) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      {"a flag set by hand", "request.with_cables = true;\n", {"1: with_cables", "1: cable"}},
      {"a flag's wire key", "body[\"withMissions\"] = true;\n", {"1: withMissions"}},
      {"a cursor reset's setting", "q(\"INSERT INTO settings VALUES('sync.cables.v1','1')\");\n", {"1: sync.cables.v1", "1: cable"}},
      {"a kind's table", "q(\"SELECT 1 FROM battery_test_purges p JOIN battery_tests b\");\n",
       {"1: battery_tests", "1: battery"}},
      {"a figure, by its key and its member", "c.sheet_count = 1;\nf(\"faTotal\");\n", {"1: sheet_count", "2: faTotal"}},
      {"a helper named after a family", "Status cable_marker(AppState& state);\n", {"1: cable"}},
      {"comments", "// with_cables sync.cables.v1 cable_marker\n", {}},
      {"longer words", "auto with_cablesx = geography; Missionary m; auto u = unmaintenance_x;\n", {}},
      {"a family the rows give", "Status map_marker();\nauto s = ite_step;\nprocedures p;\n",
       {"1: map", "2: ite", "3: procedure"}},
      {"the standard library and the project", "#include <map>\nstd::map<int, int> m; std::unordered_map<int, int> u;\n"
       "auto project = project_id;\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(policy_mentions(c.text, ".cpp"), c.found) << c.name;
}

// Every flag of the pull request is set from the rows: some row names it.
TEST(KindNames, EveryPullFlagIsARowsField) {
  const auto flags = pull_flags();
  ASSERT_FALSE(flags.empty());
  qv::protocol::PullRequest asked;
  for (const qv::database::ReplicatedKind& row : qv::database::replicated_kinds())
    if (row.pull_flag) asked.*row.pull_flag = true;
  const std::string written = qv::protocol::pull_request_to_json(asked);
  for (const std::string& flag : flags) EXPECT_NE(written.find("\"" + flag + "\":true"), std::string::npos) << flag;
}

TEST(KindNames, NoSharedSyncFileNamesAKind) {
  static const std::regex kKindsInclude(R"re(^\s*#\s*include\s*"database/sync/kinds/)re");
  std::vector<std::string> faults;
  for (const char* folder : kSharedFolders) {
    // The folder's own files: its kinds/ subfolder is the kinds' own.
    for (const auto& entry : fs::directory_iterator(kSrc / folder)) {
      if (!entry.is_regular_file()) continue;
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".hpp" && ext != ".sql") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string name = fs::relative(entry.path(), kSrc).string();
      for (const std::string& found : kind_mentions(text, ext)) faults.push_back(name + ":" + found);
      for (const std::string& found : policy_mentions(text, ext)) faults.push_back(name + ":" + found);
      std::istringstream lines(text);
      std::string line;
      for (int number = 1; std::getline(lines, line); ++number)
        if (std::regex_search(line, kKindsInclude)) faults.push_back(name + ":" + std::to_string(number) + ": includes a kind's file");
    }
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += "  " + f + "\n";
    return all;
  }();
}

}  // namespace
}  // namespace unit_layering_kind_names
