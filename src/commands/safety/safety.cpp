/*
 * Lists, saves, deletes and exports the safety documents of a project. Listing, saving and
 * deleting hand their work to the shared document store, which is given the table description, the
 * messages and small callbacks holding the rules peculiar to these documents. The callbacks of a
 * save share local variables, so their order matters. The PDF export stores nothing in the table:
 * it decodes the bytes, checks access to the project, then opens a save dialog with the Store
 * released.
 */
#include "commands/safety/safety.hpp"

#include <exception>
#include <utility>

#include "commands/battery/battery.hpp"
#include "commands/document_store/document_store.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/maintenance.hpp"

namespace qv::commands::safety {
namespace {

using ::qv::json::member;

// The messages are passed by position and share one type, so two swapped ones would still compile
// and answer the wrong text.
constexpr auto kDocuments = document_store::document_table("safety_documents", "doc", kUnreadableStoredMessage, kInvalidDocumentMessage,
    kNotFoundMessage, kOtherProjectMessage, kStaleSaveMessage, kStaleDeleteMessage);

}  // namespace

bool is_safety_document_kind(std::string_view kind) {
  return kind == "briefing" || kind == "isolement" || kind == "ies";
}

std::string safety_pdf_file_name(std::string_view hint) { return battery::pdf_file_name(hint, kDefaultPdfName); }

Result<nlohmann::json> safety_list(AppState& state, std::string project_id) {
  // The latest document date comes first; documents of the same date are ordered by their last
  // update.
  return document_store::project_document_list(
      state, kDocuments,
      "SELECT id,revision,payload FROM safety_documents WHERE project_id=?1 ORDER BY doc_date DESC, updated_at DESC",
      project_id);
}

Result<nlohmann::json> safety_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                   std::int64_t expected_revision, nlohmann::json doc) {
  // Both outlive the callbacks that capture them by reference. The check callback fills kind_text
  // and the replaces callback compares against it, so check must run first; otherwise the
  // comparison would be made with an empty kind.
  std::string kind_text;
  std::string doc_date;
  const document_store::DocumentSave save{
      .table = kDocuments,
      .max_bytes = kMaxStoredDocumentBytes, .too_large = kTooLargeMessage,
      .audit_action = "safety.save", .audit_entity = "safety_document",
      .check = [&](nlohmann::json& d, std::vector<document_store::Column>& columns) -> Status {
        const nlohmann::json* kind = member(d, "kind");
        if (!kind || !kind->is_string() || !is_safety_document_kind(kind->get_ref<const std::string&>())) {
          return fail(AppError::validation(kUnknownKindMessage));
        }
        kind_text = kind->get<std::string>();
        doc_date = TRY(document_store::document_date(d, kBadDateMessage));
        TRY(document_store::check_logo_hash(member(d, "logoHash"), kBadLogoMessage));
        // The kind and date are copied out of the payload into columns of their own, which lets
        // the list sort on doc_date without reading the JSON.
        columns = {{"kind", kind_text, true}, {"doc_date", doc_date}};
        return {};
      },
      // A document keeps its kind.
      .replaces = [&](document_store::SaveContext&, nlohmann::json&, const nlohmann::json* previous) -> Status {
        // With no previous document there is no kind to keep, and any of the accepted kinds will
        // do.
        if (!previous) return {};
        const nlohmann::json* stored_kind = member(*previous, "kind");
        // A document stored as "briefing" and sent back as "ies" is refused, and so is one whose
        // stored payload has no readable kind.
        if (!stored_kind || !stored_kind->is_string() || stored_kind->get_ref<const std::string&>() != kind_text) {
          return fail(AppError::validation(kInconsistentMessage));
        }
        return {};
      },
  };
  return document_store::save_document(state, save, project_id, id, expected_revision, std::move(doc));
}

Status safety_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  const document_store::DocumentDelete del{
      .table = kDocuments,
      .audit_action = "safety.delete", .audit_entity = "safety_document",
      .remove = [&](database::Connection& conn, const Clock&, const std::string&) -> Status {
        // The statement filters on the id alone; the project and the expected revision go to
        // delete_document below.
        TRY(conn.execute("DELETE FROM safety_documents WHERE id=?1", id));
        return {};
      },
  };
  return document_store::delete_document(state, del, project_id, id, expected_revision);
}

Result<nlohmann::json> safety_save_pdf(App& app, std::string project_id, nlohmann::json pdf, std::string file_name) {
  const auto bytes = TRY(battery::pdf_argument(pdf, kMaxPdfBytes, kInvalidPdfMessage));
  // The guards need the state, so the export stops here when the application has none.
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  {
    // The Store is held for the checks only: the database stays usable while the dialog is open.
    auto scope = TRY(guards::enter(*app.state));
    TRY(scope.gate(project_id));
  }
  const std::string name = safety_pdf_file_name(file_name);
  // Only a thrown exception becomes the interruption message; an error returned by the dialog call
  // leaves through TRY with its own message.
  try {
    auto saved = TRY(platform::save_safety_pdf_with_dialog(platform::save_dialog_of(app), bytes, name));
    // When the dialog hands back no saved file the answer is JSON null, which is a success and not
    // an error.
    return saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
  } catch (const std::exception&) {
    return fail(AppError::validation(battery::kSaveInterruptedMessage));
  }
}

}  // namespace qv::commands::safety
