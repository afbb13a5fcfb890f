// Published ITE documents: preparation, rendering, publication, listing, reading, preview and export.

#include "commands/documents/documents.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <list>
#include <mutex>

#include "commands/ite/ite.hpp"
#include "commands/local_users/store.hpp"
#include "database/sql/audit.hpp"
#include "domain/encoding.hpp"
#include "domain/file_cause.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "ite/maintenance_pdf/render.hpp"
#include "ite/maintenance_pdf/resources.hpp"
#include "platform/opener.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::documents {
namespace {

namespace fs = std::filesystem;
using database::Connection;
using protocol::ite::Calculation;

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::documents";
// The column order is the one summary_from_row reads by position, so both must change together.
// The trailing space lets callers append their WHERE clause directly.
constexpr std::string_view kSummarySql =
    "SELECT id,revision,source_revision,document_number,template_version,sha256,created_at FROM document_artifacts ";

Result<AppState*> state_of(App& app) {
  if (!app.state) return fail(document_failure("no application state"));
  return app.state;
}

// Turns a standard exception thrown inside a command into the general document failure, with the
// exception's text going to the log. The job must return a Result, since the failure is returned
// as the same type.
template <class F>
auto as_document_failure(F&& job) -> decltype(job()) {
  try {
    return job();
  } catch (const std::exception& e) {
    return fail(document_failure(e.what()));
  }
}

Result<DocumentArtifactSummary> summary_from_row(database::Row& row) {
  DocumentArtifactSummary s;
  s.id = TRY(row.get<std::string>(0));
  s.revision = TRY(row.get<std::int64_t>(1));
  s.source_revision = TRY(row.get<std::int64_t>(2));
  s.document_number = TRY(row.get<std::string>(3));
  s.template_version = TRY(row.get<std::string>(4));
  s.sha256 = TRY(row.get<std::string>(5));
  s.created_at = TRY(row.get<std::string>(6));
  return s;
}

std::string full_name(const SessionUser& user) { return user.first_name + " " + user.last_name; }

// Pads to two digits for file names: 3 gives "03", 12 stays "12" and 123 stays "123".
std::string zero_padded(std::int64_t n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

bool has_pdf_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  // std::tolower is undefined for negative values, which a plain char may hold for accented
  // letters, hence the cast to unsigned char. ".PDF" is accepted as well as ".pdf".
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".pdf";
}

// The preview cache, least recently used first, and the lock that lets one preview render at a time.
struct PreviewCache {
  // Guards `entries` and is held only for short list work, never during a render.
  std::mutex mutex;
  std::list<std::pair<std::string, std::vector<std::uint8_t>>> entries;
  // Taken before `mutex` and never while holding it. Keeping that order prevents two previews from
  // blocking each other for good.
  std::mutex render;
};

PreviewCache& preview_cache() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together; all previews of the process share it.
  static PreviewCache cache;
  return cache;
}

}  // namespace

// The cause goes to the log only; the caller gets one fixed message, so internal details do not
// reach the user.
AppError document_failure(std::string_view cause) {
  log::get(kLogTarget)->error("Document: {}", cause);
  return AppError::storage(kDocumentFailureMessage);
}

// Hashes the template, the field map and the glyph map joined in this order, so a change in one of
// them gives another hash. The preview key uses it, and each published row records it.
std::string document_template_hash() {
  std::string all(qv::ite::maintenance_template_pdf());
  all += qv::ite::maintenance_field_map_json();
  all += qv::ite::maintenance_glyph_map_json();
  return sha256_hex(all);
}

// Gathers all that a document needs from the database, without rendering or writing. With
// `version` it takes the inputs, result, date and author of that saved version; without it, those
// of the live sheet. The live row is read in both cases because it gives the project whose access
// must be checked. Publishing, previewing and exporting a sheet all start here.
Result<IteDocumentData> prepare_ite_document(Connection& conn, std::string_view sheet_id,
                                             std::optional<std::int64_t> version, const Clock& clock) {
  auto sheet = ite::live_sheet_row(conn, sheet_id);
  if (!sheet) {
    if (sheet.error().is_no_rows()) return fail(AppError::validation(ite::kNotFoundMessage));
    return fail(sheet.error().to_app_error());
  }
  auto& [project, inputs, result, revision, updated_at, author_id] = *sheet;
  // A sheet is prepared only under the name of a local account.
  auto sheet_author = local_users::display_name(conn, author_id);
  if (!sheet_author) {
    if (sheet_author.error().is_no_rows()) return fail(AppError::validation(ite::kNotFoundMessage));
    return fail(sheet_author.error().to_app_error());
  }
  std::string author = std::move(*sheet_author);
  const std::string project_id = project.value_or("");
  TRY(guards::require_project_access(conn, project_id, clock));
  IteDocumentData d;
  d.sheet_id = std::string(sheet_id);
  d.project_id = project_id;
  d.source_revision = revision;
  std::string source_date = updated_at;
  if (version) {
    auto v = ite::sheet_version_row(conn, sheet_id, *version);
    if (!v) {
      if (v.error().is_no_rows()) return fail(AppError::validation(kVersionNotFoundMessage));
      return fail(v.error().to_app_error());
    }
    // The tie assigns into the names bound to the live row above, so the code below reads the
    // version's values without knowing which case applied.
    std::tie(inputs, result, source_date, author_id) = std::move(*v);
    auto version_author = local_users::display_name(conn, author_id);
    if (!version_author) {
      if (version_author.error().is_no_rows()) return fail(AppError::validation(kVersionNotFoundMessage));
      return fail(version_author.error().to_app_error());
    }
    author = std::move(*version_author);
    d.revision = *version;
  } else {
    // The next number after the sheet's highest published revision: 1 when nothing is published, 4
    // when the highest is 3.
    d.revision = TRY(conn.query_row<std::int64_t>(
        "SELECT COALESCE(MAX(revision),0)+1 FROM document_artifacts WHERE sheet_id=?1", sheet_id));
  }
  // A sheet that already has a published document keeps its number, so its later documents differ
  // by revision only. The number is formed from the date and the sheet id just when none exists
  // yet.
  auto number = TRY(
      conn.query_optional<std::string>("SELECT document_number FROM document_artifacts WHERE sheet_id=?1 LIMIT 1",
                                       sheet_id));
  d.document_number = number ? *number : protocol::ite::format_document_number(source_date, sheet_id);
  auto parsed_inputs = protocol::ite::parse_ite_inputs(inputs);
  // Stored text that no longer parses is a document failure, not a refusal the user could act on;
  // the parser's message goes to the log.
  if (!parsed_inputs) return fail(document_failure("inputs: " + parsed_inputs.error().message));
  auto parsed_result = protocol::ite::parse_calculation(result);
  if (!parsed_result) return fail(document_failure("calculation: " + parsed_result.error().message));
  d.inputs = std::move(*parsed_inputs);
  d.calculation = std::move(*parsed_result);
  d.measurements = protocol::ite::document_measurements(d.calculation.values.json);
  d.author = std::move(author);
  d.author_id = std::move(author_id);
  // The source's date is used, not the present time, so preparing an unchanged sheet twice gives
  // the same data and the preview cache can recognise it. Publication replaces this value with its
  // own time.
  d.created_at = source_date;
  d.source_updated_at = source_date;
  d.template_id = std::string(protocol::ite::kTemplateId);
  d.template_version = std::string(protocol::ite::kTemplateVersion);
  d.locale = std::string(protocol::ite::kDocumentLocale);
  return d;
}

Result<std::string> render_document_pdf(const IteDocumentData& data) {
  // Only the template in use can be rendered; data naming another one is refused rather than drawn
  // on the wrong form.
  if (data.template_id != protocol::ite::kTemplateId || data.template_version != protocol::ite::kTemplateVersion) {
    log::get(kLogTarget)->error("Document: Unknown template");
    return fail(AppError::storage(kDocumentFailureMessage));
  }
  // The list holds a single sheet. The renderer receives the calculation and the inputs alone, so
  // the author, validator, number and dates in the data do not affect the PDF.
  return qv::ite::render_maintenance_pdf_for_sheets({{data.calculation, data.inputs}});
}

// Reads an archived PDF in two steps: its project first, for the access check, and the file itself
// only once access is granted. The bytes are then hashed again and compared with the hash stored
// at publication, so an altered archive is reported as a failure instead of being handed out.
Result<std::string> read_ite_artifact(Connection& conn, std::string_view id, const Clock& clock) {
  auto project = conn.query_row<std::string>("SELECT project_id FROM document_artifacts WHERE id=?1", id);
  if (!project) {
    if (project.error().is_no_rows()) return fail(AppError::validation(kDocumentNotFoundMessage));
    return fail(project.error().to_app_error());
  }
  TRY(guards::require_project_access(conn, *project, clock));
  auto row = conn.query_row<database::Blob, std::string>("SELECT pdf,sha256 FROM document_artifacts WHERE id=?1", id);
  if (!row) {
    if (row.error().is_no_rows()) return fail(AppError::validation(kDocumentNotFoundMessage));
    return fail(row.error().to_app_error());
  }
  auto& [pdf, sha] = *row;
  if (sha256_hex(pdf) != sha) {
    log::get(kLogTarget)->error("Document: Archive integrity mismatch");
    return fail(AppError::storage(kDocumentFailureMessage));
  }
  return std::string(pdf.begin(), pdf.end());
}

Result<PreviewReply> render_ite_document(const IteDocumentData& data, std::string_view account) {
  // The clock starts before the cache lookup, so the reported time includes any wait for another
  // preview's render.
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  // The account is part of the key, so a preview cached for one account is not served to another.
  // The template hash and the full document data make any change in either a new entry.
  const std::string key =
      sha256_hex(std::string(account) + ":" + document_template_hash() + ":" + protocol::ite::write_ite_document_data(data));
  PreviewCache& cache = preview_cache();
  {
    std::lock_guard lock(cache.mutex);
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (it->first != key) continue;
      // Splicing moves the node to the end without copying its bytes. The end is the most recently
      // used side, and the hit is then read from there.
      cache.entries.splice(cache.entries.end(), cache.entries, it);
      return PreviewReply{cache.entries.back().second, key, elapsed(), true};
    }
  }
  // The list's lock was released above, so other previews can still be served from the cache while
  // this one waits or renders.
  std::lock_guard render_lock(cache.render);
  const std::string pdf = TRY(render_document_pdf(data));
  std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
  {
    // Old entries leave from the front until one place is free, then until the new bytes fit
    // within the total size. The sum is taken again after each removal.
    std::lock_guard lock(cache.mutex);
    while (cache.entries.size() >= kPreviewEntries) cache.entries.pop_front();
    auto total = [&] {
      std::size_t n = 0;
      for (const auto& e : cache.entries) n += e.second.size();
      return n;
    };
    while (!cache.entries.empty() && total() + bytes.size() > kPreviewBytes) cache.entries.pop_front();
    // A PDF larger than the whole budget is not kept, but it is still returned. The list gets a
    // copy because the bytes themselves are moved into the reply.
    if (bytes.size() <= kPreviewBytes) cache.entries.emplace_back(key, bytes);
    const std::uint64_t ms = elapsed();
    log::get(kLogTarget)->info("ITE preview: {} ms, {} bytes", ms, bytes.size());
    return PreviewReply{std::move(bytes), key, ms, false};
  }
}

void clear_document_render_cache() {
  // Only the list's lock is taken, so clearing does not wait for a render in progress.
  std::lock_guard lock(preview_cache().mutex);
  preview_cache().entries.clear();
}

// Works in two sessions with the computation and the render between them, where no scope is held.
// Whatever may have changed meanwhile is checked again in the second: the account, its role, the
// project's access and the sheet's revision. The row, the frozen usages and the audit event then
// go in under one transaction.
Result<DocumentArtifactSummary> publish_ite_document(App& app, std::string sheet_id, std::int64_t revision) {
  return as_document_failure([&]() -> Result<DocumentArtifactSummary> {
    AppState* state = TRY(state_of(app));
    IteDocumentData data;
    SessionUser account;
    {
      auto scope = TRY(guards::enter(*state));
      account = scope.user();
      if (account.role == Role::Reader) return fail(AppError::forbidden(kReaderPublishMessage));
      data = TRY(prepare_ite_document(scope.conn(), sheet_id, std::nullopt, scope.clock()));
      TRY(scope.gate(data.project_id, true));
      // `revision` is the one the caller asked to publish; a sheet already saved at another
      // revision is refused before any costly work.
      if (data.source_revision != revision) return fail(AppError::validation(kChangedBeforeMessage));
    }
    // Computed afresh: a stored result never stands in for the rules of this edition.
    data.calculation = TRY(protocol::ite::compute_ite_calculation(data.inputs));
    // The measurements derive from the calculation, so they must be rebuilt whenever it is
    // replaced.
    data.measurements = protocol::ite::document_measurements(data.calculation.values.json);
    if (data.calculation.status != protocol::ite::kStatusVerified) return fail(AppError::validation(kNotVerifiedMessage));
    data.validator = full_name(account);
    const std::string now = time::format_rfc3339(state->process.clock().wall());
    data.created_at = now;
    const std::string pdf = TRY(render_document_pdf(data));
    // Taken on the very bytes stored below; read_ite_artifact compares against it at each reading.
    const std::string sha = sha256_hex(pdf);
    const std::string id = new_id();

    auto scope = TRY(guards::enter(*state));
    if (scope.user().id != account.id || scope.user().role == Role::Reader) {
      return fail(AppError::forbidden(kSessionChangedPublishMessage));
    }
    Connection& conn = scope.conn();
    TRY(scope.gate(data.project_id, true));
    auto tx = TRY(conn.transaction());
    // Read inside the transaction, to catch a save made during the render: if 7 was asked for and
    // the sheet is now at 8, the PDF is discarded and nothing is written.
    const std::int64_t current = TRY(ite::live_sheet_revision(*tx, sheet_id));
    if (current != revision) return fail(AppError::validation(kChangedDuringMessage));
    std::optional<DocumentArtifactSummary> existing;
    // The template version is part of the search, so the same sheet revision can be published
    // again once the template version changes.
    TRY(tx->query(std::string(kSummarySql) + "WHERE sheet_id=?1 AND source_revision=?2 AND template_version=?3",
                  sheet_id, revision, protocol::ite::kTemplateVersion, [&](database::Row& row) -> Status {
                    existing = TRY(summary_from_row(row));
                    return {};
                  }));
    // The earlier document's summary is returned as a success; the PDF just rendered is dropped,
    // and no row or audit event is added.
    if (existing) return *existing;  // the same sheet revision is published once
    const std::string data_json = protocol::ite::write_ite_document_data(data);
    // The statement names no columns, so the sixteen values must follow the table's column order
    // exactly; a column added to the table requires a change here.
    TRY(tx->execute("INSERT INTO document_artifacts VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)", id,
                    sheet_id, data.project_id, revision, data.revision, data.document_number,
                    protocol::ite::kTemplateId, protocol::ite::kTemplateVersion, document_template_hash(),
                    protocol::ite::kDocumentLocale, data_json, data.author_id, account.id, now,
                    sha, database::as_blob(pdf)));
    TRY(ite::freeze_published_usages(*tx, id, sheet_id));
    TRY(database::insert_audit_event(*tx, account.id, "ite_document_published", "document", id, scope.clock()));
    TRY(tx.commit());
    // Logged after the commit, so the event is not announced for a publication that failed.
    log::event(kLogTarget, nlohmann::json{{"event", "ite_document_published"}, {"id", id}}.dump());
    return DocumentArtifactSummary{id, data.revision, revision, data.document_number,
                                   std::string(protocol::ite::kTemplateVersion), sha, now};
  });
}

Result<std::vector<DocumentArtifactSummary>> list_ite_documents(AppState& state, std::string project_id,
                                                                std::optional<std::string> sheet_id) {
  auto scope = TRY(guards::enter(state));
  TRY(guards::require_project_access(scope.conn(), project_id, scope.clock()));
  std::vector<DocumentArtifactSummary> out;
  // An absent `sheet_id` is bound as NULL, which makes the second condition true for each row and
  // lists the whole project. Documents with the same creation time are ordered by revision,
  // highest first.
  TRY(scope.conn().query(std::string(kSummarySql) +
                             "WHERE project_id=?1 AND (?2 IS NULL OR sheet_id=?2) ORDER BY created_at DESC,revision DESC",
                         project_id, sheet_id, [&](database::Row& row) -> Status {
                           out.push_back(TRY(summary_from_row(row)));
                           return {};
                         }));
  return out;
}

Result<std::vector<std::uint8_t>> read_ite_document(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  const std::string pdf = TRY(read_ite_artifact(scope.conn(), id, scope.clock()));
  return std::vector<std::uint8_t>(pdf.begin(), pdf.end());
}

// Shows a sheet or one of its versions without requiring a verified calculation, unlike
// publication. The scope closes before the render, so the account and the project's access are
// checked again before the reply is released, even when it came from the cache.
Result<PreviewReply> preview_ite_document(App& app, std::string sheet_id, std::optional<std::int64_t> version) {
  return as_document_failure([&]() -> Result<PreviewReply> {
    AppState* state = TRY(state_of(app));
    IteDocumentData data;
    std::string account;
    {
      auto scope = TRY(guards::enter(*state));
      account = scope.user().id;
      data = TRY(prepare_ite_document(scope.conn(), sheet_id, version, scope.clock()));
    }
    PreviewReply reply = TRY(render_ite_document(data, account));
    auto scope = TRY(guards::enter(*state));
    if (scope.user().id != account) return fail(AppError::session(kSessionChangedMessage));
    TRY(scope.gate(data.project_id));
    return reply;
  });
}

// Saves either a published document or a draft rendered on the spot to a path the user chooses.
// `artifact_id` wins when both ids are given. The PDF is complete in memory before the dialog
// opens, so a change made to the sheet meanwhile does not alter the saved file.
Result<nlohmann::json> export_ite_document(App& app, std::optional<std::string> sheet_id,
                                           std::optional<std::int64_t> version, std::optional<std::string> artifact_id,
                                           bool open_after) {
  return as_document_failure([&]() -> Result<nlohmann::json> {
    AppState* state = TRY(state_of(app));
    std::string account;
    std::string pdf;
    std::string project_id;
    std::string proposed;
    {
      // Held in an optional so that the draft branch can release it early; otherwise it ends with
      // this block, before the dialog waits on the user.
      std::optional<guards::Scope> scope(TRY(guards::enter(*state)));
      account = scope->user().id;
      if (artifact_id) {
        auto [number, rev, project] = TRY((scope->conn().query_row<std::string, std::int64_t, std::string>(
            "SELECT document_number,revision,project_id FROM document_artifacts WHERE id=?1", *artifact_id)));
        pdf = TRY(read_ite_artifact(scope->conn(), *artifact_id, scope->clock()));
        project_id = project;
        // A published revision 3 is proposed with the ending "_R03.pdf"; a draft at that revision
        // ends in "_R03_BROUILLON.pdf", which keeps the two apart on disk.
        proposed = "Fiche_" + number + "_R" + zero_padded(rev) + ".pdf";
      } else if (sheet_id) {
        const IteDocumentData data = TRY(prepare_ite_document(scope->conn(), *sheet_id, version, scope->clock()));
        project_id = data.project_id;
        proposed = "Fiche_" + data.document_number + "_R" + zero_padded(data.revision) + "_BROUILLON.pdf";
        scope.reset();  // released before rendering
        pdf = TRY(render_document_pdf(data));
      } else {
        return fail(AppError::validation(kSaveFirstMessage));
      }
    }
    auto choice = TRY(platform::save_dialog_of(app).show({"", "PDF", {"pdf"}, proposed}));
    // Cancelling is a success answered with JSON null, so the caller can tell it from a saved path
    // without showing an error.
    if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return nlohmann::json(nullptr);
    if (choice.kind != platform::SaveDialogChoice::Kind::Path || choice.path.empty()) {
      return fail(document_failure("the chosen entry is not a file path"));
    }
    if (!has_pdf_extension(choice.path)) return fail(AppError::validation(kChoosePdfMessage));
    // The dialog may have stayed open for long, so the session and the access to the project are
    // checked afresh before anything is written.
    std::optional<guards::Scope> scope(TRY(guards::enter(*state)));
    if (scope->user().id != account) return fail(AppError::session(kSessionChangedMessage));
    TRY(guards::require_project_access(scope->conn(), project_id, scope->clock()));
    if (choice.path.parent_path().empty()) return fail(document_failure("the chosen path has no folder"));
    const auto* data = reinterpret_cast<const std::uint8_t*>(pdf.data());
    if (!platform::replace_file_contents(choice.path, std::span<const std::uint8_t>(data, pdf.size()))) {
      // A full disk or a folder that cannot be written is no failure to prepare the document, and a retry does
      // not mend it: the write's own text and its cause.
      const int failed = errno;
      if (auto cause = file_cause_text(failed, choice.path, FileFolder::Chosen); !cause.empty())
        return fail(AppError::storage(std::string(platform::kPdfWriteFailedMessage) + " " + cause));
      // Reached when no specific cause is known for the error number; the user then gets the
      // general message.
      return fail(document_failure("the file could not be written"));
    }
    // Recorded once the file is written, so a cancelled or failed export leaves no such event.
    TRY(database::insert_audit_event(scope->conn(), account, "document_exported", "document", std::nullopt,
                                     scope->clock()));
    // The scope is released before another program is asked to open the file.
    scope.reset();
    if (open_after && !platform::open_file(platform::opener_of(app), choice.path)) {
      // The saved file stays in place when it cannot be opened.
      return fail(document_failure("the file could not be opened"));
    }
    return nlohmann::json(choice.path.string());
  });
}

Result<std::int64_t> project_document_count(Connection& conn, std::string_view project_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM document_artifacts WHERE project_id=?1", project_id));
}

Result<std::vector<std::tuple<std::string, std::string>>> artifact_projects(Connection& conn,
                                                                            const std::vector<std::string>& ids) {
  // The ids travel as one JSON array in a single parameter, which json_each expands into rows, so
  // their number does not change the statement. An unknown id is simply missing from the answer, a
  // repeated one appears once, and an empty list gives no rows. No order is set, which is why each
  // pair carries its id.
  return TRY((conn.query_all<std::string, std::string>(
      "SELECT id,project_id FROM document_artifacts WHERE id IN(SELECT value FROM json_each(?1))",
      nlohmann::json(ids).dump())));
}

}  // namespace qv::commands::documents
