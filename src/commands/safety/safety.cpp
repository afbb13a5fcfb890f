#include "commands/safety/safety.hpp"

#include <exception>
#include <utility>

#include "commands/battery/battery.hpp"
#include "commands/projects/editable.hpp"
#include "commands/projects/payload_rows.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/maintenance.hpp"

namespace qv::commands::safety {
namespace {

using database::Connection;

constexpr projects::StoredRowMessages kSaveRowMessages{kNotFoundMessage, kOtherProjectMessage, kStaleSaveMessage};
constexpr projects::StoredRowMessages kDeleteRowMessages{kNotFoundMessage, kOtherProjectMessage, kStaleDeleteMessage};

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<nlohmann::json> read_safety_payload(std::string_view text) {
  auto value = qv::json::parse(text);
  if (!value) return fail(AppError::validation(kUnreadableStoredMessage));
  return std::move(*value);
}

}  // namespace

bool is_safety_document_kind(std::string_view kind) {
  return kind == "briefing" || kind == "isolement" || kind == "ies";
}

std::string safety_pdf_file_name(std::string_view hint) { return battery::pdf_file_name(hint, kDefaultPdfName); }

Result<nlohmann::json> safety_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  TRY(projects::require_existing_project(conn, project_id));
  nlohmann::json out = nlohmann::json::object();
  out["items"] = TRY(projects::list_payload_rows(
      conn, "SELECT id,revision,payload FROM safety_documents WHERE project_id=?1 ORDER BY doc_date DESC, updated_at DESC",
      project_id, "doc", &read_safety_payload));
  out["canEdit"] = scope.user().role != Role::Reader;
  return out;
}

Result<nlohmann::json> safety_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                   std::int64_t expected_revision, nlohmann::json doc) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  TRY(scope.gate(project_id, true));
  const std::string now = time::format_rfc3339(clock.wall());
  const std::string author = battery::author_label(user);

  if (!doc.is_object()) return fail(AppError::validation(kInvalidDocumentMessage));
  const nlohmann::json* kind = member(doc, "kind");
  if (!kind || !kind->is_string() || !is_safety_document_kind(kind->get_ref<const std::string&>())) {
    return fail(AppError::validation(kUnknownKindMessage));
  }
  const std::string kind_text = kind->get<std::string>();
  const nlohmann::json* date = member(doc, "date");
  if (!date || !date->is_string() || !time::is_calendar_date(date->get_ref<const std::string&>())) {
    return fail(AppError::validation(kBadDateMessage));
  }
  const std::string doc_date = date->get<std::string>();
  if (const nlohmann::json* logo = member(doc, "logoHash"); logo && !logo->is_null()) {
    if (!logo->is_string() || !protocol::is_logo_hash(logo->get_ref<const std::string&>())) {
      return fail(AppError::validation(kBadLogoMessage));
    }
  }

  auto tx = TRY(conn.transaction());
  std::string doc_id;
  std::int64_t base_revision = 0;
  if (id) {
    auto stored = TRY((conn.query_optional<std::string, std::int64_t, std::string>(
        "SELECT project_id,revision,payload FROM safety_documents WHERE id=?1", *id)));
    TRY(projects::check_stored_row(stored, project_id, expected_revision, kSaveRowMessages));
    const nlohmann::json previous = TRY(read_safety_payload(std::get<2>(*stored)));
    const nlohmann::json* stored_kind = previous.is_object() ? member(previous, "kind") : nullptr;
    if (!stored_kind || !stored_kind->is_string() || stored_kind->get_ref<const std::string&>() != kind_text) {
      return fail(AppError::validation(kInconsistentMessage));
    }
    projects::stamp_document(doc, &previous, author, now);
    doc_id = *id;
    base_revision = expected_revision;
  } else {
    projects::stamp_document(doc, nullptr, author, now);
    doc_id = new_id();
  }

  const std::string payload = qv::json::to_text(doc);
  if (payload.size() > kMaxStoredDocumentBytes) return fail(AppError::validation(kTooLargeMessage));
  const std::int64_t revision = base_revision + 1;
  if (base_revision <= 0) {
    TRY(conn.execute("INSERT INTO safety_documents(id,project_id,kind,doc_date,revision,payload,updated_at) "
                     "VALUES(?1,?2,?3,?4,?5,?6,?7)",
                     doc_id, project_id, kind_text, doc_date, revision, payload, now));
  } else {
    TRY(conn.execute("UPDATE safety_documents SET doc_date=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5",
                     doc_date, revision, payload, now, doc_id));
  }
  TRY(database::insert_audit_event(conn, user.id, "safety.save", "safety_document", doc_id, clock));
  TRY(tx.commit());

  return projects::saved_row(doc_id, revision, "doc", std::move(doc));
}

Status safety_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(scope.gate(project_id, true));
  const auto stored = TRY((conn.query_optional<std::string, std::int64_t>(
      "SELECT project_id,revision FROM safety_documents WHERE id=?1", id)));
  TRY(projects::check_stored_row(stored, project_id, expected_revision, kDeleteRowMessages));

  auto tx = TRY(conn.transaction());
  TRY(conn.execute("DELETE FROM safety_documents WHERE id=?1", id));
  TRY(database::insert_audit_event(conn, scope.user().id, "safety.delete", "safety_document", id, clock));
  TRY(tx.commit());
  return {};
}

Result<nlohmann::json> safety_save_pdf(App& app, std::string project_id, nlohmann::json pdf, std::string file_name) {
  const auto bytes = TRY(battery::pdf_argument(pdf, kMaxPdfBytes, kInvalidPdfMessage));
  if (!app.state) return fail(AppError::storage("Service local indisponible."));
  {
    // The Store is held for the checks only: the database stays usable while the dialog is open.
    auto scope = TRY(guards::enter(*app.state));
    TRY(scope.gate(project_id));
  }
  const std::string name = safety_pdf_file_name(file_name);
  try {
    auto saved = TRY(platform::save_safety_pdf_with_dialog(platform::save_dialog_of(app), bytes, name));
    return saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
  } catch (const std::exception&) {
    return fail(AppError::validation(battery::kSaveInterruptedMessage));
  }
}

}  // namespace qv::commands::safety
