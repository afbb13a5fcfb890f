#pragma once
// A fresh folder for one test under QV_TEST_TMP (or the system's temporary folder), removed with
// everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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

}  // namespace qv::test
