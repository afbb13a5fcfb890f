/*
 * Builds the JSON of rows that hold a revision and a payload: listed rows and save answers share
 * one shape, with the payload under a key the caller chooses, and documents get their author and
 * time stamps.
 */
#include "commands/projects/payload_rows.hpp"

#include <utility>

namespace qv::commands::projects {

Result<nlohmann::json> list_payload_rows(database::Connection& conn, std::string_view sql, std::string_view project_id,
                                         std::string_view key, PayloadReader read) {
  nlohmann::json items = nlohmann::json::array();
  TRY(conn.query(sql, project_id, [&](database::Row& row) -> Status {
    nlohmann::json item = nlohmann::json::object();
    item["id"] = TRY(row.get<std::string>(0));
    item["revision"] = TRY(row.get<std::int64_t>(1));
    // A payload the reader refuses fails the whole listing; no partial array is returned.
    item[std::string(key)] = TRY(read(TRY(row.get<std::string>(2))));
    items.push_back(std::move(item));
    return {};
  }));
  return items;
}

void stamp_document(nlohmann::json& doc, const nlohmann::json* previous, const std::string& author,
                    const std::string& now) {
  if (previous) {
    for (const char* key : {"createdBy", "createdAt"}) {
      // A previous document that is not an object gives null for both creation stamps, so the
      // current author is never recorded as the creator of an existing document.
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

nlohmann::json saved_row(std::string id, std::int64_t revision, std::string_view key, nlohmann::json doc) {
  nlohmann::json out = nlohmann::json::object();
  out["id"] = std::move(id);
  out["revision"] = revision;
  out[std::string(key)] = std::move(doc);
  return out;
}

}  // namespace qv::commands::projects
