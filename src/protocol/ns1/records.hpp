#pragma once
// The NS1 records: a catalogue extraction (`Extraction` with its `Row` and `Board` lists), the documentary
// `Policy` of a copy, and a material request (`Request` with its `Line` list).
//
// Unlike the other records of the system their keys are snake_case and unknown keys are skipped with their
// values. Each record also reads from the array of its fields in declared order (every position present,
// null for an optional one). A key repeated inside one object is refused when the record is read from JSON
// text (a stored payload); a parsed command argument already kept the last one. Written compact, every key
// present in declared order, an absent optional as null.
//
// The readers check JSON kinds, presence and integer ranges only; the limits (13 cells, quantities, lengths)
// are the NS1 rules' (protocol/ns1/rules.hpp). A reader's message is for logs and tests: callers answer
// their own French sentence.
//
// The JSON declarations live in records.cpp, the only place that reads or writes these records, so that this
// header stays free of the JSON library.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/closed_set.hpp"
#include "domain/json/usize.hpp"

namespace qv::protocol::ns1 {

// One board (planche) of the source document as the extractor counted it.
struct Board {
  std::uint32_t board = 0;
  std::uint32_t page = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t materials = 0;
  std::uint32_t excluded = 0;
  std::vector<std::string> anomalies;

  bool operator==(const Board&) const = default;
  static constexpr auto json_record();
};

// The review state of one cell; the row keeps the word, the rules read it once into this.
enum class CellState : std::uint8_t { kZero, kValue, kEmpty, kUncertain, kNotApplicable };
inline constexpr std::array<std::string_view, 5> kCellStateWords = {"zero", "value", "empty", "uncertain",
                                                                    "not_applicable"};
constexpr std::optional<CellState> cell_state(std::string_view word) {
  return word_in<CellState>(word, kCellStateWords);
}

// One table line of a board: its 13 cells, the raw evidence and the review state.
struct Row {
  std::string key;
  std::uint32_t page = 0;
  std::uint32_t board = 0;
  std::optional<std::array<double, 4>> box;  // x0, y0, x1, y1
  std::vector<std::string> cells;
  std::vector<std::string> states;
  std::vector<std::string> raw;
  std::vector<std::string> marks;
  std::vector<std::string> anomalies;
  std::string kind;
  bool qualified = false;
  std::string review_note;
  std::string family;
  std::optional<std::string> identity;

  bool operator==(const Row&) const = default;
  static constexpr auto json_record();
};

// One reading of a source PDF.
struct Extraction {
  std::vector<Row> rows;
  std::vector<Board> boards;
  std::uint32_t expected = 0;
  std::string notes;
  std::vector<std::string> errors;
  std::string extractor;

  bool operator==(const Extraction&) const = default;
  static constexpr auto json_record();
};

// The scope of the copy of a source, given with an import.
struct Policy {
  std::string organization;
  std::string expires;  // "%Y-%m-%d" or empty
  bool external_forbidden = false;
  std::string provenance;

  bool operator==(const Policy&) const = default;
  static constexpr auto json_record();
};

// One line of a material request.
struct Line {
  std::string row_id;
  std::optional<std::string> installation_id;
  std::uint32_t quantity = 0;
  std::string destination;
  std::string note;
  std::string supply_reference;
  std::string supply_source;

  bool operator==(const Line&) const = default;
  static constexpr auto json_record();
};

// A material request: the header printed on its PDF and its lines.
struct Request {
  std::string id;  // empty until the first save
  std::int64_t revision = 0;
  std::string reference;
  std::optional<std::string> project_id;
  std::optional<std::string> company_id;
  std::string project;
  std::string company;
  std::string author;
  std::string post;
  std::string recipient;
  std::string delivery;
  std::string comment;
  std::string organization;
  std::string usage_context;
  std::vector<Line> lines;
  std::vector<qv::json::Usize> columns;  // indices of the optional table columns
  bool landscape = false;

  bool operator==(const Request&) const = default;
  static constexpr auto json_record();
};

// A reading failure: the reader's own message.
template <class T>
using ReadResult = std::expected<T, std::string>;

// From a parsed value (a command argument): a repeated key has already kept its last value.
ReadResult<Board> board_from_value(const nlohmann::json& value);
ReadResult<Row> row_from_value(const nlohmann::json& value);
ReadResult<Extraction> extraction_from_value(const nlohmann::json& value);
ReadResult<Policy> policy_from_value(const nlohmann::json& value);
ReadResult<Line> line_from_value(const nlohmann::json& value);
ReadResult<Request> request_from_value(const nlohmann::json& value);

// From stored JSON text (one value, white space around it): a repeated key is refused.
ReadResult<Board> board_from_text(std::string_view text);
ReadResult<Row> row_from_text(std::string_view text);
ReadResult<Extraction> extraction_from_text(std::string_view text);
ReadResult<Policy> policy_from_text(std::string_view text);
ReadResult<Line> line_from_text(std::string_view text);
ReadResult<Request> request_from_text(std::string_view text);

// Compact text, every key in declared order: the stored form.
std::string to_text(const Board& v);
std::string to_text(const Row& v);
std::string to_text(const Extraction& v);
std::string to_text(const Policy& v);
std::string to_text(const Line& v);
std::string to_text(const Request& v);
// The boards list as one compact array text (a review compares it with the stored one).
std::string to_text(const std::vector<Board>& v);

// The same keys as a generic value (keys in ascending byte order): the form of the commands' answers.
nlohmann::json to_value(const Row& v);
nlohmann::json to_value(const Request& v);

}  // namespace qv::protocol::ns1
