/*
 * Turns a damaged stored value into an empty result or a named entry, so a listing can carry on.
 * The stored_* readers give nothing where a value does not fit, and the caller then passes the
 * row's id to UnreadableRows, which logs it and keeps it for the reply.
 */
#include "database/sql/unreadable_rows.hpp"

#include "domain/log.hpp"
#include "domain/text.hpp"

namespace qv::database {

void log_unreadable_row(std::string_view table, std::string_view id, std::string_view project_id) {
  try {
    log::get("quentrovia_studio_lib::database")
        ->error("Ligne illisible : table {}, id {}, chantier {} ; la liste la nomme et donne les autres lignes", table,
                id, project_id);
  } catch (...) {
    // Logging is best effort.
  }
}

void UnreadableRows::add(std::string_view id, std::string_view refusal) {
  // Logging swallows its own exceptions, so a failing log cannot keep the row out of the reply.
  log_unreadable_row(table_, id, project_id_);
  rows_.push_back(UnreadableRow{std::string(id), std::string(refusal)});
}

nlohmann::json UnreadableRows::to_value() const { return qv::json::to_value(rows_); }

std::optional<std::string> stored_text(const Row& row, int column) {
  // The error from get is dropped here: the caller learns only that there is no text.
  auto text = row.get<std::string>(column);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> stored_text(const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return *text;
}

std::optional<nlohmann::json> stored_object(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = qv::json::parse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

}  // namespace qv::database
