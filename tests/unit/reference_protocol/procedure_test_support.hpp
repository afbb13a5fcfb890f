#pragma once
// Shared helpers of the procedure model tests: the fixture text and reading a record on every road.

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "domain/json/json.hpp"

namespace procedure_test {

inline std::string fixture(std::string_view name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/procedure/" + std::string(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reader's message (without position) when reading T from text fails, or "" when it reads.
template <class T>
std::string text_error(std::string_view text) {
  auto r = qv::json::from_json<T>(text);
  return r ? std::string() : r.error().message;
}

}  // namespace procedure_test
