// The store of anomaly sheets and the save core that every writer of a sheet goes through. Everything
// runs on the caller's connection, inside the caller's transaction when it writes, and takes no lock.

#include <string>

#include "commands/fiches_anomalie/fiches_anomalie.hpp"

#include "commands/projects/store.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "protocol/fiche_anomalie/rules.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

using database::Connection;
namespace fa = protocol::fiche_anomalie;

// Turns a rule's code into the error shown to the user. Only the missing manager right is a
// "forbidden"; the others are validation errors. A code not listed here counts as an incomplete
// sheet, and the message then carries the reason found by validating the sheet again, or a general
// text when that finds none.
AppError refusal(std::string_view code, const FicheAnomalie& sheet) {
  if (code == fa::kFaClosed) return AppError::validation(kClosedMessage);
  if (code == fa::kFaSentFrozen) return AppError::validation(kSentFrozenMessage);
  if (code == fa::kFaManagerRequired) return AppError::forbidden(kManagerRequiredMessage);
  std::string message(kIncompletePrefix);
  message += fa::validate_fiche_anomalie(sheet).value_or(kCheckFieldsText);
  message += '.';
  return AppError::validation(message);
}

}  // namespace

Result<std::vector<std::string>> sheets_of_book(Connection& conn, std::string_view cahier_id) {
  // json_extract raises an error on malformed JSON, and CASE guarantees that json_valid is
  // evaluated first. Without an ELSE an unreadable payload gives NULL, which equals no id.
  return TRY(conn.query_all<std::string>(
      // A sheet that does not read names no book: it stays, and fails no purge of another book.
      "SELECT id FROM fiches_anomalie WHERE CASE WHEN json_valid(payload) THEN "
      "json_extract(payload,'$.reserve.cahierId') END=?1",
      cahier_id));
}

Result<FicheAnomalie> parse_fa_payload(std::string_view text) {
  auto sheet = fa::fiche_anomalie_from_json(text);
  if (!sheet) return fail(AppError::validation(kUnreadableMessage));
  return std::move(*sheet);
}

// The project is known only from the row, so the row is read first. Access is checked before the
// payload is parsed, so a user without access gets that refusal and learns nothing about the state
// of the sheet.
Result<StoredSheet> load_fiche_anomalie(Connection& conn, std::string_view id, const Clock& clock) {
  auto row = TRY((conn.query_optional<std::string, std::int64_t, std::string>(
      "SELECT project_id,revision,payload FROM fiches_anomalie WHERE id=?1", id)));
  if (!row) return fail(AppError::validation(kNotFoundMessage));
  auto& [project_id, revision, payload] = *row;
  TRY(guards::require_project_access(conn, project_id, clock));
  // Parsed before the braces: a refusal returned from inside them would leave the moved id undestroyed (GCC 12).
  auto sheet = TRY(parse_fa_payload(payload));
  return StoredSheet{std::move(project_id), revision, std::move(sheet)};
}

// VT and checks sheets are numbered apart within a project. The number follows the highest one and
// fills no gap: 1, 2 and 5 give 6. Nothing is reserved here, which is why save_fiche_anomalie
// tests the number again.
Result<std::uint32_t> next_fa_number(Connection& conn, std::string_view project_id, std::string_view numbering_class) {
  // max() over no rows still returns one row, holding NULL; hence the optional, and the first
  // number 1.
  auto highest = TRY(conn.query_row<std::optional<std::int64_t>>(
      "SELECT max(number) FROM fiches_anomalie WHERE project_id=?1 AND " QV_FA_ROW_OF_CLASS("?2"), project_id,
      numbering_class));
  return highest ? static_cast<std::uint32_t>(*highest + 1) : 1u;
}

Result<nlohmann::json> fa_last_outbox_status(Connection& conn, std::string_view id, std::int64_t revision,
                                             const FicheAnomalie& sheet) {
  // A sheet with no operation in the outbox has no status, which fa_entry writes as null.
  auto status = TRY(database::latest_operation_status(conn, protocol::EntityKind::kFicheAnomalie, id));
  return fa_entry(id, revision, sheet, std::move(status));
}

nlohmann::json fa_entry(std::string_view id, std::int64_t revision, const FicheAnomalie& sheet,
                        const std::optional<std::string>& sync) {
  nlohmann::json entry = nlohmann::json::object();
  entry["fa"] = fa::fiche_anomalie_to_value(sheet);
  entry["id"] = std::string(id);
  entry["revision"] = revision;
  // The key is present in both cases, so a reader tells "no status" by null and not by a missing
  // key.
  entry["sync"] = sync ? nlohmann::json(*sync) : nlohmann::json(nullptr);
  return entry;
}

// Text that does not parse, or is not an object, becomes an empty object, so callers can look up
// keys without testing the type. A failure of the query itself is still returned.
Result<nlohmann::json> load_project_details(Connection& conn, std::string_view project_id) {
  auto text = TRY(projects::project_details_text(conn, project_id));
  auto value = qv::json::parse(text);
  if (value && value->is_object()) return std::move(*value);
  return nlohmann::json::object();
}

Result<std::string> project_company_name(Connection& conn, std::string_view project_id) {
  auto project = projects::project_letterhead(conn, project_id);
  // A missing row is tolerated and leads to the default name below; any other database error is
  // passed on.
  if (!project && !project.error().is_no_rows()) return fail(project.error().to_app_error());
  if (project && project->company_name) {
    std::string_view trimmed = text::trim_white_space(*project->company_name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string("entreprise");
}

// Checks everything before the first write: reader role, access to the project, the sheet's rules,
// then the number. The row, the outbox operation and the audit event belong together, so the
// caller's transaction must be rolled back when an error is returned after the write has begun.
Result<nlohmann::json> save_fiche_anomalie(Connection& conn, const SessionUser& user, std::string_view project_id,
                                           std::string_view id, std::int64_t expected_revision,
                                           const std::optional<FicheAnomalie>& stored, const FicheAnomalie& sheet,
                                           ProcessState& process) {
  const Clock& clock = process.clock();
  if (user.role == Role::Reader) return fail(AppError::forbidden(guards::kReaderMessage));
  const auto role = TRY(guards::project_gate(conn, project_id, user, process, true));
  // The rules judge the account bound to the local user, whereas the audit event below records the
  // local user's own id.
  const std::string actor = TRY(database::bound_account_id(conn, user.id));
  if (auto code = fa::authorize_fiche_anomalie(sheet, stored, actor, role != guards::ProjectRole::Agent)) {
    return fail(refusal(*code, sheet));
  }
  const std::string_view numbering_class = fa::fa_numbering_class(sheet.origin);
  // The sheet's own row is left out by id<>?3, so saving it again under its present number is
  // accepted. The same number in the other class is no clash either.
  const bool taken = TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM fiches_anomalie WHERE project_id=?1 AND number=?2 AND id<>?3 AND "
      QV_FA_ROW_OF_CLASS("?4") ")",
      project_id, static_cast<std::int64_t>(sheet.number), id, numbering_class));
  if (taken) {
    return fail(AppError::validation("Le numéro FA " +
                                     std::string(numbering_class == fa::kClassChecks ? "contrôles" : "VT") + " n°" +
                                     std::to_string(sheet.number) + " est déjà utilisé sur ce chantier."));
  }
  // The first save is revision 1 whatever expected_revision holds; after that, an expected 4 is
  // stored as 5.
  const std::int64_t revision = stored ? expected_revision + 1 : 1;
  const std::string payload = fa::fiche_anomalie_to_json(sheet);
  const std::string now = time::format_rfc3339(clock.wall());
  // `stored` decides between update and insert, so it must be empty exactly when the table has no
  // row with this id. The update leaves project_id as it is.
  if (stored) {
    TRY(conn.execute("UPDATE fiches_anomalie SET number=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5",
                     static_cast<std::int64_t>(sheet.number), revision, payload, now, id));
  } else {
    TRY(conn.execute("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) "
                     "VALUES(?1,?2,?3,?4,?5,?6)",
                     id, project_id, static_cast<std::int64_t>(sheet.number), revision, payload, now));
  }
  TRY(database::enqueue_entity_operation(conn, project_id, id, protocol::Payload{sheet}, std::nullopt, std::nullopt, clock));
  TRY(database::insert_audit_event(conn, user.id, "fiche_anomalie.save", "fiche_anomalie", id, clock));
  // Read last, so that the status lookup can see the operation queued just above.
  return fa_last_outbox_status(conn, id, revision, sheet);
}

}  // namespace qv::commands::fiches_anomalie
