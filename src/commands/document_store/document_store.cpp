/*
 * Saves, lists and deletes project documents, each held as one table row with a revision number
 * and a JSON payload. A save enters the project, runs the family's own check, then opens a
 * transaction in which the replaced row is read, the stamps are set, the payload is measured and
 * written, and the audit event is added. The optional steps come from the caller's DocumentSave
 * and run in a fixed order on the same document. Saves and deletions both read the stored row
 * through checked_payload, so they compare owner and revision alike.
 */
#include "commands/document_store/document_store.hpp"

#include <utility>

#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "knowledge/text_rules.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "protocol/maintenance.hpp"

namespace qv::commands::document_store {
namespace {

// The payload is read only for a caller that uses it: a deletion's checks need the owner and the revision alone.
Result<std::string> checked_payload(database::Connection& conn, const DocumentTable& table, std::string_view id,
                                       std::string_view project_id, std::int64_t expected_revision,
                                       const StoredRowMessages& messages, bool with_payload = true) {
  // Without the payload, an empty literal takes its place in the select, so the row still has
  // three columns and reads into the same tuple.
  auto stored = TRY((conn.query_optional<std::string, std::int64_t, std::string>(
      std::string("SELECT project_id,revision,") + (with_payload ? "payload" : "''") + " FROM " +
          std::string(table.table) + " WHERE id=?1",
      id)));
  if (!stored) return fail(AppError::validation(messages.not_found));
  auto& [owner, revision, payload] = *stored;
  // The owner is compared before the revision, so a caller naming the wrong project learns nothing
  // about how far the document has moved on.
  if (owner != project_id) return fail(AppError::validation(messages.other_project));
  // The revision must be equal, not merely recent enough: with 4 stored, an expected 3 and an
  // expected 5 are both stale.
  if (revision != expected_revision) return fail(AppError::validation(messages.stale));
  // A structured binding is not moved implicitly on return, so the explicit move spares a copy of
  // the payload.
  return std::move(payload);
}

}  // namespace

Result<nlohmann::json> parse_payload(std::string_view text, std::string_view unreadable) {
  auto value = qv::json::parse(text);
  if (!value) return fail(AppError::validation(unreadable));
  return std::move(*value);
}

Result<DocumentListing> list_documents(database::Connection& conn, const DocumentTable& table, std::string_view sql,
                                       std::string_view project_id) {
  DocumentListing out{nlohmann::json::array(), database::UnreadableRows(table.table, project_id)};
  TRY(conn.query(sql, project_id, [&](database::Row& row) -> Status {
    // An id or a revision that cannot be read ends the whole listing with its error; only a bad
    // payload is set aside row by row.
    std::string id = TRY(row.get<std::string>(0));
    const std::int64_t revision = TRY(row.get<std::int64_t>(1));
    auto payload = database::stored_object(database::stored_text(row, 2));
    if (!payload) {
      out.unreadable.add(id, table.unreadable);
      return {};
    }
    nlohmann::json item = nlohmann::json::object();
    item["id"] = std::move(id);
    item["revision"] = revision;
    item[std::string(table.key)] = std::move(*payload);
    out.items.push_back(std::move(item));
    return {};
  }));
  return out;
}

Result<nlohmann::json> project_document_list(AppState& state, const DocumentTable& table, std::string_view sql,
                                             std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  database::Connection& conn = scope.conn();
  DocumentListing listed = TRY(list_documents(conn, table, sql, project_id));
  nlohmann::json out = nlohmann::json::object();
  out["items"] = std::move(listed.items);
  out["unreadable"] = listed.unreadable.to_value();
  // This depends on the role alone: it is true for every role but Reader.
  out["canEdit"] = scope.user().role != Role::Reader;
  return out;
}

Result<std::string> document_date(const nlohmann::json& doc, std::string_view refusal) {
  const nlohmann::json* date = qv::json::member(doc, "date");
  // The tests run in this order because get_ref throws on a value that is not a string. An absent,
  // mistyped or impossible date gets the same refusal.
  if (!date || !date->is_string() || !time::is_calendar_date(date->get_ref<const std::string&>())) {
    return fail(AppError::validation(refusal));
  }
  return date->get<std::string>();
}

Status check_logo_hash(const nlohmann::json* value, std::string_view refusal) {
  // A null pointer stands for a member that is absent from the document.
  if (!value || value->is_null()) return {};
  if (value->is_string() && protocol::is_logo_hash(value->get_ref<const std::string&>())) return {};
  return fail(AppError::validation(refusal));
}

Result<std::optional<nlohmann::json>> replaced_document(database::Connection& conn, const DocumentTable& table,
                                                        const std::optional<std::string>& id,
                                                        std::string_view project_id, std::int64_t expected_revision) {
  if (!id) return std::optional<nlohmann::json>();
  const std::string payload = TRY(checked_payload(conn, table, *id, project_id, expected_revision, table.save));
  // A stored payload that is not JSON refuses the save, so it is not overwritten. One that is JSON
  // but no object passes here, and save_document then treats it as an empty document.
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

// All four stamps are overwritten whatever the incoming document holds, so a caller cannot choose
// them. A null `previous` means a creation; an empty object means a replaced document without
// stamps, whose creation stamps become null rather than the present author's.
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
  std::string name = user.first_name + " " + ::qv::knowledge::to_upper(user.last_name);
  // The trim matters when one name is empty: an empty first name and "Petit" give " PETIT", then
  // "PETIT".
  return std::string(text::trim_white_space(name));
}

Result<std::int64_t> write_document_row(database::Connection& conn, const DocumentTable& table, std::string_view id,
                                        std::string_view project_id, std::int64_t base_revision,
                                        std::string_view payload, std::string_view updated_at,
                                        const std::vector<Column>& columns) {
  // A creation from base 0 is stored at revision 1; a save over revision 4 is stored at 5.
  const std::int64_t revision = base_revision + 1;
  database::Params params;
  std::string sql;
  // Stores a value and returns the placeholder bearing its position: the third value gives "?3".
  // Text and number are made together, so the order in which C++ evaluates the operands of a
  // concatenation cannot pair a placeholder with another value. Table and column names are not
  // bound but joined into the statement.
  auto param = [&](database::Value value) {
    params.values.push_back(std::move(value));
    return "?" + std::to_string(params.values.size());
  };
  if (base_revision <= 0) {
    std::string names = "id,project_id";
    std::string values = param(std::string(id)) + "," + param(std::string(project_id));
    for (const Column& c : columns) {
      names += "," + std::string(c.name);
      values += "," + param(std::string(c.value));
    }
    names += ",revision,payload,updated_at";
    values += "," + param(revision) + "," + param(std::string(payload)) + "," + param(std::string(updated_at));
    sql = "INSERT INTO " + std::string(table.table) + "(" + names + ") VALUES(" + values + ")";
  } else {
    std::string set;
    for (const Column& c : columns)
      if (!c.on_creation) set += std::string(c.name) + "=" + param(std::string(c.value)) + ",";
    set += "revision=" + param(revision) + ",payload=" + param(std::string(payload)) +
           ",updated_at=" + param(std::string(updated_at));
    // The row is found by id alone, so owner and revision must have been checked before;
    // save_document does so through replaced_document in the same transaction.
    sql = "UPDATE " + std::string(table.table) + " SET " + set + " WHERE id=" + param(std::string(id));
  }
  TRY(conn.execute(sql, params));
  return revision;
}

nlohmann::json saved_document(const DocumentTable& table, std::string id, std::int64_t revision, nlohmann::json doc) {
  nlohmann::json out = nlohmann::json::object();
  out["id"] = std::move(id);
  out["revision"] = revision;
  out[std::string(table.key)] = std::move(doc);
  return out;
}

Result<nlohmann::json> save_document(AppState& state, const DocumentSave& save, std::string_view project_id,
                                     const std::optional<std::string>& id, std::int64_t expected_revision,
                                     nlohmann::json doc) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = std::string(project_id), .editable = true}));
  const std::string stamp = save.stamp_actor ? TRY(scope.actor()) : author_label(scope.user());
  const std::string now = time::format_rfc3339(scope.clock().wall());
  // The context holds references to the scope's objects and to `stamp` and `now`, so it must not
  // be kept beyond this call.
  SaveContext ctx{scope.conn(), scope.clock(), scope.user(), stamp, now};

  if (!doc.is_object()) return fail(AppError::validation(save.table.invalid));
  std::vector<Column> columns;
  // A Column holds views, so the text that the check points them at must stay alive and unchanged
  // until write_document_row copies it.
  if (save.check) TRY(save.check(doc, columns));

  // The replaced row is read inside the transaction that writes the new one, so the revision check
  // and the update belong together. Every refusal from here on returns before the commit.
  auto tx = TRY(ctx.conn.transaction());
  const auto previous = TRY(replaced_document(ctx.conn, save.table, id, project_id, expected_revision));
  // A stored document that is no object keeps no stamps, as an empty one.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json* prev = previous ? (previous->is_object() ? &*previous : &empty) : nullptr;
  if (save.replaces) TRY(save.replaces(ctx, doc, prev));
  stamp_document(doc, prev, stamp, now);
  const std::string doc_id = id ? *id : new_id();
  const std::int64_t base_revision = id ? expected_revision : 0;
  if (save.before_payload) TRY(save.before_payload(ctx, doc, doc_id));

  const std::string payload = qv::json::to_text(doc);
  // The size is taken in bytes on the exact text to be stored, stamps included; a payload of
  // exactly `max_bytes` is accepted.
  if (payload.size() > save.max_bytes) return fail(AppError::validation(save.too_large));
  // The payload text is already made, so a change to the document in this step or the next would
  // reach the answer but not the stored row.
  if (save.validate) TRY(save.validate(doc));

  const std::int64_t revision = TRY(write_document_row(ctx.conn, save.table, doc_id, project_id, base_revision,
                                                       payload, now, columns));
  if (save.written) TRY(save.written(ctx, doc, doc_id, revision, payload));
  TRY(database::insert_audit_event(ctx.conn, ctx.user.id, save.audit_action, save.audit_entity, doc_id, ctx.clock));
  TRY(tx.commit());
  // This step returns no status: the save is already final and can no longer be refused.
  if (save.committed) save.committed(doc_id);
  return saved_document(save.table, doc_id, revision, std::move(doc));
}

Status delete_document(AppState& state, const DocumentDelete& del, std::string_view project_id, std::string_view id,
                       std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = std::string(project_id), .editable = true}));
  database::Connection& conn = scope.conn();
  std::string stored;
  if (del.reads_stored) stored = TRY(deleted_document(conn, del.table, id, project_id, expected_revision));
  else TRY(check_deletion(conn, del.table, id, project_id, expected_revision));

  auto tx = TRY(conn.transaction());
  // The family deletes the row itself; the shared code issues no deletion. `stored` is empty
  // unless `reads_stored` was set.
  TRY(del.remove(conn, scope.clock(), stored));
  TRY(database::insert_audit_event(conn, scope.user().id, del.audit_action, del.audit_entity, id, scope.clock()));
  TRY(tx.commit());
  return {};
}

}  // namespace qv::commands::document_store
