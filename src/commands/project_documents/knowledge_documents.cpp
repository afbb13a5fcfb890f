/*
 * Routes one UI command to the page functions of ocr_pages according to its action string. The
 * guard scope is entered once, and its connection and clock serve whichever action runs. Input is
 * parsed into a typed record before the call, and a missing input, an unreadable one or an unknown
 * action gives the same validation message.
 */
#include "commands/project_documents/knowledge_documents.hpp"

#include "commands/project_documents/ocr_pages.hpp"
#include "guards/scope.hpp"

namespace qv::commands::project_documents {

Result<nlohmann::json> project_knowledge_documents(AppState& state, std::string_view project_id,
                                                   std::string_view action,
                                                   std::optional<nlohmann::json> input) {
  // Read-only actions take the write guard too: a search never sees a save half done.
  auto scope = TRY(guards::enter(state));
  // The scope is entered without a project, so project access is checked inside the functions
  // called below.
  database::Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  // An explicit JSON null counts as no input. Inventory ignores the input altogether.
  const nlohmann::json* given = input && !input->is_null() ? &*input : nullptr;
  auto refused = [] { return fail(AppError::validation(kPageRefusedMessage)); };
  if (action == "inventory") return ocr_source_inventory(conn, project_id, clock);
  if (action == "save") {
    if (given == nullptr) return refused();
    auto page = ocr_page_from_value(*given);
    if (!page) return refused();
    return save_ocr_page(conn, project_id, *page, clock);
  }
  if (action == "proof") {
    if (given == nullptr) return refused();
    auto request = proof_request_from_value(*given);
    if (!request) return refused();
    return ocr_block_proof(conn, project_id, *request, clock);
  }
  if (action == "search") {
    if (given == nullptr || !given->is_object()) return refused();
    auto query = given->find("query");
    if (query == given->end() || !query->is_string()) return refused();
    return search_ocr_pages(conn, project_id, query->get_ref<const std::string&>(), clock);
  }
  return refused();
}

}  // namespace qv::commands::project_documents
