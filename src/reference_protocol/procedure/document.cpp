/*
 * Binds the generic JSON layer to the procedure document: each reader passes its result through
 * one adapter, and the text writers share one float style.
 */
#include "reference_protocol/procedure/document.hpp"

#include <utility>

namespace qv::reference_protocol::procedure {
namespace {

// Takes the result as an rvalue so that the document's texts are moved out rather than copied; a
// failure keeps only its message.
ReadResult take(qv::json::ReadResult<Document>&& r) {
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

}  // namespace

ReadResult procedure_document_from_json(std::string_view text) { return take(qv::json::from_json<Document>(text)); }

ReadResult procedure_document_from_value(const nlohmann::json& value) {
  return take(qv::json::from_value_ref<Document>(value));
}

ReadResult procedure_document_from_value(nlohmann::json&& value) {
  return take(qv::json::from_value<Document>(std::move(value)));
}

ReadResult procedure_document_from_content(const qv::json::Content& content) {
  return take(qv::json::from_content_ref<Document>(content));
}

ReadResult procedure_document_from_content(qv::json::Content&& content) {
  return take(qv::json::from_content<Document>(std::move(content)));
}

std::string procedure_document_to_json(const Document& document) { return qv::json::to_json(document, kFloatStyle); }

void append_procedure_document(std::string& out, const Document& document) {
  qv::json::append_json(out, document, kFloatStyle);
}

// No float style is passed, as the value holds numbers and their spelling is settled only when it
// is printed.
nlohmann::json procedure_document_to_value(const Document& document) { return qv::json::to_value(document); }

}  // namespace qv::reference_protocol::procedure
