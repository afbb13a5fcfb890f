// `ns1_export`: a request's PDF archived with its frozen revision, or an archived PDF reopened, then a copy
// saved where the user chooses. The store is held for the database work and the rendering only, and
// released before the dialog opens.

#include <cerrno>
#include <exception>
#include <utility>

#include "commands/ns1/commands.hpp"
#include "commands/ns1/ns1.hpp"
#include "commands/ns1/pdf.hpp"
#include "database/sql/audit.hpp"
#include "domain/encoding.hpp"
#include "domain/file_cause.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/ns1/records.hpp"

namespace qv::commands::ns1 {

namespace pn = protocol::ns1;
using database::Connection;

namespace {

bool has_pdf_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() != 4) return false;
  const std::string_view letters = std::string_view(ext).substr(1);
  return (letters[0] | 0x20) == 'p' && (letters[1] | 0x20) == 'd' && (letters[2] | 0x20) == 'f';
}

struct Exported {
  std::string id;
  std::vector<std::uint8_t> pdf;
};

Result<Exported> archive_or_reopen(App& app, const std::string& id, bool draft, const std::optional<std::string>& archive) {
  if (app.state == nullptr) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  auto scope = TRY(guards::enter(state, {.library = "ns1"}));
  const SessionUser& session = scope.user();
  Connection* conn = &scope.conn();
  if (archive) {
    // Read before the record is built: a failure returning out of a half-built aggregate leaks its members.
    auto pdf = TRY(read_ns1_export(*conn, session, *archive));
    return Exported{*archive, std::move(pdf)};
  }
  auto [export_id, pdf] = TRY(export_ns1_request(*conn, session, id, draft, state.process.clock()));
  return Exported{std::move(export_id), std::move(pdf)};
}

Result<router::RawJson> save_ns1_export_file(App& app, const std::string& id, bool draft,
                                             const std::optional<std::string>& archive) {
  // The export is committed (or the archive read) and the store released before the dialog waits.
  const Exported done = TRY(archive_or_reopen(app, id, draft, archive));
  platform::SaveDialogRequest request;
  request.filter_name = "PDF";
  request.extensions = {"pdf"};
  request.proposed_name = std::string(kProposedFileName);
  const auto choice = TRY(platform::save_dialog_of(app).show(request));
  if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal)
    return fail(AppError::validation(kLocalDestinationMessage));
  if (choice.kind == platform::SaveDialogChoice::Kind::Path) {
    if (!has_pdf_extension(choice.path)) return fail(AppError::validation(kPdfExtensionMessage));
    // Written beside the target, flushed and renamed over it: a failure leaves the user's file as it was.
    // A full disk or a folder that cannot be written is said after the text.
    if (!platform::replace_file_contents(choice.path, done.pdf))
      return fail(AppError::storage(with_file_cause(kCopyFailedMessage, errno, choice.path, FileFolder::Chosen)));
  }
  std::string out = "{\"bytes\":";
  out += byte_array_json(done.pdf);
  out += ",\"id\":";
  out += nlohmann::json(done.id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += '}';
  return router::RawJson{std::move(out)};
}

}  // namespace

Result<std::pair<std::string, std::vector<std::uint8_t>>> export_ns1_request(Connection& conn,
                                                                             const SessionUser& session,
                                                                             std::string_view request_id, bool draft,
                                                                             const Clock& clock) {
  auto tx = TRY(conn.transaction());
  const std::string payload =
      TRY(conn.query_row<std::string>("SELECT payload FROM ns1_requests WHERE id=?1", request_id));
  auto read = pn::request_from_text(payload);
  if (!read) return fail(AppError::validation(kUnreadableStoredMessage));
  pn::Request request = std::move(*read);
  request.id = std::string(request_id);  // the owner is looked up by the row's own id
  TRY(ns1_request_owner(conn, session, request));
  if (request.lines.empty()) return fail(AppError::validation(kNoLinesMessage));
  const auto checked = TRY(check_request_lines(conn, request, !draft));
  std::vector<std::uint8_t> pdf = TRY(render_ns1_request_pdf(request, checked, draft, clock));

  auto revision_id = TRY(conn.query_optional<std::string>(
      "SELECT id FROM ns1_request_revisions WHERE request_id=?1 AND revision=?2", request_id, request.revision));
  if (!revision_id) {
    revision_id = new_id();
    TRY(conn.execute("INSERT INTO ns1_request_revisions VALUES(?1,?2,?3,?4,?5,?6)", *revision_id, request_id,
                     request.revision, payload, session.id, time::format_rfc3339(clock.wall())));
    for (std::size_t i = 0; i < checked.size() && i < request.lines.size(); ++i) {
      TRY(conn.execute("INSERT INTO ns1_request_lines VALUES(?1,?2,?3,?4,?5)", *revision_id,
                       static_cast<std::int64_t>(i), request.lines[i].row_id,
                       static_cast<std::int64_t>(request.lines[i].quantity), checked_line_snapshot(checked[i])));
    }
  }
  const std::string export_id = new_id();
  const std::string digest = sha256_hex(pdf);
  TRY(conn.execute("INSERT INTO ns1_exports VALUES(?1,?2,?3,?4,'ns1-a4-6',?5,?6)", export_id, *revision_id,
                   database::as_blob(pdf), digest, time::format_rfc3339(clock.wall()), draft ? "draft" : "final"));
  TRY(database::insert_audit_event(conn, session.id, "ns1_export_archived", "ns1", request_id, clock));
  TRY(tx.commit());
  return std::pair{export_id, std::move(pdf)};
}

Result<std::vector<std::uint8_t>> read_ns1_export(Connection& conn, const SessionUser& session,
                                                  std::string_view export_id) {
  auto [pdf, owner, digest] = TRY((conn.query_row<database::Blob, std::string, std::string>(
      "SELECT e.pdf,q.owner,e.sha256 FROM ns1_exports e JOIN ns1_request_revisions r ON r.id=e.request_revision "
      "JOIN ns1_requests q ON q.id=r.request_id WHERE e.id=?1",
      export_id)));
  if (owner != session.id && session.role != Role::Admin) return fail(AppError::forbidden(kPrivateExportMessage));
  if (sha256_hex(pdf) != digest) return fail(AppError::validation(kTamperedArchiveMessage));
  return std::move(pdf);
}

Result<router::RawJson> ns1_export(App& app, std::string id, bool draft, std::optional<std::string> archive) {
  // A fault inside the work is answered as an interrupted export rather than leaving the call unanswered.
  try {
    return save_ns1_export_file(app, id, draft, archive);
  } catch (const std::exception& e) {
    log::event("quentrovia_studio_lib::ns1",
               nlohmann::json{{"event", "ns1_export_interrupted"}, {"error", e.what()}}.dump(
                   -1, ' ', false, nlohmann::json::error_handler_t::replace),
               spdlog::level::err);
  } catch (...) {
  }
  return fail(AppError::validation(kInterruptedMessage));
}

}  // namespace qv::commands::ns1
