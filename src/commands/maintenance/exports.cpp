/*
 * Saves rendered maintenance sheets in a fixed order: check the count, signatures and sizes, check
 * the project access, then open the dialog and write. A refused request therefore never shows a
 * dialog. The dialog and the writes run inside interruptible, which turns an exception into an
 * ordinary error. A cancelled dialog is a success that answers null, not an error.
 */
#include "commands/maintenance/exports.hpp"

#include <cerrno>
#include <exception>
#include <filesystem>

#include "domain/file_cause.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/posix_file.hpp"
#include "platform/request_limits.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::maintenance {
namespace {

namespace fs = std::filesystem;

// The size floors only restate the prefixes' lengths (a shorter file fails the prefix all the same).
bool is_pdf(const ByteString& b) { return b.size() >= 5 && b.size() <= kMaxPdfBytes && b.starts_with("%PDF-"); }

// An .xlsx file is a ZIP archive, so the prefix tested is that of a ZIP entry; the content of the
// archive is not examined.
bool is_workbook(const ByteString& b) {
  return b.size() >= 4 && b.size() <= kMaxWorkbookBytes && b.starts_with(std::string_view("PK\x03\x04", 4));
}


// The dialog and the writes: a failure nobody foresaw (memory, a library throwing) ends the save with its
// own message rather than as a crash.
template <class F>
auto interruptible(F&& work) -> decltype(work()) {
  // Errors that the work returns pass through unchanged; only exceptions derived from
  // std::exception are replaced by the interrupted message. The work's return type must accept a
  // failure, hence the explicit Result on the lambdas passed in.
  try {
    return work();
  } catch (const std::exception&) {
    return fail(invalid(kInterruptedMessage));
  }
}

Status check_export_total(const App& app, std::size_t total) {
  // The limit is read from the app's settings at each call, and a total exactly equal to it is
  // accepted.
  const std::size_t limit = platform::limits_of(app).export_bytes;
  if (total > limit) return fail(AppError::validation(export_too_large_message(limit)));
  return {};
}

// A success always holds a non-null pointer, which lets the commands dereference it directly.
Result<AppState*> state_of(App& app) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  return app.state;
}

}  // namespace

Status require_export_access(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state));
  return guards::require_project_access(scope.conn(), project_id, scope.clock());
}

std::string maintenance_pdf_file_name(std::string_view proposed) {
  return export_file_name(file_name_sanitise(proposed), kDefaultSheetName, "pdf", kMaxProposedNameChars);
}

std::string maintenance_xlsx_file_name(std::string_view proposed) {
  // A proposed name that already ends with the workbook's extension keeps a single one.
  if (text::ends_with_ignoring_ascii_case(proposed, ".xlsx")) proposed.remove_suffix(5);
  // Reuses the PDF rules for cleaning and length, then swaps the extension: "Pompe.XLSX" becomes
  // "Pompe", then "Pompe.pdf", "Pompe" again and finally "Pompe.xlsx".
  std::string name = maintenance_pdf_file_name(proposed);
  if (name.ends_with(".pdf")) name.resize(name.size() - 4);
  return name + ".xlsx";
}

std::string export_too_large_message(std::size_t limit) {
  constexpr std::size_t kMebibyte = std::size_t{1} << 20;
  // Whole mebibytes are shown as such, anything else in bytes so that nothing is rounded:
  // 2,097,152 gives "2 Mio" and 1,572,864 gives "1572864 octets".
  const std::string amount = limit % kMebibyte == 0 ? std::to_string(limit / kMebibyte) + " Mio"
                                                    : std::to_string(limit) + " octets";
  return "Export trop volumineux : " + amount + " au plus par enregistrement. Enregistrez les fiches en plusieurs fois.";
}

Result<nlohmann::json> maintenance_export_pdfs(App& app, std::string project_id, std::vector<PdfFile> files) {
  if (files.empty() || files.size() > kMaxExportPdfs) return fail(invalid(kNoSheetToSaveMessage));
  // The count and the size of each file are both capped, so the sum is at most 2,000 times 80 MiB,
  // about 168 GB, which a 64-bit size_t holds easily.
  std::size_t total = 0;
  for (const auto& f : files) {
    if (!is_pdf(f.bytes)) return fail(invalid(kBadPdfMessage));
    total += f.bytes.size();
  }
  TRY(check_export_total(app, total));
  TRY(require_export_access(*TRY(state_of(app)), project_id));

  return interruptible([&]() -> Result<nlohmann::json> {
    auto choice = TRY(platform::save_dialog_of(app).show(
        platform::SaveDialogRequest::folder_picker("Dossier où enregistrer les fiches de maintenance")));
    if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return nlohmann::json(nullptr);
    if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal || choice.path.empty()) {
      return fail(invalid(kBadFolderMessage));
    }
    // Each sheet is a new file: a name already in the folder (an earlier export, another sheet of this
    // one, a planted link) is numbered, never replaced or followed.
    std::int64_t count = 0;
    for (const auto& f : files) {
      // The first failed write ends the export. Sheets already written stay in the folder, and the
      // error does not say how many there are.
      if (!platform::write_new_file(choice.path, maintenance_pdf_file_name(f.name), f.bytes.bytes())) {
        return fail(invalid(with_file_cause(kPdfInFolderWriteMessage, errno, choice.path / "x", FileFolder::Chosen)));
      }
      ++count;
    }
    return nlohmann::json{{"count", count}, {"folder", choice.path.string()}};
  });
}

Result<nlohmann::json> maintenance_save_xlsx(App& app, std::string project_id,
                                                         std::vector<XlsxFile> files) {
  if (files.empty() || files.size() > kMaxWorkbooks) return fail(invalid(kBadWorkbookMessage));
  std::size_t total = 0;
  for (const auto& f : files) {
    if (!is_workbook(f.bytes)) return fail(invalid(kBadWorkbookMessage));
    total += f.bytes.size();
  }
  TRY(check_export_total(app, total));
  TRY(require_export_access(*TRY(state_of(app)), project_id));

  return interruptible([&]() -> Result<nlohmann::json> {
    // Only the first workbook goes through the dialog, which proposes its name; this call also
    // writes it, before the others are attempted.
    auto saved = TRY(platform::save_with_dialog(
        platform::save_dialog_of(app),
        {"Enregistrer la fiche de maintenance (Excel)", "Classeur Excel", {"xlsx"},
         maintenance_xlsx_file_name(files.front().name)},
        files.front().bytes.bytes(), kWorkbookWriteMessage));
    if (!saved) return nlohmann::json(nullptr);
    const fs::path first(*saved);
    const fs::path folder = first.parent_path();
    // A bare file name such as "fiche.xlsx" has no parent path, so there would be no folder in
    // which to put the other workbooks.
    if (folder.empty()) return fail(invalid(kBadPathMessage));
    // Starts at 1 because the first workbook is already on disk. A failure here leaves it, and any
    // written after it, in place.
    for (std::size_t i = 1; i < files.size(); ++i) {
      // The user named the first file only: the others are new files beside it, numbered when their name
      // is taken.
      if (!platform::write_new_file(folder, maintenance_xlsx_file_name(files[i].name), files[i].bytes.bytes())) {
        return fail(invalid(with_file_cause(kWorkbookWriteMessage, errno, folder / "x", FileFolder::Chosen)));
      }
    }
    // The answer is the path of the first workbook only, even when others were written or numbered
    // beside it.
    return nlohmann::json(*saved);
  });
}

Result<nlohmann::json> maintenance_save_pdf(App& app, std::string project_id, ByteString pdf,
                                                        std::string file_name) {
  if (!is_pdf(pdf)) return fail(invalid(kBadPdfMessage));
  TRY(check_export_total(app, pdf.size()));
  TRY(require_export_access(*TRY(state_of(app)), project_id));
  return interruptible([&]() -> Result<nlohmann::json> {
    auto saved = TRY(platform::save_with_dialog(
        platform::save_dialog_of(app),
        {"Enregistrer la fiche de maintenance", "Document PDF", {"pdf"}, maintenance_pdf_file_name(file_name)},
        pdf.bytes(), kPdfWriteMessage));
    // The path comes back as the dialog's save reported it, so it reflects the name the user chose
    // rather than the one proposed.
    return saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
  });
}

}  // namespace qv::commands::maintenance
