// The unity build compiles a library's neighbouring files as one unit, in groups that move whenever a file
// is added: two files of one library that give a name of their own to the same namespace break the build as
// soon as they meet, though each links alone: a name of an anonymous namespace, a `static`, `constexpr` or
// `inline` name of a named one, an alias that two files bind to different types. Checked here over every
// file, whatever the grouping.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace unit_layering_unity_names {
namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(QV_SOURCE_DIR) / "src";

// The text with comments, string and character literals blanked out (line breaks kept), so that braces and
// words inside them count for nothing.
std::string code_only(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size();) {
    auto blank = [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to && k < out.size(); ++k)
        if (out[k] != '\n') out[k] = ' ';
    };
    if (out.compare(i, 2, "//") == 0) {
      const auto end = out.find('\n', i);
      blank(i, end);
      i = end == std::string::npos ? out.size() : end;
    } else if (out.compare(i, 2, "/*") == 0) {
      const auto end = out.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (out[i] == 'R' && i + 1 < out.size() && out[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(out[i - 1])) || out[i - 1] == '_'))) {
      const auto open = out.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string closing = ")" + out.substr(i + 2, open - i - 2) + "\"";
      const auto end = out.find(closing, open);
      const std::size_t stop = end == std::string::npos ? out.size() : end + closing.size();
      blank(i, stop);
      i = stop;
    } else if (out[i] == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(out[i - 1]))) {
      ++i;  // a digit separator
    } else if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i];
      std::size_t j = i + 1;
      while (j < out.size() && out[j] != quote && out[j] != '\n') j += out[j] == '\\' ? 2 : 1;
      blank(i, j + 1);
      i = j + 1;
    } else {
      ++i;
    }
  }
  // Preprocessor lines name no declaration of ours.
  std::size_t at = 0;
  while (at < out.size()) {
    const auto end = out.find('\n', at);
    const std::size_t stop = end == std::string::npos ? out.size() : end;
    const auto first = out.find_first_not_of(" \t", at);
    if (first != std::string::npos && first < stop && out[first] == '#')
      for (std::size_t k = first; k < stop; ++k) out[k] = ' ';
    at = stop + 1;
  }
  return out;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    if (word_char(text[i])) {
      std::size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      out.push_back(text.substr(i, j - i));
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// The name one declaration at namespace scope introduces, or nothing (a using-declaration, a namespace alias,
// an operator, a static assertion).
std::string declared_name(std::string head) {
  while (true) {  // template parameters name nothing of the namespace
    const auto first = head.find_first_not_of(" \t\n");
    if (first == std::string::npos || head.compare(first, 8, "template") != 0) break;
    const auto open = head.find('<', first);
    if (open == std::string::npos) break;
    int depth = 0;
    std::size_t k = open;
    for (; k < head.size(); ++k) {
      if (head[k] == '<') ++depth;
      if (head[k] == '>' && --depth == 0) break;
    }
    head = head.substr(k + 1);
  }
  const std::vector<std::string> words = words_of(head);
  if (words.empty()) return {};
  const std::string& lead = words[0];
  if (lead == "using" || lead == "namespace" || lead == "static_assert" || lead == "extern") return {};
  if (lead == "struct" || lead == "class" || lead == "union" || lead == "enum") {
    std::size_t k = 1;
    if (lead == "enum" && k < words.size() && (words[k] == "class" || words[k] == "struct")) ++k;
    while (k < words.size() && (words[k] == "final" || words[k] == "alignas")) ++k;
    return k < words.size() ? words[k] : std::string();
  }
  // A function or a variable: the last word before its parameters, its initialiser or its bounds.
  int angle = 0;
  std::size_t stop = head.size();
  for (std::size_t k = 0; k < head.size(); ++k) {
    const char c = head[k];
    if (c == '<') ++angle;
    if (c == '>' && angle > 0) --angle;
    if (angle > 0) continue;
    if (c == '(' || c == '=' || c == '{' || c == '[' || (c == ':' && (k + 1 >= head.size() || head[k + 1] != ':') &&
                                                            (k == 0 || head[k - 1] != ':'))) {
      stop = k;
      break;
    }
  }
  const std::vector<std::string> before = words_of(head.substr(0, stop));
  if (before.empty()) return {};
  const std::string& name = before.back();
  if (name.starts_with("operator") || std::isdigit(static_cast<unsigned char>(name[0]))) return {};
  return name;
}

// The alias `using Name = Type;` declares, with its type in one spacing; nothing for any other declaration.
std::pair<std::string, std::string> alias_of(const std::string& head) {
  const std::vector<std::string> words = words_of(head);
  const auto eq = head.find('=');
  if (words.size() < 2 || words[0] != "using" || eq == std::string::npos) return {};
  std::string type;
  for (const char c : head.substr(eq + 1)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!type.empty() && type.back() != ' ') type += ' ';
    } else {
      type += c;
    }
  }
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return {words[1], type};
}

// Whether a declaration of a named namespace stays the file's own (internal linkage, or inline: each file
// may define it): a second definition in the same unit is then a redefinition the linker never sees.
bool file_own(const std::string& head) {
  std::size_t stop = head.size();
  for (std::size_t k = 0; k < head.size(); ++k)
    if (head[k] == '(' || head[k] == '=' || head[k] == '{' || head[k] == '[') {
      stop = k;
      break;
    }
  for (const std::string& w : words_of(head.substr(0, stop)))
    if (w == "static" || w == "constexpr" || w == "consteval" || w == "inline") return true;
  return false;
}

struct Found {
  std::string scope;  // the named namespace the name belongs to
  std::string name;
  int line = 0;
  std::string alias_type;  // for an alias, what it stands for: the same alias twice is no clash
};

// Every name the file gives a namespace of its own: what an anonymous namespace declares, what a named one
// declares `static`, `constexpr` or `inline`, and every alias.
std::vector<Found> anonymous_names(const std::string& source) {
  const std::string text = code_only(source);
  std::vector<Found> out;
  struct Open {
    std::string scope;   // for a named or anonymous namespace: the named path inside it
    bool anonymous = false;
    bool namespace_block = false;
  };
  std::vector<Open> stack;
  std::string head;
  int head_line = 0;
  int line = 1;
  auto scope_now = [&] { return stack.empty() ? std::string() : stack.back().scope; };
  auto in_anonymous_scope = [&] { return !stack.empty() && stack.back().anonymous && stack.back().namespace_block; };
  auto at_namespace_scope = [&] { return stack.empty() || stack.back().namespace_block; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (c == '{') {
      if (at_namespace_scope()) {
        const std::vector<std::string> words = words_of(head);
        if (!words.empty() && words[0] == "namespace" && head.find('=') == std::string::npos) {
          std::string scope = scope_now();
          const bool anonymous = words.size() == 1;
          for (std::size_t k = 1; k < words.size(); ++k)
            if (words[k] != "inline") scope += "::" + words[k];
          stack.push_back({scope, anonymous || (!stack.empty() && stack.back().anonymous), true});
          head.clear();
          continue;
        }
        if (in_anonymous_scope() || file_own(head)) {
          const std::string name = declared_name(head);
          if (!name.empty()) out.push_back({scope_now(), name, head_line, {}});
        }
        // extern "C" { … } and linkage blocks: none in our anonymous namespaces; any other block is a body.
        stack.push_back({scope_now(), false, false});
        head.clear();
        continue;
      }
      stack.push_back({scope_now(), false, false});
      continue;
    }
    if (c == '}') {
      if (!stack.empty()) stack.pop_back();
      if (at_namespace_scope()) head.clear();
      continue;
    }
    if (!at_namespace_scope()) continue;
    if (c == ';') {
      if (const auto [alias, type] = alias_of(head); !alias.empty()) {
        out.push_back({scope_now(), alias, head_line, type});
      } else if (in_anonymous_scope() || file_own(head)) {
        const std::string name = declared_name(head);
        if (!name.empty()) out.push_back({scope_now(), name, head_line, {}});
      }
      head.clear();
      continue;
    }
    if (head.find_first_not_of(" \t\n") == std::string::npos && !std::isspace(static_cast<unsigned char>(c)))
      head_line = line;
    head += c;
  }
  return out;
}

// The library a source file of src/ is compiled into under the unity build; empty for one built apart.
std::string library_of(const fs::path& relative) {
  const std::string top = relative.begin()->string();
  const std::string name = relative.filename().string();
  if (name.ends_with("_module.cpp") || name.ends_with("_gtk.cpp")) return {};  // a module of its own
  if (top == "domain" || top == "protocol" || top == "reference_protocol" || top == "knowledge" ||
      top == "identity_protocol")
    return top;
  return "core";
}

TEST(UnityNames, TheSearchSeesEveryFormOfDeclaration) {
  const std::string source = R"cpp(
namespace qv::a {
namespace {
// bool in_comment();
const char* kText = "namespace { int in_text(); }";
constexpr std::size_t kLimit = 1'024;
struct Row { int x; };
enum class Kind : int { kOne };
template <typename T, int N = 2>
T largest(const std::array<T, N>& all) { return all[0]; }
std::map<std::string, int> table{{"a", 1}};
Result<std::vector<int>> read_all(Connection& conn) { if (x) { return {}; } return {}; }
using Alias = int;
using db::Connection;
namespace fs = std::filesystem;
bool operator==(const Row&, const Row&);
}  // namespace
int not_anonymous();
}  // namespace qv::a
namespace qv::b { namespace { int other(); } }
)cpp";
  std::set<std::string> names;
  for (const Found& f : anonymous_names(source)) names.insert(f.scope + " " + f.name);
  EXPECT_EQ(names, (std::set<std::string>{"::qv::a kText", "::qv::a kLimit", "::qv::a Row", "::qv::a Kind",
                                          "::qv::a largest", "::qv::a table", "::qv::a read_all",
                                          "::qv::a Alias", "::qv::b other"}));
}

// The names two or more files of one library give the same namespace, one line each; a file path is relative
// to src/.
std::string clashes(const std::map<std::string, std::string>& files) {
  struct Seen {
    std::set<std::string> files;
    std::set<std::string> meanings;  // an alias's type, or the file for any other name
  };
  std::map<std::string, Seen> seen;  // library, scope, name
  for (const auto& [path, text] : files) {
    const fs::path relative(path);
    if (relative.parent_path().empty()) continue;  // main.cpp, the program's alone
    const std::string library = library_of(relative);
    if (library.empty()) continue;
    std::set<std::string> own;  // a name declared then defined in one file counts once
    for (const Found& f : anonymous_names(text)) {
      const std::string key = library + " " + f.scope + " " + f.name;
      if (!own.insert(key).second) continue;
      Seen& s = seen[key];
      s.files.insert(path + ":" + std::to_string(f.line));
      s.meanings.insert(f.alias_type.empty() ? path : "= " + f.alias_type);
    }
  }
  std::string faults;
  for (const auto& [key, s] : seen) {
    if (s.files.size() < 2 || s.meanings.size() < 2) continue;
    faults += "  " + key + ":";
    for (const std::string& f : s.files) faults += " " + f;
    faults += "\n";
  }
  return faults;
}

TEST(UnityNames, TwoFilesThatWouldClashInOneUnitAreFound) {
  struct Case {
    const char* what;
    std::string first;   // database/first.cpp
    std::string second;  // database/second.cpp, or under the path given
    std::string second_path = "database/second.cpp";
    bool clash = true;
  };
  const std::vector<Case> cases = {
      {"a helper of an anonymous namespace", "namespace qv::database { namespace { int helper() { return 1; } } }",
       "namespace qv::database { namespace { int helper() { return 2; } } }"},
      {"two anonymous aliases of different types", "namespace qv::database { namespace { using Rows = int; } }",
       "namespace qv::database { namespace {\nusing Rows = std::vector<int>;\n} }"},
      {"a static function of a named namespace", "namespace qv::database { static int helper() { return 1; } }",
       "namespace qv::database {\nstatic bool helper(int x);\n}"},
      {"a constexpr constant of a named namespace", "namespace qv::database { constexpr int kLimit = 3; }",
       "namespace qv::database { constexpr std::size_t kLimit{4}; }"},
      {"an anonymous name and a static one", "namespace qv::database { namespace { int helper(); } }",
       "namespace qv::database { static int helper(); }"},
      {"an alias at namespace scope and a constant", "namespace qv::database { using Limit = int; }",
       "namespace qv::database { namespace { constexpr int Limit = 2; } }"},
      {"the same alias twice", "namespace qv::database { namespace { using Rows = std::vector<int>; } }",
       "namespace qv::database { namespace { using Rows  =  std::vector<int>; } }", "database/second.cpp", false},
      {"static names of two namespaces", "namespace qv::database { static int helper(); }",
       "namespace qv::database::schema { static int helper(); }", "database/second.cpp", false},
      {"static names of two libraries", "namespace qv { static int helper(); }",
       "namespace qv { static int helper(); }", "domain/second.cpp", false},
      {"external names, declared in both", "namespace qv::database { int helper(); const char* kName = nullptr; }",
       "namespace qv::database { int helper(); }", "database/second.cpp", false},
  };
  for (const Case& c : cases) {
    const std::string faults = clashes({{"database/first.cpp", c.first}, {c.second_path, c.second}});
    EXPECT_EQ(!faults.empty(), c.clash) << c.what << "\n" << faults;
  }
}

TEST(UnityNames, NoTwoFilesOfALibraryShareAName) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), kSrc).string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  const std::string faults = clashes(files);
  EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
}  // namespace unit_layering_unity_names
