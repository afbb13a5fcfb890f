#include "commands/safety/safety.hpp"

#include <exception>
#include <utility>

#include "commands/battery/battery.hpp"
#include "commands/document_store/document_store.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/maintenance.hpp"

namespace qv::commands::safety {
namespace {

using database::Connection;

using ::qv::json::member;

constexpr document_store::DocumentTable kDocuments{"safety_documents",
                                                   "doc",
                                                   kUnreadableStoredMessage,
                                                   {kNotFoundMessage, kOtherProjectMessage, kStaleSaveMessage},
                                                   {kNotFoundMessage, kOtherProjectMessage, kStaleDeleteMessage}};

}  // namespace

bool is_safety_document_kind(std::string_view kind) {
  return kind == "briefing" || kind == "isolement" || kind == "ies";
}

std::string safety_pdf_file_name(std::string_view hint) { return battery::pdf_file_name(hint, kDefaultPdfName); }

Result<nlohmann::json> safety_list(AppState& state, std::string project_id) {
  return document_store::project_document_list(
      state, kDocuments,
      "SELECT id,revision,payload FROM safety_documents WHERE project_id=?1 ORDER BY doc_date DESC, updated_at DESC",
      project_id);
}

Result<nlohmann::json> safety_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                   std::int64_t expected_revision, nlohmann::json doc) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const std::string now = time::format_rfc3339(clock.wall());
  const std::string author = document_store::author_label(user);

  if (!doc.is_object()) return fail(AppError::validation(kInvalidDocumentMessage));
  const nlohmann::json* kind = member(doc, "kind");
  if (!kind || !kind->is_string() || !is_safety_document_kind(kind->get_ref<const std::string&>())) {
    return fail(AppError::validation(kUnknownKindMessage));
  }
  const std::string kind_text = kind->get<std::string>();
  const std::string doc_date = TRY(document_store::document_date(doc, kBadDateMessage));
  TRY(document_store::check_logo_hash(member(doc, "logoHash"), kBadLogoMessage));

  auto tx = TRY(conn.transaction());
  const auto previous = TRY(document_store::replaced_document(conn, kDocuments, id, project_id, expected_revision));
  if (previous) {
    const nlohmann::json* stored_kind = member(*previous, "kind");
    if (!stored_kind || !stored_kind->is_string() || stored_kind->get_ref<const std::string&>() != kind_text) {
      return fail(AppError::validation(kInconsistentMessage));
    }
  }
  document_store::stamp_document(doc, previous ? &*previous : nullptr, author, now);
  const std::string doc_id = id ? *id : new_id();
  const std::int64_t base_revision = id ? expected_revision : 0;

  const std::string payload = qv::json::to_text(doc);
  if (payload.size() > kMaxStoredDocumentBytes) return fail(AppError::validation(kTooLargeMessage));
  const std::int64_t revision =
      TRY(document_store::write_document_row(conn, kDocuments, doc_id, project_id, base_revision, payload, now,
                                             {{"kind", kind_text, true}, {"doc_date", doc_date}}));
  TRY(database::insert_audit_event(conn, user.id, "safety.save", "safety_document", doc_id, clock));
  TRY(tx.commit());

  return document_store::saved_document(kDocuments, doc_id, revision, std::move(doc));
}

Status safety_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(document_store::check_deletion(conn, kDocuments, id, project_id, expected_revision));

  auto tx = TRY(conn.transaction());
  TRY(conn.execute("DELETE FROM safety_documents WHERE id=?1", id));
  TRY(database::insert_audit_event(conn, scope.user().id, "safety.delete", "safety_document", id, clock));
  TRY(tx.commit());
  return {};
}

Result<nlohmann::json> safety_save_pdf(App& app, std::string project_id, nlohmann::json pdf, std::string file_name) {
  const auto bytes = TRY(battery::pdf_argument(pdf, kMaxPdfBytes, kInvalidPdfMessage));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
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
