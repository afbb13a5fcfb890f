// Every command body enters through the guard scope: outside src/guards/ no file takes the Store lock
// (`state.store.lock()`, `try_lock()`), names the low-level lock function or checks a session by hand. The
// allow-list names the files still waiting for the scope; a file that leaves it must be taken off. The named
// holds of guards/scope.hpp, which skip the session check, are named only by the files of their lists (a call
// elsewhere does not compile), and each listed file still calls its hold.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guards/scope.hpp"

namespace unit_guards_one_way_in {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(QV_SOURCE_DIR);
const fs::path kSrc = kRoot / "src";

// The cloud files that still hold the Store by hand.
const std::set<std::string> kNotYetOnTheScope = {
    "cloud/account/profile.cpp",
    "cloud/business/session.cpp",
};

struct Hit {
  std::string file;  // relative to src/, or to the `base` asked
  int line = 0;
};

// The code lines (comments cut) under `folder` of the source root, outside src/guards/, that match; the files
// named relative to `base`.
std::vector<Hit> hits(const std::regex& pattern, const fs::path& folder = "src", const fs::path& base = kSrc) {
  std::vector<Hit> out;
  for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
    if (fs::relative(entry.path(), kRoot).string().starts_with("src/guards/")) continue;
    const std::string relative = fs::relative(entry.path(), base).string();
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

struct NamedHoldRow {
  std::string_view name;
  qv::guards::NamedHold hold;
};
constexpr NamedHoldRow kNamedHolds[] = {
    {"hold_store_without_session", qv::guards::NamedHold::WithoutSession},
    {"hold_store_for_status", qv::guards::NamedHold::ForStatus},
    {"hold_store_for_backup", qv::guards::NamedHold::ForBackup},
    {"signed_in_user", qv::guards::NamedHold::SignedInUser},
};

// The files under `folder` (named from the source root) whose code lines name `name`.
std::set<std::string> files_naming(const fs::path& folder, std::string_view name) {
  std::set<std::string> out;
  for (const Hit& h : hits(std::regex("\\b" + std::string(name) + "\\b"), folder, kRoot)) out.insert(h.file);
  return out;
}

TEST(OneWayIn, ANamedHoldIsNamedOnlyByTheFilesOfItsList) {
  for (const NamedHoldRow& row : kNamedHolds) {
    SCOPED_TRACE(std::string(row.name));
    const auto places = qv::guards::named_hold_places(row.hold);
    std::set<std::string> listed(places.begin(), places.end());
    std::set<std::string> naming = files_naming("src", row.name);
    naming.merge(files_naming("tests/unit", row.name));
    naming.erase("tests/unit/guards/one_way_in_test.cpp");
    for (const std::string& file : naming)
      EXPECT_TRUE(listed.contains(file)) << file << " names " << row.name << " but is not on its list";
    for (const std::string& file : listed) {
      EXPECT_TRUE(naming.contains(file)) << file << " no longer calls " << row.name << ": take it off the list";
      // A header could hand the hold to every file that includes it.
      EXPECT_TRUE(file.ends_with(".cpp")) << file;
    }
  }
}

// The badge's test of a caller's file: the listed path itself, as a compiler may be given it, and no other.
TEST(OneWayIn, TheBadgeMatchesWholeFileNames) {
  constexpr std::string_view places[] = {"src/commands/cloud/team.cpp"};
  EXPECT_TRUE(qv::guards::names_place("src/commands/cloud/team.cpp", places));
  EXPECT_TRUE(qv::guards::names_place("/work/checkout/src/commands/cloud/team.cpp", places));
  EXPECT_TRUE(qv::guards::names_place("../src/commands/cloud/team.cpp", places));
  EXPECT_FALSE(qv::guards::names_place("/work/checkout/src/commands/cloud/myteam.cpp", places));
  EXPECT_FALSE(qv::guards::names_place("/work/checkout/other_src/commands/cloud/team.cpp", places));
  EXPECT_FALSE(qv::guards::names_place("src/commands/cloud/team.hpp", places));
  EXPECT_FALSE(qv::guards::names_place("src/commands/cloud/account.cpp", places));
}

}  // namespace
}  // namespace unit_guards_one_way_in
