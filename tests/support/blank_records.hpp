#pragma once
// Records the command tests save again and again: the fixture VT book without work recorded, and the inputs of an
// ITE sheet that computes.

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::test {

// The fixture VT book (tests/fixtures/cahier_vt/book.json) without reserves or records, numbered as asked.
inline nlohmann::json blank_vt_book(const std::string& number, const std::string& indice) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json b = nlohmann::json::parse(text.str());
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

// The inputs of an ITE sheet of `project` whose calculation goes through.
inline nlohmann::json ite_sheet_inputs(const std::string& project) {
  return {{"projectId", project},       {"line", "Ligne 1"},          {"post", "Poste A"},
          {"zone", "CdV 12"},           {"electrification", "1,5KV"}, {"mounting", "Ligne"},
          {"technology", "Birail"},     {"frequency", "F2"},          {"termination", "CIT 1400CT1"},
          {"betType", "N.S1-BET-24-CC-4F"}, {"length", "40"},         {"resistanceEmission", "3"},
          {"resistanceReception", "10"}, {"measured_uvePlus", "60"},  {"shunt", "Fait"}};
}

}  // namespace qv::test
