#pragma once
// Shared helpers of the access, upkeep and lightening tests: an in-memory database with the schema
// of this build, and a scratch folder.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "domain/helpers.hpp"

namespace qv::database::testing {

namespace fs = std::filesystem;

// An in-memory database with every migration applied, as the open leaves it. The migrations run once
// per test program; each test gets a copy.
inline Connection schema_db() {
  static Connection migrated = [] {
    auto conn = open_database(":memory:");
    EXPECT_TRUE(conn) << conn.error().diagnostic();
    return std::move(*conn);
  }();
  auto copy = open_connection(":memory:");
  EXPECT_TRUE(copy) << copy.error().diagnostic();
  auto st = online_backup(migrated, *copy);
  EXPECT_TRUE(st) << st.error().text();
  auto fk = copy->execute_batch("PRAGMA foreign_keys=ON;");
  EXPECT_TRUE(fk);
  return std::move(*copy);
}

}  // namespace qv::database::testing

#include <mutex>
#include <sstream>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "domain/log.hpp"

namespace qv::database::testing {

// Captures every log record as "level|target|message", one a line, for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%l|%n|%v");
    qv::log::set_sinks({sink_});
  }
  ~LogCapture() { qv::log::set_sinks({}); }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The messages logged on `target` whose text contains `needle`.
  std::vector<std::string> messages(std::string_view target, std::string_view needle = "") const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      auto first = line.find('|');
      auto second = line.find('|', first + 1);
      if (line.substr(first + 1, second - first - 1) != target) continue;
      std::string message = line.substr(second + 1);
      if (message.find(needle) != std::string::npos) out.push_back(line.substr(0, first) + "|" + message);
    }
    return out;
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Bytes of a file's content, a repeatable pattern picked by `seed`.
inline Blob file_bytes(std::size_t size, std::uint8_t seed = 7) {
  Blob b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xff);
  return b;
}

}  // namespace qv::database::testing
