/*
 * Carries ITE sheets between the local tables and the replication protocol, in both directions.
 * Outgoing, enqueue_ite_sheet rebuilds a protocol::Sheet from the ite_sheets row, adds the newest
 * ite_versions row when asked, and hands it to the outbox. Incoming, apply_received_ite_sheet
 * writes an accepted state over the row and then passes it to the sync engine for its frozen
 * version, while record_received_ite_version inserts such a version under its own id. Nothing here
 * begins or commits a transaction: that the several writes stand or fall together rests on the
 * caller's.
 */
#include "commands/ite/replication.hpp"

#include <optional>
#include <string>

#include "database/sync/outbox.hpp"
#include "cloud/sync/engine.hpp"
#include "protocol/envelope.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::ite {

Result<bool> is_profile_bound(database::Connection& conn) { return database::profile_is_bound(conn); }

Status enqueue_ite_sheet(database::Connection& tx, std::string_view sheet_id, bool with_version, bool deleted,
                         const Clock& clock) {
  // Success is returned before the sheet is read, so on an unbound profile an unknown id or
  // unreadable JSON goes unreported.
  if (!TRY(database::profile_is_bound(tx))) return {};
  const AppError invalid = AppError::validation(database::kSyncDataInvalidMessage);
  // There is no filter on deleted_at, so a sheet already marked deleted can still be read and
  // queued as a removal.
  auto [project_id, title, input_json, result_json, completed_at] =
      TRY((tx.query_row<std::optional<std::string>, std::string, std::string, std::string, std::optional<std::string>>(
          "SELECT project_id,title,input_json,result_json,completed_at FROM ite_sheets WHERE id=?1", sheet_id)));
  protocol::Sheet sheet;
  sheet.deleted = deleted;
  sheet.title = std::move(title);
  auto inputs = qv::json::from_json<protocol::TextMap>(input_json);
  auto result = qv::json::parse(result_json);
  // The project is checked with the two texts because the outbox call below dereferences it: a
  // sheet outside any project cannot be queued.
  if (!inputs || !result || !project_id) return fail(invalid);
  sheet.inputs = std::move(*inputs);
  sheet.result = std::move(*result);
  sheet.completed_at = std::move(completed_at);
  if (with_version) {
    // The highest number wins. A sheet with no frozen version makes query_row fail, so nothing is
    // queued instead of a sheet lacking its version.
    auto [version_id, created_at] = TRY((tx.query_row<std::string, std::string>(
        "SELECT id,created_at FROM ite_versions WHERE sheet_id=?1 ORDER BY version DESC LIMIT 1", sheet_id)));
    // Version ids are stored as text but travel as UUIDs; an id of another form refuses the whole
    // operation.
    auto id = qv::json::Uuid::parse(version_id);
    if (!id) return fail(invalid);
    sheet.version = protocol::FrozenVersion{*id, std::move(created_at)};
  }
  return database::enqueue_entity_operation(tx, *project_id, sheet_id, protocol::Payload{std::move(sheet)}, std::nullopt, std::nullopt,
                                         clock);
}

Result<bool> ite_sheet_exists(database::Connection& conn, std::string_view sheet_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM ite_sheets WHERE id=?1)", sheet_id));
}

namespace {

struct SheetTexts {
  std::string inputs;
  std::string result;
};

// The stored forms of a received sheet's inputs and result.
Result<SheetTexts> sheet_texts(const protocol::Sheet& sheet) {
  auto inputs = protocol::ite::inputs_to_json(sheet.inputs);
  if (!inputs) return fail(database::sync_invalid_error());
  std::string result;
  // A throw from the serializer becomes an error value here, so callers only have a Result to
  // handle.
  try {
    result = qv::json::to_json(sheet.result);
  } catch (const std::exception&) {
    return fail(database::sync_invalid_error());
  }
  return SheetTexts{std::move(*inputs), std::move(result)};
}

}  // namespace

Status apply_received_ite_sheet(database::Connection& tx, const protocol::State& state, const Clock& clock) {
  const auto* sheet = state.payload.get_if<protocol::Sheet>();
  if (!sheet) return fail(database::sync_invalid_error());
  const std::string id = state.entity_id.to_string();
  const std::string author = state.author_id.to_string();
  // Both texts are made before the first statement, so a state that cannot be written is refused
  // with the tables untouched.
  const SheetTexts texts = TRY(sheet_texts(*sheet));
  // A new id starts at revision 1 with the author as creator and last writer; a stored sheet at
  // revision 4 goes to 5. Applying the same state twice therefore counts two writes.
  TRY(tx.execute(
      "INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,updated_at,"
      "project_id,completed_at) VALUES(?1,?2,?3,?4,1,?5,?5,?6,?6,?7,?8) ON CONFLICT(id) DO UPDATE SET "
      "title=excluded.title,input_json=excluded.input_json,result_json=excluded.result_json,"
      "revision=ite_sheets.revision+1,updated_by=excluded.updated_by,updated_at=excluded.updated_at,"
      "completed_at=excluded.completed_at",
      id, sheet->title, texts.inputs, texts.result, author, state.accepted_at, state.project_id.to_string(),
      sheet->completed_at));
  std::optional<std::string> installation;
  if (auto it = sheet->inputs.find("installationId"); it != sheet->inputs.end() && !it->second.empty())
    installation = it->second;
  // A missing or empty installationId leaves the optional unset, which clears the link an earlier
  // state had stored. The intervention link is cleared in both cases.
  TRY(tx.execute("UPDATE ite_sheets SET installation_id=?1,intervention_id=NULL WHERE id=?2", installation, id));
  // A sheet the platform no longer marks deleted comes back.
  std::optional<std::string> deleted_at;
  if (sheet->deleted) deleted_at = state.accepted_at;
  TRY(tx.execute("UPDATE ite_sheets SET deleted_at=?1 WHERE id=?2", deleted_at, id));
  // Runs last, once the sheet row exists and carries its new texts and deletion mark.
  return cloud::sync::apply_frozen_version(tx, state, clock);
}

Status record_received_ite_version(database::Connection& tx, const protocol::State& state, const Clock&) {
  const auto* sheet = state.payload.get_if<protocol::Sheet>();
  // A state with nothing to freeze is a success, not an error.
  if (!sheet || sheet->deleted || !sheet->version) return {};
  const std::string version_id = sheet->version->id.to_string();
  // The version id decides whether it was already received: a second delivery neither duplicates
  // nor renumbers it.
  if (TRY(tx.query_row<bool>("SELECT EXISTS(SELECT 1 FROM ite_versions WHERE id=?1)", version_id))) return {};
  // Comes before the insert, whose created_by names this author.
  TRY(cloud::sync::ensure_remote_user(tx, state));
  const SheetTexts texts = TRY(sheet_texts(*sheet));
  // An aggregate without GROUP BY yields one row even when nothing matches: a sheet without
  // versions gives NULL, then 0, then number 1, and one holding 1 to 3 gives 4. The number thus
  // follows the order of arrival here.
  TRY(tx.execute("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
                 "SELECT ?1,?2,COALESCE(MAX(version),0)+1,?3,?4,?5,?6 FROM ite_versions WHERE sheet_id=?2",
                 version_id, state.entity_id.to_string(), texts.inputs, texts.result, state.author_id.to_string(),
                 sheet->version->created_at));
  return {};
}

}  // namespace qv::commands::ite
