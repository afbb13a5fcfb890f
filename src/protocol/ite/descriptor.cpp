#include "protocol/ite/descriptor.hpp"

#include <span>

#include "domain/json/json.hpp"

// Generated at build time from workbook_descriptor.json (cmake/parts/ite.cmake).
namespace qv::protocol::ite::embedded {
struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};
std::span<const EmbeddedFile> files();
}  // namespace qv::protocol::ite::embedded

namespace qv::protocol::ite {

std::string_view workbook_descriptor_text() {
  for (const auto& f : embedded::files()) {
    if (f.name == "workbook_descriptor.json") return f.data;
  }
  return {};
}

nlohmann::json parse_workbook_descriptor(std::string_view text) {
  auto value = qv::json::parse(text);
  if (!value || !value->is_object()) return nullptr;
  return std::move(*value);
}

const nlohmann::json* shared_workbook_descriptor() {
  static const nlohmann::json parsed = parse_workbook_descriptor(workbook_descriptor_text());
  return parsed.is_null() ? nullptr : &parsed;
}

}  // namespace qv::protocol::ite
