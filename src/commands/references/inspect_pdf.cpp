#include "commands/references/inspect_pdf.hpp"

#include <exception>
#include <string>

#include "guards/project_access.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/pdf/acceptance.hpp"

namespace qv::commands::references {

Result<nlohmann::json> inspect_pdf_for_import(const SessionUser& session, const std::filesystem::path& path,
                                              ProcessState& process) {
  TRY(guards::require_right("references.edit", process));
  if (session.role != Role::Admin) return fail(AppError::forbidden(std::string(kAdminOnlyMessage)));
  auto bytes = TRY(database::read_sealed_object(path, kPickedPdfLimit));
  auto pages = platform::pdf::check_pdf_acceptable(bytes);
  if (!pages) return fail(AppError::validation(std::string(pages.error())));
  return nlohmann::json{{"pages", *pages}, {"size", static_cast<std::uint64_t>(bytes.size())}};
}

Result<nlohmann::json> inspect_reference_pdf(AppState& state, const std::filesystem::path& path) {
  SessionUser session;
  {
    auto scope = TRY(guards::enter(state, {.library = "references", .connection = false}));
    session = scope.user();
  }  // the file is read with the store released
  return inspect_pdf_for_import(session, path, state.process);
}

Result<nlohmann::json> inspect_reference_pdf_of(App& app, std::string_view path) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  try {
    return inspect_reference_pdf(*app.state, std::filesystem::path(path));
  } catch (const std::exception&) {
    // A task that does not complete never answers a partial result.
    return fail(AppError::storage(kInspectionInterruptedMessage));
  }
}

}  // namespace qv::commands::references
