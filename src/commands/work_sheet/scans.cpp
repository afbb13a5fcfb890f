// Scans of signed work sheets, kept among the project's source files; and the printed sheet's file save.

#include <cerrno>
#include <cstring>
#include <exception>

#include "commands/geo/geo.hpp"
#include "commands/work_sheet/work_sheet.hpp"
#include "domain/encoding.hpp"
#include "domain/file_cause.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::work_sheet {
namespace {

using nlohmann::json;

constexpr std::string_view kScanSize = "Scan vide ou trop volumineux (30 Mo au plus).";
constexpr std::string_view kScanFormat = "Scan au format PDF, PNG ou JPEG uniquement.";
constexpr std::string_view kScanMissing = "Scan pas encore reçu sur ce poste : synchronisez puis réessayez.";
constexpr std::string_view kBadPdf = "PDF de la fiche invalide.";
constexpr std::string_view kBadPath = "Chemin invalide.";
constexpr std::string_view kWriteFailed = platform::kPdfWriteFailedMessage;
constexpr std::string_view kInterrupted = platform::kSaveInterruptedMessage;
constexpr std::size_t kMaxSheetPdf = 62'914'560;

AppError validation(std::string_view m) { return AppError::validation(m); }

Status require_accessible(database::Connection& conn, std::string_view project_id, const Clock& clock) {
  return guards::require_project_access(conn, project_id, clock);
}

bool replaced(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'/' || c == U'\\' || c == U':' || c == U'*' || c == U'?' ||
         c == U'"' || c == U'<' || c == U'>' || c == U'|';
}

// Every character kept or replaced by "_", at most `limit` characters (bytes that are not UTF-8 count as one).
std::string clean(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < limit; ++count) {
    auto d = text::decode_utf8_at(text, i);
    const std::size_t len = d ? d->length : 1;
    if (d && replaced(d->code)) out.push_back('_');
    else out.append(text, i, len);
    i += len;
  }
  return out;
}

constexpr std::size_t kMaxScanNameBytes = 255;

// The longest prefix of at most `bytes` bytes that ends on a character boundary.
std::string cut_to_bytes(std::string_view text, std::size_t bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    auto d = text::decode_utf8_at(text, end);
    const std::size_t len = d ? d->length : 1;
    if (end + len > bytes) break;
    end += len;
  }
  return std::string(text.substr(0, end));
}


}  // namespace

std::optional<ScanFormat> sniff_scan_format(std::span<const std::uint8_t> b) {
  auto starts = [&](std::string_view magic) {
    return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
  };
  if (starts("%PDF-")) return ScanFormat{"pdf", "application/pdf"};
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return ScanFormat{"png", "image/png"};
  if (starts("\xFF\xD8\xFF")) return ScanFormat{"jpg", "image/jpeg"};
  return std::nullopt;
}

std::string scan_file_stem(std::string_view text, std::size_t limit) { return clean(text, limit); }

std::string work_sheet_pdf_file_name(std::string_view hint) {
  std::string cleaned = clean(hint, std::string_view::npos);
  std::string_view name = text::trim_white_space(cleaned);
  while (name.starts_with('.')) name.remove_prefix(1);
  std::string out(text::is_valid_utf8(name) ? text::first_chars(name, 150) : name.substr(0, 150));
  if (out.empty()) out = "Fiche de travail";
  if (!text::ends_with_ignoring_ascii_case(out, ".pdf")) out += ".pdf";
  return out;
}

Result<json> work_sheet_scan_import(AppState& state, std::string_view project_id, std::string_view name,
                                    ByteString bytes) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  auto& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(require_accessible(conn, project_id, clock));
  TRY(scope.gate(project_id, true));
  if (bytes.size() < 1 || bytes.size() > protocol::kMaxScanBytes) return fail(AppError::validation(kScanSize));
  auto format = sniff_scan_format(bytes.bytes());
  if (!format) return fail(AppError::validation(kScanFormat));

  const auto dot = name.rfind('.');
  const std::string stem = scan_file_stem(dot == std::string_view::npos ? name : name.substr(0, dot), 200);
  std::string stored(text::trim_white_space(stem));
  if (stored.empty()) stored = "Fiche signée";
  // A sheet refers to its scan by a name of 255 bytes at most, as the platform keeps it: 200 accented
  // characters would pass that, so the stem is cut on a character boundary to leave room for the extension.
  stored = cut_to_bytes(stored, kMaxScanNameBytes - 1 - format->extension.size());
  stored += ".";
  stored += format->extension;

  const std::string hash = qv::sha256_hex(bytes.bytes());
  const std::string id = new_id();
  TRY(geo::insert_geo_source_row(conn, id, project_id, stored, hash, format->extension, bytes.bytes()));
  const std::string author = work_sheet_author_name(scope.user().first_name, scope.user().last_name);
  return json{{"sourceId", id},
              {"hash", hash},
              {"name", stored},
              {"mime", format->mime},
              {"size", bytes.size()},
              {"addedBy", author},
              {"addedAt", time::format_rfc3339(clock.wall())}};
}

Result<json> work_sheet_scan_file(AppState& state, std::string_view project_id, std::string_view source_id) {
  auto scope = TRY(guards::enter(state, {}));
  auto& conn = scope.conn();
  TRY(require_accessible(conn, project_id, scope.clock()));
  auto row = TRY(geo::geo_source_kind_and_bytes_by_id(conn, project_id, source_id));
  // No row is most often a sheet received here before its scan.
  if (!row) return fail(validation(kScanMissing));
  const std::string& kind = std::get<0>(*row);
  const std::string mime = kind == "pdf" ? "application/pdf" : kind == "png" ? "image/png" : "image/jpeg";
  return json{{"mime", mime}, {"data", qv::base64_encode(std::get<1>(*row))}};
}

Result<json> work_sheet_save_file(App& app, std::string_view project_id, ByteString bytes,
                                  std::string_view file_name_hint) {
  if (bytes.size() < 5 || bytes.size() > kMaxSheetPdf || !bytes.starts_with("%PDF-")) return fail(AppError::validation(kBadPdf));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  {
    auto scope = TRY(guards::enter(*app.state, {.project = project_id}));
  }
  const std::string proposed = work_sheet_pdf_file_name(file_name_hint);
  try {
    auto choice = TRY(platform::save_dialog_of(app).show(
        platform::SaveDialogRequest{"Enregistrer la fiche de travail", "Document PDF", {"pdf"}, proposed}));
    if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return json(nullptr);
    if (choice.kind != platform::SaveDialogChoice::Kind::Path || choice.path.empty() || !choice.path.has_filename())
      return fail(AppError::validation(kBadPath));
    // Written beside the chosen file and renamed over it: a failed write leaves an earlier file intact.
    // A full disk or a folder that cannot be written is said after the text.
    if (!platform::replace_file_contents(choice.path, bytes.bytes()))
      return fail(AppError::validation(with_file_cause(kWriteFailed, errno, choice.path, FileFolder::Chosen)));
    return json(choice.path.string());
  } catch (const std::exception&) {
    return fail(AppError::validation(kInterrupted));
  }
}

}  // namespace qv::commands::work_sheet
