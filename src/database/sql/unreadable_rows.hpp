#pragma once
// The stored rows a listing cannot read. A listing lists every row it reads and names each one it cannot (a
// payload cut short, empty, not JSON, or JSON of another shape than its record: a bad sector, a tool, an old
// bug), with the refusal that opening the row answers, so that one damaged row hides none of the others and
// cannot look deleted. Each one is named in the log too (table, id, project), for whoever repairs it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"

namespace qv::database {

// One row a listing passed over: its id and the refusal of its kind ("FA locale illisible.", …).
struct UnreadableRow {
  std::string id;
  std::string refusal;
  bool operator==(const UnreadableRow&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("UnreadableRow", field("id", &UnreadableRow::id), field("refusal", &UnreadableRow::refusal));
  }
};

// The rows of one table that a listing of one project could not read, in the order it met them.
class UnreadableRows {
 public:
  UnreadableRows(std::string_view table, std::string_view project_id) : table_(table), project_id_(project_id) {}

  // Names the row in the log and keeps it for the reply.
  void add(std::string_view id, std::string_view refusal);
  void add(std::string_view id, const AppError& refusal) { add(id, refusal.message()); }

  bool empty() const { return rows_.empty(); }
  const std::vector<UnreadableRow>& rows() const { return rows_; }
  std::vector<UnreadableRow> take() { return std::move(rows_); }
  // The reply's "unreadable": [{"id", "refusal"}, …], empty when every row was read.
  nlohmann::json to_value() const;

 private:
  std::string table_;
  std::string project_id_;
  std::vector<UnreadableRow> rows_;
};

// The row named in the log: table, id, project (the listing names it in its reply and lists the others).
void log_unreadable_row(std::string_view table, std::string_view id, std::string_view project_id);

// A stored text column as it reads: its text when the value is valid UTF-8 text, nothing for any other value
// (NULL, a number, a blob, bytes that are not UTF-8), which the listing names as an unreadable row instead of
// failing whole.
std::optional<std::string> stored_text(const Row& row, int column);
std::optional<std::string> stored_text(const Value& value);

// A stored text that reads as a JSON object (the free records: documents, sheets, plans), else nothing: an array
// or a number stored in its place is no record.
std::optional<nlohmann::json> stored_object(const std::optional<std::string>& text);

}  // namespace qv::database
