// The Management dossier commands: list, save, delete, import, and the files served by their SHA-256.

#include "commands/geo/geo.hpp"
#include "commands/management/management.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "database/sync/outbox.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::management {
namespace {

namespace fs = std::filesystem;

// Sections open to a new document. import_section_label tests membership here, then takes the
// label from the protocol's own table, so a code added to this list also has to exist there or it
// is still answered as unknown.
constexpr std::array<std::string_view, 16> kImportSections = {
    "105.00", "105.01", "105.02", "105.03", "105.04", "105.05", "106.00", "106.01",
    "106.02", "106.03", "106.04", "108",    "110",    "200.PT", "200.DEX", "200.PVI",
};

// Compares plain ranges, so the result does not depend on the locale and a byte of an accented
// UTF-8 letter, which may be a negative char, is simply refused.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}


// The outer trim matters when one part is blank: an empty first name would otherwise leave the
// joining space in front. Two blank parts give an empty name.
std::string uploader_display_name(const SessionUser& user) {
  std::string name = std::string(text::trim_white_space(user.first_name)) + " " +
                     std::string(text::trim_white_space(user.last_name));
  return std::string(text::trim_white_space(name));
}

// The size on disk is tested first so that an oversized file is refused without being loaded. A
// file of exactly 47,185,920 bytes passes; one more byte is refused.
Result<std::vector<std::uint8_t>> read_import_file(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a missing or inaccessible path without throwing, so it becomes
  // an ordinary refusal.
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(invalid(kUnreadableFileMessage));
  if (size > kMaxImportBytes) return fail(invalid(kFileTooLargeMessage));
  // Read up to one byte past the limit: a file that grew since its size was read is still refused.
  auto bytes = platform::read_chosen_file(path, kMaxImportBytes);
  if (!bytes) return fail(invalid(kUnreadableFileMessage));
  if (bytes->size() > kMaxImportBytes) return fail(invalid(kFileTooLargeMessage));
  return std::move(*bytes);
}

// "md" is the kind under which the OCR command stores its recognised text. Both "jpg" and "jpeg"
// reach the last line, as would any other kind.
std::string_view mime_of(std::string_view kind) {
  if (kind == "md") return "text/markdown";
  if (kind == "pdf") return "application/pdf";
  if (kind == "png") return "image/png";
  return "image/jpeg";
}

}  // namespace

// ---- Import rules ----

std::optional<std::string> import_kind(std::string_view path) {
  const fs::path p{std::string(path)};
  const std::string ext = p.filename().extension().string();
  // A name without an extension gives an empty string and "plan." gives just ".", so anything
  // under two characters has no kind. A file called ".pdf" has no extension either, since the
  // leading dot belongs to the name.
  if (ext.size() < 2 || !text::is_valid_utf8(ext)) return std::nullopt;
  // "Scan.PDF" gives "pdf". The spelling is otherwise kept: "jpeg" is not folded into "jpg", so
  // later tests on the kind must accept both.
  std::string kind = text::lower_ascii(std::string_view(ext).substr(1));
  if (kind == "pdf" || kind == "png" || kind == "jpg" || kind == "jpeg") return kind;
  return std::nullopt;
}

// Compares only the leading signature, so a renamed file is caught but a damaged one with a good
// start is not. The length is tested before the bytes, which keeps an empty or very short file
// from being read past its end.
bool content_matches_kind(std::string_view kind, std::span<const std::uint8_t> bytes) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (kind == "pdf") return starts({'%', 'P', 'D', 'F', '-'});
  if (kind == "png") return starts({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  if (kind == "jpg" || kind == "jpeg") return starts({0xFF, 0xD8, 0xFF});
  return false;
}

std::string import_file_name(std::string_view path) {
  const std::string last = fs::path{std::string(path)}.filename().string();
  // A path ending in a separator has an empty last component, hence the fallback name.
  std::string name = last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last) ? "Document" : last;
  for (char& c : name) {
    // Replacing byte by byte cannot damage a multi-byte character, because these ASCII values
    // never occur inside a UTF-8 sequence.
    if (c == '\0' || c == '/' || c == '\\') c = '_';
  }
  return std::string(text::first_chars(name, 255));
}

std::string_view file_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Takes the last dash-separated part as the indice only when at least one other dash comes before
// it and it has one to three ASCII letters or digits. "PLAN-105-B.pdf" gives "B"; "PLAN-B.pdf"
// gives nothing because it has a single dash, and "PLAN-105-2024.pdf" gives nothing because four
// characters are too many.
std::string indice_from_file_name(std::string_view name) {
  const std::string_view stem = file_stem(name);
  const auto dash = stem.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return {};
  if (stem.substr(0, dash).find('-') == std::string_view::npos) return {};
  const std::string_view tail = stem.substr(dash + 1);
  if (tail.empty() || tail.size() > 3) return {};
  for (char c : tail) {
    if (!is_ascii_alnum(c)) return {};
  }
  return std::string(tail);
}

std::string version_indice(const std::optional<std::string>& indice, std::string_view name) {
  // A blank indice counts as not given, so "  " falls back to the file name while "  C " gives
  // "C".
  if (indice && text::is_non_blank(*indice)) {
    return std::string(text::first_chars(text::trim_white_space(*indice), 40));
  }
  return indice_from_file_name(name);
}

std::optional<std::string_view> document_section_label(std::string_view code) {
  auto entry = protocol::project_document_class_label(code);
  if (!entry) return std::nullopt;
  return entry->label;
}

std::optional<std::string_view> import_section_label(std::string_view code) {
  if (std::find(kImportSections.begin(), kImportSections.end(), code) == kImportSections.end()) return std::nullopt;
  return document_section_label(code);
}

std::string download_file_name(std::string_view name) {
  std::string out(text::first_chars(name, 200));
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == '\0' || c == ':') c = '-';
  }
  return out;
}

// ---- Commands ----

Result<DossierListing> management_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  const guards::ProjectRole role = scope.role();
  auto rows = TRY((conn.query_all<std::string, std::int64_t, database::Value>(
      "SELECT id,revision,payload FROM project_documents WHERE project_id=?1 ORDER BY updated_at DESC", project_id)));
  DossierListing out;
  database::UnreadableRows unreadable("project_documents", project_id);
  for (auto& [id, revision, payload] : rows) {
    // A payload that cannot be taken as text goes to the parser as an empty string, so one odd row
    // does not end the listing.
    auto doc = parse_project_document(database::stored_text(payload).value_or(std::string()));
    if (!doc) {
      unreadable.add(id, doc.error());
      continue;
    }
    // A deletion leaves its row in place as a tombstone, so deleted documents are still selected
    // and have to be skipped here.
    if (doc->deleted) continue;
    out.items.push_back(TRY(project_document_entry(conn, id, revision, std::move(*doc))));
  }
  out.unreadable = unreadable.take();
  out.ocr = TRY(database::profile_is_bound(conn));
  out.me = TRY(scope.actor());
  out.role = std::string(guards::project_role_name(role));
  // Both roles count: the project role must not be Agent and the account role must not be Reader.
  // A Reader account therefore gets false whatever its role in the project.
  out.can_manage = role != guards::ProjectRole::Agent && scope.user().role != Role::Reader;
  return out;
}

Result<DocumentEntry> management_save(AppState& state, std::string id, std::int64_t expected_revision,
                                      protocol::ProjectDocument document) {
  // No project is named on entry because the caller gives only a document id;
  // load_project_document applies the project's gate once the row tells which project it belongs
  // to.
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  auto tx = TRY(conn.transaction());
  auto stored = TRY(load_project_document(scope, id));
  // The comparison runs inside the transaction that writes. If the row is at revision 4, a caller
  // that read revision 3 is refused and must reload, while one that sends 4 produces revision 5.
  if (expected_revision != stored.revision) return fail(invalid(kStaleRevisionMessage));
  auto entry = TRY(save_project_document(scope, stored.project_id, id, stored.revision, &stored.document, document));
  TRY(tx.commit());
  return entry;
}

Status management_delete(AppState& state, std::string id, std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  auto tx = TRY(conn.transaction());
  auto stored = TRY(load_project_document(scope, id));
  if (expected_revision != stored.revision) return fail(invalid(kStaleRevisionMessage));
  // The deletion is saved as a further revision through the same path as an edit, so it is queued
  // for the platform like any other change.
  const protocol::ProjectDocument tombstone = protocol::project_document_tombstone(stored.document);
  TRY(save_project_document(scope, stored.project_id, id, stored.revision, &stored.document, tombstone));
  // The purge needs the document as it was before deletion, since that is the one that still names
  // the files to look at. It shares the transaction with the tombstone and the audit event, so
  // none of them is kept without the others.
  TRY(purge_document_derived_data(conn, stored.project_id, id, stored.document));
  TRY(database::insert_audit_event(conn, scope.user().id, "project_document.delete", "project_document", id,
                                   scope.clock()));
  TRY(tx.commit());
  return {};
}

Result<DocumentEntry> management_import(AppState& state, std::string project_id, std::string section_code,
                                        std::optional<std::string> document_id, std::optional<std::string> title,
                                        std::optional<protocol::Person> person, std::optional<std::string> group,
                                        std::optional<std::string> centre, std::optional<std::string> indice,
                                        std::optional<std::string> date, std::string path) {
  // The file is checked before the store is touched.
  auto kind = import_kind(path);
  if (!kind) return fail(invalid(kBadImportKindMessage));
  const std::vector<std::uint8_t> bytes = TRY(read_import_file(path));
  // The extension alone decides the kind, so the content must agree with it before anything is
  // stored under that kind.
  if (!content_matches_kind(*kind, bytes)) return fail(invalid(kContentMismatchMessage));
  const std::string name = import_file_name(path);

  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const std::string actor = TRY(scope.actor());
  auto tx = TRY(conn.transaction());
  // A new document is limited to the import list, whereas a new version only needs a section the
  // protocol knows, so documents in sections outside the list can still receive versions.
  auto label = document_id ? document_section_label(section_code) : import_section_label(section_code);
  if (!label) return fail(invalid(kUnknownSectionMessage));
  // The file row is written in the same transaction as the document: a refusal further down
  // returns before the commit, and the file is not kept without a document naming it.
  const StoredFile file = TRY(store_document_file(conn, project_id, name, *kind, bytes));

  protocol::DocumentVersion version;
  version.id = new_id();
  version.source_id = file.id;
  version.hash = file.sha256;
  version.name = name;
  version.kind = *kind;
  version.size = bytes.size();
  version.indice = version_indice(indice, name);
  // An invalid date does not stop the import; the version is stored with an empty date.
  version.date = date && time::is_calendar_date(*date) ? *date : std::string();
  version.uploaded_by = actor;
  version.uploaded_by_name = uploader_display_name(scope.user());
  version.uploaded_at = time::format_rfc3339(clock.wall());

  DocumentEntry entry;
  if (!document_id) {
    std::optional<std::string> poste;
    if (group) {
      // The group is checked even when a title is given, so a document cannot be created for an
      // installation the project does not have.
      poste = TRY(installation_name(conn, project_id, *group));
      if (!poste) return fail(invalid(kUnknownPosteMessage));
    }
    protocol::ProjectDocument doc;
    doc.section = section_code;
    // The title is the first available of: the given title, the label with the installation's
    // name, the label with the person's name, the file name without its extension. "Rapport.pdf"
    // with none of the others is titled "Rapport".
    if (title && text::is_non_blank(*title)) {
      doc.title = std::string(text::trim_white_space(*title));
    } else if (poste) {
      doc.title = std::string(*label) + " — " + *poste;
    } else if (person) {
      doc.title = std::string(*label) + " — " + person->name;
    } else {
      doc.title = std::string(file_stem(name));
    }
    doc.person = std::move(person);
    doc.group = std::move(group);
    doc.centre = std::move(centre);
    doc.created_by = actor;
    // Must come before the version is moved into the list below, as the move may leave its upload
    // time empty.
    doc.created_at = version.uploaded_at;
    doc.versions.push_back(std::move(version));
    // Revision 0 with no stored document marks a creation, which is written as revision 1.
    entry = TRY(save_project_document(scope, project_id, new_id(), 0, nullptr, doc));
  } else {
    auto stored = TRY(load_project_document(scope, *document_id));
    // The caller's project and section are compared with the stored ones, so a version cannot be
    // added to a document from elsewhere. The title, person, group and centre arguments are not
    // used on this branch.
    if (stored.project_id != project_id || stored.document.section != section_code) {
      return fail(invalid(kOtherSectionMessage));
    }
    // Works on a copy because the save needs both the stored document and the next one; appending
    // leaves the earlier versions as they were.
    protocol::ProjectDocument next = stored.document;
    next.versions.push_back(std::move(version));
    entry = TRY(save_project_document(scope, stored.project_id, *document_id, stored.revision, &stored.document, next));
  }
  TRY(tx.commit());
  return entry;
}

Result<nlohmann::json> management_file(AppState& state, std::string project_id, std::string hash) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  auto row = TRY(geo::geo_source_kind_and_bytes(conn, project_id, hash, true));
  if (!row) return fail(invalid(kFileNotReceivedMessage));
  auto& [kind, bytes] = *row;
  // Base64 adds a third to the size: a file at the 45 MiB import limit becomes 60 MiB of text in
  // the answer.
  return nlohmann::json{{"mime", mime_of(kind)}, {"data", base64_encode(bytes)}};
}

Result<nlohmann::json> management_download(App& app, std::string project_id, std::string hash,
                                           std::string file_name) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  // Declared outside the block below so that the kind and bytes outlive the scope that read them.
  std::string kind;
  database::Blob bytes;
  {
    // The Store is held only while the row is read: other commands run while the dialog is open.
    auto scope = TRY(guards::enter(*app.state, {.project = project_id}));
    Connection& conn = scope.conn();
    auto row = TRY(geo::geo_source_kind_and_bytes(conn, project_id, hash, false));
    if (!row) return fail(invalid(kFileNotReceivedMessage));
    kind = std::move(std::get<0>(*row));
    bytes = std::move(std::get<1>(*row));
  }
  const std::string filter = kind == "pdf" ? "Document PDF" : "Image";
  try {
    // The chosen file is replaced through a temporary file and a rename, never written in place.
    auto saved = TRY(platform::save_with_dialog(platform::save_dialog_of(app),
                                               {std::string(kDownloadTitle), filter, {kind},
                                                download_file_name(file_name)},
                                               bytes, kWriteFailedMessage));
    // A save that yields no value answers null, which is not an error. An error result returns
    // through TRY with its own message; only a thrown exception becomes the interruption message.
    return saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
  } catch (const std::exception&) {
    return fail(invalid(kDownloadInterruptedMessage));
  }
}

Result<nlohmann::json> management_search(AppState& state, std::string project_id, std::string query) {
  auto scope = TRY(guards::enter(state));
  auto items = TRY(search_project_documents(scope.conn(), project_id, query, scope.clock()));
  return nlohmann::json{{"items", std::move(items)}};
}

}  // namespace qv::commands::management
