// Every command body enters through the guard scope: outside src/guards/ no file takes the Store lock
// (`state.store.lock()`, `try_lock()`), names the low-level lock function or checks a session by hand. The
// allow-list names the files still waiting for the scope; a file that leaves it must be taken off.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace unit_guards_one_way_in {
namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(QV_SOURCE_DIR) / "src";

// The cloud files that still hold the Store by hand.
const std::set<std::string> kNotYetOnTheScope = {
    "cloud/account/profile.cpp",
    "cloud/business/session.cpp",
};

struct Hit {
  std::string file;  // relative to src/
  int line = 0;
};

// The code lines of src/ (comments cut) outside src/guards/ that match.
std::vector<Hit> hits(const std::regex& pattern) {
  std::vector<Hit> out;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
    const std::string relative = fs::relative(entry.path(), kSrc).string();
    if (relative.starts_with("guards/")) continue;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const auto comment = line.find("//");
      if (std::regex_search(comment == std::string::npos ? line : line.substr(0, comment), pattern))
        out.push_back({relative, number});
    }
  }
  return out;
}

std::string listed(const std::vector<Hit>& faults) {
  std::string all;
  for (const Hit& h : faults) all += "  " + h.file + ":" + std::to_string(h.line) + "\n";
  return all;
}

std::vector<Hit> outside_the_allow_list(std::vector<Hit> found) {
  std::erase_if(found, [](const Hit& h) { return kNotYetOnTheScope.contains(h.file); });
  return found;
}

TEST(OneWayIn, NoFileOutsideTheGuardsTakesTheStoreLock) {
  static const std::regex taken(R"((\.|->)\s*store\s*\.\s*(try_)?lock\s*\()");
  const auto faults = outside_the_allow_list(hits(taken));
  EXPECT_TRUE(faults.empty()) << "the Store lock taken by hand:\n" << listed(faults);
}

TEST(OneWayIn, NoFileOutsideTheGuardsNamesTheLowLevelLockOrChecksTheSessionByHand) {
  static const std::regex named(R"(\b(lock_store_for_write|require_session|require_library_right)\b|guards/store_lock\.hpp)");
  const auto faults = outside_the_allow_list(hits(named));
  EXPECT_TRUE(faults.empty()) << "a guard built by hand:\n" << listed(faults);
}

TEST(OneWayIn, TheAllowListNamesOnlyFilesThatStillNeedIt) {
  static const std::regex any(
      R"((\.|->)\s*store\s*\.\s*(try_)?lock\s*\(|\b(lock_store_for_write|require_session|require_library_right)\b)");
  std::set<std::string> still;
  for (const Hit& h : hits(any)) still.insert(h.file);
  for (const std::string& file : kNotYetOnTheScope)
    EXPECT_TRUE(still.contains(file)) << file << " enters through the scope now: take it off the list";
}

}  // namespace
}  // namespace unit_guards_one_way_in
