#pragma once
// A stored project document as its payload text: a full record of `section` whose versions carry these
// extracts in order (null: nothing read), for tests that read documents back.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::test {

inline std::string project_document_text(const std::string& section, bool archived,
                                         const std::vector<nlohmann::json>& extracts) {
  nlohmann::json versions = nlohmann::json::array();
  int n = 0;
  for (const auto& extract : extracts) {
    nlohmann::json v = {{"id", "v" + std::to_string(++n)},
                        {"sourceId", "6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60"},
                        {"hash", std::string(64, 'a')},
                        {"name", "document.pdf"},
                        {"kind", "pdf"},
                        {"size", 10},
                        {"uploadedBy", "u1"},
                        {"uploadedByName", "Ana"},
                        {"uploadedAt", "2025-01-01T00:00:00+00:00"}};
    if (!extract.is_null()) v["extract"] = extract;
    versions.push_back(std::move(v));
  }
  return nlohmann::json{{"section", section},     {"title", "Document"},
                        {"archived", archived},   {"person", {{"name", "Léa"}}},
                        {"createdBy", "u1"},      {"createdAt", "2025-01-01T00:00:00+00:00"},
                        {"versions", versions}}
      .dump();
}

}  // namespace qv::test
