/*
 * Lists, saves and exports a project's planning events, and records when a user last looked at
 * them. Each command passes the guards before it reads or writes planning data. A save checks the
 * stored revision and the sender's rights, then writes the event, its outbox operation and an
 * audit entry in one transaction. The list reads those rows back, adds their outbox status and
 * compares their update times with the seen mark that planning_seen leaves. The export never reads
 * the stored events: it checks the bytes it was given and passes them to a save dialog.
 */
#include "commands/planning/planning.hpp"

#include <chrono>
#include <locale>
#include <sstream>
#include <utility>

#include <date/date.h>

#include "database/sync/outbox.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/planning/rules.hpp"

namespace qv::commands::planning {
namespace {

using database::Connection;

// An instant to the nanosecond, kept as seconds and the fraction so that any four-digit year fits.
struct Instant {
  // The defaulted comparison follows declaration order, so seconds must stay ahead of nanos. It is
  // right only while nanos stays below one second, which read_instant ensures.
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};

// The length test runs first, so neither character is read past the end. On failure, out keeps its
// earlier value.
bool two_digits(std::string_view s, std::size_t at, int& out) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// An RFC 3339 date-time ("T", "t" or a space before the time; a fraction of any length; "Z", "z" or an
// offset) as an instant.
// GCC 12 sees the date library's seconds reader as possibly uninitialised once inlined; it is set on
// every path that does not fail the stream.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<Instant> read_instant(std::string_view text) {
  constexpr std::size_t kSecondsEnd = 19;  // "YYYY-MM-DDTHH:MM:SS"
  // At least one character must follow the seconds, since a time without a zone is refused. %Y
  // would also take a sign, so the leading digit and the dash at index 4 pin the year to four
  // digits.
  if (text.size() < kSecondsEnd + 1 || text[4] != '-' || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::string head(text.substr(0, kSecondsEnd));
  if (head[10] == 't' || head[10] == ' ') head[10] = 'T';
  std::istringstream in(std::move(head));
  // The classic locale keeps the parse independent of the process's global locale.
  in.imbue(std::locale::classic());
  date::sys_seconds at;
  in >> date::parse("%Y-%m-%dT%H:%M:%S", at);
  // All 19 characters must be consumed; a parse that stops early is refused even if the stream did
  // not fail.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  Instant out{at.time_since_epoch().count(), 0};

  std::size_t pos = kSecondsEnd;
  if (text[pos] == '.') {
    std::size_t digits = 0;
    std::int64_t scale = 100'000'000;
    // Each digit is worth a tenth of the one before: ".25" adds 2 × 100,000,000 and 5 ×
    // 10,000,000, giving 250,000,000 nanoseconds.
    for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
      out.nanos += (text[pos] - '0') * scale;  // digits past the ninth are below the nanosecond
      scale /= 10;
    }
    // A dot with no digit after it, as in "12:00:00.Z", is refused.
    if (digits == 0) return std::nullopt;
  }
  if (pos + 1 == text.size() && (text[pos] == 'Z' || text[pos] == 'z')) return out;
  int hours = 0;
  int minutes = 0;
  // Exactly six characters must remain, as in "+02:00". The length test comes first, so a text
  // that ends with its fraction is refused before text[pos] is read.
  if (pos + 6 != text.size() || (text[pos] != '+' && text[pos] != '-') || !two_digits(text, pos + 1, hours) ||
      text[pos + 3] != ':' || !two_digits(text, pos + 4, minutes) || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  const std::int64_t offset = (hours * 60 + minutes) * 60;
  // The offset is taken away to reach UTC: 10:00:00+02:00 loses 7200 seconds and becomes 08:00:00.
  out.seconds += text[pos] == '-' ? offset : -offset;
  return out;
}
#pragma GCC diagnostic pop

bool ends_with_ics(std::string_view name) { return text::ends_with_ignoring_ascii_case(name, ".ics"); }

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  return true;
}

}  // namespace

// Turns a code from authorize_planning_event into the user's message. A code with no branch of its
// own has the event validated again to name the reason, with a general phrase when validation
// finds none.
AppError planning_error_message(const protocol::PlanningEvent& event, std::string_view code) {
  namespace code_of = protocol::planning_code;
  if (code == code_of::kManagerRequired) return AppError::forbidden(kManagerRequiredMessage);
  if (code == code_of::kInvalidCreation || code == code_of::kIdentityImmutable) {
    return AppError::validation(kInconsistentMessage);
  }
  if (code == code_of::kDeleted) return AppError::validation(kDeletedMessage);
  auto reason = protocol::validate_planning_event(event);
  return AppError::validation("Événement incomplet : " + std::string(reason ? *reason : "vérifiez les champs") + ".");
}

// A user's own edits never count as changed, and neither does anything before a first seen mark
// exists. Instants are compared rather than texts because offsets differ: 10:00:00+02:00 is
// earlier than 09:00:00Z, though it sorts after it as text.
bool planning_changed(const protocol::PlanningEvent& event, std::string_view actor,
                      const std::optional<std::string>& seen_at) {
  if (event.updated_by == actor || !seen_at || event.updated_at.empty()) return false;
  auto updated = read_instant(event.updated_at);
  auto seen = read_instant(*seen_at);
  if (updated && seen) return *updated > *seen;
  // When either time cannot be read, plain text order decides.
  return event.updated_at > *seen_at;
}

// The name alone decides, and anything not ending in .ics counts as PDF; export_content_is_valid
// then holds the bytes to that choice.
ExportKind export_kind(std::string_view file_name) {
  if (ends_with_ics(file_name)) return {true, "Agenda iCal", "ics"};
  return {false, "Document PDF", "pdf"};
}

// Only the size and the opening bytes are checked, case included. Empty content fails, being
// shorter than either prefix.
bool export_content_is_valid(const ExportKind& kind, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxExportBytes) return false;
  return begins_with(bytes, kind.calendar ? "BEGIN:VCALENDAR" : "%PDF-");
}

std::string proposed_export_name(std::string_view file_name, const ExportKind& kind) {
  std::string out(file_name);
  // Path separators, colons and NUL become dashes, so "a/b:c.pdf" gives "a-b-c.pdf". Working byte
  // by byte leaves accented UTF-8 letters whole, as their bytes are never ASCII.
  for (char& c : out)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '-';
  // Cut before the trim: the name as sent keeps its first characters, its extension possibly among those cut.
  return export_file_name(text::first_chars(out, kMaxProposedNameChars), "Planning." + std::string(kind.extension), {});
}

Result<nlohmann::json> planning_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  const SessionUser& user = scope.user();
  // This is the one call here that gives the guards the project, so it must stay ahead of the
  // queries.
  TRY(scope.gate(project_id));
  const auto role = scope.role();
  const std::string actor = TRY(scope.actor());
  const auto seen_at = TRY(conn.query_optional<std::string>(
      "SELECT seen_at FROM planning_seen WHERE user_id=?1 AND project_id=?2", user.id, project_id));

  struct Row {
    std::string id;
    std::int64_t revision;
    std::string payload;  // empty when the stored value is no text: no event reads from it
  };
  std::vector<Row> rows;
  TRY(conn.query("SELECT id,revision,payload FROM planning_events WHERE project_id=?1", project_id,
                 [&](database::Row& row) -> Status {
                   Row r{TRY(row.get<std::string>(0)), TRY(row.get<std::int64_t>(1)),
                         database::stored_text(row, 2).value_or(std::string())};
                   rows.push_back(std::move(r));
                   return {};
                 }));
  // One pass over the outbox for the whole project rather than one query per event.
  const auto statuses = TRY(planning_outbox_statuses(conn, project_id));

  nlohmann::json items = nlohmann::json::array();
  database::UnreadableRows unreadable("planning_events", project_id);
  for (const Row& row : rows) {
    auto read = read_stored_planning_event(row.payload);
    if (!read) {
      // Deleted or not, it cannot say: named, like any other row that does not read.
      unreadable.add(row.id, read.error());
      continue;
    }
    const protocol::PlanningEvent& event = *read;
    // A deleted event keeps its row and carries a flag in its payload, so the SQL above cannot
    // filter it out.
    if (event.deleted) continue;
    nlohmann::json item = nlohmann::json::object();
    item["id"] = row.id;
    item["revision"] = row.revision;
    item["changed"] = planning_changed(event, actor, seen_at);
    auto status = statuses.find(row.id);
    // Null means the outbox gave no status for this event.
    item["sync"] = status == statuses.end() ? nlohmann::json(nullptr) : nlohmann::json(status->second);
    item["event"] = protocol::planning_event_to_value(event);
    items.push_back(std::move(item));
  }
  nlohmann::json out = nlohmann::json::object();
  out["items"] = std::move(items);
  out["unreadable"] = unreadable.to_value();
  out["me"] = actor;
  out["role"] = std::string(guards::project_role_name(role));
  // Two roles count here: the one in the project must not be Agent, and the account's own must not
  // be Reader.
  out["canManage"] = role != guards::ProjectRole::Agent && user.role != Role::Reader;
  out["seenAt"] = seen_at ? nlohmann::json(*seen_at) : nlohmann::json(nullptr);
  return out;
}

// With an id this updates that event and ignores mission_id; without one it creates an event and
// ignores expected_revision.
Result<nlohmann::json> planning_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                     std::int64_t expected_revision, protocol::PlanningEvent event,
                                     std::optional<std::string> mission_id) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const auto role = scope.role();
  const std::string actor = TRY(scope.actor());
  const std::string now = time::format_rfc3339(clock.wall());

  // Opened before the stored row is read, so that the revision check and the writes share one
  // transaction. Every refusal below returns before the commit.
  auto tx = TRY(conn.transaction());
  std::string event_id;
  std::int64_t revision = 1;
  std::optional<protocol::PlanningEvent> stored;
  if (id) {
    auto row = TRY((conn.query_optional<std::string, std::int64_t, std::string>(
        "SELECT project_id,revision,payload FROM planning_events WHERE id=?1", *id)));
    if (!row) return fail(AppError::validation(kNotFoundMessage));
    auto& [stored_project, stored_revision, stored_payload] = *row;
    // The row was looked up by id alone, so its project must be compared with the one the guards
    // checked.
    if (stored_project != project_id) return fail(AppError::validation(kOtherProjectMessage));
    // A caller holding revision 3 while 4 is stored is refused instead of overwriting the newer
    // event; one holding 4 writes 5.
    if (stored_revision != expected_revision) return fail(AppError::validation(kStaleMessage));
    // A stored payload that cannot be read ends the save, since the authorization below needs the
    // earlier event.
    stored = TRY(read_stored_planning_event(stored_payload));
    event_id = *id;
    revision = expected_revision + 1;
  } else {
    // On creation these replace whatever the caller sent. On an update they stay as sent, and the
    // stored event goes to the authorization for comparison.
    event.created_by = actor;
    event.created_at = now;
    if (mission_id) {
      // The event id comes from the mission id, so planning the same mission again finds the
      // existing row. The lookup does not read the payload, so an event marked deleted still
      // counts as planned.
      auto derived = planning_event_id_for_mission(*mission_id);
      if (!derived) return fail(AppError::validation(kBadMissionMessage));
      const bool planned = TRY(conn.query_optional<std::int64_t>("SELECT 1 FROM planning_events WHERE id=?1", *derived))
                               .has_value();
      if (planned) return fail(AppError::validation(kMissionPlannedMessage));
      event_id = std::move(*derived);
    } else {
      event_id = new_id();
    }
  }
  // Set before the authorization and the serialization, so the event checked is the one stored and
  // queued.
  event.updated_by = actor;
  event.updated_at = now;

  if (auto code = protocol::authorize_planning_event(event, stored ? &*stored : nullptr, actor,
                                                     role != guards::ProjectRole::Agent)) {
    return fail(planning_error_message(event, *code));
  }
  const std::string payload = protocol::planning_event_to_json(event);
  if (stored) {
    // The update has no revision condition of its own; it relies on the check made earlier in this
    // transaction.
    TRY(conn.execute("UPDATE planning_events SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision, payload,
                     now, event_id));
  } else {
    TRY(conn.execute("INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)",
                     event_id, project_id, std::int64_t{1}, payload, now));
  }
  // Queued before the commit, so an event is not stored without its operation, nor the operation
  // without its event.
  TRY(database::enqueue_entity_operation(conn, project_id, event_id, protocol::Payload{event}, std::nullopt, std::nullopt, clock));
  TRY(database::insert_audit_event(conn, user.id, "planning.save", "planning_event", event_id, clock));
  TRY(tx.commit());

  nlohmann::json out = nlohmann::json::object();
  out["id"] = event_id;
  out["revision"] = revision;
  out["event"] = protocol::planning_event_to_value(event);
  out["sync"] = "pending";
  out["changed"] = true;
  return out;
}

// Keeps one mark per user and project, moved to the current time on each call. planning_list then
// reports as changed the events others updated after it.
Status planning_seen(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  TRY(guards::require_existing_project(conn, project_id));
  TRY(conn.execute("INSERT INTO planning_seen(user_id,project_id,seen_at) VALUES(?1,?2,?3) ON "
                   "CONFLICT(user_id,project_id) DO UPDATE SET seen_at=excluded.seen_at",
                   scope.user().id, project_id, time::format_rfc3339(scope.clock().wall())));
  return {};
}

Result<nlohmann::json> planning_save_file(App& app, std::string project_id, std::vector<std::uint8_t> bytes,
                                          std::string file_name) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  {
    // The Store is held for the checks only: the dialog may stay open while other commands run.
    auto scope = TRY(guards::enter(*app.state, {.project = project_id}));
  }
  // The content is checked before the dialog opens, so a bad export never asks the user for a
  // place to save.
  const ExportKind kind = export_kind(file_name);
  if (!export_content_is_valid(kind, bytes)) return fail(AppError::validation(kBadExportMessage));
  auto saved = TRY(platform::save_planning_with_dialog(platform::save_dialog_of(app), bytes,
                                                      proposed_export_name(file_name, kind), kind.filter_name,
                                                      kind.extension));
  // An empty result from the dialog is returned as null, not as an error.
  return saved ? nlohmann::json(std::move(*saved)) : nlohmann::json(nullptr);
}

}  // namespace qv::commands::planning
