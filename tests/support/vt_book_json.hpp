#pragma once
// The fixture VT book of tests/fixtures/cahier_vt/book.json as a command takes it to create a book: no work
// recorded yet (no reserve, no record, no installation cell), numbered as asked.

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::test {

inline nlohmann::json vt_book_without_work(const std::string& number, const std::string& indice) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  nlohmann::json b = nlohmann::json::parse(in);
  b["reserves"] = nlohmann::json::array();
  for (auto& f : b["fiches"]) {
    f["records"] = nlohmann::json::object();
    if (f.contains("installations"))
      for (auto& row : f["installations"]) row["cells"] = nlohmann::json::object();
  }
  b["header"]["number"] = number;
  b["header"]["indice"] = indice;
  return b;
}

}  // namespace qv::test
