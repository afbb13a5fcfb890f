// The shared sync files name no replicated kind: what the engine, the cycle and the store of the replication
// tables do for one kind is a field or a hook of that kind's row (database/sync/replicated_kinds.hpp), declared
// in the family's kinds.cpp. A kind is named by its enumerator (EntityKind::kGeoSource), its wire name in a
// literal ("geo_source", or 'geo_source' inside SQL) or its record type (protocol::GeoSource); comments may
// name kinds. The project is the one exception: it is the root every record lives in (the chain of a project's
// work, its access, its deletion notices), not a kind among the others.
//
// The statements on the replication tables that belong to particular kinds (the file chunks and documents,
// the VT book's acts) are in database/sync/kinds/, reached through those kinds' rows and their families: no
// shared file includes them.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/entity_kind.hpp"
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
