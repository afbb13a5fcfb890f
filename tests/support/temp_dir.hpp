#pragma once
// Fresh folders for tests under QV_TEST_TMP (or the system's temporary folder), removed with everything
// in them when the test ends.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "domain/helpers.hpp"

namespace qv::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "qv") {
    const char* base = std::getenv("QV_TEST_TMP");
    const std::filesystem::path root =
        base != nullptr && *base != '\0' ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    path_ = root / (std::string(prefix) + "-" + qv::new_id());
    std::filesystem::create_directories(path_);
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A fixture whose every test has its own folder `dir_`, made before the test and removed after it.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("scratch");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }
  std::filesystem::path dir_;

 private:
  std::optional<TempDir> scratch_;
};

}  // namespace qv::test
