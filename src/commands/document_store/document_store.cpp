#include "commands/document_store/document_store.hpp"

#include <glib.h>

#include <utility>

#include "domain/json/json.hpp"
#include "domain/text.hpp"

namespace qv::commands::document_store {
namespace {

// The payload is read only for a caller that uses it: a deletion's checks need the owner and the revision alone.
Result<std::string> checked_payload(database::Connection& conn, const DocumentTable& table, std::string_view id,
                                       std::string_view project_id, std::int64_t expected_revision,
                                       const StoredRowMessages& messages, bool with_payload = true) {
  auto stored = TRY((conn.query_optional<std::string, std::int64_t, std::string>(
      std::string("SELECT project_id,revision,") + (with_payload ? "payload" : "''") + " FROM " +
          std::string(table.table) + " WHERE id=?1",
      id)));
  if (!stored) return fail(AppError::validation(messages.not_found));
  auto& [owner, revision, payload] = *stored;
  if (owner != project_id) return fail(AppError::validation(messages.other_project));
  if (revision != expected_revision) return fail(AppError::validation(messages.stale));
  return std::move(payload);
}

}  // namespace

Result<nlohmann::json> parse_payload(std::string_view text, std::string_view unreadable) {
  auto value = qv::json::parse(text);
  if (!value) return fail(AppError::validation(unreadable));
  return std::move(*value);
}

Result<nlohmann::json> list_documents(database::Connection& conn, const DocumentTable& table, std::string_view sql,
                                      std::string_view project_id) {
  nlohmann::json items = nlohmann::json::array();
  TRY(conn.query(sql, project_id, [&](database::Row& row) -> Status {
    nlohmann::json item = nlohmann::json::object();
    item["id"] = TRY(row.get<std::string>(0));
    item["revision"] = TRY(row.get<std::int64_t>(1));
    item[std::string(table.key)] = TRY(parse_payload(TRY(row.get<std::string>(2)), table.unreadable));
    items.push_back(std::move(item));
    return {};
  }));
  return items;
}

Result<std::optional<nlohmann::json>> replaced_document(database::Connection& conn, const DocumentTable& table,
                                                        const std::optional<std::string>& id,
                                                        std::string_view project_id, std::int64_t expected_revision) {
  if (!id) return std::optional<nlohmann::json>();
  const std::string payload = TRY(checked_payload(conn, table, *id, project_id, expected_revision, table.save));
  return std::optional<nlohmann::json>(TRY(parse_payload(payload, table.unreadable)));
}

Result<std::string> deleted_document(database::Connection& conn, const DocumentTable& table, std::string_view id,
                                        std::string_view project_id, std::int64_t expected_revision) {
  return checked_payload(conn, table, id, project_id, expected_revision, table.remove);
}

Status check_deletion(database::Connection& conn, const DocumentTable& table, std::string_view id,
                      std::string_view project_id, std::int64_t expected_revision) {
  TRY(checked_payload(conn, table, id, project_id, expected_revision, table.remove, false));
  return {};
}

void stamp_document(nlohmann::json& doc, const nlohmann::json* previous, const std::string& author,
                    const std::string& now) {
  if (previous) {
    for (const char* key : {"createdBy", "createdAt"}) {
      auto it = previous->is_object() ? previous->find(key) : previous->end();
      doc[key] = previous->is_object() && it != previous->end() ? *it : nlohmann::json(nullptr);
    }
  } else {
    doc["createdBy"] = author;
    doc["createdAt"] = now;
  }
  doc["updatedBy"] = author;
  doc["updatedAt"] = now;
}

std::string author_label(const SessionUser& user) {
  gchar* upper = g_utf8_strup(user.last_name.c_str(), static_cast<gssize>(user.last_name.size()));
  std::string name = user.first_name + " " + (upper ? upper : "");
  g_free(upper);
  return std::string(text::trim_white_space(name));
}

nlohmann::json saved_document(const DocumentTable& table, std::string id, std::int64_t revision, nlohmann::json doc) {
  nlohmann::json out = nlohmann::json::object();
  out["id"] = std::move(id);
  out["revision"] = revision;
  out[std::string(table.key)] = std::move(doc);
  return out;
}

}  // namespace qv::commands::document_store
