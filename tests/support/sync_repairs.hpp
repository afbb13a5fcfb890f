#pragma once
// Shared pieces of the outbox repair tests: the operations they queue, the one-version document that names a
// stored file, and the rows of every table a repair touches, to compare before and after a run.

#include <cstdint>
#include <optional>
#include <string>

#include "database/sql/connection.hpp"
#include "protocol/envelope.hpp"
#include "protocol/project_document.hpp"

namespace qv::repair_test {

inline const std::string kOrganization = "66666666-6666-4666-8666-666666666666";

// An operation of the test organisation on `entity`, queued after `after` when given.
inline protocol::Operation base_operation(const std::string& id, const std::string& project, const std::string& entity,
                                          std::optional<std::string> after = std::nullopt) {
  protocol::Operation op;
  op.operation_id = *protocol::Uuid::parse(id);
  op.organization_id = *protocol::Uuid::parse(kOrganization);
  op.project_id = *protocol::Uuid::parse(project);
  op.entity_id = *protocol::Uuid::parse(entity);
  if (after) op.dependency = *protocol::Uuid::parse(*after);
  return op;
}

// A document of one PDF version, "plan.pdf", naming the stored file `source` of that hash and size.
inline protocol::ProjectDocument plan_document(const std::string& source, const std::string& hash, std::uint64_t size) {
  protocol::ProjectDocument document;
  document.section = "101";
  document.title = "Offre";
  document.created_by = "u1";
  document.created_at = "c";
  protocol::DocumentVersion version;
  version.id = "v1";
  version.source_id = *protocol::Uuid::parse(source);
  version.hash = hash;
  version.name = "plan.pdf";
  version.kind = "pdf";
  version.size = size;
  version.uploaded_by = "u1";
  version.uploaded_by_name = "Ana";
  version.uploaded_at = "t";
  document.versions.push_back(version);
  return document;
}

// Every row of the tables the repairs touch, each column quoted: equal texts mean equal tables.
inline std::string repair_tables(database::Connection& db) {
  const auto text = [&db](const std::string& sql) {
    auto r = db.query_row<std::optional<std::string>>("SELECT CAST((" + sql + ") AS TEXT)");
    return r ? r->value_or("<null>") : "<" + r.error().text() + ">";
  };
  std::string out;
  for (const char* table : {"sync_outbox", "sync_bases", "sync_conflicts", "sync_receipt_history", "geo_sources",
                            "project_documents", "cahier_vt_acts"}) {
    auto columns = db.query_all<std::string>("SELECT name FROM pragma_table_info(?1) ORDER BY cid", table);
    if (!columns) return "<" + columns.error().text() + ">";
    std::string row = "''";
    for (const auto& column : *columns) row += "||'|'||quote(\"" + column + "\")";
    out += std::string(table) + ":" +
           text("SELECT coalesce(group_concat(r,char(10)),'') FROM (SELECT " + row + " AS r FROM " + table +
                " ORDER BY r)") +
           "\n";
  }
  return out;
}

}  // namespace qv::repair_test
