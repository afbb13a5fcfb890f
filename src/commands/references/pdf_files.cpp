// Reading, opening and attaching the PDFs of the reference library.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "domain/text.hpp"
#include "commands/references/remote_pdf.hpp"
#include "commands/references/inspect_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sql/audit.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"
#include "platform/opener.hpp"
#include "platform/pdf/acceptance.hpp"
#include "platform/posix_file.hpp"
#include "platform/viewer_copies.hpp"

namespace qv::commands::references {
namespace fs = std::filesystem;
using database::Connection;

// One history row and its audit event, inside the caller's transaction.
Status record_reference_history(Connection& conn, const SessionUser& session, std::optional<std::string_view> document,
                                std::string_view operation, const nlohmann::json& before,
                                const nlohmann::json& after) {
  // before and after are stored as JSON text, so a null before, as admin_import_file passes,
  // becomes the text "null".
  TRY(conn.execute("INSERT INTO reference_history VALUES(?1,?2,?3,?4,?5,?6,?7)", new_id(), document, session.id,
                   operation, before.dump(), after.dump(), now_local_rfc3339()));
  // Reached only once the history row is in. The audit event carries the same operation name, so
  // the two can be matched.
  return database::insert_audit_event(conn, session.id, operation, "reference", document);
}

namespace {

// Turns a missing state into an ordinary error, so callers can dereference the pointer they get.
Result<AppState*> state_of(App& app) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  return app.state;
}

// Checks the session's library right under the Store lock, then lets the lock go.
Status check_library_right(AppState& state) {
  // The result is not kept, so whatever enter holds is released at the end of this statement.
  TRY(guards::enter(state, {.library = "references", .connection = false}));
  return {};
}

// Runs `use` on a reference PDF of this workstation, in the library's scope: the session's right checked, then
// an official PDF not here yet fetched first (anything not stored intact is refused there).
template <class Use>
auto with_reference_pdf(App& app, std::string_view id, Use use)
    -> decltype(use(std::declval<Connection&>(), std::declval<const fs::path&>())) {
  auto* state = TRY(state_of(app));
  // Checked before the fetch, so a session without the right does not start one.
  TRY(check_library_right(*state));
  // Runs with no scope held, so a slow fetch does not keep others away from the Store.
  TRY(demand_reference_pdf(app, platform::native_vault(), id));
  // The right is checked again because the session may have changed during the fetch. The scope
  // must outlive the call to use, which works on its connection.
  auto scope = TRY(guards::enter(*state, {.library = "references"}));
  const fs::path objects = TRY(reference_objects_dir(app));
  return use(scope.conn(), objects);
}

bool hand_to_viewer(App& app, const fs::path& file) { return platform::open_file(platform::opener_of(app), file); }

// The rows of one attachment, in one transaction.
Result<std::string> admin_import_file(Connection& conn, const SessionUser& session, std::string_view edition_id,
                                      std::int64_t revision, const std::optional<std::string>& reused,
                                      const std::string& document_id, const std::string& number,
                                      const std::string& title, const std::string& label,
                                      const std::string& version_date, std::uint32_t pages,
                                      const std::string& digest, const std::string& name, bool central) {
  auto tx = TRY(conn.transaction());
  // With a reused id the INSERT below does nothing, and the existing file row keeps its name and
  // title.
  const std::string file_id = reused ? *reused : new_id();
  TRY(conn.execute(
      "INSERT OR IGNORE INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
      "original_name,notes,created_by,created_at) VALUES(?1,?2,?3,?4,?5,'document','',?6,?7,?8,'',?9,?10)",
      file_id, number, title, label, version_date, static_cast<std::int64_t>(pages), digest, name, session.id,
      now_local_rfc3339()));
  // Attaching a file the edition already has adds no second link, though the edition's revision
  // still goes up.
  TRY(conn.execute("INSERT OR IGNORE INTO reference_edition_files VALUES(?1,?2)", edition_id, file_id));
  TRY(conn.execute("UPDATE reference_editions SET revision=revision+1,updated_by=?2,updated_at=?3 WHERE id=?1",
                   edition_id, session.id, now_local_rfc3339()));
  // Outside central mode the attachment approves the edition at once. In central mode it is left
  // without a validation here.
  if (!central) {
    auto doc_revision =
        TRY(conn.query_row<std::int64_t>("SELECT revision FROM reference_documents WHERE id=?1", document_id));
    // revision is the number the caller checked, before the UPDATE above. If the edition was at 3
    // it is now at 4, and the validation must name 4 to match the stored row.
    TRY(conn.execute("INSERT INTO reference_validations VALUES(?1,?2,?3,?4,'approved','Import administrateur',?5,?6)",
                     new_id(), edition_id, revision + 1, doc_revision, session.id, now_local_rfc3339()));
  }
  TRY(record_reference_history(
      conn, session, document_id, "file_attached", nullptr,
      {{"edition", edition_id}, {"file", file_id}, {"originalName", name}, {"sha256", digest}}));
  // Any earlier failure returns before this line, so link, revision, validation and history are
  // kept together or not at all.
  TRY(tx.commit());
  return file_id;
}

}  // namespace

// Returns the bytes only after the stored object has been verified. An exception becomes a storage
// error instead of reaching the caller.
Result<std::vector<std::uint8_t>> read_reference_pdf(App& app, std::string_view id) {
  try {
    return with_reference_pdf(app, id, [&](Connection& conn, const fs::path& objects) {
      return database::read_verified_reference_file(conn, objects, id);
    });
  } catch (const std::exception&) {
    return fail(AppError::storage(std::string(kReadInterruptedMessage)));
  }
}

Status open_reference(App& app, std::string_view id) {
  try {
    return with_reference_pdf(app, id, [&](Connection& conn, const fs::path& objects) -> Status {
      // Verified before either branch, so a damaged object is not handed to the viewer.
      const fs::path file = TRY(database::verify_reference_file_integrity(conn, objects, id));
      // No key for this path means the object is stored in clear, and the viewer can open it
      // directly without a copy.
      if (!database::profile_key_for_path(file)) {
        if (!hand_to_viewer(app, file)) return fail(AppError::storage(std::string(kViewerFailedMessage)));
        return {};
      }
      // A sealed object means nothing to a viewer: it gets a private clear copy in the user's runtime folder,
      // never in the data folder. Copies the viewer has had for an hour go at the next opening or start.
      auto bytes = TRY(database::read_sealed_object(file, database::kReferenceObjectLimit));
      auto dir = platform::viewer_copies_dir();
      if (!dir) return fail(AppError::storage(std::string(kViewerFailedMessage)));
      // Old copies go before the new one is written. They cannot be removed right after opening,
      // because the viewer may still be reading them.
      platform::clear_viewer_copies(platform::kViewerCopyLifetime);
      // A true result means failure here, the opposite of write_new_private_file below.
      if (platform::make_private_dir(*dir)) return fail(database::local_file_error());
      // A fresh id in the name keeps two openings of the same PDF from colliding.
      const fs::path copy = *dir / (new_id() + ".pdf");
      if (!platform::write_new_private_file(copy, bytes, false)) return fail(database::local_file_error());
      if (!hand_to_viewer(app, copy)) {
        std::error_code ec;
        // No viewer took the copy, so the clear text is removed at once. The error_code form does
        // not throw on a failed removal, so the user still gets the viewer message.
        fs::remove(copy, ec);
        return fail(AppError::storage(std::string(kViewerFailedMessage)));
      }
      return {};
    });
  } catch (const std::exception&) {
    return fail(AppError::storage(std::string(kOpenInterruptedMessage)));
  }
}

Result<nlohmann::json> attach_file_to_edition(Connection& conn, const fs::path& objects, const SessionUser& session,
                                              std::string_view edition_id, std::int64_t revision,
                                              const fs::path& path, bool reuse, ProcessState& process) {
  // Right, role and official prefix are tested before any query, so a refused caller learns
  // nothing about the edition.
  TRY(guards::require_right("references.edit", process));
  if (session.role != Role::Admin) return fail(AppError::forbidden(std::string(kAdminOnlyMessage)));
  if (edition_id.size() >= 9 && edition_id.starts_with("official-"))
    return fail(AppError::validation(std::string(kOfficialEditionMessage)));

  // The CASE yields versionDate only if it is JSON text. A missing key or another type gives an
  // empty string, not NULL, which could not be read into std::string.
  auto edition = conn.query_row<std::string, std::string, std::int64_t, std::string>(
      "SELECT document_id,label,revision,CASE WHEN json_type(metadata_json,'$.versionDate')='text' "
      "THEN json_extract(metadata_json,'$.versionDate') ELSE '' END FROM reference_editions WHERE id=?1",
      edition_id);
  if (!edition) {
    // A missing row is reported as a validation error, while real database errors keep their own
    // kind.
    if (edition.error().is_no_rows()) return fail(AppError::validation(std::string(kRowMissingMessage)));
    return fail(edition.error().to_app_error());
  }
  auto [document_id, label, current_revision, version_date] = *edition;
  // Refuses a caller who loaded an older edition. admin_import_file relies on this equality when
  // it records revision + 1.
  if (current_revision != revision) return fail(AppError::validation(std::string(kStaleRevisionMessage)));
  auto notice = conn.query_row<std::string, std::string>("SELECT number,title FROM reference_documents WHERE id=?1",
                                                         document_id);
  if (!notice) {
    if (notice.error().is_no_rows()) return fail(AppError::validation(std::string(kRowMissingMessage)));
    return fail(notice.error().to_app_error());
  }
  auto [number, title] = *notice;

  // Check, digest and storage share this one buffer, so the rows describe exactly the bytes that
  // are stored.
  auto bytes = TRY(read_picked_file(path, kPickedPdfLimit));
  auto pages = platform::pdf::check_pdf_acceptable(bytes);
  if (!pages) return fail(AppError::validation(std::string(pages.error())));
  const std::string digest = sha256_hex(bytes);

  const std::string name = path.filename().string();
  if (name.empty() || !text::is_valid_utf8_text(name))
    return fail(AppError::validation(std::string(kBadFileNameMessage)));
  if (TRY(conn.query_row<std::int64_t>(
          "SELECT EXISTS(SELECT 1 FROM reference_files WHERE original_name=?1 AND sha256<>?2)", name, digest)))
    return fail(AppError::validation(std::string(kSameNameMessage)));
  auto same = TRY(conn.query_optional<std::string>("SELECT id FROM reference_files WHERE sha256=?1 LIMIT 1", digest));
  // Known content is attached only when the caller agreed to reuse it. The id found then goes to
  // admin_import_file as reused.
  if (same && !reuse) return fail(AppError::validation(std::string(kSameContentMessage)));

  // Clears leftover objects before the hold below is taken, since that hold keeps sweeps out.
  TRY(database::sweep_reference_objects(conn, objects));
  // The lambda limits the life of hold. It is released on return, whether by success or by a TRY,
  // so the cleanup sweep below can run.
  auto file_id = [&]() -> Result<std::string> {
    // From the object's first byte to the commit of its row: no sweep, here or in another process, takes it.
    const auto hold = TRY(database::hold_reference_objects(objects));
    TRY(database::store_reference_object(objects, digest, bytes));
    return admin_import_file(conn, session, edition_id, revision, same, document_id, number, title, label,
                             version_date, *pages, digest, name, guards::central_mode(process));
  }();
  if (!file_id) {
    // The object just stored must not outlive the rows that were not written.
    (void)database::sweep_reference_objects(conn, objects);
    return fail(file_id.error());
  }
  return nlohmann::json{{"id", *file_id}, {"sha256", digest}};
}

Result<nlohmann::json> attach_reference_pdf(App& app, std::string_view edition, std::int64_t revision,
                                            std::string_view path, bool reuse) {
  try {
    auto* state = TRY(state_of(app));
    // Nothing is fetched here, so one scope covers the whole attachment, unlike
    // with_reference_pdf, which enters twice.
    auto scope = TRY(guards::enter(*state, {.library = "references"}));
    const SessionUser session = scope.user();
    auto objects = TRY(reference_objects_dir(app));
    auto* conn = &scope.conn();
    return attach_file_to_edition(*conn, objects, session, edition, revision, fs::path(path), reuse, state->process);
  } catch (const std::exception&) {
    return fail(AppError::storage(std::string(kAttachInterruptedMessage)));
  }
}

}  // namespace qv::commands::references
