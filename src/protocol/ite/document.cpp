/*
 * Converts the ITE document record to JSON text and back, and derives its measurement lines and
 * its number. A malformed measurement entry is left out instead of failing the read, so the other
 * lines still appear.
 */
#include "protocol/ite/document.hpp"

#include "domain/text.hpp"

namespace qv::protocol::ite {

qv::json::ReadResult<IteDocumentData> parse_ite_document_data(std::string_view text) {
  return qv::json::from_json<IteDocumentData>(text);
}

std::string write_ite_document_data(const IteDocumentData& data) { return qv::json::to_json(data); }

std::optional<DocumentMeasurement> document_measurement_from_value(std::string_view name,
                                                                   const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<double> {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  const auto value = number("value");
  const auto min = number("min");
  const auto max = number("max");
  auto status = entry.find("status");
  // All three numbers and a text status are required: an entry whose "min" is missing, or is held
  // as text such as "1.5", gives no line at all.
  if (!value || !min || !max || status == entry.end() || !status->is_string()) return std::nullopt;
  return DocumentMeasurement{*value, *min, *max, name == "cadence" ? "imp/min" : "V", status->get<std::string>()};
}

std::map<std::string, DocumentMeasurement> document_measurements(const nlohmann::json& values) {
  std::map<std::string, DocumentMeasurement> out;
  if (!values.is_object()) return out;
  auto it = values.find("measurements");
  if (it == values.end() || !it->is_object()) return out;
  for (const auto& [name, entry] : it->items()) {
    if (auto m = document_measurement_from_value(name, entry)) out[name] = std::move(*m);
  }
  return out;
}

// The date "2025-03-07" and the sheet id "ab-12-cd" give "ITE-2025-ab12cd".
std::string format_document_number(std::string_view date, std::string_view sheet_id) {
  std::string out = "ITE-";
  out += text::first_chars(date, 4);
  out += '-';
  for (char c : sheet_id) {
    if (c != '-') out += c;
  }
  return out;
}

}  // namespace qv::protocol::ite
