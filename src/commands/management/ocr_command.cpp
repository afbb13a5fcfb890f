// `management_ocr`: the OCR of one version of a Management document through the platform. The Store is held
// for the checks and for the write-back, never while the platform reads the file, and the write-back works
// on a freshly loaded document so that an edit made meanwhile is kept.

#include <span>

#include "cloud/central_session.hpp"
#include "commands/management/management.hpp"
#include "commands/management/ocr_version.hpp"
#include "domain/text.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"

namespace qv::commands::management {
namespace {

// What the checks keep for the request once the Store is released.
struct OcrRequest {
  std::string organization_id;
  std::string project_id;
  std::string name;
  std::string mime;
  std::string profile;
  database::Blob bytes;
};

Result<OcrRequest> check_version(AppState& state, std::string_view id, std::string_view version_id) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  auto loaded = TRY(load_project_document(scope, id));
  TRY(scope.require_manager());
  auto binding = TRY(database::profile_binding(conn));
  if (!binding || binding->organization_id.empty()) return fail(invalid(kOcrNeedsBindingMessage));
  const protocol::DocumentVersion* version = find_version(loaded.document, version_id);
  if (!version) return fail(invalid(kVersionNotFoundMessage));
  auto bytes = TRY(version_file_bytes(conn, loaded.project_id, *version));
  if (bytes.size() > kMaxOcrFileBytes) return fail(invalid(kFileTooLargeForOcrMessage));
  OcrRequest out;
  out.organization_id = std::move(binding->organization_id);
  out.project_id = std::move(loaded.project_id);
  out.name = version->name;
  out.mime = std::string(ocr_mime(version->kind));
  out.profile = std::string(ocr_profile(loaded.document.section));
  out.bytes = std::move(bytes);
  return out;
}

}  // namespace

Result<OcrDocumentEntry> ocr_document_version(AppState& state, const cloud::OcrContext& platform,
                                              std::string id, std::string version_id) {
  OcrRequest request = TRY(check_version(state, id, version_id));

  cloud::OcrContext ctx = platform;
  ctx.organization_id = request.organization_id;
  ctx.project_id = request.project_id;
  const std::string_view file(reinterpret_cast<const char*>(request.bytes.data()), request.bytes.size());
  VersionOcr answer = TRY(request_version_ocr(ctx, request.profile, request.name, request.mime, file));
  request.bytes = {};

  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  auto tx = TRY(conn.transaction());
  auto stored = TRY(load_project_document(scope, id));
  protocol::ProjectDocument next = stored.document;
  protocol::DocumentVersion* version = nullptr;
  for (auto& v : next.versions) {
    if (v.id == version_id) {
      version = &v;
      break;
    }
  }
  if (!version) return fail(invalid(kVersionNotFoundMessage));
  std::optional<std::pair<json::Uuid, std::string>> text_file;
  if (!text::trim_white_space(answer.markdown).empty()) {
    const std::string name(text::first_chars(version->name + ".md", 255));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(answer.markdown.data()), answer.markdown.size());
    StoredFile file = TRY(store_document_file(conn, stored.project_id, name, "md", bytes));
    text_file.emplace(file.id, std::move(file.sha256));
  }
  // The profile is the one the request was read with: the section of a document never changes.
  std::optional<std::string> notice = apply_version_ocr(*version, request.profile, text_file, answer.annotation);
  DocumentEntry entry =
      TRY(save_project_document(scope, stored.project_id, id, stored.revision, &stored.document, next));
  TRY(tx.commit());
  return OcrDocumentEntry{std::move(entry.id), entry.revision, std::move(entry.document), std::move(entry.sync),
                          std::move(notice)};
}

Result<OcrDocumentEntry> management_ocr(App& app, std::string id, std::string version_id) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  cloud::OcrContext platform;
  platform.session = [&app] { return cloud::central_session(app); };
  platform.peers = platform::peers_of(app);
  return ocr_document_version(*app.state, platform, std::move(id), std::move(version_id));
}

}  // namespace qv::commands::management
