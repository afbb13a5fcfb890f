/*
 * Saves and lists the fiches of a project, and keeps the recipients and order number used with
 * them in the project's details. Each command enters the guards to get its connection, clock and
 * user, and a failing step returns at once through TRY. The two saving commands do their writes in
 * one transaction, so an early return never reaches the commit. Text is checked before it is
 * stored: recipients are split, lowered and tested for shape, and sheets are scanned for
 * characters XML refuses.
 */
#include "commands/fiches_anomalie/fiches_anomalie.hpp"

#include <unordered_map>
#include <utility>

#include "commands/projects/store.hpp"
#include "knowledge/text_rules.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/editable_project.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "protocol/fiche_anomalie/rules.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

using database::Connection;
namespace fa = protocol::fiche_anomalie;

// A space also splits, so a display name typed before an address becomes a piece of its own and
// must pass recipient_accepted like the rest.
bool is_separator(char c) { return c == ';' || c == ',' || c == '\n' || c == ' '; }

}  // namespace

// Order and duplicates are kept; a text of separators alone gives an empty list.
std::vector<std::string> clean_recipients(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The index goes one past the end so the last piece closes without a trailing separator; the
  // size test comes first, so text[i] is never read there. "A; B" is cut at 1, 2 and 4, giving
  // "A", an empty piece that is dropped, and "B".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i])) continue;
    const std::string_view piece = text::trim_white_space(text.substr(start, i - start));
    start = i + 1;
    if (piece.empty()) continue;
    if (!text::is_valid_utf8(piece)) {
      out.emplace_back(piece);  // arguments are valid UTF-8; kept as given otherwise
      continue;
    }
    out.push_back(::qv::knowledge::to_lower(piece));
  }
  return out;
}

// A shape test only: something before the first '@' and a dot somewhere after it. "a@b" fails, and
// so does "a.b@c", whose dot comes too early.
bool recipient_accepted(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  return address.find('.', at + 1) != std::string_view::npos;
}

namespace {

// Malformed UTF-8 counts as refused too. Tab, line feed and carriage return are the only
// characters below 0x20 let through.
bool holds_character_xml_refuses(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = text::decode_utf8_at(text, pos);
    if (!d) return true;
    const char32_t c = d->code;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) return true;
    pos += d->length;
  }
  return false;
}

}  // namespace

// Stops at the first refused text. Absent optional parts hold nothing to refuse. The fields are
// named by hand, so a new text field of the sheet goes unchecked until it is added here.
bool sheet_holds_refused_text(const FicheAnomalie& fa) {
  // Takes pointers because an initializer_list of strings would copy every field.
  const auto any = [](std::initializer_list<const std::string*> texts) {
    for (const std::string* t : texts)
      if (holds_character_xml_refuses(*t)) return true;
    return false;
  };
  const auto signature = [&](const std::optional<fa::Signature>& s) {
    return s && any({&s->name, &s->function, &s->date, &s->account});
  };
  if (any({&fa.status, &fa.origin, &fa.order_number, &fa.poste, &fa.centre, &fa.installation,
           &fa.installation_name, &fa.reference_docs, &fa.indice, &fa.subject, &fa.description, &fa.proposals,
           &fa.cancel_reason})) {
    return true;
  }
  if (signature(fa.sent) || signature(fa.acknowledged)) return true;
  if (fa.decision && any({&fa.decision->study_date, &fa.decision->study_by, &fa.decision->observations,
                          &fa.decision->decision})) {
    return true;
  }
  if (fa.closure && (any({&fa.closure->observation}) || signature(fa.closure->signature))) return true;
  for (const auto& photo : fa.photos)
    if (holds_character_xml_refuses(photo)) return true;
  return false;
}

// Without an id a new sheet is created; with one, the stored sheet is loaded, compared and
// replaced. Both paths end in save_fiche_anomalie and return its entry.
Result<nlohmann::json> fa_save(AppState& state, std::string project_id, std::optional<std::string> id,
                               std::int64_t expected_revision, FicheAnomalie fa) {
  auto scope = TRY(guards::enter(state));
  // The register and the sheet's documents are XML: a character XML cannot hold is refused once the guards
  // passed (a reader meets the save's own refusal, as for any other sheet).
  if (scope.user().role != Role::Reader && sheet_holds_refused_text(fa))
    return fail(AppError::validation(std::string(kControlCharacterMessage)));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  auto tx = TRY(conn.transaction());
  nlohmann::json entry;
  if (!id) {
    // Zero means no number was chosen; any other number is kept as sent. The number is read inside
    // the transaction that stores the sheet, in the series its origin selects.
    if (fa.number == 0) fa.number = TRY(next_fa_number(conn, project_id, fa::fa_numbering_class(fa.origin)));
    // Author and creation time are set here, replacing whatever the caller sent.
    fa.created_by = TRY(scope.actor());
    fa.created_at = time::format_rfc3339(clock.wall());
    entry = TRY(save_fiche_anomalie(conn, scope.user(), project_id, new_id(), expected_revision, std::nullopt, fa,
                                    state.process));
  } else {
    StoredSheet stored = TRY(load_fiche_anomalie(conn, *id, clock));
    // An id belonging to another project is refused before anything is written.
    if (stored.project_id != project_id) return fail(AppError::validation(kOtherProjectMessage));
    // Guards against overwriting someone else's edit: a caller who read revision 3 is refused once
    // the stored one is 4.
    if (stored.revision != expected_revision) return fail(AppError::validation(kStaleMessage));
    // The previous sheet is moved into the call, so stored.sheet must not be used after it;
    // stored.project_id remains intact.
    entry = TRY(save_fiche_anomalie(conn, scope.user(), stored.project_id, *id, expected_revision,
                                    std::optional<FicheAnomalie>(std::move(stored.sheet)), fa, state.process));
  }
  TRY(tx.commit());
  return entry;
}

Result<nlohmann::json> fa_save_argument(AppState& state, std::string project_id, std::optional<std::string> id,
                                        std::int64_t expected_revision,
                                        protocol::fiche_anomalie::FicheAnomalieArgument fa) {
  return fa_save(state, std::move(project_id), std::move(id), expected_revision, std::move(fa.sheet));
}

// Addresses are tested before the guards are entered, so one bad address refuses the whole save
// before the database is touched. An empty recipients text passes and clears the setting.
Status fa_settings_save(AppState& state, std::string project_id, std::string recipients, std::string order_number) {
  const std::vector<std::string> addresses = clean_recipients(recipients);
  for (const std::string& a : addresses)
    if (!recipient_accepted(a)) return fail(AppError::validation(kBadRecipientMessage));
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  auto tx = TRY(conn.transaction());
  TRY(scope.gate(project_id));
  TRY(scope.require_manager());
  // The whole details object is loaded and written back, so its other keys survive the change of
  // these two.
  nlohmann::json details = TRY(load_project_details(conn, project_id));
  std::string joined;
  // clean_recipients splits on both ';' and space, so the joined text can be fed back to it and
  // gives the same list.
  for (const std::string& a : addresses) {
    if (!joined.empty()) joined += "; ";
    joined += a;
  }
  details[std::string(kRecipientsKey)] = std::move(joined);
  // Trimmed before the cut, so leading blanks do not use up the allowed characters.
  details[std::string(kOrderNumberKey)] =
      std::string(text::first_chars(text::trim_white_space(order_number), kOrderNumberChars));
  TRY(projects::store_project_details(conn, project_id, qv::json::to_text(details), time::format_rfc3339(clock.wall())));
  // Taken after the details are stored and before the commit, so the change and its snapshot are
  // kept together or not at all.
  TRY(database::project_snapshot(conn, project_id, clock));
  TRY(tx.commit());
  return {};
}

Result<nlohmann::json> fa_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  const SessionUser& user = scope.user();
  TRY(scope.gate(project_id));
  const auto role = scope.role();
  TRY(guards::require_existing_project(conn, project_id));
  // Runs before the select, so sheets it stores are already among the rows; the candidates it
  // returns go out under "reprises".
  std::vector<Candidate> unsaved = TRY(create_fiches_from_reserves(conn, user, project_id, state.process));

  // The payload is read as a raw value, so a cell that is no text spoils its own row and not the
  // whole query.
  auto rows = TRY((conn.query_all<std::string, std::int64_t, database::Value>(
      "SELECT id,revision,payload FROM fiches_anomalie WHERE project_id=?1 ORDER BY number DESC", project_id)));
  // The newest operation of every sheet in one pass: the outbox has no index by entity, so a query per
  // sheet would read it once per sheet.
  std::unordered_map<std::string, std::string> newest;
  if (!rows.empty()) newest = TRY(database::latest_operation_statuses(conn, protocol::EntityKind::kFicheAnomalie));
  nlohmann::json items = nlohmann::json::array();
  database::UnreadableRows unreadable("fiches_anomalie", project_id);
  for (auto& [id, revision, payload] : rows) {
    // A value that is no text reads as an empty payload, which no sheet is.
    auto read = parse_fa_payload(database::stored_text(payload).value_or(std::string()));
    // A sheet that cannot be parsed is reported by id with its error, and the others are still
    // listed.
    if (!read) {
      unreadable.add(id, read.error());
      continue;
    }
    const FicheAnomalie& sheet = *read;
    auto status = newest.find(id);
    // A sheet with no operation in the outbox gets no status.
    items.push_back(fa_entry(id, revision, sheet, status == newest.end() ? std::optional<std::string>() : std::optional<std::string>(status->second)));
  }
  const nlohmann::json details = TRY(load_project_details(conn, project_id));

  nlohmann::json out = nlohmann::json::object();
  out["items"] = std::move(items);
  out["unreadable"] = unreadable.to_value();
  nlohmann::json reprises = nlohmann::json::array();
  for (const Candidate& c : unsaved) {
    nlohmann::json entry = nlohmann::json::object();
    entry["fa"] = fa::fiche_anomalie_to_value(c.sheet);
    entry["id"] = c.id;
    reprises.push_back(std::move(entry));
  }
  out["reprises"] = std::move(reprises);
  out["company"] = TRY(project_company_name(conn, project_id));
  out["me"] = TRY(scope.actor());
  out["role"] = std::string(guards::project_role_name(role));
  // Both roles count: an account that is Reader cannot manage, whatever its role in the project.
  out["canManage"] = role != guards::ProjectRole::Agent && user.role != Role::Reader;
  // Same series as nextNumbers.vt below. fa_save asks for a number again when a new sheet arrives
  // with 0, so the one shown here may differ from the one stored.
  out["nextNumber"] = TRY(next_fa_number(conn, project_id, fa::kClassVt));
  nlohmann::json next = nlohmann::json::object();
  next["vt"] = TRY(next_fa_number(conn, project_id, fa::kClassVt));
  next["controles"] = TRY(next_fa_number(conn, project_id, fa::kClassChecks));
  out["nextNumbers"] = std::move(next);
  nlohmann::json settings = nlohmann::json::object();
  // A project that never saved its settings answers empty strings, not missing keys.
  auto setting = [&](std::string_view key) {
    auto it = details.find(key);
    return it == details.end() ? nlohmann::json("") : *it;
  };
  settings["orderNumber"] = setting(kOrderNumberKey);
  settings["recipients"] = setting(kRecipientsKey);
  out["settings"] = std::move(settings);
  return out;
}

}  // namespace qv::commands::fiches_anomalie
