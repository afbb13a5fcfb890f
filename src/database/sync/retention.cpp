/*
 * Builds the SQL of two BEFORE DELETE triggers from the installed kinds' rows and keeps the
 * database's copies equal to it. The rule is assembled in `erasable` and placed in both triggers
 * under a different row name, so an operation and its receipts follow the same conditions. The
 * text held in sqlite_master serves as the record of what is installed: the check and the write
 * both compare against it.
 */
#include "database/sync/retention.hpp"

#include <cctype>
#include <optional>

namespace qv::database {
namespace {

constexpr std::string_view kOperationTrigger = "sync_operation_no_delete";
constexpr std::string_view kReceiptTrigger = "sync_receipt_no_delete";

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A row's condition with its operation row `op.` named as `alias.`.
std::string with_alias(std::string_view condition, std::string_view alias) {
  std::string out;
  out.reserve(condition.size() + 16);
  for (std::size_t i = 0; i < condition.size(); ++i) {
    // The character before must not belong to a word, so only the bare name is replaced: with the
    // alias OLD, `op.status` becomes `OLD.status`, while `shop.status` stays as it is.
    if (condition.compare(i, 3, "op.") == 0 && (i == 0 || !word_char(condition[i - 1]))) {
      out += alias;
      out += '.';
      i += 2;
    } else {
      out += condition[i];
    }
  }
  return out;
}

// Whether the operation named `alias` may be deleted: its project deleted here, or its kind's own rule.
std::string erasable(std::span<const ReplicatedKind> rows, std::string_view alias, std::string_view indent) {
  std::string out = std::string(indent) + "EXISTS (SELECT 1 FROM project_tombstones WHERE project_id = " +
                    std::string(alias) + ".project_id)";
  for (const ReplicatedKind& row : rows)
    for (std::string_view condition : row.erasable)
      out += "\n" + std::string(indent) + "OR (" + std::string(alias) + ".kind = '" +
             std::string(protocol::entity_kind_name(row.kind)) + "' AND (" + with_alias(condition, alias) + "))";
  return out;
}

// ABORT undoes the whole DELETE statement: one retained row among ten keeps all ten.
constexpr std::string_view kRefusal = "\nBEGIN\n  SELECT RAISE(ABORT, 'Retained history');\nEND";

Result<std::optional<std::string>> stored_text(Connection& conn, std::string_view name) {
  return TRY(conn.query_optional<std::string>("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?1", name));
}

Status replace_if_changed(Connection& tx, std::string_view name, const std::string& text) {
  // A trigger that does not exist reads as none, which differs from any text, so it is created by
  // the same path.
  if (TRY(stored_text(tx, name)) == text) return {};
  TRY(tx.execute_batch("DROP TRIGGER IF EXISTS " + std::string(name) + ";\n" + text + ";"));
  return {};
}

}  // namespace

std::string operation_retention_trigger(std::span<const ReplicatedKind> rows) {
  return "CREATE TRIGGER " + std::string(kOperationTrigger) + " BEFORE DELETE ON sync_outbox\nWHEN NOT (\n" +
         erasable(rows, "OLD", "    ") + "\n  )" + std::string(kRefusal);
}

// The receipt is judged through its operation's row, which must still be there: receipts have to
// be deleted before their operation, or the delete is refused.
std::string receipt_retention_trigger(std::span<const ReplicatedKind> rows) {
  return "CREATE TRIGGER " + std::string(kReceiptTrigger) +
         " BEFORE DELETE ON sync_receipt_history\nWHEN NOT EXISTS (\n"
         "  SELECT 1 FROM sync_outbox o WHERE o.operation_id = OLD.operation_id AND (\n" +
         erasable(rows, "o", "    ") + "\n  ))" + std::string(kRefusal);
}

Result<bool> retention_triggers_current(Connection& conn) {
  const auto rows = replicated_kinds();
  if (rows.empty()) return true;
  return TRY(stored_text(conn, kOperationTrigger)) == operation_retention_trigger(rows) &&
         TRY(stored_text(conn, kReceiptTrigger)) == receipt_retention_trigger(rows);
}

Status write_retention_triggers(Connection& tx) {
  const auto rows = replicated_kinds();
  if (rows.empty()) return {};
  TRY(replace_if_changed(tx, kOperationTrigger, operation_retention_trigger(rows)));
  TRY(replace_if_changed(tx, kReceiptTrigger, receipt_retention_trigger(rows)));
  return {};
}

}  // namespace qv::database
