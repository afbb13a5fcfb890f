// Saving the workbook or the PDF of a VT book that the UI rendered: the bytes are checked by their first
// bytes, only the book's VT manager may save, and the file is written through a temporary file in the
// chosen folder, renamed over the target, so the destination holds the old file or the whole new one.

#include <exception>
#include <string>

#include "knowledge/text_rules.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::cahier_vt {
namespace {

constexpr std::size_t kMaxExportBytes = 134'217'728;

struct ExportFormat {
  std::string_view extension;
  std::string_view magic;
  bool workbook;
  std::string_view invalid_message;
};

constexpr ExportFormat kExcel{"xlsx", std::string_view("PK\x03\x04", 4), true, "Classeur du cahier invalide."};
constexpr ExportFormat kPdf{"pdf", "%PDF-", false, "PDF du cahier invalide."};

bool content_ok(const ExportFormat& format, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < format.magic.size() || bytes.size() > kMaxExportBytes) return false;
  for (std::size_t i = 0; i < format.magic.size(); ++i)
    if (bytes[i] != static_cast<std::uint8_t>(format.magic[i])) return false;
  return true;
}

std::string lower(std::string_view s) {
  return ::qv::knowledge::to_lower(s);
}

Result<nlohmann::json> export_guard(App& app, const ExportFormat& format, std::string_view cahier_id,
                                    std::span<const std::uint8_t> bytes, std::string_view file_name) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  {
    // The store is held for the checks only, never while the user chooses a destination.
    auto scope = TRY(guards::enter(*app.state));
    const LoadedBook loaded = TRY(load_cahier_vt(scope, cahier_id));
    TRY(scope.gate(loaded.project_id));
    TRY(scope.require_manager());
  }
  std::string proposed = cahier_vt_export_name(file_name);
  const std::string suffix = "." + std::string(format.extension);
  if (!lower(proposed).ends_with(suffix)) proposed += suffix;
  proposed = fit_file_name(proposed);
  try {
    auto saved = TRY(platform::save_bytes_with_dialog(platform::save_dialog_of(app), bytes, proposed, format.extension,
                                                     format.workbook));
    if (!saved) return nlohmann::json(nullptr);
    return nlohmann::json(std::move(*saved));
  } catch (const std::exception&) {
    return fail(AppError::validation(kExportInterruptedMessage));
  }
}

}  // namespace

std::string cahier_vt_export_name(std::string_view name) { return file_name_sanitise(name); }

Result<nlohmann::json> cahier_vt_save_excel(App& app, std::string cahier_id, std::vector<std::uint8_t> bytes,
                                            std::string file_name) {
  if (!content_ok(kExcel, bytes)) return fail(AppError::validation(kExcel.invalid_message));
  return export_guard(app, kExcel, cahier_id, bytes, file_name);
}

Result<nlohmann::json> cahier_vt_save_pdf(App& app, std::string cahier_id, std::vector<std::uint8_t> bytes,
                                          std::string file_name) {
  if (!content_ok(kPdf, bytes)) return fail(AppError::validation(kPdf.invalid_message));
  return export_guard(app, kPdf, cahier_id, bytes, file_name);
}

}  // namespace qv::commands::cahier_vt
