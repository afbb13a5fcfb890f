/*
 * Ties each NS1 struct to its JSON keys and gives the rest of the program plain functions to read
 * and write them. A `json_record` lists the fields of one struct, and the `qv::json` calls below
 * take that struct as their type, both when reading and when writing. Two file-local templates do
 * the reading and reduce a failure to its message; the named functions are their typed entry
 * points. The `json_record` definitions must stay above the first use of their record, since their
 * `auto` return type is unknown until the body has been seen.
 */
#include "protocol/ns1/records.hpp"

#include "domain/json/json.hpp"

namespace qv::protocol::ns1 {

using qv::json::field;
using qv::json::kDefault;
using qv::json::record;
using qv::json::UnknownKeys;

// The order here is also the order of the array form. The first six fields are all `uint32`, so a
// swap would not show up as a kind error: an array starting 2, 5 reads as board 2 on page 5, and
// after a swap of the first two it would read as board 5 on page 2.
constexpr auto Board::json_record() {
  return record("Board", UnknownKeys::kIgnore, field("board", &Board::board), field("page", &Board::page),
                field("columns", &Board::columns), field("rows", &Board::rows),
                field("materials", &Board::materials), field("excluded", &Board::excluded),
                field("anomalies", &Board::anomalies));
}

// Here `page` comes before `board`, the reverse of `Board`. A row whose `states` list is empty is
// still a readable record, but `check_row` then refuses it because it wants 13 states.
constexpr auto Row::json_record() {
  return record("Row", UnknownKeys::kIgnore, field("key", &Row::key), field("page", &Row::page),
                field("board", &Row::board), field("box", &Row::box), field("cells", &Row::cells),
                field("states", &Row::states, kDefault), field("raw", &Row::raw), field("marks", &Row::marks),
                field("anomalies", &Row::anomalies), field("kind", &Row::kind), field("qualified", &Row::qualified),
                field("review_note", &Row::review_note, kDefault), field("family", &Row::family),
                field("identity", &Row::identity));
}

// `written_within` in rules.cpp counts on this shape: the full text is the text with an empty
// `rows` list plus the row texts and their commas.
constexpr auto Extraction::json_record() {
  return record("Extraction", UnknownKeys::kIgnore, field("rows", &Extraction::rows),
                field("boards", &Extraction::boards), field("expected", &Extraction::expected),
                field("notes", &Extraction::notes), field("errors", &Extraction::errors),
                field("extractor", &Extraction::extractor));
}

constexpr auto Policy::json_record() {
  return record("Policy", UnknownKeys::kIgnore, field("organization", &Policy::organization),
                field("expires", &Policy::expires), field("external_forbidden", &Policy::external_forbidden),
                field("provenance", &Policy::provenance));
}

constexpr auto Line::json_record() {
  return record("Line", UnknownKeys::kIgnore, field("row_id", &Line::row_id),
                field("installation_id", &Line::installation_id), field("quantity", &Line::quantity),
                field("destination", &Line::destination), field("note", &Line::note),
                field("supply_reference", &Line::supply_reference), field("supply_source", &Line::supply_source));
}

// `columns` and `lines` are read here without bounds; `check_request_limits` sets the highest
// column index, the line count and the total size.
constexpr auto Request::json_record() {
  return record("Request", UnknownKeys::kIgnore, field("id", &Request::id), field("revision", &Request::revision),
                field("reference", &Request::reference), field("project_id", &Request::project_id),
                field("company_id", &Request::company_id), field("project", &Request::project),
                field("company", &Request::company), field("author", &Request::author),
                field("post", &Request::post), field("recipient", &Request::recipient),
                field("delivery", &Request::delivery), field("comment", &Request::comment),
                field("organization", &Request::organization),
                field("usage_context", &Request::usage_context, kDefault), field("lines", &Request::lines),
                field("columns", &Request::columns), field("landscape", &Request::landscape));
}

namespace {

// Works on a value that is already parsed. The move matters because `*r` names an object inside
// `r`: without it the whole record, with its vectors, would be copied into the result.
template <class T>
ReadResult<T> from_value(const nlohmann::json& value) {
  auto r = qv::json::from_value_ref<T>(value);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

// Hands the text straight to the typed reader instead of parsing it into a `nlohmann::json` first:
// such an object holds one value per key, so a repeated key could no longer be noticed.
template <class T>
ReadResult<T> from_text(std::string_view text) {
  auto r = qv::json::from_json<T>(text);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

}  // namespace

ReadResult<Board> board_from_value(const nlohmann::json& value) { return from_value<Board>(value); }
ReadResult<Row> row_from_value(const nlohmann::json& value) { return from_value<Row>(value); }
ReadResult<Extraction> extraction_from_value(const nlohmann::json& value) { return from_value<Extraction>(value); }
ReadResult<Policy> policy_from_value(const nlohmann::json& value) { return from_value<Policy>(value); }
ReadResult<Line> line_from_value(const nlohmann::json& value) { return from_value<Line>(value); }
ReadResult<Request> request_from_value(const nlohmann::json& value) { return from_value<Request>(value); }

ReadResult<Board> board_from_text(std::string_view text) { return from_text<Board>(text); }
ReadResult<Row> row_from_text(std::string_view text) { return from_text<Row>(text); }
ReadResult<Extraction> extraction_from_text(std::string_view text) { return from_text<Extraction>(text); }
ReadResult<Policy> policy_from_text(std::string_view text) { return from_text<Policy>(text); }
ReadResult<Line> line_from_text(std::string_view text) { return from_text<Line>(text); }
ReadResult<Request> request_from_text(std::string_view text) { return from_text<Request>(text); }

std::string to_text(const Board& v) { return qv::json::to_json(v); }
// `written_within` adds up the sizes of these row texts, so the import limit is measured on this
// exact form.
std::string to_text(const Row& v) { return qv::json::to_json(v); }
std::string to_text(const Extraction& v) { return qv::json::to_json(v); }
std::string to_text(const Policy& v) { return qv::json::to_json(v); }
std::string to_text(const Line& v) { return qv::json::to_json(v); }
std::string to_text(const Request& v) { return qv::json::to_json(v); }
// Equal lists give equal text, whatever the spacing or key order of the JSON they were read from.
std::string to_text(const std::vector<Board>& v) { return qv::json::to_json(v); }

nlohmann::json to_value(const Row& v) { return qv::json::to_value(v); }
nlohmann::json to_value(const Request& v) { return qv::json::to_value(v); }

}  // namespace qv::protocol::ns1
