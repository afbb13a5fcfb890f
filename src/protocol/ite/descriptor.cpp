/*
 * Reads the embedded adjustment tables once per process and hands out a pointer to the parsed
 * object, or null when the text is not a JSON object.
 */
#include "protocol/ite/descriptor.hpp"

#include <span>

#include "domain/json/json.hpp"
#include "protocol/ite/embedded_files.hpp"

namespace qv::protocol::ite {

std::string_view workbook_descriptor_text() { return embedded_file(embedded::files(), "workbook_descriptor.json"); }

nlohmann::json parse_workbook_descriptor(std::string_view text) {
  auto value = qv::json::parse(text);
  // An array or a scalar that parses is refused like broken text.
  if (!value || !value->is_object()) return nullptr;
  return std::move(*value);
}

const nlohmann::json* shared_workbook_descriptor() {
  static const nlohmann::json parsed = parse_workbook_descriptor(workbook_descriptor_text());
  return parsed.is_null() ? nullptr : &parsed;
}

}  // namespace qv::protocol::ite
