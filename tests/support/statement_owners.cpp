// Every test program records the statements its process and the programs it starts prepare, and holds them
// to the owners' map (owners_map.cpp) at the end of each test: a statement of one owner on another's table, or on
// a table without an owner, fails the test that ran it, named with the file and the statement, whatever form it
// took (a join written with commas, a table named by a value, a view, a subquery, a read inside a write).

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

constexpr const char* kHeading = "statements on a table of another owner (tests/support/owners_map.cpp):\n";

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
