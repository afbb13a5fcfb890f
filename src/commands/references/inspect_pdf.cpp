#include "commands/references/inspect_pdf.hpp"

#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "guards/project_access.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/pdf/acceptance.hpp"
#include "platform/posix_file.hpp"

namespace qv::commands::references {

AppError picked_file_missing(const std::filesystem::path& path) {
  return AppError::validation(std::string(kPickedMissingHead) + path.string() + std::string(kPickedMissingTail));
}

namespace {

AppError picked_too_large(std::uint64_t limit) {
  return AppError::validation(std::string(kPickedTooLargeHead) + std::to_string(limit / 1'048'576) +
                              std::string(kPickedTooLargeTail));
}

// Why the entry at `path` cannot be read whole, from what it is now; none when it looks readable.
std::optional<AppError> picked_entry_refusal(const std::filesystem::path& path, std::uint64_t limit) {
  const auto st = platform::entry_status(path);
  if (!st) {
    const int e = st.error().value();
    if (e == ENOENT || e == ENOTDIR) return picked_file_missing(path);
    return database::local_file_error();
  }
  if (!st->regular()) return AppError::validation(database::kSpecialFileMessage);
  if (st->size > limit) return picked_too_large(limit);
  return std::nullopt;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_picked_file(const std::filesystem::path& path, std::uint64_t limit) {
  if (!path.is_absolute()) return fail(AppError::validation(kPickedPathNotFullMessage));
  if (auto refused = picked_entry_refusal(path, limit)) return fail(std::move(*refused));
  auto bytes = database::read_sealed_object(path, limit);
  if (bytes) return std::move(*bytes);
  // A sealed file that does not open is the encrypted storage's; a plain one was changed meanwhile, or could
  // not be opened or read.
  if (database::profile_key_for_path(path)) return fail(std::move(bytes).error());
  if (auto refused = picked_entry_refusal(path, limit)) return fail(std::move(*refused));
  return fail(database::local_file_error());
}

Result<nlohmann::json> inspect_pdf_for_import(const SessionUser& session, const std::filesystem::path& path,
                                              ProcessState& process) {
  TRY(guards::require_right("references.edit", process));
  if (session.role != Role::Admin) return fail(AppError::forbidden(std::string(kAdminOnlyMessage)));
  auto bytes = TRY(read_picked_file(path, kPickedPdfLimit));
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
